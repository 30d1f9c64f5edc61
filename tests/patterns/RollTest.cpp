/*
 * Tests fl::Roll, which holds each lane's home and live pattern, seed, bar and memory. applyBar
 * may change a lane's live pattern and memory at each bar, snapshot captures the patterns and
 * seeds, and restore and inherit reset lanes from them. Every test builds its Roll with freshRoll
 * and compares whole Rolls with sameBytes, so any field that moves is caught. The checks cover
 * determinism, which lanes may mutate at a bar, and that replay after a restore depends only on
 * the snapshot.
 */
#include "patterns/Generate.h"
#include "patterns/Random.h"
#include "patterns/Roll.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

using Gens = std::array<fl::LaneGen, fl::kLanes>;

// Two lanes match only if all four plain fields match and every byte of their LaneMemory matches,
// since memory is compared with memcmp and not field by field.
bool sameLane (const fl::RollLane& a, const fl::RollLane& b)
{
    return a.home == b.home && a.live == b.live && a.seed == b.seed && a.bar == b.bar
           && std::memcmp (&a.memory, &b.memory, sizeof (fl::LaneMemory)) == 0;
}

bool sameBytes (const fl::Roll& a, const fl::Roll& b)
{
    // Walks a's lanes and indexes b by the same position, so both Rolls must hold the same number
    // of lanes.
    for (size_t k = 0; k < a.lanes.size(); ++k)
        if (! sameLane (a.lanes[k], b.lanes[k]))
            return false;
    return true;
}

// Each lane's seed comes from the roll seed combined with that lane's key, so two calls with the
// same seed give byte-equal Rolls and different seeds give different lanes.
fl::Roll freshRoll (uint32_t seed = 0x5BA11u)
{
    fl::Roll roll;
    for (int k = 0; k < fl::kLanes; ++k)
    {
        auto& lane = roll.lanes[static_cast<size_t> (k)];
        lane.seed = gj::combine (seed, gj::key (k));
        // home and live start as the same pattern, generated from a default LaneGen; memory and
        // bar keep the values a default Roll gives them.
        lane.home = lane.live = fl::generate (k, fl::LaneGen {}, lane.seed);
    }
    return roll;
}

// Every LaneGen keeps its default values except drift, so no lane is frozen unless a test sets
// that itself.
Gens withDrift (float drift)
{
    Gens gens {};
    for (auto& g : gens)
        g.drift = drift;
    return gens;
}

TEST (Roll, NoAmountOrNoDriftChangesNothing)
{
    // Two cases, drift 1 with amount 0 and drift 0 with amount 1.4; in either case 299 bars of
    // applyBar must leave every byte as it was.
    for (const auto& [drift, amount] : { std::pair { 1.0f, 0.0f }, std::pair { 0.0f, 1.4f } })
    {
        auto roll = freshRoll();
        const auto before = roll;
        const auto gens = withDrift (drift);
        for (int64_t bar = 1; bar < 300; ++bar)
            roll.applyBar (bar, gens.data(), amount);
        EXPECT_TRUE (sameBytes (roll, before));
    }
}

TEST (Roll, FullDriftMutatesEveryEligibleLane)
{
    auto roll = freshRoll();
    auto gens = withDrift (1.0f);
    // Lane 4 is frozen and lane 6 is marked as made at bar 5, so applying bar 5 must skip both,
    // just as it skips the kick in lane 0.
    gens[4].frozen = true;
    roll.lanes[6].bar = 5;
    const auto before = roll;

    // A copy given the same bar must end up equal to the original, which shows that applyBar draws
    // nothing from outside the Roll.
    auto again = roll;
    roll.applyBar (5, gens.data(), 1.0f);
    again.applyBar (5, gens.data(), 1.0f);
    EXPECT_TRUE (sameBytes (roll, again)) << "the same bar on equal Rolls gives equal Rolls";

    EXPECT_TRUE (sameLane (roll.lanes[0], before.lanes[0])) << "the kick never mutates";
    EXPECT_TRUE (sameLane (roll.lanes[4], before.lanes[4])) << "frozen";
    EXPECT_TRUE (sameLane (roll.lanes[6], before.lanes[6])) << "made at this bar";
    // The eligible lanes are 1, 2, 3, 5 and 7; mutation may touch only live and memory, never
    // home, seed or bar.
    for (const size_t k : { 1u, 2u, 3u, 5u, 7u })
    {
        // mutate ran: either it stored the old pattern, or all four attempts failed and nothing changed.
        const auto& lane = roll.lanes[k];
        EXPECT_TRUE (lane.memory.count == 1 || lane.live == before.lanes[k].live) << k;
        EXPECT_EQ (lane.home, before.lanes[k].home);
        EXPECT_EQ (lane.seed, before.lanes[k].seed);
        EXPECT_EQ (lane.bar, before.lanes[k].bar);
    }
    int mutated = 0;
    for (const size_t k : { 1u, 2u, 3u, 5u, 7u })
        mutated += roll.lanes[k].memory.count;
    // At least four of the five eligible lanes must have stored a memory entry, which leaves room
    // for one lane whose attempts all failed.
    EXPECT_GE (mutated, 4);
}

TEST (Roll, ALaneMadeAtABarFirstMutatesAtTheNext)
{
    auto roll = freshRoll();
    // Every lane is marked as made at bar 100, so applying bar 100 changes nothing and applying
    // bar 101 must change at least one lane.
    for (auto& lane : roll.lanes)
        lane.bar = 100;
    const auto before = roll;
    const auto gens = withDrift (1.0f);
    roll.applyBar (100, gens.data(), 1.0f);
    EXPECT_TRUE (sameBytes (roll, before));
    roll.applyBar (101, gens.data(), 1.0f);
    EXPECT_FALSE (sameBytes (roll, before));
}

TEST (Roll, ReplayAfterARestoreForgetsWhatCameBefore)
{
    const auto gens = withDrift (0.7f);
    // The snapshot comes from an unrelated seed, so neither a nor b starts from its patterns.
    const auto snapshot = freshRoll (99).snapshot();

    auto a = freshRoll (1);
    auto b = freshRoll (2);
    // Only b drifts, for 49 bars, before the restore; after both are restored to the same snapshot
    // at bar 60 and replayed over the same bars, they must be byte-equal, so nothing from before
    // the restore carries over.
    for (int64_t bar = 1; bar < 50; ++bar)
        b.applyBar (bar, gens.data(), 1.2f);

    for (auto* roll : { &a, &b })
    {
        roll->restore (snapshot, 60, gens.data());
        for (int64_t bar = 55; bar <= 120; ++bar)
            roll->applyBar (bar, gens.data(), 1.2f);
    }
    EXPECT_TRUE (sameBytes (a, b));
}

TEST (Roll, InheritIsDeterministicAndClearsTheMemory)
{
    auto a = freshRoll();
    const auto gens = withDrift (1.0f);
    for (int64_t bar = 1; bar < 20; ++bar)
        a.applyBar (bar, gens.data(), 1.0f);
    auto b = a;
    // Lane 2 must already hold memory, otherwise the later check that inherit clears it would
    // prove nothing.
    ASSERT_GT (a.lanes[2].memory.count, 0);

    // The same lane, generator, seed and bar on two equal Rolls must give equal Rolls; the lane
    // then carries seed 1234 and bar 20, has home equal to live, and has memory count and head
    // back at zero.
    a.inherit (2, fl::LaneGen {}, 1234u, 20);
    b.inherit (2, fl::LaneGen {}, 1234u, 20);
    EXPECT_TRUE (sameBytes (a, b));
    const auto& lane = a.lanes[2];
    EXPECT_EQ (lane.seed, 1234u);
    EXPECT_EQ (lane.bar, 20);
    EXPECT_EQ (lane.home, lane.live);
    EXPECT_EQ (lane.memory.count, 0);
    EXPECT_EQ (lane.memory.head, 0);
}

TEST (Roll, RestoreSkipsFrozenLanesAndIncludesTheKick)
{
    auto roll = freshRoll();
    auto drifting = withDrift (1.0f);
    for (int64_t bar = 1; bar < 10; ++bar)
        roll.applyBar (bar, drifting.data(), 1.0f);

    auto snapshot = freshRoll (7).snapshot();
    // A length of 12 marks the kick's pattern, so the loop can show that restore copies lane 0 as
    // well, even though applyBar never mutates it.
    snapshot.patterns[0].length = 12; // a recognisable kick
    auto gens = withDrift (0.3f);
    gens[2].frozen = true;
    // Lane 2 is frozen for the restore, so this copy must come back untouched while the other
    // seven lanes take the snapshot's patterns and seeds, bar 33 and empty memory.
    const auto frozenBefore = roll.lanes[2];

    roll.restore (snapshot, 33, gens.data());
    EXPECT_TRUE (sameLane (roll.lanes[2], frozenBefore));
    for (const size_t k : { 0u, 1u, 3u, 4u, 5u, 6u, 7u })
    {
        const auto& lane = roll.lanes[k];
        EXPECT_EQ (lane.home, snapshot.patterns[k]);
        EXPECT_EQ (lane.live, snapshot.patterns[k]);
        EXPECT_EQ (lane.seed, snapshot.seeds[k]);
        EXPECT_EQ (lane.bar, 33);
        EXPECT_EQ (lane.memory.count, 0);
    }
}

TEST (Roll, SnapshotRestoredIntoItselfMakesLiveTheHome)
{
    auto roll = freshRoll();
    const auto gens = withDrift (1.0f);
    for (int64_t bar = 1; bar < 30; ++bar)
        roll.applyBar (bar, gens.data(), 1.0f);
    const auto snapshot = roll.snapshot();
    // Default generators freeze nothing, so every lane is restored and live returns to the
    // snapshot's patterns even after 29 bars of drift.
    const Gens open {};
    roll.restore (snapshot, 30, open.data());
    for (size_t k = 0; k < roll.lanes.size(); ++k)
    {
        EXPECT_EQ (roll.lanes[k].home, snapshot.patterns[k]);
        EXPECT_EQ (roll.lanes[k].live, snapshot.patterns[k]);
        EXPECT_EQ (roll.lanes[k].seed, snapshot.seeds[k]);
    }
}

} // namespace
