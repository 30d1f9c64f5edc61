#include "processor/GrooveImport.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace fl
{

namespace
{
    struct Hit
    {
        double time; // seconds
        float level; // peak shortly after the onset
    };

    // Onsets from two followers of the high-passed signal, as the chopper listens, with a 40 ms hold.
    std::vector<Hit> onsets (const float* x, int n, double rate)
    {
        const auto coefficient = [rate] (double seconds) { return 1.0 - std::exp (-1.0 / (seconds * rate)); };
        const double hp = std::exp (-2.0 * 3.141592653589793 * 90.0 / rate);
        const double fastUp = coefficient (0.0005), fastDown = coefficient (0.012);
        const double slowUp = coefficient (0.025), slowDown = coefficient (0.18);
        const int hold = static_cast<int> (0.04 * rate), peakWindow = static_cast<int> (0.02 * rate);

        std::vector<Hit> hits;
        double previous = 0.0, high = 0.0, fast = 0.0, slow = 0.0;
        for (int i = 0, wait = 0; i < n; ++i)
        {
            high = hp * (high + static_cast<double> (x[i]) - previous); // one-pole high-pass: the kick's body does not mask the hats
            previous = static_cast<double> (x[i]);
            const double h = std::abs (high);
            fast += (h - fast) * (h > fast ? fastUp : fastDown);
            slow += (h - slow) * (h > slow ? slowUp : slowDown);
            if (wait > 0)
            {
                --wait;
                continue;
            }
            if (fast > 0.002 && fast > 1.6 * slow)
            {
                float peak = 0.0f;
                for (int k = i; k < std::min (n, i + peakWindow); ++k)
                    peak = std::max (peak, std::abs (x[k]));
                hits.push_back ({ std::max (0, i - static_cast<int> (0.001 * rate)) / rate, peak });
                wait = hold;
            }
        }
        return hits;
    }

    // How far, in steps, the hits lie from the sixteenth grid of a loop of `bars` bars lasting `seconds`.
    double misfit (const std::vector<Hit>& hits, int bars, double seconds)
    {
        const double step = seconds / (16.0 * bars);
        double sum = 0.0;
        for (const auto& h : hits)
        {
            const double p = h.time / step;
            const double d = p - std::round (p);
            sum += d * d;
        }
        return sum / static_cast<double> (hits.size());
    }
} // namespace

std::optional<std::array<float, 48>> analyseGroove (const float* mono, int frames, double sampleRate)
{
    if (mono == nullptr || frames < 1 || ! (sampleRate > 0.0))
        return std::nullopt;

    const auto hits = onsets (mono, frames, sampleRate);
    if (hits.size() < 4)
        return std::nullopt;

    // The loop is the whole file: its length in bars follows from the tempo range.
    const double seconds = frames / sampleRate;
    int bars = 0;
    double best = 1.0e9;
    for (const int candidate : { 1, 2, 4 })
    {
        const double bpm = candidate * 4.0 * 60.0 / seconds;
        if (bpm < 80.0 || bpm > 160.0)
            continue;
        if (const double m = misfit (hits, candidate, seconds); m < best)
        {
            best = m;
            bars = candidate;
        }
    }
    if (bars == 0)
        return std::nullopt;

    const double step = seconds / (16.0 * bars);
    float loudest = 0.0f;
    for (const auto& h : hits)
        loudest = std::max (loudest, h.level);
    if (loudest < 0.001f)
        return std::nullopt;

    std::array<double, 16> offset {}, level {};
    std::array<int, 16> count {}, quiet {};
    for (const auto& h : hits)
    {
        const double p = h.time / step;
        const auto nearest = static_cast<int64_t> (std::llround (p));
        const auto g = static_cast<size_t> (((nearest % 16) + 16) % 16);
        offset[g] += p - static_cast<double> (nearest);
        level[g] += static_cast<double> (h.level / loudest);
        ++count[g];
        quiet[g] += h.level < 0.5f * loudest ? 1 : 0;
    }

    std::array<float, 48> groove {};
    float quietest = 1.0f;
    for (size_t g = 0; g < 16; ++g)
    {
        if (count[g] == 0)
            continue;
        groove[g] = static_cast<float> (std::clamp (offset[g] / count[g], -0.45, 0.45));
        groove[16 + g] = static_cast<float> (std::clamp (level[g] / count[g], 0.0, 1.0));
        groove[32 + g] = static_cast<float> (std::clamp (static_cast<double> (quiet[g]) / bars, 0.0, 1.0));
        quietest = std::min (quietest, groove[16 + g]);
    }
    // A sixteenth the loop never plays is as soft as its softest one, not silenced to the bottom of the scale.
    for (size_t g = 0; g < 16; ++g)
        if (count[g] == 0)
            groove[16 + g] = quietest;
    return groove;
}

} // namespace fl
