// Time to chop what the library job feeds the chopper at most: 240 s of 44.1 kHz stereo, up to 120 slices.
#include "material/Chopper.h"
#include "patterns/Random.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace
{

constexpr double kTwoPi = 2.0 * std::numbers::pi;

struct Track
{
    double rate;
    std::vector<float> left;
    std::vector<float> right;
};

// Adds a mono sound at a time and a pan position (0 left, 1 right).
template <typename Voice>
void place (Track& track, double at, double seconds, float pan, Voice voice)
{
    const auto from = static_cast<size_t> (at * track.rate);
    const auto count = static_cast<size_t> (seconds * track.rate);
    for (size_t i = 0; i < count && from + i < track.left.size(); ++i)
    {
        const float x = voice (static_cast<double> (i) / track.rate);
        track.left[from + i] += x * (1.0f - pan);
        track.right[from + i] += x * pan;
    }
}

// 124 bpm techno-like material: kicks, hats and claps on a grid with random gaps, pitched stabs of a few harmonics,
// a sustained chord every eighth bar with the drums out (long stretches without onsets) and a bar of silence now
// and then. Onsets, tones and noise all occur, as in a real file.
Track makeTrack (double rate, double seconds)
{
    Track track { rate, std::vector<float> (static_cast<size_t> (rate * seconds)),
                  std::vector<float> (static_cast<size_t> (rate * seconds)) };
    gj::Rng rng (0xC40Bu);
    gj::Rng noise (0x5EEDu);
    const auto white = [&noise] { return 2.0f * noise.uniform() - 1.0f; };
    constexpr std::array<double, 7> scale { 0.0, 2.0, 3.0, 5.0, 7.0, 8.0, 10.0 };

    const double step = 60.0 / 124.0 / 4.0;
    const auto bars = static_cast<int> (seconds / (16.0 * step));
    for (int bar = 0; bar < bars; ++bar)
    {
        const double barStart = bar * 16.0 * step;
        if (bar % 13 == 12)
            continue; // a silent bar

        if (bar % 8 == 7)
        {
            const double root = 110.0 * std::exp2 (scale[rng.below (7)] / 12.0);
            place (track, barStart, 16.0 * step, 0.5f, [root] (double t) {
                const double env = std::min (1.0, t / 0.3);
                return static_cast<float> (env * 0.12 * (std::sin (kTwoPi * root * t) + std::sin (kTwoPi * root * 1.5 * t) + 0.5 * std::sin (kTwoPi * root * 2.0 * t)));
            });
            continue;
        }

        for (int s = 0; s < 16; ++s)
        {
            const double at = barStart + s * step;
            if (s % 4 == 0)
                place (track, at, 0.25, 0.5f, [] (double t) {
                    const double f = 45.0 + 120.0 * std::exp (-t / 0.03);
                    return static_cast<float> (0.9 * std::exp (-t / 0.08) * std::sin (kTwoPi * f * t));
                });
            if ((s % 4 == 2 && rng.uniform() < 0.85f) || (s % 2 == 1 && rng.uniform() < 0.4f))
            {
                const float pan = 0.3f + 0.4f * rng.uniform();
                place (track, at, 0.04, pan, [&white] (double t) { return static_cast<float> (0.45 * std::exp (-t / 0.006)) * white(); });
            }
            if ((s == 4 || s == 12) && rng.uniform() < 0.7f)
                place (track, at, 0.12, 0.45f, [&white] (double t) { return static_cast<float> (0.35 * std::exp (-t / 0.04)) * white(); });
            if (rng.uniform() < 0.12f)
            {
                const double hz = 220.0 * std::exp2 ((scale[rng.below (7)] + 12.0 * rng.below (2)) / 12.0);
                const double length = 0.1 + 0.3 * static_cast<double> (rng.uniform());
                const float pan = rng.uniform();
                place (track, at, length, pan, [hz, length] (double t) {
                    const double env = std::min (1.0, t / 0.002) * std::max (0.0, 1.0 - t / length);
                    return static_cast<float> (0.3 * env * (std::sin (kTwoPi * hz * t) + 0.3 * std::sin (kTwoPi * 3.0 * hz * t)));
                });
            }
        }
    }
    return track;
}

const Track& longFile()
{
    static const Track track = makeTrack (44100.0, 240.0);
    return track;
}

void chopLibraryFile (benchmark::State& state)
{
    const auto& track = longFile();
    size_t slices = 0;
    for (auto _ : state)
    {
        const auto result = fl::chop (track.left.data(), track.right.data(), static_cast<int> (track.left.size()), track.rate, 120,
                                      0x2F6A11u, -1);
        slices = result.size();
        benchmark::DoNotOptimize (result.data());
    }
    state.counters["slices"] = static_cast<double> (slices);
}

BENCHMARK (chopLibraryFile)->Unit (benchmark::kMillisecond);

// The ghost job's case: 30 s at 48 kHz into 48 slices of drawer 5.
void chopGhosts (benchmark::State& state)
{
    static const Track track = makeTrack (48000.0, 30.0);
    for (auto _ : state)
    {
        const auto result = fl::chop (track.left.data(), track.right.data(), static_cast<int> (track.left.size()), track.rate, 48,
                                      12345u, 5);
        benchmark::DoNotOptimize (result.data());
    }
}

BENCHMARK (chopGhosts)->Unit (benchmark::kMillisecond);

} // namespace
