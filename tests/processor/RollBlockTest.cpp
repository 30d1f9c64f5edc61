/*
 * Checks the fixed byte layouts of the roll block and the frozen-lanes block, that each survives a
 * round trip, and how decoding handles damaged input. sampleState gives every lane its own
 * generated pattern, seed and bar, so a field written to the wrong place shows up. The tests read
 * fields at fixed offsets, decode and re-encode, and then feed in blocks with wrong sizes, bad
 * flags, out-of-range lengths, a NaN colour and step bytes other than 0 or 1.
 */
#include "processor/RollBlock.h"

#include "patterns/Generate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{

// Each lane gets a distinct generator seed, lane seed and bar, so a lane stored at the wrong
// offset would fail the comparisons. The bars include a negative value for lane 0.
fl::RollState sampleState()
{
    fl::RollState state;
    for (size_t k = 0; k < state.home.size(); ++k)
    {
        state.home[k] = fl::generate (static_cast<int> (k), fl::LaneGen {}, 77u + static_cast<uint32_t> (k));
        state.seeds[k] = 0xA0000000u + static_cast<uint32_t> (k);
        state.bars[k] = -5 + 1000 * static_cast<int64_t> (k);
    }
    state.engineSeed = 0xDEADBEEFu;
    return state;
}

TEST (RollBlock, LayoutAndRoundTrip)
{
    const auto state = sampleState();
    const auto block = fl::encodeRollBlock (state);
    // Eight lanes of 280 bytes each make 2240 bytes, and the engine seed follows in the last 8
    // bytes.
    ASSERT_EQ (block.size(), 2248u);

    const auto image = fl::imageOf (state.home[3]);
    // Each lane starts with its 264-byte pattern image.
    EXPECT_EQ (std::memcmp (block.data() + 280 * 3, image.data(), image.size()), 0);
    uint32_t seed;
    int64_t bar;
    // After the image come the lane seed at offset 264 and the bar at offset 272.
    std::memcpy (&seed, block.data() + 280 * 3 + 264, 4);
    std::memcpy (&bar, block.data() + 280 * 3 + 272, 8);
    EXPECT_EQ (seed, 0xA0000003u);
    // The bar for lane 3 is -5 + 1000 * 3 = 2995.
    EXPECT_EQ (bar, 2995);
    // The engine seed is stored little-endian, so 0xDEADBEEF puts 0xEF at 2240 and 0xDE at 2243.
    EXPECT_EQ (block[2240], 0xEF);
    EXPECT_EQ (block[2243], 0xDE);

    const auto back = fl::decodeRollBlock (block);
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (back->home, state.home);
    EXPECT_EQ (back->seeds, state.seeds);
    EXPECT_EQ (back->bars, state.bars);
    EXPECT_EQ (back->engineSeed, state.engineSeed);
    // Re-encoding the decoded state must give the same bytes back.
    EXPECT_EQ (fl::encodeRollBlock (*back), block);
}

TEST (RollBlock, TheInitialMirror)
{
    const fl::RollState initial;
    const auto block = fl::encodeRollBlock (initial);
    // A default RollState encodes a pattern length whose low byte is 16, and a seed of 1 in every
    // lane.
    for (size_t k = 0; k < 8; ++k)
    {
        EXPECT_EQ (block[280 * k], 16);
        EXPECT_EQ (block[280 * k + 264], 1) << "seed 1";
    }
    EXPECT_EQ (block[2240], 1);
}

TEST (RollBlock, FrozenLanesRoundTripAndABadBlockIsRefusedWhole)
{
    auto state = sampleState();
    state.frozen[3] = state.frozen[6] = true;
    state.live[3] = fl::generate (3, fl::LaneGen {}, 5u);
    state.live[6] = fl::generate (6, fl::LaneGen {}, 6u);
    // The frozen block is 8 flag bytes followed by eight 264-byte live patterns: 8 + 8 * 264 =
    // 2120.
    const auto block = fl::encodeFrozenBlock (state);
    ASSERT_EQ (block.size(), 2120u);
    // Lane 3 is frozen and lane 4 is not.
    EXPECT_EQ (block[3], 1);
    EXPECT_EQ (block[4], 0);
    // Lane 6's live pattern starts at 8 + 264 * 6.
    EXPECT_EQ (std::memcmp (block.data() + 8 + 264 * 6, fl::imageOf (state.live[6]).data(), 264), 0);

    auto decoded = sampleState();
    ASSERT_TRUE (fl::decodeFrozenBlock (block, decoded));
    EXPECT_EQ (decoded, state);

    // Each damage refuses the whole block and leaves the state as it was.
    struct Damage
    {
        const char* what;
        size_t at;
        uint8_t value;
    };
    // The second damage writes a nonzero byte inside lane 4's pattern, and lane 4 is not frozen.
    for (const auto d : { Damage { "a flag other than 0 or 1", 2, 2 }, Damage { "a pattern on a lane not frozen", 8 + 264 * 4 + 20, 1 } })
    {
        auto bad = block;
        bad[d.at] = d.value;
        auto untouched = sampleState();
        EXPECT_FALSE (fl::decodeFrozenBlock (bad, untouched)) << d.what;
        // Decoding fails before anything is written, so the target keeps every field it had.
        EXPECT_EQ (untouched, sampleState()) << d.what;
    }
    // A block one byte short of 2120 is refused.
    EXPECT_FALSE (fl::decodeFrozenBlock (std::span<const uint8_t> (block.data(), 2119), decoded));

    // A frozen lane's pattern is made safe as a home pattern is.
    auto odd = block;
    const int32_t length = 900;
    // This overwrites the length field at the start of lane 3's live pattern.
    std::memcpy (odd.data() + 8 + 264 * 3, &length, 4);
    ASSERT_TRUE (fl::decodeFrozenBlock (odd, decoded));
    // A length of 900 is clamped to the 32-step maximum, as happens for home patterns.
    EXPECT_EQ (decoded.live[3].length, 32);
}

TEST (RollBlock, UntrustedBlocksAreMadeSafe)
{
    // Only the exact size of 2248 is accepted: 2247 and 2249 both give no state.
    EXPECT_FALSE (fl::decodeRollBlock (std::span<const uint8_t> (fl::RollBlock {}.data(), 2247)).has_value());
    std::vector<uint8_t> longer (2249);
    EXPECT_FALSE (fl::decodeRollBlock (longer).has_value());

    auto block = fl::encodeRollBlock (sampleState());
    // Lengths are clamped into 1 to 32. For example 0 becomes 1, 33 becomes 32, and the int32
    // minimum becomes 1.
    const int32_t lengths[] { 0, 200, -7, 5, 32, 33, 1, std::numeric_limits<int32_t>::min() };
    const int32_t expected[] { 1, 32, 1, 5, 32, 32, 1, 1 };
    for (size_t k = 0; k < 8; ++k)
        std::memcpy (block.data() + 280 * k, &lengths[k], 4);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // This writes a NaN into lane 0's colour field, at byte 4 of its image.
    std::memcpy (block.data() + 4, &nan, 4);
    block[280 + 8] = 7; // lane 1, step 0, "on" as a byte other than 0 or 1

    const auto state = fl::decodeRollBlock (block);
    ASSERT_TRUE (state.has_value());
    for (size_t k = 0; k < 8; ++k)
        EXPECT_EQ (state->home[k].length, expected[k]) << k;
    EXPECT_EQ (state->home[0].colour, 0.0f);
    EXPECT_TRUE (state->home[1].steps[0].on);
    // The step byte of 7 is decoded as true, so it is re-encoded as 1.
    EXPECT_EQ (fl::imageOf (state->home[1])[8], 1) << "read back as a proper flag";
}

} // namespace
