// Reading the user's sound files and finding them in folders, for the library job and the tools. Any thread but the
// audio thread.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace fl
{

struct Decoded
{
    std::vector<float> left, right; // a mono file fills both
    double sampleRate = 48000.0;
    int64_t sourceFrames = 0; // how many frames were read from the file, at its own rate
    int64_t frames() const noexcept { return static_cast<int64_t> (left.size()); }
};

// The rate a file is decoded at: its own, or at most the chopper's 48 kHz. Above 48 kHz the chopper's rate reads
// the file in pieces and resamples it on the way exactly as the chopper would, so that the slices are the same
// while a long file at a high rate never sits in memory at its own rate.
enum class SoundRate
{
    file,
    chopper
};

// "wav;aif;aiff;flac;mp3;ogg"
bool isSoundFile (const juce::File& file);

// The first maxSeconds of a file's first two channels. Nothing for anything but a readable regular file of a
// supported format (a FIFO or a device would block the reader), for a WAV or AIFF whose header fails
// checkSoundHeader, for a header that claims more than the file can hold, and for a read that fails part-way. A
// compressed file is decoded in a process of its own (material/DecoderProcess.h): nothing when that process fails.
std::optional<Decoded> readSoundFile (const juce::File& file, double maxSeconds = 240.0, SoundRate rate = SoundRate::file);

// The same in this process, whatever the format: what the decoding process runs.
std::optional<Decoded> decodeHere (const juce::File& file, double maxSeconds, SoundRate rate);

// FLAC, Ogg Vorbis and MP3, whose decoders see the whole of the file's stream.
bool isCompressedSoundFile (const juce::File& file);

// The seed the library job cuts a file with: h = 31 h + code point over the full path, 32-bit.
uint32_t pathHash (const juce::String& path) noexcept;

// Whether the path leads to a folder (through links). Unlike File::isDirectory, a socket is not one.
bool isFolder (const juce::File& file);

// Whether a path holds a control character (below 0x20, or 0x7f): the saved state keeps one path a line.
bool hasControlCharacters (const juce::String& path);

// Every sound file under a folder, its subfolders included, in path order: regular files only (through links), no
// path with a control character, and every real folder walked once however many links lead to it, so that a link
// back up the tree ends the walk there. `onward`, when given, hears after each folder how many files were found so
// far, and ends the walk there (with what was found) by answering false.
std::vector<juce::File> soundFilesIn (const juce::File& folder, const std::function<bool (int found)>& onward = {});

} // namespace fl
