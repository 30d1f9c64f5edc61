#include "engine/Engine.h"

#include "patterns/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

// 120 bpm at 48 kHz with 200-sample chunks: every chunk is exactly 1/120 beat.
constexpr double kBpm = 120.0;
constexpr int kChunkLength = 200;
constexpr double kChunkBeats = kChunkLength * kBpm / 60.0 / 48000.0;

struct EngineFrame : ::testing::Test
{
    std::unique_ptr<fl::Engine> engine = std::make_unique<fl::Engine>();
    fl::EngineParams params;
    std::vector<float> left = std::vector<float> (256), right = std::vector<float> (256);

    void SetUp() override { engine->prepare (48000.0f); }

    void chunk (double ppq, bool playing = true, int n = kChunkLength)
    {
        engine->processChunk (params, kBpm, ppq, playing, left.data(), right.data(), n);
    }

    // Plays `count` contiguous chunks from ppq and returns where the next one starts.
    double play (double ppq, int count)
    {
        for (int i = 0; i < count; ++i, ppq += kChunkBeats)
            chunk (ppq);
        return ppq;
    }
};

int64_t resyncStep (double ppq) { return static_cast<int64_t> (std::ceil (4.0 * ppq + 0.5)); }

TEST_F (EngineFrame, FirstPreparedRollHoldsTheKickAndTheLaneSeeds)
{
    const auto& roll = engine->roll();
    EXPECT_EQ (engine->seed(), 0x5BA11u);
    EXPECT_EQ (engine->lastBar(), -1);
    EXPECT_EQ (roll.lanes[0].live, fl::kickPattern());
    for (int k = 0; k < fl::kLanes; ++k)
    {
        const auto& lane = roll.lanes[static_cast<size_t> (k)];
        EXPECT_EQ (lane.seed, gj::combine (0x5BA11u, gj::key (k)));
        EXPECT_EQ (lane.home, lane.live);
        EXPECT_EQ (lane.bar, 0);
        EXPECT_EQ (lane.memory.count, 0);
    }
}

TEST_F (EngineFrame, StartAtBeatZeroSchedulesFromStepOne)
{
    chunk (0.0);
    EXPECT_EQ (engine->nextStep(), 1) << "the downbeat due at the very start is not played";
    EXPECT_EQ (engine->currentBar.load(), 0);
    EXPECT_TRUE (engine->playingFlag.load());
}

TEST_F (EngineFrame, ContinuousPlaySchedulesHalfAStepAhead)
{
    const double end = play (0.0, 1000);
    EXPECT_EQ (engine->nextStep(), resyncStep (end));
    EXPECT_EQ (engine->currentBar.load(), (engine->nextStep() - 1) / 16);
    EXPECT_EQ (engine->sampleClock(), 1000 * kChunkLength);
}

// A position that lands 0.6 into a step: backward drifts of 0.045 and 0.06 beats then tell continuous
// scheduling (which keeps its next step) from resynchronisation (which recomputes it).
struct Drift
{
    double by;
    bool resyncs;
};

class EngineDrift : public EngineFrame, public ::testing::WithParamInterface<Drift>
{
};

TEST_P (EngineDrift, JumpsBeyondAToleranceResynchronise)
{
    const double expected = play (2.6, 6);
    ASSERT_NEAR (4.0 * expected, 10.6, 1e-9);
    const int64_t continuing = engine->nextStep();
    ASSERT_EQ (continuing, 12);

    const double ppq = expected + GetParam().by;
    chunk (ppq);
    EXPECT_EQ (engine->nextStep(), GetParam().resyncs ? resyncStep (ppq) : continuing);
}

INSTANTIATE_TEST_SUITE_P (Tolerance, EngineDrift,
                          ::testing::Values (Drift { -0.045, false }, Drift { -0.06, true }, Drift { 0.0, false }));

TEST_F (EngineFrame, StopThenRestartAtTheSamePositionResynchronises)
{
    const double expected = play (2.6, 6);
    chunk (expected, false);
    EXPECT_FALSE (engine->playingFlag.load());
    EXPECT_EQ (engine->pendingCount(), 0);

    chunk (expected - 0.045); // within the tolerance, but the transport was stopped
    EXPECT_EQ (engine->nextStep(), resyncStep (expected - 0.045));
}

TEST_F (EngineFrame, PrepareForcesAResynchronisation)
{
    const double expected = play (2.6, 6);
    engine->prepare (48000.0f);
    chunk (expected - 0.045);
    EXPECT_EQ (engine->nextStep(), resyncStep (expected - 0.045));
}

TEST_F (EngineFrame, JumpToBarOneThousand)
{
    play (0.0, 10);
    chunk (4000.0);
    EXPECT_EQ (engine->nextStep(), 16001);
    EXPECT_EQ (engine->currentBar.load(), 1000);
    EXPECT_EQ (engine->lastBar(), 1000);
}

TEST_F (EngineFrame, NegativePositionsCountBarsDownward)
{
    chunk (-5.0); // step -20 is bar -2
    EXPECT_EQ (engine->nextStep(), -19);
    EXPECT_EQ (engine->currentBar.load(), -2);
}

TEST_F (EngineFrame, StoresTheTempoForTheRecorder)
{
    engine->processChunk (params, 87.5, 0.0, false, left.data(), right.data(), 64);
    EXPECT_EQ (engine->guld.tempo.load(), 87.5);
}

} // namespace
