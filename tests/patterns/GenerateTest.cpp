/*
 * Checks fl::generate across roles, step counts, densities, reverse chances and seeds, reading
 * each result through helpers that build a fl::LaneGen and count hits. Role 0 must always give the
 * fixed kick. Other roles must give cycles of 3 to 32 steps whose bytes past the cycle stay zero.
 * The same role, settings and seed must give equal patterns. Statistical tests sweep hundreds or
 * thousands of seeds and compare shares against tolerances, so changing the generator's draws can
 * shift these counts.
 */
#include "patterns/Generate.h"
#include "patterns/Random.h"
#include "patterns/RhythmLibrary.h"
#include "patterns/Roll.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Sets only the three fields the tests vary and leaves every other LaneGen field at its default;
// reverseChance defaults to zero, so reversal is off unless a test asks for it.
fl::LaneGen settings (float density, int steps, float reverseChance = 0.0f)
{
    fl::LaneGen gen;
    gen.density = density;
    gen.steps = steps;
    gen.reverseChance = reverseChance;
    return gen;
}

// Counts on steps within the first length steps only; anything set past the cycle is not counted.
int hitsOf (const fl::Pattern& p)
{
    int hits = 0;
    for (int i = 0; i < p.length; ++i)
        hits += p.steps[static_cast<size_t> (i)].on ? 1 : 0;
    return hits;
}

// Role 0 must ignore density, step count, reverse chance and seed, including the extreme seeds 0
// and all-ones.
TEST (Generate, KickIsFixed)
{
    for (const uint32_t seed : { 0u, 1u, 0xFFFFFFFFu })
        for (const int steps : { 0, 7, 32 })
            EXPECT_EQ (fl::generate (0, settings (0.9f, steps, 1.0f), seed), fl::kickPattern());
}

// Each case pairs a requested step count with the expected cycle length: counts below 3 become 3
// and counts above 32 become 32, so 40 gives 32 while 12 stays 12.
TEST (Generate, FixedStepCountsAreClampedAndEuclidean)
{
    struct Case
    {
        int steps, length;
    };
    for (const auto c : { Case { 1, 3 }, Case { 2, 3 }, Case { 3, 3 }, Case { 12, 12 }, Case { 32, 32 }, Case { 40, 32 } })
        for (int role = 1; role <= 7; ++role)
            for (uint32_t seed = 0; seed < 40; ++seed)
            {
                const auto p = fl::generate (role, settings (0.5f, c.steps), seed);
                ASSERT_EQ (p.length, c.length) << "role " << role << " steps " << c.steps;
                for (int i = 0; i < p.length; ++i)
                    ASSERT_FALSE (p.steps[static_cast<size_t> (i)].accent) << "a Euclidean rhythm has no accents";
            }
}

// Density 0 must still leave one hit, and density 1 on a 5-step cycle must leave one rest, so at
// most 4 hits.
TEST (Generate, HitCountStaysWithinTheCycle)
{
    for (int role = 1; role <= 7; ++role)
        for (uint32_t seed = 0; seed < 200; ++seed)
        {
            const auto sparse = fl::generate (role, settings (0.0f, 16), seed);
            const auto dense = fl::generate (role, settings (1.0f, 5), seed);
            ASSERT_GE (hitsOf (sparse), 1) << role;
            ASSERT_LE (hitsOf (dense), dense.length - 1) << role;
        }
}

// Role 8 joins roles 1 to 7, and steps of 0 and -1 cover the paths without a fixed count; the
// length must land in 3..32 either way.
TEST (Generate, StepsBeyondTheCycleAreZero)
{
    for (int role = 1; role <= 8; ++role)
        for (uint32_t seed = 0; seed < 200; ++seed)
            for (const int steps : { 0, 5, -1 })
            {
                const auto p = fl::generate (role, settings (0.6f, steps, 0.7f), seed);
                ASSERT_GE (p.length, 3);
                ASSERT_LE (p.length, 32);
                EXPECT_EQ (p.colour, 0.0f);
                const auto image = fl::imageOf (p);
                // The image is an 8-byte header followed by 8 bytes per step, so for length 12
                // every byte from 8 + 96 = 104 onward must be zero.
                for (size_t b = 8 + 8 * static_cast<size_t> (p.length); b < image.size(); ++b)
                    ASSERT_EQ (image[b], 0) << "role " << role << " seed " << seed;
                for (int i = 0; i < p.length; ++i)
                    ASSERT_EQ (p.steps[static_cast<size_t> (i)].nudge, 0);
            }
}

// Each case gives the expected share of reversed steps among all steps over 2000 seeds. Role 7
// expects 0.6 with a chance of 0 and of 1 alike, so the share depends on the role as well as the
// chance.
TEST (Generate, ReverseOdds)
{
    struct Case
    {
        int role;
        float reverseChance;
        double share;
    };
    for (const auto c : { Case { 7, 0.0f, 0.6 }, Case { 7, 1.0f, 0.6 }, Case { 3, 0.0f, 0.0 }, Case { 5, 1.0f, 0.8 },
                          Case { 2, 0.5f, 0.4 } })
    {
        int steps = 0, reversed = 0;
        for (uint32_t seed = 0; seed < 2000; ++seed)
        {
            // Steps of 0 let the cycle length vary by seed, so the share is weighted by each
            // pattern's length.
            const auto p = fl::generate (c.role, settings (0.5f, 0, c.reverseChance), seed);
            for (int i = 0; i < p.length; ++i, ++steps)
                reversed += p.steps[static_cast<size_t> (i)].rev ? 1 : 0;
        }
        EXPECT_NEAR (reversed / static_cast<double> (steps), c.share, 0.02) << "role " << c.role;
    }
}

// Even seeds use steps 0 and odd seeds 16; any hit on steps 0, 4, 8, ... must be a ghost, which
// are the steps the kick pattern plays.
TEST (Generate, BassNeverHitsTheKicksBeatsAtFullLevel)
{
    for (uint32_t seed = 0; seed < 500; ++seed)
    {
        const auto p = fl::generate (1, settings (0.8f, seed % 2 == 0 ? 0 : 16), seed);
        for (int i = 0; i < p.length; i += 4)
        {
            if (p.steps[static_cast<size_t> (i)].on)
            {
                ASSERT_TRUE (p.steps[static_cast<size_t> (i)].ghost) << "seed " << seed << " step " << i;
            }
        }
    }
}

// Generates twice per seed to check determinism, then asks rhythmIsMusical about each pattern; of
// 7 × 300 = 2100 patterns, more than 1995 must pass.
TEST (Generate, DeterministicAndMostlyMusical)
{
    int accepted = 0, total = 0;
    for (int role = 1; role <= 7; ++role)
        for (uint32_t seed = 0; seed < 300; ++seed)
        {
            const auto gen = settings (0.45f, 0, 0.3f);
            const auto p = fl::generate (role, gen, seed);
            ASSERT_EQ (p, fl::generate (role, gen, seed));

            // Zero-initialised, so steps past the cycle read as rests.
            std::array<bool, 32> on {}, ghost {};
            for (int i = 0; i < p.length; ++i)
            {
                on[static_cast<size_t> (i)] = p.steps[static_cast<size_t> (i)].on;
                ghost[static_cast<size_t> (i)] = p.steps[static_cast<size_t> (i)].ghost;
            }
            accepted += gj::rhythmIsMusical (static_cast<gj::Role> (role), on.data(), ghost.data(), p.length) ? 1 : 0;
            ++total;
        }
    EXPECT_GT (accepted, total * 95 / 100);
}

} // namespace
