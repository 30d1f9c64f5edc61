/*
 * Measures a slice's K-weighted loudness by running each channel through two biquads in series,
 * shelf then high-pass, and summing the squared output. levelSlice turns that loudness into one
 * gain for both channels, the smaller of what reaches kSliceLoudness and what keeps the peak at
 * kSliceCeiling.
 */
#include "material/SliceLevel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace fl
{

namespace
{
    // The K-weighting at 48 kHz, as BS.1770 tabulates it: a high shelf of about +4 dB above 1.5 kHz, then a high-pass
    // at about 38 Hz. Slices are always at 48 kHz.
    struct Biquad
    {
        double b0, b1, b2, a1, a2;
    };
    constexpr Biquad kShelf { 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585 };
    constexpr Biquad kHighPass { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 };

    // Filter state starts at zero for each channel, so every slice is measured as if preceded by
    // silence.
    double weightedSumOfSquares (const std::vector<float>& x) noexcept
    {
        double s1 = 0.0, s2 = 0.0, t1 = 0.0, t2 = 0.0, sum = 0.0;
        for (const float sample : x)
        {
            const double in = sample;
            const double shelved = kShelf.b0 * in + s1;
            s1 = kShelf.b1 * in - kShelf.a1 * shelved + s2;
            s2 = kShelf.b2 * in - kShelf.a2 * shelved;
            const double y = kHighPass.b0 * shelved + t1;
            t1 = kHighPass.b1 * shelved - kHighPass.a1 * y + t2;
            t2 = kHighPass.b2 * shelved - kHighPass.a2 * y;
            sum += y * y;
        }
        return sum;
    }
} // namespace

double sliceLoudness (const std::vector<float>& left, const std::vector<float>& right) noexcept
{
    const double sum = 0.5 * (weightedSumOfSquares (left) + weightedSumOfSquares (right));
    // Dividing by 48000 makes duration count: a weighted sum of 48000 (a second at full scale)
    // gives 0 dB, one of 4800 gives -10 dB.
    return sum > 0.0 ? 10.0 * std::log10 (sum / 48000.0) : -std::numeric_limits<double>::infinity();
}

void levelSlice (std::vector<float>& left, std::vector<float>& right) noexcept
{
    const double loudness = sliceLoudness (left, right);
    if (! std::isfinite (loudness))
        return;

    float peak = 0.0f;
    for (const auto* channel : { &left, &right })
        for (const float v : *channel)
            peak = std::max (peak, std::abs (v));
    // For loudness -40 the target gain is 10^(12/20), about 3.98; with a peak of 2 the ceiling
    // allows 2, so the gain is 2. A finite loudness needs a nonzero sample, so peak is above 0
    // here.
    const auto gain = static_cast<float> (std::min (std::pow (10.0, (kSliceLoudness - loudness) / 20.0),
                                                    static_cast<double> (kSliceCeiling / peak)));
    for (auto* channel : { &left, &right })
        for (float& v : *channel)
            v *= gain;
}

} // namespace fl
