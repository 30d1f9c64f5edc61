// Hearing the swing of a drum loop: one timing, velocity and ghost value per sixteenth of a bar.
#pragma once

#include <array>
#include <optional>

namespace fl
{

// A loop of one, two or four bars of 4/4 between 80 and 160 bpm (whichever fits its onsets best), as mono
// samples. For each sixteenth: the mean timing of the hits near it in steps (within ±0.45), their mean level
// relative to the loudest hit, and how often a quiet hit falls there. Nothing when the loop is silent, has too
// few onsets or fits no tempo.
std::optional<std::array<float, 48>> analyseGroove (const float* mono, int frames, double sampleRate);

} // namespace fl
