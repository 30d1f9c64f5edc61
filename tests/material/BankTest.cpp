/*
 * Checks the bank's drawer rules: box names, the stable sort by brightness, the next generation
 * sharing its slices, and merging a batch of new slices. A merge sends each slice to its own
 * drawer, replaces up to a quarter of the old slices at indices from one seeded generator, appends
 * the rest and caps a drawer at 400. A factory-filled drawer gives way only to six or more
 * arriving slices. Merging leaves drawer five, the ghosts, alone; replaceGhosts and keepGhosts set
 * it.
 */
#include "material/Bank.h"
#include "patterns/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

fl::FlisPtr slice (float brightness, int drawer)
{
    auto s = std::make_shared<fl::Flis>();
    s->brightness = brightness;
    s->drawer = drawer;
    return s;
}

// count slices for one drawer, brightness spread over [base, base + 0.1) so that old and new are told apart.
std::vector<fl::FlisPtr> slices (int count, int drawer, float base)
{
    std::vector<fl::FlisPtr> out;
    for (int i = 0; i < count; ++i)
        out.push_back (slice (base + 0.1f * static_cast<float> (i) / static_cast<float> (count + 1), drawer));
    return out;
}

bool isSorted (const fl::Drawer& d)
{
    return std::is_sorted (d.begin(), d.end(),
                           [] (const auto& a, const auto& b) { return a->brightness < b->brightness; });
}

int countOf (const fl::Drawer& d, const std::vector<fl::FlisPtr>& among)
{
    // Matches by pointer, not by value, so it counts the very slice objects that came from among.
    return static_cast<int> (std::count_if (d.begin(), d.end(), [&] (const fl::FlisPtr& s) { return std::find (among.begin(), among.end(), s) != among.end(); }));
}

TEST (Bank, BoxNames)
{
    const std::vector<std::string> names { "KLICK", "TICK", "RÖST", "TON", "BRUS", "SPÖKE" };
    for (int i = 0; i < fl::kDrawers; ++i)
        EXPECT_EQ (gj::boxName (i), names[static_cast<size_t> (i)]);
    // Indices outside 0..5 give an empty name rather than failing.
    EXPECT_STREQ (gj::boxName (-1), "");
    EXPECT_STREQ (gj::boxName (6), "");
}

TEST (Bank, SortBoxIsStableByBrightness)
{
    const auto a = slice (0.7f, 0), b = slice (0.2f, 0), c = slice (0.7f, 0), d = slice (0.1f, 0);
    fl::Drawer drawer { a, b, c, d };
    fl::sortBox (drawer);
    // a and c share 0.7, so a staying ahead of c shows the sort is stable.
    EXPECT_EQ (drawer, (fl::Drawer { d, b, a, c }));
}

TEST (Bank, DerivedBankSharesSlicesOneGenerationOn)
{
    fl::Bank current;
    current.generation = 41;
    current.fromFactory = { true, false, true, false, true };
    current.drawers[2] = slices (3, 2, 0.0f);
    current.drawers[5] = slices (2, 5, 0.5f);

    const auto derived = fl::deriveBank (current);
    EXPECT_EQ (derived->generation, 42u);
    EXPECT_EQ (derived->fromFactory, current.fromFactory);
    // Comparing vectors of shared pointers compares the pointers, so equality means the same slice
    // objects.
    EXPECT_EQ (derived->drawers, current.drawers) << "the same slices, not copies of the audio";

    derived->drawers[2].clear();
    // The drawers themselves are separate vectors: emptying one in the derived bank leaves the
    // current bank's drawer intact.
    EXPECT_EQ (current.drawers[2].size(), 3u);
}

// Drawer sizes after a merge: a quarter replaced first, then appended up to 400, then replaced.
TEST (Bank, MergeSizesAndTheCap)
{
    struct Case
    {
        int old, arriving, size;
    };
    // 10 old and 3 new give a budget of 10/4 = 2 replaced and 1 appended, so 11. With 398 and 105,
    // 99 are replaced and 6 appended, and the cap cuts 404 back to 400.
    for (const auto c : { Case { 3, 2, 5 }, Case { 10, 3, 11 }, Case { 40, 10, 40 }, Case { 40, 13, 43 },
                          Case { 398, 105, 400 }, Case { 400, 150, 400 }, Case { 400, 1, 400 }, Case { 0, 450, 400 } })
    {
        fl::Bank bank;
        const auto old = slices (c.old, 1, 0.0f);
        const auto batch = slices (c.arriving, 1, 0.5f);
        bank.drawers[1] = old;
        fl::mergeBatch (bank, batch, 0xC0FFEEu);

        const auto& drawer = bank.drawers[1];
        ASSERT_EQ (static_cast<int> (drawer.size()), c.size) << c.old << " + " << c.arriving;
        EXPECT_TRUE (isSorted (drawer));
        EXPECT_EQ (countOf (drawer, old) + countOf (drawer, batch), c.size) << "nothing but old and new slices";
        // Random replacements may land on the same index twice, so only one arriving slice is sure
        // to survive.
        EXPECT_GE (countOf (drawer, batch), std::min (c.arriving, 1));
    }
}

TEST (Bank, FactoryDrawerGivesWayOnlyToSixSlices)
{
    for (const int arriving : { 5, 6 })
    {
        fl::Bank bank;
        bank.fromFactory.fill (true);
        const auto factory = slices (8, 0, 0.0f);
        const auto other = slices (8, 2, 0.0f);
        bank.drawers[0] = factory;
        bank.drawers[2] = other;
        const auto batch = slices (arriving, 0, 0.5f);
        fl::mergeBatch (bank, batch, 7u);

        if (arriving == 5)
        {
            EXPECT_TRUE (bank.fromFactory[0]);
            // With 5 arriving the drawer keeps its factory flag, and at most 2 of the 8 factory
            // slices are replaced.
            EXPECT_EQ (bank.drawers[0].size(), 11u) << "two replaced (a quarter of 8), three appended";
            EXPECT_GE (countOf (bank.drawers[0], factory), 6);
        }
        else
        {
            EXPECT_FALSE (bank.fromFactory[0]);
            // At six arriving slices the factory drawer is cleared and its flag dropped, so only
            // the batch remains.
            EXPECT_EQ (bank.drawers[0], batch) << "emptied, then filled with the batch only";
        }
        EXPECT_TRUE (bank.fromFactory[2]) << "a drawer the batch does not reach keeps its flag";
        EXPECT_EQ (bank.drawers[2], other);
    }
}

// The placement comes from one generator seeded with the given seed, used drawer by drawer.
TEST (Bank, MergePlacementFollowsTheSeed)
{
    const uint32_t seed = 0x1234567u;
    const auto old1 = slices (40, 1, 0.0f), old3 = slices (8, 3, 0.0f);
    const auto new1 = slices (13, 1, 0.5f), new3 = slices (3, 3, 0.5f);
    std::vector<fl::FlisPtr> batch;
    // The batch interleaves the two drawers' slices, yet the draws must still follow drawer order:
    // all of drawer 1's, then drawer 3's.
    for (size_t i = 0; i < new1.size(); ++i)
    {
        batch.push_back (new1[i]);
        if (i < new3.size())
            batch.push_back (new3[i]);
    }

    gj::Rng rng (seed);
    // Mirrors the merge rule. The generator is captured by reference, so the draws for drawer 3
    // continue the sequence left after drawer 1.
    const auto expect = [&rng] (fl::Drawer d, const std::vector<fl::FlisPtr>& arriving) {
        size_t budget = d.size() / 4;
        for (const auto& s : arriving)
        {
            if (budget > 0)
            {
                d[rng.below (static_cast<uint32_t> (d.size()))] = s;
                --budget;
            }
            else
                d.push_back (s);
        }
        fl::sortBox (d);
        return d;
    };
    const auto expected1 = expect (old1, new1);
    const auto expected3 = expect (old3, new3);

    fl::Bank bank;
    bank.drawers[1] = old1;
    bank.drawers[3] = old3;
    fl::mergeBatch (bank, batch, seed);
    EXPECT_EQ (bank.drawers[1], expected1);
    EXPECT_EQ (bank.drawers[3], expected3);
}

TEST (Bank, MergeLeavesTheGhostsAlone)
{
    fl::Bank bank;
    const auto ghosts = slices (5, 5, 0.0f);
    bank.drawers[5] = ghosts;
    std::vector<fl::FlisPtr> batch;
    for (int d = 0; d < 5; ++d)
        for (const auto& s : slices (7, d, 0.2f))
            batch.push_back (s);
    // Drawers 0 to 4 start empty, so their budget is zero and all 7 slices are appended, giving 7
    // each.
    fl::mergeBatch (bank, batch, 99u);

    EXPECT_EQ (bank.drawers[5], ghosts);
    for (int d = 0; d < 5; ++d)
        EXPECT_EQ (bank.drawers[static_cast<size_t> (d)].size(), 7u);
}

TEST (Bank, ReplaceGhostsTouchesOnlyDrawerFive)
{
    fl::Bank bank;
    bank.fromFactory.fill (true);
    const auto klick = slices (4, 0, 0.0f);
    bank.drawers[0] = klick;
    bank.drawers[5] = slices (9, 5, 0.0f);

    const auto a = slice (0.9f, 5), b = slice (0.3f, 5);
    fl::replaceGhosts (bank, { a, b });
    // The ghosts are replaced outright by the given slices and sorted, so 0.3 comes before 0.9.
    EXPECT_EQ (bank.drawers[5], (fl::Drawer { b, a }));
    EXPECT_EQ (bank.drawers[0], klick);
    EXPECT_TRUE (bank.fromFactory[0]);
}

TEST (Bank, KeepGhostsAcrossARebuild)
{
    fl::Bank current;
    current.drawers[5] = slices (3, 5, 0.0f);
    const auto freshGhost = slices (1, 5, 0.0f);

    fl::Bank fresh;
    fresh.drawers[5] = freshGhost;
    // The fresh bank takes the current bank's ghosts in place of its own.
    fl::keepGhosts (fresh, &current);
    EXPECT_EQ (fresh.drawers[5], current.drawers[5]);

    fl::Bank lone;
    lone.drawers[5] = freshGhost;
    fl::keepGhosts (lone, nullptr);
    EXPECT_EQ (lone.drawers[5], freshGhost) << "no current bank";
    // Passing the bank itself as current leaves its ghosts as they are.
    fl::keepGhosts (lone, &lone);
    EXPECT_EQ (lone.drawers[5], freshGhost) << "the current bank is the new one";
}

} // namespace
