// The Arc: a long intensity curve that makes hours of playing breathe by taking lanes away as it falls, and the
// gaps that take single lanes out now and then. Both are pure functions of the bar, so they survive jumps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace fl
{

// Level of the curve at phase 0..1 (cosine interpolation between 11 points).
float arcCurve (float phase) noexcept;

// Intensity of a bar: 1 when the depth is (almost) 0, else between 1 − depth × 0.78 and 1.
float arcIntensity (int64_t bar, double bpm, float depth, int minutes) noexcept;

// 0 = most essential. A lane sounds only while the intensity is at least 0.05 + 0.115 × its priority.
inline constexpr std::array<int, 8> lanePriority { 0, 2, 3, 1, 5, 6, 4, 7 };

inline constexpr float laneThreshold (int lane) noexcept
{
    return 0.05f + 0.115f * static_cast<float> (lanePriority[static_cast<size_t> (lane)]);
}

// Whether a gap takes this lane out at this bar. Gaps start on 8-bar blocks and last 4 to 16 bars; never the kick.
bool gapAt (uint32_t seed, float depth, int lane, int64_t bar) noexcept;

} // namespace fl
