// The renderer's JSON report: what was rendered and what the engine ended up playing.
#pragma once

#include "processor/PluginProcessor.h"

namespace fl::render
{

// Every lane's home and live pattern, seed and bar, the engine seed, and a one-line picture of each live pattern.
juce::var describeRoll (const Engine& engine);

// Notes each lane fired, by lane name.
juce::var notesFired (const Engine& engine);

// The number of slices in each of the six drawers.
juce::var drawerSizes (const Bank* bank);

// The engine's last published view: bar, Arc, lane gains, history depth, drawer sizes.
juce::var describeView (const Engine& engine);

// One character per step: "." rest, "x" hit, "X" accented hit, "g" ghost hit.
juce::String picture (const Pattern& p);

} // namespace fl::render
