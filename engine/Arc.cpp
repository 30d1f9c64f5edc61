/*
 * Maps a bar to the Arc's intensity and to whether a gap silences a lane, keeping no state of its
 * own between calls. arcIntensity reads a fixed eleven-point curve through arcCurve. gapAt hashes
 * each 8-bar block with the seed to draw at most one gap per block.
 */
#include "engine/Arc.h"

#include "patterns/Pattern.h"
#include "patterns/Random.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fl
{

namespace
{
    struct Point
    {
        float phase, level;
    };

    constexpr std::array<Point, 11> curve { { { 0.0f, 0.22f }, { 0.12f, 0.5f }, { 0.28f, 0.82f }, { 0.4f, 0.68f }, { 0.55f, 0.95f }, { 0.7f, 1.0f }, { 0.76f, 0.35f }, { 0.84f, 0.55f }, { 0.9f, 0.98f }, { 0.97f, 0.5f }, { 1.0f, 0.22f } } };

    constexpr std::array<int64_t, 4> gapLengths { 4, 8, 8, 16 };

    int64_t floorDiv (int64_t a, int64_t b) noexcept { return a >= 0 ? a / b : -((b - 1 - a) / b); }
} // namespace

float arcCurve (float phase) noexcept
{
    size_t next = 1;
    // Finds the first point at or past phase, capped at the last one: phase 0.5 lies between 0.4
    // and 0.55, t = 2/3 eases to 0.75, and the level is 0.68 + 0.27 × 0.75 ≈ 0.88.
    while (next < curve.size() - 1 && curve[next].phase < phase)
        ++next;
    const auto& a = curve[next - 1];
    const auto& b = curve[next];
    const float t = (phase - a.phase) / (b.phase - a.phase);
    return a.level + (b.level - a.level) * (0.5f - 0.5f * std::cos (std::numbers::pi_v<float> * t));
}

float arcIntensity (int64_t bar, double bpm, float depth, int minutes) noexcept
{
    if (depth <= 0.001f)
        return 1.0f;
    const double seconds = static_cast<double> (bar) * 4.0 * 60.0 / bpm / (static_cast<double> (minutes) * 60.0);
    const auto phase = static_cast<float> (seconds - std::floor (seconds));
    return 1.0f - depth * (1.0f - arcCurve (phase));
}

bool gapAt (uint32_t seed, float depth, int lane, int64_t bar) noexcept
{
    if (lane == kKickLane || depth <= 0.001f)
        return false;

    const int64_t block = floorDiv (bar, 8);
    // Gaps last up to 16 bars, so blocks up to two back can still cover this bar: a 16-bar gap
    // drawn in block 1 spans bars 8 to 23.
    for (int64_t j = std::max<int64_t> (0, block - 2); j <= block; ++j)
    {
        const uint32_t h = gj::combine (gj::combine (seed, gj::key (j)), 0x9217B585u);
        if (! (gj::U (h) < depth * 0.32f))
            continue;
        const auto gapLane = static_cast<int> (gj::H (h) % 7 + 1);
        const int64_t length = gapLengths[gj::H (h ^ 0x55u) % 4];
        if (gapLane == lane && 8 * j <= bar && bar < 8 * j + length)
            return true;
    }
    return false;
}

} // namespace fl
