// The true peak of a signal as ITU-R BS.1770 defines it: the signal oversampled four times by the standard's
// 48-tap interpolator, taken as four phases of 12 taps. The limiter aims at it, and meters measure with it.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace fl::truePeak
{

inline constexpr int kTaps = 12;
inline constexpr int kPhases = 4;

// Phase p interpolates the point 5.875 - p / 4 samples behind the newest sample it reads: the points a signal
// reaches between its samples come out about six samples late.
// clang-format off
inline constexpr std::array<std::array<float, kTaps>, kPhases> kInterpolator { {
    { 0.0017089843750f, 0.0109863281250f, -0.0196533203125f, 0.0332031250000f, -0.0594482421875f, 0.1373291015625f,
      0.9721679687500f, -0.1022949218750f, 0.0476074218750f, -0.0266113281250f, 0.0148925781250f, -0.0083007812500f },
    { -0.0291748046875f, 0.0292968750000f, -0.0517578125000f, 0.0891113281250f, -0.1665039062500f, 0.4650878906250f,
      0.7797851562500f, -0.2003173828125f, 0.1015625000000f, -0.0582275390625f, 0.0330810546875f, -0.0189208984375f },
    { -0.0189208984375f, 0.0330810546875f, -0.0582275390625f, 0.1015625000000f, -0.2003173828125f, 0.7797851562500f,
      0.4650878906250f, -0.1665039062500f, 0.0891113281250f, -0.0517578125000f, 0.0292968750000f, -0.0291748046875f },
    { -0.0083007812500f, 0.0148925781250f, -0.0266113281250f, 0.0476074218750f, -0.1022949218750f, 0.9721679687500f,
      0.1373291015625f, -0.0594482421875f, 0.0332031250000f, -0.0196533203125f, 0.0109863281250f, 0.0017089843750f },
} };
// clang-format on

// The most any phase makes of samples no larger than 1 in magnitude: where every sample the taps read is below
// ceiling / kMaxGain, no point between them reaches the ceiling.
inline constexpr float kMaxGain = [] {
    float most = 0.0f;
    for (const auto& taps : kInterpolator)
    {
        float sum = 0.0f;
        for (const float t : taps)
            sum += t < 0.0f ? -t : t;
        most = std::max (most, sum);
    }
    return most;
}();

// The largest magnitude among the four points interpolated from newest[-11] .. newest[0].
inline float between (const float* newest) noexcept
{
    float largest = 0.0f;
    for (const auto& taps : kInterpolator)
    {
        float y = 0.0f;
        for (size_t k = 0; k < kTaps; ++k)
            y += taps[k] * newest[-static_cast<std::ptrdiff_t> (k)];
        largest = std::max (largest, std::abs (y));
    }
    return largest;
}

} // namespace fl::truePeak
