// A loudness meter after ITU-R BS.1770 and EBU R 128: K-weighted, gated integrated loudness in LUFS, and the true
// peak in dBTP. For tests and benchmarks; stereo, any sample rate.
#pragma once

#include "engine/TruePeak.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace flis_test
{

// How far above a ceiling a true peak may read from rounding alone: the interpolation's float arithmetic, and the
// ceiling itself, 0.9660509, a hair above -0.3 dB.
inline constexpr double kTruePeakRounding = 0.001;

// The true peak alone (BS.1770's four times oversampling), skipping stretches whose samples are too small to reach
// `interest` between them: cheap enough for long renders.
class TruePeakMeter
{
public:
    explicit TruePeakMeter (double interestIn = 0.0) : interest (static_cast<float> (interestIn)) {}

    void add (const float* left, const float* right, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            const float x[2] { left[i], right[i] };
            for (size_t c = 0; c < 2; ++c)
            {
                auto& h = history[c];
                h[at] = h[at + fl::truePeak::kTaps] = x[c];
                largest = std::max (largest, static_cast<double> (std::abs (x[c])));
                if (std::abs (x[c]) * fl::truePeak::kMaxGain > interest)
                    loudFor = fl::truePeak::kTaps;
            }
            at = (at + 1) % fl::truePeak::kTaps;
            if (loudFor > 0)
            {
                --loudFor;
                for (const auto& h : history)
                    largest = std::max (largest, static_cast<double> (fl::truePeak::between (&h[at + fl::truePeak::kTaps - 1])));
            }
        }
    }

    double db() const { return 20.0 * std::log10 (largest); }

private:
    float interest;
    // Each channel's last kTaps samples twice over, so that they always lie in a row ending at at + kTaps - 1.
    std::array<std::array<float, 2 * fl::truePeak::kTaps>, 2> history {};
    size_t at = 0;
    int loudFor = 0;
    double largest = 0.0;
};

class LoudnessMeter
{
public:
    // Without truePeaks, only the loudness and the sample peak: a third of the work.
    explicit LoudnessMeter (double sampleRate, bool truePeaks = true)
        : rate (sampleRate), quarter (static_cast<int> (std::lround (0.1 * sampleRate))), measurePeaks (truePeaks)
    {
        // The two stages of the K-weighting, from their analogue prototypes at this rate.
        {
            const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
            const double k = std::tan (std::numbers::pi * f0 / rate);
            const double vh = std::pow (10.0, gainDb / 20.0), vb = std::pow (vh, 0.4996667741545416);
            const double a0 = 1.0 + k / q + k * k;
            shelf = { (vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
                      2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0 };
        }
        {
            const double f0 = 38.13547087602444, q = 0.5003270373238773;
            const double k = std::tan (std::numbers::pi * f0 / rate);
            const double a0 = 1.0 + k / q + k * k;
            highPass = { 1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0 };
        }
        for (auto& h : history)
            h.fill (0.0f);
    }

    void add (const float* left, const float* right, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            const float x[2] { left[i], right[i] };
            for (size_t c = 0; c < 2; ++c)
            {
                samplePeakValue = std::max (samplePeakValue, static_cast<double> (std::abs (x[c])));
                if (measurePeaks)
                {
                    auto& h = history[c];
                    std::copy (h.begin() + 1, h.end(), h.begin());
                    h.back() = x[c];
                    truePeakValue = std::max (truePeakValue, static_cast<double> (fl::truePeak::between (&h.back())));
                    truePeakValue = std::max (truePeakValue, static_cast<double> (std::abs (x[c])));
                }

                const double y = weight (static_cast<double> (x[c]), c);
                sum += y * y;
            }
            if (++filled == quarter)
            {
                quarters.push_back (sum / quarter);
                sum = 0.0;
                filled = 0;
            }
        }
    }

    // Integrated loudness of everything added: 400 ms blocks every 100 ms, gated at -70 LUFS and 10 LU below the
    // loudness of the blocks above that. Minus infinity when nothing passes the gates.
    double integrated() const
    {
        std::vector<double> blocks;
        for (size_t i = 3; i < quarters.size(); ++i)
            blocks.push_back ((quarters[i - 3] + quarters[i - 2] + quarters[i - 1] + quarters[i]) / 4.0);

        const auto meanAbove = [&blocks] (double gate) {
            double total = 0.0;
            size_t count = 0;
            for (const double z : blocks)
                if (lufs (z) > gate)
                {
                    total += z;
                    ++count;
                }
            return count > 0 ? total / static_cast<double> (count) : 0.0;
        };
        const double absolute = meanAbove (-70.0);
        if (absolute <= 0.0)
            return -std::numeric_limits<double>::infinity();
        const double relative = meanAbove (lufs (absolute) - 10.0);
        return relative > 0.0 ? lufs (relative) : -std::numeric_limits<double>::infinity();
    }

    double truePeakDb() const { return 20.0 * std::log10 (truePeakValue); }
    double samplePeakDb() const { return 20.0 * std::log10 (samplePeakValue); }

    // The loudness of each 100 ms step's 400 ms block, for a curve over time.
    std::vector<double> blockLoudness() const
    {
        std::vector<double> out;
        for (size_t i = 3; i < quarters.size(); ++i)
            out.push_back (lufs ((quarters[i - 3] + quarters[i - 2] + quarters[i - 1] + quarters[i]) / 4.0));
        return out;
    }

    static double lufs (double meanSquare) { return meanSquare > 0.0 ? -0.691 + 10.0 * std::log10 (meanSquare) : -std::numeric_limits<double>::infinity(); }

private:
    struct Biquad
    {
        double b0, b1, b2, a1, a2;
    };

    double weight (double x, size_t c)
    {
        auto run = [] (const Biquad& f, std::array<double, 2>& s, double in) {
            const double out = f.b0 * in + s[0];
            s[0] = f.b1 * in - f.a1 * out + s[1];
            s[1] = f.b2 * in - f.a2 * out;
            return out;
        };
        return run (highPass, highState[c], run (shelf, shelfState[c], x));
    }

    double rate;
    int quarter;
    bool measurePeaks;
    Biquad shelf {}, highPass {};
    std::array<std::array<double, 2>, 2> shelfState {}, highState {};
    std::array<std::array<float, fl::truePeak::kTaps>, 2> history {};
    double sum = 0.0;
    int filled = 0;
    std::vector<double> quarters; // mean square of both channels' sum of squares, per 100 ms
    double samplePeakValue = 0.0, truePeakValue = 0.0;
};

} // namespace flis_test
