/*
 * Checks the byte image of fl::Pattern, equality by bytes, the LaneMemory ring, and the kick
 * pattern and snapshot from Roll. The image is 264 bytes: an 8-byte header with the length in byte
 * 0 and the colour ending at byte 7, then 8 bytes for each of 32 steps.
 */
#include "patterns/Pattern.h"
#include "patterns/Roll.h"

#include <gtest/gtest.h>

namespace
{

// A default pattern has length 16 in byte 0 and zeros everywhere else.
TEST (Pattern, ClearedImageIsSixteenThenZeros)
{
    const auto image = fl::imageOf (fl::Pattern {});
    ASSERT_EQ (image.size(), 264u);
    EXPECT_EQ (image[0], 0x10);
    for (size_t i = 1; i < image.size(); ++i)
        ASSERT_EQ (image[i], 0) << "byte " << i;
}

TEST (Pattern, ImageLayout)
{
    fl::Pattern p;
    p.length = 12;
    p.colour = -0.5f; // 0xBF000000
    // Step 1 starts at byte 8 + 8 = 16: four flag bytes, nudge -3 as 0xFD, 17, then slice 0x1234
    // low byte first.
    p.steps[1] = { true, false, true, true, -3, 17, 0x1234 };

    const auto image = fl::imageOf (p);
    EXPECT_EQ (image[0], 12);
    EXPECT_EQ (image[7], 0xBF);
    const uint8_t step1[8] { 1, 0, 1, 1, 0xFD, 17, 0x34, 0x12 };
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ (image[16 + i], step1[i]) << "step byte " << i;
}

TEST (Pattern, ComparesByteForByte)
{
    fl::Pattern a, b;
    EXPECT_EQ (a, b);
    // -0.0f equals 0.0f as a float but differs in the sign bit, so the inequality shows that
    // comparison goes by bytes.
    b.colour = -0.0f;
    EXPECT_FALSE (a == b);
}

TEST (LaneMemory, StoresAsARingOfSixteen)
{
    fl::LaneMemory memory;
    EXPECT_EQ (memory.count, 0);
    EXPECT_EQ (memory.head, 0);
    EXPECT_EQ (memory.slots[5], fl::Pattern {});

    // Twenty stores into sixteen slots wrap: store i lands in slot i mod 16, so slot 3 ends with
    // length 20, slot 4 keeps length 5, head is 20 mod 16 = 4 and count caps at 16.
    for (int i = 0; i < 20; ++i)
    {
        fl::Pattern p;
        p.length = i + 1;
        memory.store (p);
    }
    EXPECT_EQ (memory.count, 16);
    EXPECT_EQ (memory.head, 4);
    EXPECT_EQ (memory.slots[3].length, 20);
    EXPECT_EQ (memory.slots[4].length, 5);

    // Clearing resets only count and head.
    memory.clear();
    EXPECT_EQ (memory.count, 0);
    EXPECT_EQ (memory.head, 0);
    EXPECT_EQ (memory.slots[3].length, 20) << "clearing keeps the slots' bytes";
}

TEST (Roll, KickPatternAndSnapshot)
{
    const auto kick = fl::kickPattern();
    EXPECT_EQ (kick.length, 16);
    for (int i = 0; i < fl::Pattern::kMaxSteps; ++i)
    {
        const auto& s = kick.steps[static_cast<size_t> (i)];
        // The kick hits and accents steps 0, 4, 8 and 12 and leaves the rest of all kMaxSteps off.
        const bool beat = i < 16 && i % 4 == 0;
        EXPECT_EQ (s.on, beat);
        EXPECT_EQ (s.accent, beat);
    }

    fl::Roll roll;
    roll.lanes[3].live.length = 7;
    roll.lanes[3].home.length = 9;
    roll.lanes[6].seed = 42;
    // The snapshot takes each lane's live pattern, not its home pattern, along with its seed.
    const auto snap = roll.snapshot();
    EXPECT_EQ (snap.patterns[3].length, 7);
    EXPECT_EQ (snap.seeds[6], 42u);
}

} // namespace
