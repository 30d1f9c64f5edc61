#include "engine/Limiter.h"

#include "engine/Float4.h"
#include "engine/TruePeak.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace fl
{

namespace
{
    float smoothing (float seconds, float fs) noexcept { return 1.0f - std::exp (-1.0f / (seconds * fs)); }

    using Chunk = std::array<float, kMaxChunk>;

    // The four phases' taps side by side: tap k of every phase in one vector.
    const std::array<simd::Float4, truePeak::kTaps> tapsByPhase = [] {
        std::array<simd::Float4, truePeak::kTaps> taps {};
        for (size_t k = 0; k < truePeak::kTaps; ++k)
            for (size_t p = 0; p < truePeak::kPhases; ++p)
                taps[k][p] = truePeak::kInterpolator[p][k];
        return taps;
    }();

    // The largest magnitude between the samples newest[-11] .. newest[0], all four phases at once.
    [[gnu::always_inline]] inline simd::Float4 between (const float* newest) noexcept
    {
        simd::Float4 y = tapsByPhase[0] * newest[0];
        for (size_t k = 1; k < truePeak::kTaps; ++k)
            y += tapsByPhase[k] * newest[-static_cast<std::ptrdiff_t> (k)];
        return simd::abs (y);
    }
} // namespace

void Limiter::prepare (float sampleRate) noexcept
{
    peakDecay = std::exp (-1.0f / (0.004f * sampleRate));
    gainAttack = smoothing (0.0004f, sampleRate);
    gainRelease = smoothing (0.08f, sampleRate);
    peak = 0.0f;
    gain = 1.0f;
    hold = 0;
    for (auto& l : line)
        l.fill (0.0f);

    floorsFirst = floorsCount = 0;
    resting = false;
    rest();
    clock = quietSince = 0;
}

FL_CLONED void Limiter::process (float* left, float* right, int n) noexcept
{
    if (n <= 0)
        return;
    const float* const inL = line[0].data() + kLookAhead;
    const float* const inR = line[1].data() + kLookAhead;

    // Each sample's peak: the larger magnitude of its two channels, and, where the samples could make one, the largest
    // point between them. Samples that all stay below kAim / kMaxGain can make none above kAim, and the gain only
    // ever answers peaks above it: such stretches, looked at 32 samples at a time, skip the interpolation.
    Chunk peaks;
    constexpr int kStretch = 32;
    for (int from = 0; from < n; from += kStretch)
    {
        const int to = std::min (from + kStretch, n);
        float loudest = 0.0f;
        for (int i = from - (truePeak::kTaps - 1); i < to; ++i)
            loudest = std::max ({ loudest, std::abs (inL[i]), std::abs (inR[i]) });
        if (loudest * truePeak::kMaxGain <= kAim)
        {
            for (int i = from; i < to; ++i)
                peaks[static_cast<size_t> (i)] = std::max (std::abs (inL[i]), std::abs (inR[i]));
            continue;
        }
        for (int i = from; i < to; ++i)
        {
            const simd::Float4 points = simd::max (between (inL + i), between (inR + i));
            const float p = std::max (std::max (points[0], points[1]), std::max (points[2], points[3]));
            peaks[static_cast<size_t> (i)] = std::max ({ std::abs (inL[i]), std::abs (inR[i]), p });
        }
    }

    Chunk gains;
    follow (peaks.data(), gains.data(), n);
    backstop (peaks.data(), gains.data(), n);

    // The samples leaving the look-ahead. The clamp at the ceiling never acts: the gain is already below every peak.
    for (int i = 0; i < n; ++i)
    {
        const auto at = static_cast<size_t> (i);
        left[i] = std::clamp (line[0][at] * gains[at], -kCeiling, kCeiling);
        right[i] = std::clamp (line[1][at] * gains[at], -kCeiling, kCeiling);
    }
    for (auto& l : line)
        std::copy_n (l.begin() + n, kLookAhead, l.begin());
    clock += n;
}

// A new peak is held for the look-ahead, then decays; the gain falls towards what it asks for quickly and recovers
// slowly. The hold stops at 0 rather than counting down for ever (it would wrap after half a day). Written as
// selects: whether a sample peaks is hard to predict.
void Limiter::follow (const float* peaks, float* gains, int n) noexcept
{
    float pk = peak, g = gain;
    int32_t h = hold;
    const float decay = peakDecay, attack = gainAttack, release = gainRelease;
    for (int i = 0; i < n; ++i)
    {
        const float p = peaks[i];
        const bool rising = p >= pk;
        const float held = h < 2 ? pk * decay : pk;
        pk = rising ? p : held;
        h = rising ? kLookAhead : std::max (h - 1, 0);

        const float target = pk > kAim ? kAim / pk : 1.0f;
        g += (target - g) * (target < g ? attack : release);
        gains[i] = g;
    }
    peak = pk;
    gain = g;
    hold = h;
}

// Where the smoothed gain has not come down far enough by the time a peak leaves the look-ahead, this one has: the
// lowest gain the peaks of the last kHeld samples ask for, averaged over the last kMove samples, so that it moves in
// a straight line and sits at that floor over the whole stretch around each peak. At rest it is exactly 1 and
// changes nothing.
void Limiter::backstop (const float* peaks, float* gains, int n) noexcept
{
    const bool calm = std::none_of (peaks, peaks + n, [] (float p) { return p > kAim; });
    if (calm && floorsCount == 0 && clock >= quietSince)
    {
        rest();
        return;
    }

    constexpr auto kFloors = static_cast<int> (std::tuple_size_v<decltype (floors)>);
    for (int i = 0; i < n; ++i)
    {
        const int64_t now = clock + i;
        const float p = peaks[i];
        if (p > kAim)
        {
            const float wanted = kAim / p;
            while (floorsCount > 0 && floors[static_cast<size_t> ((floorsFirst + floorsCount - 1) % kFloors)].gain >= wanted)
                --floorsCount;
            floors[static_cast<size_t> ((floorsFirst + floorsCount) % kFloors)] = { now + kHeld - 1, wanted };
            ++floorsCount;
        }
        while (floorsCount > 0 && floors[static_cast<size_t> (floorsFirst)].until < now)
        {
            floorsFirst = (floorsFirst + 1) % kFloors;
            --floorsCount;
        }
        const float floor = floorsCount > 0 ? floors[static_cast<size_t> (floorsFirst)].gain : 1.0f;
        if (floor < 1.0f)
        {
            quietSince = now + kMove;
            resting = false;
        }
        if (now >= quietSince)
        {
            rest();
            continue;
        }
        movingSum += static_cast<double> (floor) - static_cast<double> (moving[static_cast<size_t> (movingAt)]);
        moving[static_cast<size_t> (movingAt)] = floor;
        movingAt = (movingAt + 1) % kMove;
        gains[i] = std::min (gains[i], static_cast<float> (movingSum / kMove));
    }
}

// Every floor in the average is 1 again: it starts afresh, exactly.
void Limiter::rest() noexcept
{
    if (resting)
        return;
    resting = true;
    moving.fill (1.0f);
    movingAt = 0;
    movingSum = kMove;
}

} // namespace fl
