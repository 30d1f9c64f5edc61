// The chopper: resample to 48 kHz, cut at onsets and zero crossings, thin, fade, level, measure and sort.
#include "material/Chopper.h"

#include "material/Bank.h"
#include "material/LinearResampler.h"
#include "material/SliceLevel.h"
#include "patterns/Random.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>

namespace fl
{

namespace
{
    constexpr double kRate = 48000.0;

    // Onset followers, one-pole coefficients at 48 kHz.
    constexpr double kDcCoeff = 0.0117118;    // 90 Hz
    constexpr double kSlowRise = 0.000832975; // 25 ms
    constexpr double kSlowFall = 0.000115752; // 180 ms
    constexpr double kFastRise = 0.0408105;   // 0.5 ms
    constexpr double kFastFall = 0.00173461;  // 12 ms
    constexpr double kOnsetFloor = 0.0015;
    constexpr double kOnsetRatio = 1.5875;
    constexpr int kOnsetHold = 1440; // 30 ms without a second onset
    constexpr int kOnsetLead = 48;   // an onset is placed 1 ms before it was detected

    constexpr int kLongestUncut = 19200; // 0.4 s
    constexpr int kShortestCut = 5760;   // 0.12 s, the shortest random length
    constexpr int kCrossingSearch = 400;
    constexpr int kShortest = 240;     // 5 ms
    constexpr float kSilence = 0.003f; // about -50 dBFS

    constexpr double kHighCoeff = 0.4076152; // 4 kHz

    // Pitch by a normalised difference function over every second sample.
    constexpr int kPitchMinLength = 1201;
    constexpr int kPitchWindow = 5760;
    constexpr int kPitchMaxLag = 800;
    constexpr int kPitchMaxWin = 1440;
    constexpr int kPitchMinLag = 40;
    constexpr double kPitchThreshold = 0.15;

    // Lags computed together: each keeps its own sum in the order of j, so the values are those of one lag at a
    // time, but the independent sums hide the latency of the additions and let the compiler use vector registers.
    constexpr int kLagBlock = 8;

    struct Span
    {
        int a;
        int b;
    };

    struct Features
    {
        double durMs = 0.0;
        double hf = 0.0;
        double diff = 0.0;
        double zcr = 0.0;
        double peakMs = 0.0;
        double f0 = 0.0;
        double periodicity = 0.0;
    };

    bool positive (float x) noexcept { return x >= 0.0f; }

    // The input seen at 48 kHz. Every resampled sample is a pure function of its index, so nothing is stored: the
    // onset pass streams through it and the kept pieces are resampled again, with the same values.
    struct Source
    {
        const float* left;
        const float* right;
        int n;
        double ratio;

        // Linear interpolation at s × ratio; the position stays in double so long files do not drift.
        void frame (int s, float& l, float& r) const noexcept
        {
            const double p = static_cast<double> (s) * ratio;
            const int i0 = std::min (static_cast<int> (p), n - 1);
            const double fr = p - static_cast<double> (i0);
            const int i1 = std::min (i0 + 1, n - 1);
            l = interpolate (left[i0], left[i1], fr);
            r = interpolate (right[i0], right[i1], fr);
        }

        // Halved after the sum, except where two huge samples would sum past the largest float: infinity there
        // would make every measure of the slice NaN.
        static float mix (float l, float r) noexcept
        {
            const float sum = l + r;
            return std::isinf (sum) ? 0.5f * l + 0.5f * r : 0.5f * sum;
        }

        float mono (int s) const noexcept
        {
            float l, r;
            frame (s, l, r);
            return mix (l, r);
        }
    };

    // 0, every onset in order, m.
    std::vector<int> findBoundaries (const Source& source, int m)
    {
        // Written by index into storage sized for the most onsets the hold allows: no call inside the loop, so the
        // followers stay in registers.
        std::vector<int> boundaries (static_cast<size_t> (m / (kOnsetHold + 1) + 3)); // starts with the 0
        size_t count = 1;

        // Picked by indexing with the comparison, so there is no data-dependent branch in the loop.
        constexpr std::array<double, 2> slowCoeff { kSlowFall, kSlowRise };
        constexpr std::array<double, 2> fastCoeff { kFastFall, kFastRise };

        double dc = 0.0, slow = 0.0, fast = 0.0;
        int hold = 0;
        for (int s = 0; s < m; ++s)
        {
            const auto x = static_cast<double> (source.mono (s));
            dc += (x - dc) * kDcCoeff;
            const double h = std::abs (x - dc);
            slow += (h - slow) * slowCoeff[h > slow ? 1u : 0u];
            fast += (h - fast) * fastCoeff[h > fast ? 1u : 0u];

            if (hold > 0)
                --hold;
            else if (fast > kOnsetFloor && fast > kOnsetRatio * slow)
            {
                boundaries[count++] = std::max (0, s - kOnsetLead);
                hold = kOnsetHold;
            }
        }

        boundaries[count++] = m;
        boundaries.resize (count);
        return boundaries;
    }

    // The first k from cut on where the signal changes side, within the search limit and before b - 1; else cut.
    int nearCrossing (const Source& source, int cut, int b) noexcept
    {
        bool here = cut < b - 1 && positive (source.mono (cut));
        for (int k = cut, tries = 0; k < b - 1 && tries < kCrossingSearch; ++k, ++tries)
        {
            const bool next = positive (source.mono (k + 1));
            if (here != next)
                return k;
            here = next;
        }
        return cut;
    }

    // Pieces between boundaries; long ones are cut at random lengths of 0.12 to 0.35 s, one draw per cut.
    std::vector<Span> segment (const std::vector<int>& boundaries, const Source& source, uint32_t seed)
    {
        gj::Rng rng (seed);
        std::vector<Span> spans;
        spans.reserve (boundaries.size() + static_cast<size_t> (boundaries.back() / kShortestCut + 1));

        for (size_t i = 0; i + 1 < boundaries.size(); ++i)
        {
            int a = boundaries[i];
            const int b = boundaries[i + 1];
            while (b - a > kLongestUncut)
            {
                const double u = static_cast<double> (rng.uniform());
                const int cut = nearCrossing (source, std::min (a + static_cast<int> ((u * 0.23 + 0.12) * kRate), b), b);
                spans.push_back ({ a, cut });
                a = cut;
            }
            if (b - a >= kShortest)
                spans.push_back ({ a, b });
        }
        return spans;
    }

    // Exactly maxSlices pieces spread evenly over all of them, in order.
    std::vector<Span> thin (std::vector<Span> spans, int maxSlices)
    {
        const auto count = static_cast<int64_t> (spans.size());
        if (count <= maxSlices)
            return spans;

        std::vector<Span> kept;
        kept.reserve (static_cast<size_t> (std::max (maxSlices, 0)));
        for (int64_t k = 0; k < maxSlices; ++k)
            kept.push_back (spans[static_cast<size_t> (k * count / maxSlices)]);
        return kept;
    }

    float peakOf (const float* l, const float* r, int n) noexcept
    {
        float peak = 0.0f;
        for (int k = 0; k < n; ++k)
            peak = std::max (peak, std::max (std::abs (l[k]), std::abs (r[k])));
        return peak;
    }

    void fade (Flis& flis) noexcept
    {
        const int n = flis.length();
        if (n >= 4)
        {
            const int f = std::min (n / 4, 48);
            for (int k = 0; k < f; ++k)
            {
                const float g = static_cast<float> (k) / static_cast<float> (f);
                flis.left[static_cast<size_t> (k)] *= g;
                flis.right[static_cast<size_t> (k)] *= g;
            }
        }
        if (n >= 3)
        {
            const int f = std::min (n / 3, 144);
            for (int k = 0; k < f; ++k)
            {
                const float g = static_cast<float> (k) / static_cast<float> (f);
                const auto i = static_cast<size_t> (n - 1 - k);
                flis.left[i] *= g;
                flis.right[i] *= g;
            }
        }
    }

    // Duration, high-frequency share, roughness, zero crossings and the time of the peak, in one pass.
    void measure (const float* x, int n, Features& f) noexcept
    {
        f.durMs = static_cast<double> (n) * 1000.0 / kRate;

        double e = 0.0, high = 0.0, diff = 0.0, hi = 0.0, previous = 0.0, peak = -1.0;
        int crossings = 0, peakAt = 0;
        for (int k = 0; k < n; ++k)
        {
            const auto v = static_cast<double> (x[k]);
            e += v * v;
            hi += (v - hi) * kHighCoeff;
            high += (v - hi) * (v - hi);
            if (k >= 1)
            {
                diff += (v - previous) * (v - previous);
                if (positive (x[k - 1]) != positive (x[k]))
                    ++crossings;
            }
            if (std::abs (v) > peak)
            {
                peak = std::abs (v);
                peakAt = k;
            }
            previous = v;
        }

        f.hf = e > 0.0 ? high / e : 0.0;
        f.diff = e > 0.0 ? std::min (1.0, 0.5 * diff / e) : 0.0;
        f.zcr = static_cast<double> (crossings) * kRate / static_cast<double> (n);
        f.peakMs = static_cast<double> (peakAt) * 1000.0 / kRate;
    }

    // The lag search over d'(τ), fed one lag at a time from τ = 1; false once it has stopped.
    struct LagSearch
    {
        int best = 0;
        double bestVal = 1.0;
        double previous = 0.0;

        bool take (int tau, double d) noexcept
        {
            if (tau >= kPitchMinLag)
            {
                if (d < kPitchThreshold && d < previous)
                    keep (tau, d);
                else if (best > 0 && bestVal < kPitchThreshold)
                    return false;
                else if (d < bestVal)
                    keep (tau, d);
            }
            previous = d;
            return true;
        }

        void keep (int tau, double d) noexcept
        {
            best = tau;
            bestVal = d;
        }
    };

    // scratch holds kPitchWindow + kLagBlock doubles. The lags after the search has stopped are never computed.
    void pitch (const float* x, int n, double* scratch, Features& f) noexcept
    {
        const int w = std::min (n, kPitchWindow);
        const int maxLag = std::min (w / 2, kPitchMaxLag);
        const int win = std::min (w - maxLag, kPitchMaxWin);

        for (int k = 0; k < w; ++k)
            scratch[k] = static_cast<double> (x[k]);
        std::fill (scratch + w, scratch + w + kLagBlock, 0.0); // read by the last block's unused lanes only

        LagSearch search;
        double sum = 0.0;
        for (int tau0 = 1; tau0 <= maxLag; tau0 += kLagBlock)
        {
            std::array<double, kLagBlock> d {};
            for (int j = 0; j < win; j += 2)
            {
                const double xj = scratch[j];
                const double* y = scratch + j + tau0;
                for (size_t t = 0; t < kLagBlock; ++t)
                {
                    const double e = xj - y[t];
                    d[t] += e * e;
                }
            }

            const int lags = std::min (kLagBlock, maxLag - tau0 + 1);
            bool going = true;
            for (int t = 0; t < lags && going; ++t)
            {
                const int tau = tau0 + t;
                const double dt = d[static_cast<size_t> (t)];
                sum += dt;
                going = search.take (tau, sum == 0.0 ? 1.0 : static_cast<double> (tau) * dt / sum);
            }
            if (! going)
                break;
        }

        if (search.best > 0)
        {
            f.f0 = kRate / static_cast<double> (search.best);
            f.periodicity = std::clamp (1.0 - search.bestVal, 0.0, 1.0);
        }
    }

    int classify (const Features& f) noexcept
    {
        const bool voiceRange = f.f0 > 75.0 && f.f0 < 420.0;
        if (f.periodicity > 0.82 && f.durMs > 50.0)
            return voiceRange && f.diff > 0.05 && f.hf > 0.01 && f.hf < 0.3 ? kRostDrawer : kTonDrawer;
        if (f.periodicity > 0.55 && voiceRange && f.durMs > 60.0 && f.hf < 0.35)
            return kRostDrawer;
        if (f.durMs < 160.0 && f.hf > 0.38)
            return kTickDrawer;
        if (f.durMs < 160.0 && f.zcr > 5500.0)
            return kTickDrawer;
        if (f.durMs < 160.0 && f.peakMs < 20.0)
            return kKlickDrawer;
        if (f.durMs < 260.0 && f.hf > 0.45)
            return kTickDrawer;
        return kBrusDrawer;
    }
} // namespace

std::vector<FlisPtr> chop (const float* left, const float* right, int n, double sampleRate, int maxSlices, uint32_t seed,
                           int drawer, std::vector<int>* starts)
{
    std::vector<FlisPtr> result;
    if (n < 64 || ! (sampleRate > 0.0) || maxSlices <= 0)
        return result;

    const Source source { left, right, n, sampleRate / kRate };
    const auto m = static_cast<int> (static_cast<double> (n) / source.ratio);
    const auto spans = thin (segment (findBoundaries (source, m), source, seed), maxSlices);

    // Work buffers for one piece at a time, sized once for the longest.
    size_t longestSpan = 0;
    for (const auto& span : spans)
        longestSpan = std::max (longestSpan, static_cast<size_t> (span.b - span.a));
    std::vector<float> l48 (longestSpan), r48 (longestSpan), mono (longestSpan);
    std::vector<double> scratch (static_cast<size_t> (kPitchWindow + kLagBlock));

    result.reserve (spans.size());
    for (const auto& span : spans)
    {
        const int len = span.b - span.a;
        for (int k = 0; k < len; ++k)
        {
            const auto i = static_cast<size_t> (k);
            source.frame (span.a + k, l48[i], r48[i]);
            mono[i] = Source::mix (l48[i], r48[i]);
        }

        const float peak = peakOf (l48.data(), r48.data(), len);
        if (peak < kSilence)
            continue;

        auto flis = std::make_shared<Flis>();
        flis->left.assign (l48.begin(), l48.begin() + len);
        flis->right.assign (r48.begin(), r48.begin() + len);
        fade (*flis);
        levelSlice (flis->left, flis->right);

        Features f;
        const float* x = mono.data();
        if (len >= 9)
            measure (x, len, f);
        if (len >= kPitchMinLength)
            pitch (x, len, scratch.data(), f);

        flis->drawer = drawer >= 0 ? drawer : classify (f);
        flis->brightness = static_cast<float> (std::clamp (1.6 * f.hf + 0.6 * f.diff, 0.0, 1.0));
        if (f.f0 > 0.0 && f.periodicity > 0.6)
            flis->note = static_cast<float> (12.0 * std::log2 (f.f0 / 440.0) + 69.0);
        result.push_back (std::move (flis));
        if (starts != nullptr)
            starts->push_back (span.a);
    }
    return result;
}

} // namespace fl
