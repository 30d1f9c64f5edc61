/*
 * Tests the View the engine publishes after each chunk, along with the cross-thread pieces around
 * it. ViewPublisher must never hand a reader a half-written view. CommandRing must deliver every
 * command once and in order. The engine must keep rendering while another thread pushes commands
 * and reads views and the state mirror. The EngineView fixture renders one 64-sample chunk at 124
 * BPM at a chosen ppq and returns the view that chunk published.
 */
#include "engine/Engine.h"
#include "engine/View.h"
#include "support/EngineProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{

struct EngineView : ::testing::Test
{
    std::unique_ptr<fl::Engine> engine = std::make_unique<fl::Engine>();
    fl::EngineParams params;
    std::vector<float> left = std::vector<float> (256), right = std::vector<float> (256);

    void SetUp() override { engine->prepare (48000.0f); }

    // A successful read right after processChunk is expected, so the returned view describes that
    // chunk.
    fl::View chunkAt (double ppq, bool playing = false)
    {
        engine->processChunk (params, 124.0, ppq, playing, left.data(), right.data(), 64);
        fl::View v;
        EXPECT_TRUE (engine->view.read (v));
        return v;
    }
};

TEST_F (EngineView, StepPositionFollowsEttanCycles)
{
    fl::Roll roll = engine->roll();
    roll.lanes[6].live.length = 12;
    fl::EngineProbe::replaceRoll (*engine, roll);

    params.ettan = 0;
    // ppq 25 is step 100. With ettan 4 the lane restarts at 64, so (100 - 64) mod 12 = 0. At ppq
    // 25.125 (step 100.5) the position is 0.5.
    EXPECT_FLOAT_EQ (chunkAt (25.0).stepPos[6], 4.0f) << "100 steps mod 12";
    params.ettan = 4;
    EXPECT_FLOAT_EQ (chunkAt (25.0).stepPos[6], 0.0f) << "(100 - 64) mod 12";
    EXPECT_FLOAT_EQ (chunkAt (25.125).stepPos[6], 0.5f);
    EXPECT_FLOAT_EQ (chunkAt (25.0).position, 100.0f);
}

TEST_F (EngineView, WithoutABankTheDrawersAreEmpty)
{
    const auto v = chunkAt (0.0);
    for (const int size : v.drawerSize)
        EXPECT_EQ (size, 0);
    EXPECT_FALSE (v.playing);
    // With no roll replaced, lane 0 is expected to show kickPattern().
    EXPECT_EQ (v.patterns[0], fl::kickPattern());
}

TEST_F (EngineView, AFiringLaneShowsItsFlashDecayingOnce)
{
    // Play until the kick fires on beat 1 (step 4), then look at the chunk it fired in.
    double ppq = 0.0;
    fl::View v;
    // Each chunk is 64 × 124 / 60 / 48000 ≈ 0.00276 beats. The break skips the increment, so ppq
    // stays at the start of the firing chunk.
    for (int i = 0; i < 400; ++i, ppq += 64 * 124.0 / 60.0 / 48000.0)
    {
        const auto fired = engine->notesFired (0);
        v = chunkAt (ppq, true);
        if (engine->notesFired (0) != fired)
            break;
    }
    EXPECT_FLOAT_EQ (v.flash[0], 0.85f);
    // One further processChunk call is expected to multiply the flash by 0.85 once more.
    EXPECT_FLOAT_EQ (chunkAt (ppq + 0.01, true).flash[0], 0.85f * 0.85f);
    EXPECT_TRUE (v.playing);
    EXPECT_EQ (v.laneGain[0], 1.0f);
}

TEST (ViewPublisher, ReadersNeverAcceptATornView)
{
    auto publisher = std::make_unique<fl::ViewPublisher>();
    std::atomic<bool> done { false };

    // Every view written is uniform: all its numbers equal its serial number.
    std::thread writer ([&] {
        // The writer makes every field equal to the serial n, so any mix of two publishes shows up
        // as unequal numbers.
        fl::View v;
        for (int n = 1; n <= 200000; ++n)
        {
            const auto x = static_cast<float> (n);
            for (auto& p : v.patterns)
                p.colour = x;
            v.stepPos.fill (x);
            v.meter.fill (x);
            v.arc = x;
            v.bar = n;
            publisher->publish (v);
        }
        done = true;
    });

    int accepted = 0;
    while (! done.load())
    {
        fl::View v;
        // A false read means no consistent view was available, so the reader simply tries again.
        if (! publisher->read (v))
            continue;
        ++accepted;
        const auto x = static_cast<float> (v.bar);
        ASSERT_EQ (v.arc, x);
        for (const auto& p : v.patterns)
            ASSERT_EQ (p.colour, x);
        // stepPos and meter both hold x, so each pair must add up to exactly 2x.
        for (size_t k = 0; k < 8; ++k)
            ASSERT_EQ (v.stepPos[k] + v.meter[k], 2.0f * x);
    }
    writer.join();
    EXPECT_GT (accepted, 0);
}

TEST (CommandRing, NothingLostOrRepeatedAcrossThreads)
{
    auto ring = std::make_unique<fl::CommandRing>();
    constexpr int kCount = 100000;
    std::atomic<bool> done { false };
    std::vector<int> received;
    received.reserve (kCount);

    std::thread reader ([&] {
        // The reader runs until the writer is done and all kCount commands have arrived, and only
        // it touches received until join.
        while (! done.load() || received.size() < kCount)
        {
            ring->drain ([&] (const fl::Command& c) { received.push_back (c.slot); });
            if (received.size() == kCount)
                break;
        }
    });
    // Commands carry their index in slot, so the reader can check both loss and order.
    for (int i = 0; i < kCount; ++i)
        while (! ring->push ({ fl::Command::mark, 0, 0, i }))
            std::this_thread::yield(); // full: this writer tries again, where the editor would drop
    done = true;
    reader.join();

    ASSERT_EQ (received.size(), static_cast<size_t> (kCount));
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ (received[static_cast<size_t> (i)], i);
}

// The engine rendering on one thread while another sends commands and reads views and the state mirror.
TEST (EngineThreads, CommandsViewsAndMirrorWhileRendering)
{
    auto engine = std::make_unique<fl::Engine>();
    engine->prepare (48000.0f);
    std::atomic<bool> done { false };
    // Command pushes from this thread are made while holding the writers lock.
    fl::SpinLock writers;

    std::thread audio ([&] {
        fl::EngineParams params;
        std::vector<float> left (256), right (256);
        double ppq = 0.0;
        for (int i = 0; i < 3000; ++i, ppq += 256 * 124.0 / 60.0 / 48000.0)
            engine->processChunk (params, 124.0, ppq, true, left.data(), right.data(), 256);
        done = true;
    });

    int views = 0, sent = 0;
    uint32_t seed = 1;
    while (! done.load())
    {
        {
            const std::lock_guard guard (writers);
            // A push can fail when the ring is full, so only accepted pushes are counted.
            sent += engine->commands.push ({ fl::Command::next, 0, seed++, 0 }) ? 1 : 0;
        }
        fl::View v;
        if (engine->view.read (v))
        {
            ++views;
            EXPECT_GE (v.historyCount, 0);
            EXPECT_LE (v.historyCount, 16);
        }
        // The mirror is read while the audio thread renders, and lane 0's home pattern must always
        // have a length of at least 1.
        const auto state = engine->mirror.read();
        EXPECT_GE (state.home[0].length, 1);
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    audio.join();
    EXPECT_GT (views, 0);
    EXPECT_GT (sent, 0);
}

} // namespace
