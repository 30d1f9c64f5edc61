/*
 * Checks fl::mutate, which edits a pattern in place, may record the previous pattern in a
 * LaneMemory ring and draws from a gj::Rng taken by reference. Tests build patterns from text, run
 * one mutation per seed, and then check what changed: hit counts, the memory slot and head, the
 * ranges of nudge and colour, and the generator state. An accepted edit stores the old pattern at
 * head and advances head. A rejected one leaves the pattern and memory as they were, though the
 * generator has still moved on.
 */
#include "patterns/Generate.h"
#include "patterns/Mutate.h"
#include "patterns/Roll.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// '.' becomes a rest, 'x' a hit and 'g' a ghost hit; each step's slice is 100 plus its index, so a
// hit can be recognised after it moves.
fl::Pattern fromText (const std::string& text)
{
    fl::Pattern p;
    p.length = static_cast<int32_t> (text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        p.steps[i].on = text[i] != '.';
        p.steps[i].ghost = text[i] == 'g';
        p.steps[i].slice = static_cast<uint16_t> (100 + i);
    }
    return p;
}

int hitsOf (const fl::Pattern& p)
{
    int hits = 0;
    for (int i = 0; i < p.length; ++i)
        hits += p.steps[static_cast<size_t> (i)].on ? 1 : 0;
    return hits;
}

// Role 0 must leave the pattern unchanged, store nothing and advance the generator not at all.
TEST (Mutate, KickIsLeftAloneWithoutADraw)
{
    auto p = fl::kickPattern();
    fl::LaneMemory memory;
    gj::Rng rng (3);
    fl::mutate (0, p, memory, fl::LaneGen {}, rng);
    EXPECT_EQ (p, fl::kickPattern());
    EXPECT_EQ (memory.count, 0);
    EXPECT_EQ (rng.current(), gj::Rng (3).current());
}

TEST (Mutate, ASingleHitIsNeverRemoved)
{
    for (uint32_t seed = 0; seed < 3000; ++seed)
    {
        auto p = fromText ("....x...........");
        fl::LaneMemory memory;
        gj::Rng rng (seed);
        fl::mutate (2, p, memory, fl::LaneGen {}, rng);
        ASSERT_GE (hitsOf (p), 1) << "seed " << seed;
    }
}

// Head starts at 7 to show that a store writes at head and then increments it; more than 400 of
// 500 seeds must be accepted.
TEST (Mutate, AcceptedChangeStoresThePatternBefore)
{
    int accepted = 0;
    for (uint32_t seed = 0; seed < 500; ++seed)
    {
        const auto before = fromText ("..x...x...x...x.");
        auto p = before;
        fl::LaneMemory memory;
        memory.head = 7;
        gj::Rng rng (seed);
        fl::mutate (3, p, memory, fl::LaneGen {}, rng);
        if (memory.count == 1)
        {
            ++accepted;
            EXPECT_EQ (memory.head, 8);
            EXPECT_EQ (memory.slots[7], before);
        }
        else
        {
            EXPECT_EQ (p, before);
        }
    }
    EXPECT_GT (accepted, 400);
}

TEST (Mutate, AllAttemptsRejectedLeavesEverythingAsItWas)
{
    // LUFT allows at most four hits in 16 steps: one edit cannot bring ten down to four.
    for (uint32_t seed = 0; seed < 500; ++seed)
    {
        const auto before = fromText ("xx.xx.xx.xx.xx..");
        auto p = before;
        fl::LaneMemory memory;
        // A preset slot ensures the byte comparison below covers stored contents, not just count
        // and head.
        memory.slots[2] = fromText ("x...");
        const auto memoryBefore = memory;
        gj::Rng rng (seed);
        fl::mutate (6, p, memory, fl::LaneGen {}, rng);
        ASSERT_EQ (fl::imageOf (p), fl::imageOf (before));
        ASSERT_EQ (std::memcmp (&memory, &memoryBefore, sizeof memory), 0);
        // Rejected attempts still consume draws, so the state must differ from a fresh generator
        // with the same seed.
        ASSERT_NE (rng.current(), gj::Rng (seed).current());
    }
}

// Three stores fill slots 0 to 2 with colours 0.1, 0.2 and 0.3 and leave head at 3; recall may
// return either of the first two but never the 0.3 stored last.
TEST (Mutate, RecallNeverTakesTheSlotWrittenLast)
{
    fl::LaneMemory filled;
    for (int i = 0; i < 3; ++i)
    {
        auto old = fromText ("..x...x...x...x.");
        old.colour = 0.1f * static_cast<float> (i + 1);
        filled.store (old);
    }

    int recalled = 0;
    for (uint32_t seed = 0; seed < 4000; ++seed)
    {
        auto p = fromText ("..x...x...x...x.");
        auto memory = filled;
        gj::Rng rng (seed);
        fl::mutate (3, p, memory, fl::LaneGen {}, rng);
        ASSERT_NE (p.colour, 0.3f) << "seed " << seed;
        // A recall is recognised by the colour it brings back; more than 50 of 4000 seeds must
        // recall.
        if (p.colour == 0.1f || p.colour == 0.2f)
            ++recalled;
    }
    EXPECT_GT (recalled, 50);
}

// Chains 20000 mutations per role from a generated start; colour must stay within -0.4 to 0.4 and
// every step's nudge, including steps past the cycle, within -12 to 18.
TEST (Mutate, NudgeAndColourStayInRange)
{
    for (int role = 1; role <= 7; ++role)
    {
        auto p = fl::generate (role, fl::LaneGen {}, 1000u + static_cast<uint32_t> (role));
        fl::LaneMemory memory;
        gj::Rng rng (static_cast<uint32_t> (role));
        for (int i = 0; i < 20000; ++i)
        {
            fl::mutate (role, p, memory, fl::LaneGen {}, rng);
            ASSERT_GE (p.colour, -0.4f);
            ASSERT_LE (p.colour, 0.4f);
            for (const auto& s : p.steps)
            {
                ASSERT_GE (s.nudge, -12);
                ASSERT_LE (s.nudge, 18);
            }
        }
    }
}

TEST (Mutate, NudgeNeverTouchesStepZero)
{
    // A lone hit on step 0 (recognised by its slice): as long as it stays on step 0, its timing never moves.
    for (uint32_t seed = 0; seed < 3000; ++seed)
    {
        auto p = fromText ("x...............");
        fl::LaneMemory memory;
        gj::Rng rng (seed);
        fl::mutate (6, p, memory, fl::LaneGen {}, rng);
        // The check applies only while the original hit is still on step 0, identified by its
        // slice of 100.
        if (p.steps[0].on && p.steps[0].slice == 100)
        {
            ASSERT_EQ (p.steps[0].nudge, 0) << "seed " << seed;
        }
    }
}

} // namespace
