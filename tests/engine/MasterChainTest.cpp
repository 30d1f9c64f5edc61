/*
 * Checks the master chain end to end by feeding synthetic lane buses through it and measuring what
 * comes out. The Chain helper owns one prepared chain, its buses, a recorder, the settings and the
 * output. Each call to run refills every lane and channel chunk by chunk, lets an optional
 * callback change the settings first, and then processes that chunk. The chain is prepared only
 * once, so a second run continues from the state the first one left. The tests cover the ceiling,
 * the fixed latency, mono lows, output gain, ducking, vinyl timing, surface noise and recording.
 */
#include "engine/MasterChain.h"
#include "support/Loudness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

namespace
{

constexpr float kRate = 48000.0f;
// The bound that every output sample's absolute value is held to.
constexpr float kCeiling = fl::MasterChain::kCeiling;

// Feeds whole signals through the chain in 256-sample chunks. `source (lane, channel, i)` gives the buses; `moved`,
// when given, may change the settings before the chunk that starts at a sample.
struct Chain
{
    std::unique_ptr<fl::MasterChain> chain = std::make_unique<fl::MasterChain>();
    std::unique_ptr<fl::LaneBuses> buses = std::make_unique<fl::LaneBuses>();
    gj::GuldRecorder recorder;
    fl::MasterSettings settings;
    std::vector<float> left, right;

    // The chain is prepared here and never again, so filter, gain and noise state carries over
    // from one run to the next.
    explicit Chain (float rate = kRate) { chain->prepare (rate); }

    void run (int length, const std::function<float (int lane, int channel, int i)>& source, bool playing = true,
              const std::function<void (fl::MasterSettings&, int start)>& moved = {})
    {
        // Only the output is cleared. The chain keeps its state, so calling run twice on one Chain
        // continues the same signal.
        left.assign (static_cast<size_t> (length), 0.0f);
        right.assign (static_cast<size_t> (length), 0.0f);
        for (int start = 0; start < length; start += fl::kMaxChunk)
        {
            // Called before each chunk's buses are filled, with the chunk's absolute start. Any
            // change stays in the settings for every later chunk.
            if (moved)
                moved (settings, start);
            const int n = std::min (fl::kMaxChunk, length - start);
            // Every lane and channel is rewritten on each chunk, so no bus keeps samples from the
            // previous chunk. `i` passed to source is absolute.
            for (int k = 0; k < fl::kLanes; ++k)
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < n; ++i)
                        (*buses)[static_cast<size_t> (k)][static_cast<size_t> (c)][static_cast<size_t> (i)] = source (k, c, start + i);
            // The transport flag and the recorder go with every chunk, so playing is constant for
            // a whole run.
            chain->process (settings, *buses, left.data() + start, right.data() + start, n, playing, recorder);
        }
    }
};

// The phase comes from the absolute sample index, so the tone stays continuous across chunks.
float sine (float hz, int i) { return std::sin (2.0f * std::numbers::pi_v<float> * hz * static_cast<float> (i) / kRate); }

float peakOf (const std::vector<float>& x, size_t from = 0)
{
    float p = 0.0f;
    for (size_t i = from; i < x.size(); ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}

// Averages from `from` to the end. `from` must be below the size, or the division is by zero. For
// example, rmsOf (x, 24000) on 48000 samples measures the last half second.
double rmsOf (const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += static_cast<double> (x[i]) * static_cast<double> (x[i]);
    return std::sqrt (sum / static_cast<double> (x.size() - from));
}

TEST (MasterChain, FullScaleSquareIsLimitedAndDelayed)
{
    Chain c;
    c.settings = { 0.0f, 0.0f, 1.0f };
    // A full-scale square on lane 2 that flips every 100 samples: a period of 200 samples, which
    // is 240 Hz at 48 kHz.
    c.run (48000, [] (int lane, int, int i) { return lane == 2 ? ((i / 100) % 2 == 0 ? 1.0f : -1.0f) : 0.0f; });

    const auto latency = static_cast<size_t> (fl::MasterChain::latency (kRate));
    // 191 + 64 = 255 samples.
    EXPECT_EQ (latency, 191u + 64u) << "the vinyl's line at rest and the limiter's look-ahead";
    for (size_t i = 0; i < latency; ++i)
        ASSERT_EQ (c.left[i], 0.0f) << "the chain's latency";
    // The first nonzero sample lands exactly at the latency, not later.
    EXPECT_NE (c.left[latency], 0.0f);
    EXPECT_LE (peakOf (c.left), kCeiling);
    EXPECT_LE (peakOf (c.right), kCeiling);

    // A square's edges overshoot between the samples: its true peak, not its samples, sits at the ceiling (a tenth of
    // a dB under it, where the limiter aims).
    flis_test::LoudnessMeter settled (kRate);
    // Only the second half is measured, after the limiter's gain has settled.
    settled.add (c.left.data() + 24000, c.right.data() + 24000, 24000);
    EXPECT_LE (settled.truePeakDb(), -0.3 + flis_test::kTruePeakRounding);
    EXPECT_GT (settled.truePeakDb(), -0.45);
    EXPECT_LT (settled.samplePeakDb(), -0.5);
}

TEST (MasterChain, NoSampleEverExceedsTheCeiling)
{
    Chain c;
    // The third value is the output gain: 10^(6/20) ≈ 1.995, which is +6 dB. The first two values
    // are also at 1.
    c.settings = { 1.0f, 1.0f, std::pow (10.0f, 6.0f / 20.0f) };
    uint32_t x = 12345;
    c.run (96000, [&x] (int, int, int i) {
        x = x * 1664525u + 1013904223u;
        // Uniform in [-0.5, 0.5). For 300 of every 9000 samples it is scaled by 400, giving up to
        // ±200, and elsewhere by 3.
        return (static_cast<float> (x >> 8) / 16777216.0f - 0.5f) * (i % 9000 < 300 ? 400.0f : 3.0f);
    });
    for (size_t i = 0; i < c.left.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (c.left[i]) && std::isfinite (c.right[i]));
        ASSERT_LE (std::abs (c.left[i]), kCeiling);
        ASSERT_LE (std::abs (c.right[i]), kCeiling);
    }
}

TEST (MasterChain, LowsAreMonoHighsKeepTheirSide)
{
    Chain low, high;
    low.settings = high.settings = { 0.0f, 0.0f, 1.0f };
    // The tone is only on the left of lane 2, so anything on the right must come through the mono
    // low band.
    low.run (96000, [] (int lane, int ch, int i) { return lane == 2 && ch == 0 ? 0.5f * sine (60.0f, i) : 0.0f; });
    high.run (96000, [] (int lane, int ch, int i) { return lane == 2 && ch == 0 ? 0.5f * sine (1000.0f, i) : 0.0f; });

    // Half an octave below the split a little of the tone is still left in the left's high band (about 1 dB).
    EXPECT_NEAR (20.0 * std::log10 (rmsOf (low.right, 48000) / rmsOf (low.left, 48000)), 0.0, 1.1) << "60 Hz on both sides";
    Chain deep;
    deep.settings = low.settings;
    deep.run (96000, [] (int lane, int ch, int i) { return lane == 2 && ch == 0 ? 0.5f * sine (30.0f, i) : 0.0f; });
    // At 30 Hz the tone is far enough below the split that both sides match within 1%.
    EXPECT_NEAR (rmsOf (deep.right, 48000) / rmsOf (deep.left, 48000), 1.0, 0.01);
    EXPECT_GT (rmsOf (low.left, 48000), 0.1);
    EXPECT_GT (rmsOf (high.left, 48000), 0.3);
    // 1% of the RMS is 40 dB down.
    EXPECT_LT (rmsOf (high.right, 48000), rmsOf (high.left, 48000) * 0.01) << "1 kHz stays left";
}

TEST (MasterChain, OutputLevel)
{
    Chain loud, quiet;
    loud.settings = { 0.0f, 0.0f, 1.0f };
    quiet.settings = { 0.0f, 0.0f, std::pow (10.0f, -24.0f / 20.0f) };
    const auto tone = [] (int lane, int, int i) { return lane == 3 ? 0.3f * sine (1000.0f, i) : 0.0f; };
    loud.run (48000, tone);
    quiet.run (48000, tone);
    // The two runs differ only in gain, so their second-half RMS ratio must equal the -24 dB
    // setting.
    EXPECT_NEAR (20.0 * std::log10 (rmsOf (quiet.left, 24000) / rmsOf (loud.left, 24000)), -24.0, 0.01);
}

TEST (MasterChain, KickDucksTheBassEightyAndTheSlicesTwentyTwoPercent)
{
    // Below the ceiling the chain is linear, so what a lane adds on top of a steady kick shows its ducking.
    const auto kick = [] (int lane, int, int) { return lane == 0 ? 0.5f : 0.0f; };
    // Each pair is a lane and the share of it left beside the kick: lane 1 keeps 0.2 and lane 5
    // keeps 0.78.
    for (const auto& [lane, kept] : { std::pair { 1, 0.2 }, std::pair { 5, 0.78 } })
    {
        const auto tone = [lane] (int k, int, int i) { return k == lane ? 0.1f * sine (1000.0f, i) : 0.0f; };
        Chain alone, withKick, kickOnly;
        for (auto* c : { &alone, &withKick, &kickOnly })
            c->settings = { 0.0f, 0.0f, 1.0f };
        alone.run (48000, tone);
        withKick.run (48000, [&] (int k, int ch, int i) { return kick (k, ch, i) + tone (k, ch, i); });
        kickOnly.run (48000, kick);

        std::vector<float> added (withKick.left.size());
        for (size_t i = 0; i < added.size(); ++i)
            added[i] = withKick.left[i] - kickOnly.left[i];
        EXPECT_NEAR (rmsOf (added, 24000) / rmsOf (alone.left, 24000), kept, 0.01) << "lane " << lane;
    }
}

// The vinyl's wow moves the music by a fraction of a millisecond either way, but on or off, or on the way, the
// music comes out the chain's one latency late.
TEST (MasterChain, TheVinylMovesNothingInTime)
{
    for (const float rate : { 44100.0f, 48000.0f, 96000.0f })
    {
        const int latency = fl::MasterChain::latency (rate);
        // One click every rate/10 samples, at offset 500. At 48 kHz that is samples 500, 5300 and
        // so on.
        const auto clicks = [rate] (int lane, int, int i) { return lane == 2 && i % static_cast<int> (rate / 10.0f) == 500 ? 0.5f : 0.0f; };
        // Off all along; on all along; off, on from the fourth click, off again from the seventh, crossfading.
        for (const int switching : { 0, 1, 2 })
        {
            Chain c (rate);
            c.settings = { 0.0f, 0.0f, 1.0f };
            const int length = static_cast<int> (rate);
            // Playing is false, so the surface noise stays out of the click measurement.
            c.run (length, clicks, false, [&] (fl::MasterSettings& settings, int start) {
                // Changes apply at chunk starts only. At 48 kHz the vinyl turns on in the first
                // chunk starting at or after sample 15000.
                const bool on = switching == 1 || (switching == 2 && start >= 3 * length / 10 + 600 && start < 6 * length / 10 + 600);
                settings.skiva = on ? 0.01f : 0.0f;
            });
            const auto& left = c.left;
            for (int click = 0; click < 9; ++click)
            {
                // Where the click should appear: its input position plus the latency.
                const auto from = static_cast<size_t> (click * length / 10 + 500 + latency);
                // The loudest sample within 8 samples either way of the expected position.
                const auto loudest = std::max_element (left.begin() + static_cast<std::ptrdiff_t> (from) - 8, left.begin() + static_cast<std::ptrdiff_t> (from) + 9,
                                                       [] (float a, float b) { return std::abs (a) < std::abs (b); });
                const auto at = std::distance (left.begin(), loudest) - static_cast<std::ptrdiff_t> (from);
                // With the vinyl off the click must land exactly on time. With it on, or
                // switching, one sample either way is allowed.
                EXPECT_LE (std::abs (at), switching == 0 ? 0 : 1) << rate << " Hz, case " << switching << ", click " << click;
            }
        }
    }

    Chain silentTape; // playing: the surface noise is on
    silentTape.settings = { 0.01f, 0.0f, 1.0f };
    silentTape.run (48000, [] (int, int, int) { return 0.0f; });
    // The first tenth of a second is skipped.
    const double hiss = rmsOf (silentTape.left, 4800);
    EXPECT_GT (hiss, 0.0);
    EXPECT_LT (hiss, 0.001);
}

TEST (MasterChain, SurfaceNoiseOnlyWhilePlaying)
{
    Chain c;
    c.recorder.size (1024.0, 1);
    c.settings = { 0.5f, 0.0f, 1.0f };
    const auto silence = [] (int, int, int) { return 0.0f; };
    c.run (48000, silence, true);
    EXPECT_GT (peakOf (c.left, 24000), 0.0f) << "crackle and hiss while playing";
    // This continues from the playing run. The stopped second half is compared with the whole
    // run's peak, which includes its start where noise is still fading.
    c.run (48000, silence, false);
    EXPECT_LT (peakOf (c.left, 24000), peakOf (c.left) * 0.001f) << "a stopped transport fades the noise out";
    // The write position after the fade, to compare after another stopped run.
    const auto recorded = c.recorder.writePosition.load();
    c.run (48000, silence, false);
    EXPECT_LT (peakOf (c.left), 1e-20f) << "only the filters' last denormal traces";
    EXPECT_EQ (c.recorder.writePosition.load(), recorded) << "nothing more to record";
}

TEST (MasterChain, TapeColoursButStaysBounded)
{
    Chain c;
    c.settings = { 0.0f, 1.0f, 1.0f };
    c.run (48000, [] (int lane, int, int i) { return lane == 4 ? 2.0f * sine (220.0f, i) : 0.0f; });
    // Lane 4 is driven at twice full scale.
    EXPECT_GT (peakOf (c.left, 24000), 0.3);
    EXPECT_LE (peakOf (c.left), kCeiling);
}

TEST (MasterChain, FeedsTheRecorder)
{
    Chain c;
    c.recorder.size (1024.0, 1);
    c.settings = { 0.0f, 0.0f, 1.0f };
    c.run (
        1000, [] (int, int, int) { return 0.0f; }, false);
    EXPECT_EQ (c.recorder.writePosition.load(), 0u) << "stopped and silent: nothing recorded";
    c.run (
        1000, [] (int, int, int) { return 0.0f; }, true);
    EXPECT_EQ (c.recorder.writePosition.load(), 1000u) << "a playing transport records even silence";
    c.run (
        1000, [] (int lane, int, int i) { return lane == 2 && i < 100 ? 0.5f : 0.0f; }, false);
    // 1064 is the 1000 samples already recorded plus 64. The stopped run's tail must go past that,
    // but not through all 1000 new samples.
    EXPECT_GT (c.recorder.writePosition.load(), 1064u) << "a tail after the stop is recorded";
    EXPECT_LT (c.recorder.writePosition.load(), 2000u);
}

} // namespace
