// The engine's sound as a whole: ten seconds at the default settings with the factory material.
#include "engine/Engine.h"
#include "material/Factory.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <vector>

namespace
{

struct Rendered
{
    uint64_t hash = 0xCBF29CE484222325ull; // FNV-1a over the output's bits
    double peak = 0.0, sumSquares = 0.0;
    size_t samples = 0;
    std::array<uint64_t, fl::kLanes> notes {};
};

Rendered renderDefault (double seconds, int chunk)
{
    auto engine = std::make_unique<fl::Engine>();
    engine->prepare (48000.0f);
    const auto bank = fl::factory::build();
    engine->bank.store (bank.get());

    const fl::EngineParams params;
    std::vector<float> left (256), right (256);
    Rendered r;
    const auto total = static_cast<int> (seconds * 48000.0);
    double ppq = 0.0;
    for (int done = 0; done < total; done += chunk)
    {
        engine->processChunk (params, 124.0, ppq, true, left.data(), right.data(), chunk);
        ppq += chunk * 124.0 / 60.0 / 48000.0;
        for (int i = 0; i < chunk; ++i)
            for (const float x : { left[static_cast<size_t> (i)], right[static_cast<size_t> (i)] })
            {
                r.hash = (r.hash ^ std::bit_cast<uint32_t> (x)) * 0x100000001B3ull;
                r.peak = std::max (r.peak, std::abs (static_cast<double> (x)));
                r.sumSquares += static_cast<double> (x) * static_cast<double> (x);
                ++r.samples;
            }
    }
    for (int k = 0; k < fl::kLanes; ++k)
        r.notes[static_cast<size_t> (k)] = engine->notesFired (k);
    return r;
}

TEST (EngineRender, EveryLanePlaysAndTheLevelIsSane)
{
    const auto r = renderDefault (10.0, 256);
    for (int k = 0; k < fl::kLanes; ++k)
        EXPECT_GT (r.notes[static_cast<size_t> (k)], 0u) << "lane " << k;
    EXPECT_EQ (r.notes[0], 21u) << "four on the floor at 124 bpm from the very first downbeat";
    EXPECT_GT (r.peak, 0.1);
    EXPECT_LE (r.peak, static_cast<double> (fl::MasterChain::kCeiling));
    const double rms = std::sqrt (r.sumSquares / static_cast<double> (r.samples));
    EXPECT_GT (rms, 0.02);
}

TEST (EngineRender, ChunkSizeDoesNotChangeTheMusic)
{
    // Notes land on the same samples; only per-chunk decisions (coefficient updates, the silence skip) differ.
    const auto a = renderDefault (4.0, 256);
    const auto b = renderDefault (4.0, 64);
    EXPECT_EQ (a.notes, b.notes);
    EXPECT_NEAR (a.peak, b.peak, a.peak * 0.01);
    EXPECT_NEAR (a.sumSquares, b.sumSquares, a.sumSquares * 0.01);
}

TEST (EngineRender, EveryFiredNoteIsInTheRecordersLog)
{
    auto engine = std::make_unique<fl::Engine>();
    engine->guld.size (48000.0, 5);
    engine->prepare (48000.0f);
    const auto bank = fl::factory::build();
    engine->bank.store (bank.get());

    const fl::EngineParams params;
    std::vector<float> left (256), right (256);
    double ppq = 0.0;
    for (int chunk = 0; chunk < 48000 * 8 / 256; ++chunk)
    {
        engine->processChunk (params, 124.0, ppq, true, left.data(), right.data(), 256);
        ppq += 256 * 124.0 / 60.0 / 48000.0;
    }

    const auto& guld = engine->guld;
    uint64_t fired = 0;
    for (int k = 0; k < fl::kLanes; ++k)
        fired += engine->notesFired (k);
    ASSERT_EQ (guld.eventCount.load(), fired);

    std::array<uint64_t, fl::kLanes> logged {};
    for (uint64_t i = 0; i < fired; ++i)
    {
        const auto& e = guld.events[static_cast<size_t> (i)];
        ASSERT_LT (e.lane, fl::kLanes);
        ++logged[e.lane];
        EXPECT_EQ (e.frame % 256, 0u) << "the frame of the chunk the note fired in";
        EXPECT_LT (e.frame, guld.writePosition.load());
        EXPECT_GE (e.velocity, 1);
        EXPECT_LE (e.velocity, 127);
        if (e.lane == 0)
        {
            EXPECT_EQ (e.note, 36);
        }
        if (e.lane == 1)
        {
            EXPECT_GE (e.length, 1);
            EXPECT_LE (e.length, 64);
        }
        else
        {
            EXPECT_EQ (e.length, 1);
        }
        if (i > 0)
        {
            EXPECT_GE (e.frame, guld.events[static_cast<size_t> (i - 1)].frame) << "in the order they fired";
        }
    }
    for (int k = 0; k < fl::kLanes; ++k)
        EXPECT_EQ (logged[static_cast<size_t> (k)], engine->notesFired (k)) << "lane " << k;
}

TEST (EngineRender, GoldenHash)
{
    // Bit-exact output of this build's engine: optimisations must leave it unchanged.
    EXPECT_EQ (renderDefault (10.0, 256).hash, 0x947AC9E052DFEE29ull);
}

} // namespace
