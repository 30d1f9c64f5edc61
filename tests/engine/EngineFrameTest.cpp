#include "engine/Engine.h"

#include "material/Factory.h"
#include "patterns/Generate.h"
#include "patterns/Random.h"
#include "support/EngineProbe.h"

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

// The step a resynchronisation at ppq schedules first: the first one starting at or after it.
int64_t resyncStep (double ppq) { return static_cast<int64_t> (std::ceil (4.0 * ppq)); }

// The step continuous play schedules next at the end of a chunk: steps go in half a step ahead.
int64_t aheadStep (double ppq) { return static_cast<int64_t> (std::ceil (4.0 * ppq + 0.5)); }

TEST_F (EngineFrame, FirstPreparedRollHoldsTheKickAndTheLaneSeeds)
{
    const auto& roll = engine->roll();
    EXPECT_EQ (engine->seed(), 0x5BA11u);
    EXPECT_EQ (fl::EngineProbe::lastBar (*engine), -1);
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

TEST_F (EngineFrame, StartAtBeatZeroSchedulesTheDownbeat)
{
    chunk (0.0);
    EXPECT_EQ (fl::EngineProbe::nextStep (*engine), 1) << "step 0 went in with the first chunk";
    EXPECT_EQ (engine->notesFired (0), 1u) << "the kick's downbeat sounds on the first sample";
    EXPECT_EQ (engine->currentBar.load(), 0);
    EXPECT_TRUE (engine->playingFlag.load());
}

TEST_F (EngineFrame, ContinuousPlaySchedulesHalfAStepAhead)
{
    const double end = play (0.0, 1000);
    EXPECT_EQ (fl::EngineProbe::nextStep (*engine), aheadStep (end));
    EXPECT_EQ (engine->currentBar.load(), (fl::EngineProbe::nextStep (*engine) - 1) / 16);
    EXPECT_EQ (fl::EngineProbe::sampleClock (*engine), 1000 * kChunkLength);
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
    const int64_t continuing = fl::EngineProbe::nextStep (*engine);
    ASSERT_EQ (continuing, 12);

    const double ppq = expected + GetParam().by;
    chunk (ppq);
    EXPECT_EQ (fl::EngineProbe::nextStep (*engine), GetParam().resyncs ? resyncStep (ppq) : continuing);
}

INSTANTIATE_TEST_SUITE_P (Tolerance, EngineDrift,
                          ::testing::Values (Drift { -0.045, false }, Drift { -0.06, true }, Drift { 0.0, false }));

// Where playback starts or lands, and the step that must sound first there.
struct FirstStep
{
    const char* what;
    double from;  // ppq of a run before the start, < 0 for none
    double at;    // ppq where the transport starts or lands
    int64_t step; // the first step every lane plays
};

class EngineFirstStep : public EngineFrame, public ::testing::WithParamInterface<FirstStep>
{
};

TEST_P (EngineFirstStep, EveryLanePlaysTheFirstStepAtOrAfterTheStart)
{
    static const auto bank = fl::factory::build();
    engine->bank.store (bank.get());
    const auto& c = GetParam();
    if (c.from >= 0.0)
        play (c.from, 40);

    std::array<uint64_t, fl::kLanes> before {};
    for (int k = 0; k < fl::kLanes; ++k)
        before[static_cast<size_t> (k)] = engine->notesFired (k);

    // Up to 0.46 of a step past the step's start: every event of the step is due (the groove moves an event
    // at most 0.45 of a step either way), none of the next step's.
    const double stepBeats = 0.25;
    const double until = static_cast<double> (c.step) * stepBeats + 0.46 * stepBeats;
    for (double ppq = c.at; ppq < until; ppq += kChunkBeats) // the last chunk ends at most 0.034 of a step later
        chunk (ppq);

    const auto& roll = engine->roll();
    for (int k = 0; k < fl::kLanes; ++k)
    {
        const auto& pattern = roll.lanes[static_cast<size_t> (k)].live;
        const int64_t cycle = 16 * params.ettan;
        const int64_t position = (c.step - c.step / cycle * cycle) % pattern.length;
        const bool on = pattern.steps[static_cast<size_t> (position)].on;
        const uint64_t fired = engine->notesFired (k) - before[static_cast<size_t> (k)];
        if (on)
            EXPECT_EQ (fired, 1u) << c.what << ", lane " << k;
        else
            EXPECT_LE (fired, 1u) << c.what << ", lane " << k << " (at most a ghost note)";
    }
}

INSTANTIATE_TEST_SUITE_P (
    Starts, EngineFirstStep,
    ::testing::Values (FirstStep { "start at beat 0", -1.0, 0.0, 0 },
                       FirstStep { "start at bar 3", -1.0, 12.0, 48 },
                       FirstStep { "start a quarter step before step 8", -1.0, (8 - 0.25) / 4.0, 8 },
                       FirstStep { "start a rounding error past bar 2", -1.0, 8.0 + 1.0e-10, 32 },
                       FirstStep { "jump while rolling to bar 2", 14.0, 8.0, 32 },
                       FirstStep { "jump while rolling to a quarter step before step 37", 2.0, (37 - 0.25) / 4.0, 37 }),
    [] (const auto& test) { return std::to_string (test.index); });

TEST_F (EngineFrame, StopThenRestartAtTheSamePositionResynchronises)
{
    const double expected = play (2.6, 6);
    chunk (expected, false);
    EXPECT_FALSE (engine->playingFlag.load());
    EXPECT_EQ (fl::EngineProbe::pendingCount (*engine), 0);

    chunk (expected - 0.045); // within the tolerance, but the transport was stopped
    EXPECT_EQ (fl::EngineProbe::nextStep (*engine), resyncStep (expected - 0.045));
}

TEST_F (EngineFrame, PrepareForcesAResynchronisation)
{
    const double expected = play (2.6, 6);
    engine->prepare (48000.0f);
    chunk (expected - 0.045);
    EXPECT_EQ (fl::EngineProbe::nextStep (*engine), resyncStep (expected - 0.045));
}

TEST_F (EngineFrame, JumpToBarOneThousand)
{
    play (0.0, 10);
    chunk (4000.0);
    EXPECT_EQ (fl::EngineProbe::nextStep (*engine), 16001);
    EXPECT_EQ (engine->currentBar.load(), 1000);
    EXPECT_EQ (fl::EngineProbe::lastBar (*engine), 1000);
}

TEST_F (EngineFrame, NegativePositionsCountBarsDownward)
{
    chunk (-5.0); // step -20 is bar -2
    EXPECT_EQ (fl::EngineProbe::nextStep (*engine), -19);
    EXPECT_EQ (engine->currentBar.load(), -2);
}

TEST_F (EngineFrame, StoresTheTempoForTheRecorder)
{
    engine->processChunk (params, 87.5, 0.0, false, left.data(), right.data(), 64);
    EXPECT_EQ (engine->guld.tempo.load(), 87.5);
}

} // namespace

namespace
{

// Every lane's live pattern and memory after the engine has reached a bar.
struct RollState
{
    std::array<fl::Pattern, fl::kLanes> live;
    std::array<int, fl::kLanes> memoryCount;

    explicit RollState (const fl::Roll& roll)
    {
        for (size_t k = 0; k < roll.lanes.size(); ++k)
        {
            live[k] = roll.lanes[k].live;
            memoryCount[k] = roll.lanes[k].memory.count;
        }
    }
};

struct EngineEvolution : ::testing::Test
{
    // A low rate and a fast tempo keep a thousand bars quick.
    static constexpr float kRate = 8000.0f;
    static constexpr double kFastBpm = 300.0;
    fl::EngineParams params;
    std::vector<float> left = std::vector<float> (256), right = std::vector<float> (256);

    EngineEvolution()
    {
        for (auto& lane : params.lane)
            lane.drift = 0.8f;
    }

    std::unique_ptr<fl::Engine> prepared()
    {
        auto engine = std::make_unique<fl::Engine>();
        engine->prepare (kRate);
        return engine;
    }

    // Plays from ppq until the engine has started `bar`; returns the position reached.
    double playUntil (fl::Engine& engine, double ppq, int64_t bar)
    {
        const double chunkBeats = 256 * kFastBpm / 60.0 / static_cast<double> (kRate);
        while (engine.currentBar.load() < bar || fl::EngineProbe::nextStep (engine) <= bar * 16)
        {
            engine.processChunk (params, kFastBpm, ppq, true, left.data(), right.data(), 256);
            ppq += chunkBeats;
        }
        return ppq;
    }

    void jumpTo (fl::Engine& engine, double ppq)
    {
        engine.processChunk (params, kFastBpm, ppq, true, left.data(), right.data(), 1);
    }
};

TEST_F (EngineEvolution, InitialRollIsGeneratedFromTheEngineSeed)
{
    const auto engine = prepared();
    for (int k = 1; k < fl::kLanes; ++k)
    {
        const auto& lane = engine->roll().lanes[static_cast<size_t> (k)];
        EXPECT_EQ (lane.live, fl::generate (k, fl::LaneGen {}, gj::combine (0x5BA11u, gj::key (k))));
    }
}

TEST_F (EngineEvolution, JumpToBarOneThousandLandsWherePlayingThroughGoes)
{
    auto through = prepared();
    playUntil (*through, 0.0, 1000);
    ASSERT_EQ (through->currentBar.load(), 1000);

    auto jumped = prepared();
    jumpTo (*jumped, 0.0);
    jumpTo (*jumped, 4000.0);
    ASSERT_EQ (jumped->currentBar.load(), 1000);

    const RollState a (through->roll()), b (jumped->roll());
    for (size_t k = 0; k < a.live.size(); ++k)
        EXPECT_EQ (a.live[k], b.live[k]) << "lane " << k;

    int changed = 0;
    for (size_t k = 1; k < a.live.size(); ++k)
        changed += a.live[k] == through->roll().lanes[k].home ? 0 : 1;
    EXPECT_GT (changed, 3) << "a thousand bars of drift changed the lanes";
}

TEST_F (EngineEvolution, ALoopPlaysTheSamePatternsEveryTime)
{
    auto engine = prepared();
    jumpTo (*engine, 0.0);
    const RollState start (engine->roll());

    for (int pass = 0; pass < 3; ++pass)
    {
        playUntil (*engine, 1e-9, 8);
        EXPECT_NE (RollState (engine->roll()).live, start.live) << "eight bars of drift changed something";
        jumpTo (*engine, 0.0); // the host loops from bar 8 back to bar 0
        const RollState again (engine->roll());
        for (size_t k = 0; k < start.live.size(); ++k)
            ASSERT_EQ (again.live[k], start.live[k]) << "pass " << pass << " lane " << k;
    }
}

TEST_F (EngineEvolution, FrozenLanesKeepTheirLivePatternThroughAResync)
{
    auto engine = prepared();
    jumpTo (*engine, 0.0);
    playUntil (*engine, 0.0, 40);
    const auto lane3 = engine->roll().lanes[3].live;
    ASSERT_NE (lane3, engine->roll().lanes[3].home);

    params.lane[3].frys = true;
    jumpTo (*engine, 0.0);
    EXPECT_EQ (engine->roll().lanes[3].live, lane3);
}

} // namespace
