/*
 * Checks the Arc and the per-lane gaps, first as free functions of fl and then through a running
 * fl::Engine read with EngineProbe. The free-function tests pin exact values of arcCurve,
 * arcIntensity and laneThreshold. The engine tests compare lane targets reached by playing through
 * with those reached by jumping straight to a bar, and check that with default parameters every
 * lane stays at full target.
 */
#include "engine/Arc.h"
#include "engine/Engine.h"
#include "support/EngineProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

TEST (Arc, CurvePoints)
{
    struct Case
    {
        float phase, level;
    };
    // Each phase in [0, 1) maps to a fixed level; the last case, just below 1, must match phase
    // 0's 0.22, so the curve closes on itself.
    for (const auto c : { Case { 0.0f, 0.22f }, Case { 0.12f, 0.5f }, Case { 0.7f, 1.0f }, Case { 0.76f, 0.35f },
                          Case { 0.97f, 0.5f }, Case { 0.06f, 0.36f }, Case { 0.999999f, 0.22f } })
        EXPECT_NEAR (fl::arcCurve (c.phase), c.level, 1e-4f) << c.phase;
}

TEST (Arc, Intensity)
{
    EXPECT_EQ (fl::arcIntensity (123, 124.0, 0.0f, 6), 1.0f) << "no depth: a static jam";
    // Even a tiny depth must give exactly 1, not merely something close to it.
    EXPECT_EQ (fl::arcIntensity (123, 124.0, 0.001f, 6), 1.0f);

    // Six minutes at 125 bpm: a bar lasts 1.92 s, the Arc repeats every 187.5 bars.
    EXPECT_NEAR (fl::arcIntensity (0, 125.0, 1.0f, 6), 0.22f, 1e-6f);
    // 375 bars is twice 187.5, so bar 375 and, wrapping backwards, bar −375 both land on phase 0
    // again.
    EXPECT_NEAR (fl::arcIntensity (375, 125.0, 1.0f, 6), 0.22f, 1e-4f);
    EXPECT_NEAR (fl::arcIntensity (-375, 125.0, 1.0f, 6), 0.22f, 1e-4f);
    // Bar 131 starts 131 × 1.92 = 251.52 s in, a phase of 251.52 / 360 ≈ 0.699 of the six-minute
    // cycle.
    EXPECT_NEAR (fl::arcIntensity (131, 125.0, 1.0f, 6), fl::arcCurve (static_cast<float> (131 * 1.92 / 360.0)), 1e-5f);
    // At phase 0, full depth gives the curve's 0.22 and half depth gives 1 − 0.5 × 0.78 = 0.61,
    // halfway between the curve and 1.
    EXPECT_NEAR (fl::arcIntensity (0, 125.0, 0.5f, 6), 1.0f - 0.5f * 0.78f, 1e-6f);
}

TEST (Arc, LaneThresholds)
{
    const float expected[] { 0.05f, 0.28f, 0.395f, 0.165f, 0.625f, 0.74f, 0.51f, 0.855f };
    for (int k = 0; k < 8; ++k)
        EXPECT_NEAR (fl::laneThreshold (k), expected[k], 1e-6f) << k;

    std::vector<int> sounding;
    // Lane 0 is left out of the count; of the remaining thresholds only 0.28 and 0.165 lie at or
    // below 0.3.
    for (int k = 1; k < 8; ++k)
        if (0.3f >= fl::laneThreshold (k))
            sounding.push_back (k);
    EXPECT_EQ (sounding, (std::vector<int> { 1, 3 })) << "at 0.3 only TICK and BAS join the kick";
}

TEST (Arc, GapsNeverTouchTheKickAndStartOnBlocks)
{
    // 40 seeds, 8 lanes and 400 bars make 50 blocks of 8 bars per lane and seed; the final count
    // only proves that full depth makes at least one gap.
    int gapped = 0;
    for (uint32_t seed = 0; seed < 40; ++seed)
        for (int lane = 0; lane < 8; ++lane)
            for (int64_t bar = 0; bar < 400; ++bar)
            {
                const bool gap = fl::gapAt (seed, 1.0f, lane, bar);
                ASSERT_FALSE (lane == 0 && gap);
                ASSERT_FALSE (fl::gapAt (seed, 0.0f, lane, bar)) << "no depth, no gaps";
                // Gaps begin only on a block's first bar: inside a block a gap continues one already there.
                if (gap && bar % 8 != 0)
                {
                    ASSERT_TRUE (fl::gapAt (seed, 1.0f, lane, bar - 1)) << "gaps only begin on a block's first bar";
                }
                gapped += gap ? 1 : 0;
            }
    EXPECT_GT (gapped, 0);
}

// The engine's lane targets follow the Arc and the gaps, and a jump lands on the same targets. (The patterns may
// differ: a replay applies the current bar's Arc to every bar it replays.)
TEST (Arc, EngineTargetsAfterAJumpMatchPlayingThrough)
{
    fl::EngineParams params;
    params.bage = 1.0f;
    params.bageMin = 6;
    std::vector<float> left (256), right (256);

    const auto targets = [] (const fl::Engine& e) {
        std::array<float, 8> t {};
        for (int k = 0; k < 8; ++k)
            t[static_cast<size_t> (k)] = fl::EngineProbe::laneStage (e, k).target();
        return t;
    };

    auto through = std::make_unique<fl::Engine>();
    through->prepare (8000.0f);
    double ppq = 0.0;
    // At 300 bpm and 8000 Hz, each 256-sample chunk advances 256 × 300 / 60 / 8000 = 0.16 quarter
    // notes.
    while (through->currentBar.load() < 1000 || fl::EngineProbe::nextStep (*through) <= 16000)
    {
        through->processChunk (params, 300.0, ppq, true, left.data(), right.data(), 256);
        ppq += 256 * 300.0 / 60.0 / 8000.0;
    }

    auto jumped = std::make_unique<fl::Engine>();
    jumped->prepare (8000.0f);
    jumped->processChunk (params, 300.0, 0.0, true, left.data(), right.data(), 1);
    // A one-sample chunk at ppq 0 and then one at ppq 4000, which is bar 1000 at four quarter
    // notes a bar, makes this engine jump rather than play through.
    jumped->processChunk (params, 300.0, 4000.0, true, left.data(), right.data(), 1);

    EXPECT_EQ (targets (*through), targets (*jumped));
    EXPECT_EQ (fl::EngineProbe::arcIntensity (*through), fl::EngineProbe::arcIntensity (*jumped));
    EXPECT_EQ (targets (*jumped)[0], 1.0f) << "the kick always plays";
}

TEST (Arc, WithoutDepthEveryLanePlays)
{
    auto engine = std::make_unique<fl::Engine>();
    engine->prepare (48000.0f);
    fl::EngineParams params;
    std::vector<float> left (256), right (256);
    double ppq = 0.0;
    // 2000 chunks of 256 samples at 48 kHz is about 10.7 s, a little over five bars at 124 bpm;
    // every lane's target is checked after each chunk.
    for (int i = 0; i < 2000; ++i, ppq += 256 * 124.0 / 60.0 / 48000.0)
    {
        engine->processChunk (params, 124.0, ppq, true, left.data(), right.data(), 256);
        for (int k = 0; k < 8; ++k)
            ASSERT_EQ (fl::EngineProbe::laneStage (*engine, k).target(), 1.0f);
    }
    EXPECT_EQ (fl::EngineProbe::arcIntensity (*engine), 1.0f);
}

} // namespace
