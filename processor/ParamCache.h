// Pointers to the raw parameter values the audio thread reads each block, looked up once from the parameter table.
#pragma once

#include "engine/EngineParams.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace fl
{

struct ParamCache
{
    // Message thread, once, before the first block. An id that is not found leaves a null pointer.
    void init (juce::AudioProcessorValueTreeState& state);

    // Audio thread: one snapshot of every parameter, converted to the engine's units.
    EngineParams read() const noexcept;

    // Indexed as globalParams, laneParams and appendedParams.
    std::array<std::atomic<float>*, kGlobalParams> global {};
    std::array<std::array<std::atomic<float>*, kLaneParams>, kLanes> lane {};
    std::array<std::atomic<float>*, kAppendedParams> appended {};

    // Audio thread: whether the notes go out as MIDI ("midiut"). Not the engine's business, so not in read().
    bool midiOut() const noexcept;
};

} // namespace fl
