// A block's MIDI buffer filled in one pass. The framework's addEvent looks for each event's place from the buffer's
// start, so a block of n events costs n² (a million notes at one instant took longer than any render); the renderer's
// events come in time order and are appended instead, in the buffer's own layout (a time, a size, the bytes), which
// a test holds to what addEvent makes.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <cstring>

namespace fl::render
{

// Appends a complete message of `size` bytes at `sample`, which is not before the buffer's last event.
inline void appendMidi (juce::MidiBuffer& buffer, const uint8_t* bytes, uint16_t size, int32_t sample)
{
    auto& data = buffer.data;
    const int at = data.size();
    data.resize (at + static_cast<int> (sizeof (sample) + sizeof (size)) + size);
    auto* d = data.begin() + at;
    std::memcpy (d, &sample, sizeof (sample));
    std::memcpy (d + sizeof (sample), &size, sizeof (size));
    std::memcpy (d + sizeof (sample) + sizeof (size), bytes, size);
}

} // namespace fl::render
