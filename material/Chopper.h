// Cuts a stereo recording into slices at 48 kHz: onsets and random cuts, faded, levelled, measured and sorted into drawers.
#pragma once

#include "material/Flis.h"

#include <cstdint>
#include <vector>

namespace fl
{

// Resamples to 48 kHz, cuts at onsets (long stretches at random lengths ending at zero crossings), keeps at most
// maxSlices pieces evenly spread, drops silent ones and returns the rest in input order. The seed drives the random
// cut lengths only. drawer < 0 classifies each slice; 0..5 puts every slice there. A pure function of its inputs;
// it allocates freely and belongs on a background thread. When `starts` is given it receives where each slice
// begins, in frames at 48 kHz.
std::vector<FlisPtr> chop (const float* left, const float* right, int n, double sampleRate, int maxSlices, uint32_t seed,
                           int drawer, std::vector<int>* starts = nullptr);

} // namespace fl
