// The level of a slice: every slice, synthesised or chopped, enters its drawer at one loudness, the K-weighted energy
// of the whole slice (ITU-R BS.1770's weighting), so that a click and a voice played at one lane level are heard
// alike, whichever chips a pattern picks. A short click therefore peaks higher than a long voice; slices are floats,
// and the lane's level and the master chain's limiter see to the rest.
#pragma once

#include <vector>

namespace fl
{

// The K-weighted energy of every slice, in dB against a second of full scale: a second at 28 dB below it, or a tenth
// of a second at 18 dB below it. About what the median factory sound had when the sounds were levelled by their peaks.
inline constexpr double kSliceLoudness = -28.0;

// No slice is raised so far that a sample passes 4 (12 dB above full scale): a lone spike has next to no energy.
inline constexpr float kSliceCeiling = 4.0f;

// The K-weighted energy of a slice at 48 kHz in dB: ten times the log of the mean of both channels' weighted sums
// of squares, divided by the rate. Minus infinity for silence.
double sliceLoudness (const std::vector<float>& left, const std::vector<float>& right) noexcept;

// Scales both channels to kSliceLoudness, within kSliceCeiling; silence stays as it is.
void levelSlice (std::vector<float>& left, std::vector<float>& right) noexcept;

} // namespace fl
