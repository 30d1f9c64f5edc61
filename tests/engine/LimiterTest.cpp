// The limiter: a pure delay below the ceiling, and no peak above it afterwards, between the samples included.
#include "engine/Limiter.h"
#include "support/Loudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

namespace
{

constexpr float kRate = 48000.0f;

struct Limited
{
    std::vector<float> left, right;
};

// `source (channel, i)` through a limiter in chunks of `chunk` samples.
Limited limit (int length, const std::function<float (int channel, int i)>& source, int chunk = fl::kMaxChunk)
{
    auto limiter = std::make_unique<fl::Limiter>();
    limiter->prepare (kRate);
    Limited out { std::vector<float> (static_cast<size_t> (length)), std::vector<float> (static_cast<size_t> (length)) };
    for (int start = 0; start < length; start += chunk)
    {
        const int n = std::min (chunk, length - start);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                limiter->entry (c)[i] = source (c, start + i);
        limiter->process (out.left.data() + start, out.right.data() + start, n);
    }
    return out;
}

float noise (uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return static_cast<float> (state >> 8) / 16777216.0f * 2.0f - 1.0f;
}

TEST (Limiter, BelowTheCeilingItOnlyDelays)
{
    // Samples up to 0.45 can make no point between them above the ceiling: nothing but the look-ahead.
    for (const int chunk : { 256, 37, 1 })
    {
        uint32_t state = 7;
        std::vector<float> input (48000);
        for (auto& x : input)
            x = 0.45f * noise (state);
        const auto out = limit (
            48000, [&input] (int c, int i) { return c == 0 ? input[static_cast<size_t> (i)] : -input[static_cast<size_t> (i)]; }, chunk);
        for (size_t i = 0; i < input.size(); ++i)
        {
            const float expected = i < fl::Limiter::kLookAhead ? 0.0f : input[i - fl::Limiter::kLookAhead];
            ASSERT_EQ (out.left[i], expected) << "chunk " << chunk << ", sample " << i;
            ASSERT_EQ (out.right[i], -expected);
        }
    }
}

TEST (Limiter, HowTheBlocksAreCutChangesNothing)
{
    // Loud bursts that keep the gain moving, in chunks of 256, 37 and 1: the same samples, bit for bit.
    uint32_t state = 99;
    std::vector<float> input (48000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = noise (state) * (i % 9000 < 300 ? 4.0f : 0.6f);
    const auto source = [&input] (int, int i) { return input[static_cast<size_t> (i)]; };
    const auto whole = limit (48000, source, 256);
    for (const int chunk : { 37, 1 })
        EXPECT_EQ (limit (48000, source, chunk).left, whole.left) << "chunks of " << chunk;
}

TEST (Limiter, NoTruePeakAboveTheCeiling)
{
    constexpr float pi = std::numbers::pi_v<float>;
    struct Case
    {
        const char* name;
        std::function<float (int, int)> source;
    };
    const Case cases[] {
        // A quarter of the sample rate, sampled 45 degrees off its crests: the samples show 3 dB less than it reaches.
        { "sine at fs/4, +6 dB", [pi] (int, int i) { return 2.0f * std::sin (pi / 2.0f * static_cast<float> (i) + pi / 4.0f); } },
        { "square, +12 dB", [] (int c, int i) { return ((i / (37 + c)) % 2 == 0 ? 4.0f : -4.0f); } },
        { "single-sample clicks", [] (int c, int i) { return i % 997 == 0 ? (c == 0 ? 6.0f : -3.0f) : 0.0f; } },
        { "noise bursts", [state = uint32_t { 99 }] (int, int i) mutable { return noise (state) * (i % 9000 < 300 ? 40.0f : 0.6f); } },
        { "bursts at Nyquist", [] (int, int i) { return (i % 2 == 0 ? 1.0f : -1.0f) * (i % 4000 < 50 ? 3.0f : 0.2f); } },
        { "a chirp into a wall", [pi] (int, int i) {
             const float t = static_cast<float> (i) / kRate;
             return 3.0f * std::sin (2.0f * pi * (200.0f + 11000.0f * t) * t);
         } },
    };
    for (const auto& c : cases)
    {
        const auto out = limit (96000, c.source);
        flis_test::LoudnessMeter meter (kRate);
        meter.add (out.left.data(), out.right.data(), 96000);
        EXPECT_LE (meter.truePeakDb(), -0.3 + flis_test::kTruePeakRounding) << c.name;
        EXPECT_GT (meter.truePeakDb(), -3.0) << c.name << ": limited, not silenced";
    }
}

// Fifty seconds of loud events thrown together at random: tones up to 23 kHz, noise and clicks, up to 14 dB over
// the ceiling, sudden or decaying, overlapping. The gain moves around the peaks, and still no point between samples
// passes the ceiling.
TEST (Limiter, RandomBurstsToneAndClicksStayUnderTheCeiling)
{
    uint32_t state = 2024;
    const auto u = [&state] { return noise (state) * 0.5f + 0.5f; };
    double worst = -100.0;
    for (int trial = 0; trial < 50; ++trial)
    {
        std::vector<float> left (48000), right (48000);
        for (int event = 0; event < 40; ++event)
        {
            const auto at = static_cast<size_t> (u() * 48000.0f);
            const float amplitude = 0.5f + 4.0f * u(), hz = 200.0f + 23000.0f * u() * u(), phase = 6.2831853f * u();
            const auto length = static_cast<size_t> (20.0f + 4000.0f * u() * u());
            const float decay = 5.0f + 2000.0f * u();
            const int kind = static_cast<int> (u() * 3.0f);
            for (size_t i = 0; i < length && at + i < left.size(); ++i)
            {
                const float envelope = amplitude * std::exp (-static_cast<float> (i) / decay);
                const float tone = std::sin (6.2831853f * hz * static_cast<float> (i) / kRate + phase);
                const float l = kind == 0 ? tone : kind == 1 ? noise (state)
                                                             : (i == 0 ? 1.0f : 0.0f);
                const float r = kind == 1 ? noise (state) : l;
                left[at + i] += envelope * l;
                right[at + i] += envelope * r;
            }
        }
        const auto out = limit (48000, [&] (int c, int i) { return (c == 0 ? left : right)[static_cast<size_t> (i)]; });
        flis_test::LoudnessMeter meter (kRate);
        meter.add (out.left.data(), out.right.data(), 48000);
        worst = std::max (worst, meter.truePeakDb());
    }
    EXPECT_LE (worst, -0.3 + flis_test::kTruePeakRounding);
}

} // namespace
