/*
 * Drives an fl::Engine through its command ring and checks what each command does to the lanes'
 * live patterns, the pattern history, the bookmarks and the seeds. The fixture prepares the engine
 * at 48 kHz and plays one 256-sample chunk at 124 bpm, which pushes the first history entry.
 * send() pushes one command and plays one more chunk, the chunk in which the engine applies it.
 * Commands are brace-initialised as the command, a lane, a seed and a slot, with unused trailing
 * fields left out.
 */
#include "engine/Engine.h"
#include "patterns/Generate.h"
#include "support/EngineProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{

struct Commands : ::testing::Test
{
    std::unique_ptr<fl::Engine> engine = std::make_unique<fl::Engine>();
    fl::EngineParams params;
    std::vector<float> left = std::vector<float> (256), right = std::vector<float> (256);
    double ppq = 0.0;

    void SetUp() override
    {
        engine->prepare (48000.0f);
        chunk();
    }

    void chunk()
    {
        engine->processChunk (params, 124.0, ppq, true, left.data(), right.data(), 256);
        // ppq advances by 256 × 124 / 60 / 48000 ≈ 0.011 quarter notes per chunk, so playback runs
        // on without jumps.
        ppq += 256 * 124.0 / 60.0 / 48000.0;
    }

    void send (fl::Command command)
    {
        // A full ring would drop the command, so the push itself is asserted.
        ASSERT_TRUE (engine->commands.push (command));
        chunk();
    }

    std::array<fl::Pattern, fl::kLanes> live() const
    {
        std::array<fl::Pattern, fl::kLanes> p;
        for (size_t k = 0; k < p.size(); ++k)
            p[k] = engine->roll().lanes[k].live;
        return p;
    }
};

// Counts the steps whose on flag differs; b must have at least as many steps as a.
int differentSteps (const fl::Pattern& a, const fl::Pattern& b)
{
    int n = 0;
    for (size_t i = 0; i < a.steps.size(); ++i)
        n += a.steps[i].on != b.steps[i].on ? 1 : 0;
    return n;
}

TEST_F (Commands, NextWithFrozenLanesKeepsThemAndStaysClose)
{
    // Lanes 3 and 5 are frozen and must survive Next unchanged.
    params.lane[3].frys = true;
    params.lane[5].frys = true;
    const auto before = live();
    send ({ fl::Command::next, 0, 777u, 0 });
    const auto after = live();

    EXPECT_EQ (engine->seed(), 777u);
    EXPECT_EQ (after[3], before[3]);
    EXPECT_EQ (after[5], before[5]);
    EXPECT_EQ (after[0], before[0]) << "Next never touches the kick";
    int changed = 0;
    // Of the five lanes Next may change, at least four must change. Each must differ by at most
    // six steps, keep its length, and have its home become the new live pattern.
    for (const size_t k : { 1u, 2u, 4u, 6u, 7u })
    {
        changed += after[k] == before[k] ? 0 : 1;
        EXPECT_EQ (after[k].length, before[k].length) << "an inherited lane keeps its cycle";
        EXPECT_LE (differentSteps (after[k], before[k]), 6) << "a close relative";
        EXPECT_EQ (engine->roll().lanes[k].home, after[k]);
    }
    EXPECT_GE (changed, 4);
}

TEST_F (Commands, NextIsReproducibleFromItsSeed)
{
    send ({ fl::Command::next, 0, 4242u, 0 });
    const auto first = live();
    send ({ fl::Command::next, 0, 1u, 0 });
    // Next with seed 4242 again reproduces the first result, even though another Next came in
    // between.
    EXPECT_NE (live(), first);
    send ({ fl::Command::next, 0, 4242u, 0 });
    EXPECT_EQ (live(), first);
}

TEST_F (Commands, TwoNextsThenTwoBacks)
{
    const auto start = live();
    send ({ fl::Command::next, 0, 10u, 0 });
    send ({ fl::Command::next, 0, 20u, 0 });
    send ({ fl::Command::back });
    send ({ fl::Command::back });
    EXPECT_EQ (live(), start);

    // Further backs may only shrink the history; twenty more empty it entirely.
    const int count = fl::EngineProbe::historyCount (*engine);
    send ({ fl::Command::back });
    send ({ fl::Command::back });
    EXPECT_LE (fl::EngineProbe::historyCount (*engine), count) << "back walks further until the history is empty";
    for (int i = 0; i < 20; ++i)
        send ({ fl::Command::back });
    EXPECT_EQ (fl::EngineProbe::historyCount (*engine), 0);
}

TEST_F (Commands, HistoryPushSkipsDuplicatesAndHoldsSixteen)
{
    const int count = fl::EngineProbe::historyCount (*engine);
    ASSERT_EQ (count, 1) << "bar 0 pushed the first patterns";
    // Two pushes of unchanged patterns leave the count as it was; the thirty Nexts below, each
    // with a new seed, stop at sixteen entries.
    fl::EngineProbe::pushHistory (*engine);
    fl::EngineProbe::pushHistory (*engine);
    EXPECT_EQ (fl::EngineProbe::historyCount (*engine), count) << "the same patterns are not pushed twice";
    for (uint32_t i = 0; i < 30; ++i)
        send ({ fl::Command::next, 0, 100u + i, 0 });
    EXPECT_EQ (fl::EngineProbe::historyCount (*engine), 16);
}

TEST_F (Commands, MarkAndRecall)
{
    // The recorder is sized first, because the bookmark's position is read from its write
    // position.
    engine->guld.size (1024.0, 1);
    send ({ fl::Command::mark, 0, 0, 35 });
    EXPECT_EQ (engine->bookmarkValid[3].load(), 1) << "slot 35 is slot 3";
    // send() played one 256-sample chunk after the mark, so the recorder stands 256 frames past
    // the bookmark.
    EXPECT_EQ (engine->bookmarkPosition[3].load(), static_cast<int64_t> (engine->guld.writePosition.load()) - 256)
        << "the recorder position at the start of the chunk";
    const auto marked = live();

    send ({ fl::Command::next, 0, 99u, 0 });
    const auto playing = live();
    // Recall restores the marked patterns and pushes what the Next made, which a Back then brings
    // back. Recalling slot 4, never marked, changes nothing.
    send ({ fl::Command::recall, 0, 0, 3 });
    EXPECT_EQ (live(), marked);
    send ({ fl::Command::back });
    EXPECT_EQ (live(), playing) << "recall pushed what was playing";

    send ({ fl::Command::recall, 0, 0, 4 }); // an empty slot
    EXPECT_EQ (live(), playing);
}

TEST_F (Commands, IgnoredCommands)
{
    const auto start = live();
    const int count = fl::EngineProbe::historyCount (*engine);
    // Next-lane on lane 0, next-lane on lane 8 and the unknown command 17 must all leave the
    // patterns and the history as they were.
    send ({ fl::Command::nextLane, 0, 5u, 0 });
    send ({ fl::Command::nextLane, 8, 5u, 0 });
    send ({ 17, 0, 5u, 0 });
    EXPECT_EQ (live(), start);
    EXPECT_EQ (fl::EngineProbe::historyCount (*engine), count);
}

TEST_F (Commands, NextLaneChangesOneLane)
{
    const auto start = live();
    send ({ fl::Command::nextLane, 4, 31337u, 0 });
    const auto after = live();
    for (size_t k = 0; k < after.size(); ++k)
        if (k != 4)
        {
            EXPECT_EQ (after[k], start[k]) << k;
        }
    // The lane is regenerated from its own generator settings and the command's seed alone, and it
    // keeps that seed.
    EXPECT_EQ (after[4], fl::generate (4, fl::laneGenOf (params.lane[4]), 31337u));
    EXPECT_EQ (engine->roll().lanes[4].seed, 31337u);
    EXPECT_EQ (engine->seed(), fl::Engine::kDefaultSeed) << "the engine seed stays";
}

TEST_F (Commands, LoadStateReplacesTheRollAndResynchronises)
{
    fl::RollState state;
    for (size_t k = 0; k < state.home.size(); ++k)
    {
        state.home[k] = fl::generate (static_cast<int> (k), fl::LaneGen {}, 1000u + static_cast<uint32_t> (k));
        state.seeds[k] = 1000u + static_cast<uint32_t> (k);
        state.bars[k] = 0;
    }
    // Every lane gets a distinct seed 1000 + k and bar 0, and the engine seed a value unlike the
    // default, so each is visibly taken from the state.
    state.engineSeed = 0xABCDu;
    engine->stageState (state);

    // At four quarter notes a bar, ppq 160 is bar 40: the engine must resynchronise there and
    // replay up to it.
    ppq = 4.0 * 40; // bar 40
    send ({ fl::Command::loadState });
    EXPECT_EQ (engine->seed(), 0xABCDu);
    EXPECT_EQ (fl::EngineProbe::lastBar (*engine), 40) << "resynchronised and replayed to the current bar";
    EXPECT_EQ (engine->roll().lanes[2].home, state.home[2]);
    EXPECT_EQ (engine->roll().lanes[2].seed, 1000u + 2u);
}

TEST_F (Commands, AStateStagedWhileAnotherIsAppliedIsNeverMixedIn)
{
    // States arrive from another thread as fast as they can; every one the engine takes is whole.
    constexpr uint32_t kTag = 0xA0000000u;
    std::atomic<bool> done { false };
    // The writer stages 300 states, each with every lane seed and the engine seed set to the same
    // tagged value, and yields while the ring is full.
    std::thread writer ([&] {
        for (uint32_t i = 1; i <= 300; ++i)
        {
            fl::RollState state;
            state.seeds.fill (kTag + i);
            state.engineSeed = kTag + i;
            engine->stageState (state);
            while (! engine->commands.push ({ fl::Command::loadState }))
                std::this_thread::yield();
        }
        done = true;
    });

    // A seed below the tag means no staged state has been taken yet. Once one has, a lane seed
    // that differs from the engine seed would show two states mixed together.
    const auto check = [this] {
        if (engine->seed() < kTag)
            return;
        for (const auto& lane : engine->roll().lanes)
            ASSERT_EQ (lane.seed, engine->seed());
    };
    while (! done.load())
    {
        chunk();
        check();
    }
    writer.join();
    // One more chunk applies whatever the writer queued last.
    chunk();
    check();
    EXPECT_EQ (engine->seed(), kTag + 300) << "the last state wins";
}

TEST_F (Commands, AFullRingDropsCommands)
{
    fl::CommandRing ring;
    int accepted = 0;
    for (int i = 0; i < 300; ++i)
        accepted += ring.push ({ fl::Command::mark, 0, 0, i }) ? 1 : 0;
    // Of 300 pushes into an undrained ring, 255 are accepted. drain hands them back in push order,
    // and afterwards there is room again.
    EXPECT_EQ (accepted, 255) << "one slot stays free";
    int applied = 0;
    ring.drain ([&] (const fl::Command& c) { EXPECT_EQ (c.slot, applied++); });
    EXPECT_EQ (applied, 255);
    EXPECT_TRUE (ring.push ({}));
}

} // namespace
