// Reading the notes of a standard MIDI file for the renderer, which feeds them to the processor's MIDI input at
// their frames. The file is untrusted: every length in it is checked against what is there before it is believed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace fl::render
{

// One event for the processor's MIDI input, at a frame counted from the start of the render. Only what the
// instrument listens to is kept: note off (0x8n), note on (0x9n, velocity above 0), control change 0xBn 0..119 (what
// MIDI control binds) and 120 or 123 (all sound off, all notes off), and program change 0xCn (its one data byte,
// then 0). A note on with velocity 0 arrives as a note off with velocity 0.
struct MidiInEvent
{
    int64_t frame = 0;
    uint8_t bytes[3] {};

    friend bool operator== (const MidiInEvent&, const MidiInEvent&) = default;
};

// More events than this in one file (every event counts, kept or not) and it is refused.
inline constexpr size_t kMaxMidiInEvents = 1'000'000;

// Reads a type 0 or type 1 standard MIDI file from memory. Times come from the header's division (ticks per quarter
// note, or SMPTE frames per second times ticks per frame) and, for ticks per quarter note, the tempo map: 500000 us
// per quarter note until the first tempo event, and the tempo events of every track apply to all tracks. They are
// converted to frames at sampleRate and rounded to the nearest frame (halves away from zero). The events come sorted
// by frame; at the same frame, by track and then by their order in the track.
// Returns the events, or a one-line reason the file cannot be played ("not a MIDI file", "truncated track 2", ...).
std::variant<std::vector<MidiInEvent>, std::string> readMidiFile (const uint8_t* data, size_t size, double sampleRate);

} // namespace fl::render
