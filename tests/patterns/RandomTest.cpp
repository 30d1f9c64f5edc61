/*
 * Pins the gj random helpers to exact values: per-lane keys, truncation of wide bar numbers, the
 * seeded xorshift32 generator, generators from a raw state, the 24-bit uniform, combine, and
 * per-role target density. Most expectations are exact bit patterns, so any change to hashing,
 * shift order or float rounding fails here.
 */
#include "patterns/Random.h"
#include "patterns/Role.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>

namespace
{

TEST (Random, KeyValuesOfTheLanes)
{
    constexpr std::array<uint32_t, 8> expected { 0x48212F77u, 0xF149C2C5u, 0x2BB83E3Au, 0x53046B35u,
                                                 0x895772D2u, 0xD23C0055u, 0xFE55D161u, 0x9F5D2B62u };
    for (int n = 0; n < 8; ++n)
        EXPECT_EQ (gj::key (n), expected[static_cast<size_t> (n)]) << "key(" << n << ")";
}

// Only the low 32 bits count: 0x1'0000'0005 acts as 5 and -1 as 0xFFFFFFFF.
TEST (Random, KeyTruncatesWideBarNumbers)
{
    EXPECT_EQ (gj::key (int64_t { 0x1'0000'0005 }), gj::key (5));
    EXPECT_EQ (gj::key (int64_t { -1 }), gj::key (0xFFFFFFFFu));
}

TEST (Random, GeneratorFromSeedZero)
{
    // A seeded generator starts at H of a fixed constant with the low bit forced on, so its state
    // is never zero, a state xorshift could not leave.
    gj::Rng a (0), b (0);
    EXPECT_EQ (a.current(), gj::H (0xA511E9B3u) | 1u);
    EXPECT_NE (a.current(), 0u);

    // xorshift32 by hand, and the same sequence from a second generator.
    uint32_t x = gj::H (0xA511E9B3u) | 1u;
    for (int i = 0; i < 1000; ++i)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const auto va = a.next();
        ASSERT_EQ (va, x);
        ASSERT_EQ (b.next(), va);
    }
}

// The engine's noise sources start at fixed states: fromState takes the state as it is and goes on as xorshift32,
// its uniform being the top 24 bits.
TEST (Random, GeneratorFromARawStateGoesOnFromThatState)
{
    for (const uint32_t start : { 0xC585030Bu, 0x51BEC68Cu, 1u })
    {
        auto rng = gj::Rng::fromState (start);
        EXPECT_EQ (rng.current(), start);
        uint32_t x = start;
        for (int i = 0; i < 1000; ++i)
        {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            // Each draw shifts by 13, 17 and 5, then scales the top 24 bits by 2^-24.
            ASSERT_EQ (rng.uniform(), static_cast<float> (x >> 8) * 0x1.0p-24f) << "from " << start << ", draw " << i;
        }
    }
}

// U keeps only the top 24 bits: all ones gives 16777215/16777216, just below one, and 0xFF sets
// none of them, giving 0; below(1) must return 0.
TEST (Random, UniformStaysBelowOneAndBelowOneIsZero)
{
    EXPECT_EQ (gj::U (0xFFFFFFFFu), 16777215.0f / 16777216.0f);
    EXPECT_LT (gj::U (0xFFFFFFFFu), 1.0f);
    EXPECT_EQ (gj::U (0xFFu), 0.0f);

    gj::Rng rng (1234);
    for (int i = 0; i < 100000; ++i)
    {
        const float u = rng.uniform();
        ASSERT_GE (u, 0.0f);
        ASSERT_LT (u, 1.0f);
    }
    EXPECT_EQ (rng.below (1), 0u);
}

// combine multiplies the first value by G, XORs in the second and hashes the result.
TEST (Random, CombineIsHashOfProductXor)
{
    EXPECT_EQ (gj::combine (3, 7), gj::H ((3u * gj::G) ^ 7u));
    EXPECT_EQ (gj::combine (0x5BA11u, gj::key (2)), gj::H ((0x5BA11u * 0x9E3779B9u) ^ 0x2BB83E3Au));
}

// Density is a per-role factor times the amount plus an offset, in float arithmetic, as with Bas
// at 0.5: 0.37 × 0.5 + 0.08; Kick and role 8 give 0.25 at any amount.
TEST (Roles, TargetDensityIsSinglePrecision)
{
    EXPECT_EQ (gj::targetDensity (gj::Role::Bas, 0.5f), 0.37f * 0.5f + 0.08f);
    EXPECT_EQ (gj::targetDensity (gj::Role::Tick, 1.0f), 0.63f + 0.12f);
    // TON's factor is one unit in the last place below 0.3f.
    EXPECT_EQ (gj::targetDensity (gj::Role::Ton, 1.0f), std::bit_cast<float> (0x3E999999u) + 0.05f);
    EXPECT_NE (gj::targetDensity (gj::Role::Ton, 1.0f), 0.3f + 0.05f);
    EXPECT_EQ (gj::targetDensity (gj::Role::Kick, 0.7f), 0.25f);
    EXPECT_EQ (gj::targetDensity (static_cast<gj::Role> (8), 0.7f), 0.25f);
}

} // namespace
