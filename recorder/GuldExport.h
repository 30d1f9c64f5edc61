// Turning a stretch of the GULD recording into files: a 24-bit stereo WAV of the audio, and a type-1 MIDI file
// with one track per lane from the note log. Message thread; the audio thread keeps recording meanwhile.
#pragma once

#include "recorder/GuldRecorder.h"
#include "recorder/SafeFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <vector>

namespace gj
{

// What to export: a selection of recorded frames [start, end) and how to name things.
struct GuldExport
{
    const GuldRecorder& recorder;
    uint64_t start = 0, end = 0;
    juce::String product = "GJUTERIET";
    int laneCount = 8;
    std::function<juce::String (int lane)> laneName = [] (int lane) { return "Spår " + juce::String (lane + 1); };
};

// Music/Brusverk/<product> GULD, where an instrument of the family saves its exports (FLIS's and its sibling
// KOLVEN's); guldFolder creates it when missing.
juce::File guldFolderOf (const juce::String& product);
juce::File guldFolder (const juce::String& product);

// "<product> GULD <local time>.<extension>" in the export folder.
juce::File guldFile (const juce::String& product, const juce::String& extension);

// The notes that start in the frames of the selection the recorder still holds (the frames the WAV export writes),
// timed from the first of those frames, as a MIDI file; false when there is no such note. A note still sounding at
// the end is closed there, and a note struck again before it ends is closed where it is struck again, so that every
// note-off has its note-on.
bool buildGuldMidi (const GuldExport& selection, juce::MidiFile& midi);

// The same from a list of notes, ordered by frame: those that start in frames [start, end), timed from start, at
// this tempo and rate.
bool buildNoteMidi (const std::vector<GuldEvent>& events, uint64_t start, uint64_t end, double tempo, double sampleRate,
                    int laneCount, const std::function<juce::String (int lane)>& laneName, juce::MidiFile& midi);

// Writes the selection into a file that is not yet moved into place (the caller commits it, or not); false when
// there is nothing to write or writing failed (the file's error() then says why).
bool writeGuldWav (const GuldExport& selection, SafeFile& file);
bool writeGuldMidi (const GuldExport& selection, SafeFile& file);

// The makers the timeline's buttons call: a new file in the export folder, or no file. When writing failed (rather
// than there being nothing to write) `error` says why; otherwise it is left empty.
juce::File makeGuldWav (const GuldExport& selection, juce::String* error = nullptr);
juce::File makeGuldMidi (const GuldExport& selection, juce::String* error = nullptr);

} // namespace gj
