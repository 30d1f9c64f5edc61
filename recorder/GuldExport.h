// Turning a stretch of the GULD recording into files: a 24-bit stereo WAV of the audio, and a type-1 MIDI file
// with one track per lane from the note log. Message thread; the audio thread keeps recording meanwhile.
#pragma once

#include "recorder/GuldRecorder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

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

// Music/Brusverk/<product> GULD, created when missing.
juce::File guldFolder (const juce::String& product);

// "<product> GULD <local time>.<extension>" in the export folder.
juce::File guldFile (const juce::String& product, const juce::String& extension);

// The selection's notes as a MIDI file; false when the selection holds no note.
bool buildGuldMidi (const GuldExport& selection, juce::MidiFile& midi);

// Write the selection to the given file, replacing it; false (and no file) when there is nothing to write or
// writing fails.
bool writeGuldWav (const GuldExport& selection, const juce::File& file);
bool writeGuldMidi (const GuldExport& selection, const juce::File& file);

// The makers the timeline's buttons call: a new file in the export folder, or no file.
juce::File makeGuldWav (const GuldExport& selection);
juce::File makeGuldMidi (const GuldExport& selection);

} // namespace gj
