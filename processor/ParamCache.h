// Pointers to the raw parameter values the audio thread reads each block, looked up once by id.
#pragma once

#include "engine/EngineParams.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace fl
{

struct ParamCache
{
    enum Global
    {
        tonart, skala, dna, svang, bage, bagelangd, ettan, alder, skiva, band, glid, ut, foljmidi,
        kTon, kLangd, kKlick, kDriv, numGlobals
    };

    enum Lane
    {
        niva, drift, tathet, farg, frys, tyst, steg, ton, langd, bakl, pan, laneAlder, lada, numLane
    };

    // Message thread, once, before the first block. An id that is not found leaves a null pointer.
    void init (juce::AudioProcessorValueTreeState& state);

    // Audio thread: one snapshot of every parameter, converted to the engine's units.
    EngineParams read() const noexcept;

    std::array<std::atomic<float>*, numGlobals> global {};
    std::array<std::array<std::atomic<float>*, numLane>, 8> lane {};
};

} // namespace fl
