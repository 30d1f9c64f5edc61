// The host-visible parameters, built from the table in engine/ParamTable.h: the globals, then every lane's
// parameters lane by lane, each with version hint 1.
#pragma once

#include "engine/EngineParams.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace fl
{

juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

// "l<lane>_<suffix>", e.g. lid (3, pid::lane::farg) is "l3_farg".
juce::String lid (int lane, const char* suffix);

} // namespace fl
