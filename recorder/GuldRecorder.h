// The always-on recorder's record, held by the engine; the audio thread is its only writer.
#pragma once

#include <atomic>

namespace gj
{

struct GuldRecorder
{
    std::atomic<double> tempo { 124.0 }; // bpm of the current chunk, for MIDI export
    double sampleRate = 48000.0;
};

} // namespace gj
