// Reading the user's sound files for the library job and the chopper tool. Any thread but the audio thread.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace fl
{

struct Decoded
{
    std::vector<float> left, right; // a mono file fills both
    double sampleRate = 48000.0;
    int64_t frames() const noexcept { return static_cast<int64_t> (left.size()); }
};

// "wav;aif;aiff;flac;mp3;ogg"
bool isSoundFile (const juce::File& file);

// The first maxSeconds of a file's first two channels. Nothing for anything but a readable regular file of a
// supported format (a FIFO or a device would block the reader), for a header that claims more than the file
// can hold, and for a read that fails part-way.
std::optional<Decoded> readSoundFile (const juce::File& file, double maxSeconds = 240.0);

// The seed the library job cuts a file with: h = 31 h + code point over the full path, 32-bit.
uint32_t pathHash (const juce::String& path) noexcept;

} // namespace fl
