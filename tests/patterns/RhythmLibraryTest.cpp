/*
 * Checks the per-role rhythm lists, the musicality rule, the choice of cycle length and the pitch
 * picker. libraryFor returns a list of entries with text and density, using the same storage on
 * every call and the kick list for roles it does not know. rhythmIsMusical is fed hit and ghost
 * arrays built from text and must accept or reject hand-picked edge cases of hit counts, runs,
 * wrap-around and downbeats. goodCycle and pickPitch are sampled with seeded generators to check
 * which values appear and how often, and that roles without a table consume no draw.
 */
#include "patterns/RhythmLibrary.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

using gj::Role;

// Each shape gives a role's entry count, the text and density of its first entry.
TEST (RhythmLibrary, ShapeOfTheLists)
{
    struct Shape
    {
        Role role;
        size_t entries;
        const char* first;
        float firstDensity;
    };
    // clang-format off
    const Shape shapes[] {
        { Role::Kick, 1, "x...x...x...x...", 0.25f },   { Role::Bas, 10, "..x...x...x...x.", 0.25f },
        { Role::Klick, 12, "....x.......x...", 0.12f }, { Role::Tick, 14, "..x...x...x...x.", 0.25f },
        { Role::Rost, 8, "......x........x", 0.12f },   { Role::Ton, 8, "x.....x.....x...", 0.18f },
        { Role::Luft, 5, "x...............................", 0.03f }, { Role::Spoke, 4, "..x......x..x...", 0.20f },
    };
    // clang-format on
    for (const auto& s : shapes)
    {
        const auto lib = gj::libraryFor (s.role);
        ASSERT_EQ (lib.size(), s.entries) << static_cast<int> (s.role);
        EXPECT_STREQ (lib[0].text, s.first);
        EXPECT_EQ (lib[0].density, s.firstDensity);
        // Comparing data pointers shows every call returns the same storage, not a fresh copy.
        EXPECT_EQ (gj::libraryFor (s.role).data(), lib.data()) << "the same list every time";

        for (const auto& entry : lib)
        {
            const auto length = std::strlen (entry.text);
            // Only Luft and Spoke entries may differ from 16 steps; every entry must fit in 32.
            const bool noted = s.role == Role::Luft || s.role == Role::Spoke;
            if (! noted)
            {
                EXPECT_EQ (length, 16u) << entry.text;
            }
            EXPECT_LE (length, 32u);
            EXPECT_GT (entry.density, 0.0f);
            EXPECT_LT (entry.density, 1.0f);
        }
    }

    EXPECT_EQ (gj::libraryFor (Role::Tick)[8].density, 0.90f);
    EXPECT_STREQ (gj::libraryFor (Role::Tick)[13].text, "g.X.g.x.g.X.g.xg");
    EXPECT_STREQ (gj::libraryFor (Role::Klick)[11].text, "...g..x..g....x.");
    std::vector<size_t> spokeLengths;
    for (const auto& entry : gj::libraryFor (Role::Spoke))
        spokeLengths.push_back (std::strlen (entry.text));
    EXPECT_EQ (spokeLengths, (std::vector<size_t> { 16, 12, 14, 9 }));

    // Out-of-range role values, including -1 and 100, must get the Kick list's storage itself.
    for (const int other : { 8, 9, 100, -1 })
        EXPECT_EQ (gj::libraryFor (static_cast<Role> (other)).data(), gj::libraryFor (Role::Kick).data());
}

// One hand-written case: a role, a step text whose length is the cycle length n, and whether
// rhythmIsMusical should accept it.
struct Rhythm
{
    Role role;
    std::string text; // "." rest, "x" hit, "g" ghost hit
    bool musical;
};

TEST (RhythmLibrary, RhythmIsMusical)
{
    // One hit in a 32-step cycle.
    const std::string luftWhole = "x" + std::string (31, '.');
    // clang-format off
    const Rhythm cases[] {
        { Role::Luft, luftWhole, true },
        { Role::Bas, "x.......x.......", true },           // two plain downbeats: 2 <= 16 / 8
        { Role::Bas, "x...x...x.......", false },          // a third one
        { Role::Bas, "x...g...x.......", true },           // ghosts do not count
        { Role::Bas, "x...x...x...", false },              // n = 12 counts its downbeats too
        { Role::Bas, ".xxx.xxx.xxx.xx.", false },          // 11 hits > 5n/8
        { Role::Bas, "..xxxx..........", false },          // a run of 4
        { Role::Klick, "x..............x", true },         // wrap-around counts as 2
        { Role::Klick, "xx.............x", true },
        { Role::Klick, "xxx.............", false },
        { Role::Klick, "x.x.x.x.x.......", true },         // 5 hits <= 8
        { Role::Klick, "x.x.x.x.x.x.x.x.x", false },       // 9 hits > 17 / 2
        { Role::Tick, std::string (16, 'x'), true },
        { Role::Tick, "xxxxxxxxxxx.", false },             // n = 12, 11 hits
        { Role::Tick, "xxxxxxxxxx..", true },              // 10 hits
        { Role::Rost, "xxx.xxx.........", true },
        { Role::Rost, "xxxx............", false },
        { Role::Ton, "xxx.x.x.x.......", true },
        { Role::Ton, "xxx.x.x.x.x.x.x.x", false },         // 10 hits > 17 / 2
        { Role::Luft, "x...x...x...x...", true },          // 4 <= max (2, 16 / 4)
        { Role::Luft, "x.x.x.x.x.......", false },
        { Role::Luft, "x.x.....", true },                  // 2 <= max (2, 8 / 4)
        { Role::Luft, "x.x.x...", false },
        { Role::Spoke, "x.x.x.x.x", false },               // 5 > 9 / 2
        { Role::Spoke, "x.x.x.x..", true },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // Zeroed 64-wide arrays hold any case text; the cycle length passed is the text's length.
        std::array<bool, 64> on {}, ghost {};
        for (size_t i = 0; i < c.text.size(); ++i)
        {
            on[i] = c.text[i] != '.';
            ghost[i] = c.text[i] == 'g';
        }
        EXPECT_EQ (gj::rhythmIsMusical (c.role, on.data(), ghost.data(), static_cast<int> (c.text.size())), c.musical)
            << static_cast<int> (c.role) << " " << c.text;
    }

    // An all-rest cycle must be rejected for roles 1 to 7 but accepted for Kick and role 8.
    const std::array<bool, 16> rests {};
    for (int role = 1; role <= 7; ++role)
        EXPECT_FALSE (gj::rhythmIsMusical (static_cast<Role> (role), rests.data(), rests.data(), 16)) << role;
    EXPECT_TRUE (gj::rhythmIsMusical (Role::Kick, rests.data(), rests.data(), 16));
    EXPECT_TRUE (gj::rhythmIsMusical (static_cast<Role> (8), rests.data(), rests.data(), 16));
}

TEST (RhythmLibrary, GoodCycleDrawsFromTheRolesTable)
{
    // Each set is every length goodCycle may return for that role.
    const std::map<Role, std::set<int>> tables {
        { Role::Klick, { 16, 12, 14 } },
        { Role::Rost, { 16, 12, 10, 14, 7, 9, 11, 13 } },
        { Role::Ton, { 16, 12, 10, 14, 6 } },
        { Role::Spoke, { 9, 15, 7, 11, 13, 5 } },
        { Role::Luft, { 32, 16 } },
    };
    for (const auto& [role, lengths] : tables)
    {
        std::set<int> seen;
        gj::Rng rng (77);
        // 2000 calls from seed 77 must produce each listed length and no other.
        for (int i = 0; i < 2000; ++i)
        {
            // A copy advanced by one next() must match the state after the call, proving each call
            // takes exactly one draw.
            gj::Rng before = rng;
            seen.insert (gj::goodCycle (role, rng));
            before.next();
            ASSERT_EQ (before.current(), rng.current()) << "one draw";
        }
        EXPECT_EQ (seen, lengths) << static_cast<int> (role);
    }

    // Bas, Tick, Kick and role 9 must always get 16 and leave the generator untouched.
    for (const Role role : { Role::Bas, Role::Tick, Role::Kick, static_cast<Role> (9) })
    {
        gj::Rng rng (5);
        EXPECT_EQ (gj::goodCycle (role, rng), 16);
        EXPECT_EQ (rng.current(), gj::Rng (5).current()) << "no draw";
    }
}

TEST (PitchVocabulary, RangesOddsAndDraws)
{
    constexpr int kDraws = 80000;
    std::map<Role, std::map<int, int>> counts;
    // One generator serves all four roles in turn, so each role's counts depend on the draws made
    // before it.
    gj::Rng rng (2024);
    for (const Role role : { Role::Bas, Role::Rost, Role::Ton, Role::Spoke })
        for (int i = 0; i < kDraws; ++i)
            ++counts[role][fl::pickPitch (role, rng)];

    const auto share = [&] (Role role, int pitch) { return counts[role][pitch] / static_cast<double> (kDraws); };

    // Bas must use five pitches, with 0 near 62% and 12 near 12%.
    EXPECT_EQ (counts[Role::Bas].size(), 5u);
    EXPECT_NEAR (share (Role::Bas, 0), 0.62, 0.01);
    EXPECT_NEAR (share (Role::Bas, 12), 0.12, 0.01);
    EXPECT_NEAR (share (Role::Bas, 3), 0.08, 0.01);

    EXPECT_EQ (counts[Role::Rost].size(), 3u);
    EXPECT_NEAR (share (Role::Rost, 2), 0.06, 0.005);
    EXPECT_NEAR (share (Role::Rost, -2), 0.06, 0.005);

    // Ton must use six pitches: 0 and 7 near a quarter each, the other four near an eighth.
    EXPECT_EQ (counts[Role::Ton].size(), 6u);
    for (const int pitch : { 3, 10, 12, 15 })
        EXPECT_NEAR (share (Role::Ton, pitch), 0.125, 0.01) << pitch;
    for (const int pitch : { 0, 7 })
        EXPECT_NEAR (share (Role::Ton, pitch), 0.25, 0.01) << pitch;

    // Spoke must use two pitches, with -12 near 30%.
    EXPECT_EQ (counts[Role::Spoke].size(), 2u);
    EXPECT_NEAR (share (Role::Spoke, -12), 0.3, 0.01);

    // Roles without pitches, including role 8, must return 0 without drawing.
    for (const Role role : { Role::Kick, Role::Klick, Role::Tick, Role::Luft, static_cast<Role> (8) })
    {
        gj::Rng quiet (9);
        EXPECT_EQ (fl::pickPitch (role, quiet), 0);
        EXPECT_EQ (quiet.current(), gj::Rng (9).current()) << "no draw";
    }
}

} // namespace
