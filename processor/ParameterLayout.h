// The 126 host-visible parameters: 22 globals, then 13 per lane, in a fixed order with fixed ids.
#pragma once

#include "engine/EngineParams.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace fl
{

juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

// "l<lane>_<suffix>", e.g. "l3_farg".
juce::String lid (int lane, const char* suffix);

// UTF-8 name of lane 0..7.
const char* laneName (int lane) noexcept;

inline constexpr int kGlobalParams = 22;
inline constexpr int kLaneParams = 13;
inline constexpr int kNumParams = kGlobalParams + 8 * kLaneParams;

} // namespace fl
