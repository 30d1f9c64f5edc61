/*
 * Holds each role's fixed rhythm lists and cycle-length tables, the test that decides whether a
 * rhythm suits a role, and each role's pitch choices. goodCycle and pickPitch draw from the
 * caller's generator. Roles with a single fixed answer draw nothing. isMusical adapts a Pattern to
 * rhythmIsMusical. That test judges only the on and ghost flags: hit count, longest run of
 * adjacent hits, and plain hits on every fourth step.
 */
#include "patterns/RhythmLibrary.h"

#include <algorithm>
#include <array>

namespace gj
{

namespace
{
    // clang-format off
    constexpr LibPattern kick[] {
        { "x...x...x...x...", 0.25f },
    };

    constexpr LibPattern bas[] {
        { "..x...x...x...x.", 0.25f }, { "..x..xx...x..x..", 0.30f }, { "..xx..x...xx..x.", 0.38f },
        { "...x..x....x..x.", 0.25f }, { "..x....x..x....x", 0.25f }, { "..x.x.....x.x...", 0.25f },
        { "...xx.....x..x..", 0.25f }, { "..x...xx..x...x.", 0.32f }, { "......x.......x.", 0.12f },
        { "..x..x..x.....x.", 0.25f },
    };

    constexpr LibPattern klick[] {
        { "....x.......x...", 0.12f }, { "....x.......x..g", 0.15f }, { "...x..x...x..x..", 0.25f },
        { "x..x..x...x..x..", 0.30f }, { "..x..x....x..x..", 0.25f }, { "....x..g....x...", 0.15f },
        { ".......x.......x", 0.12f }, { "...x.......x....", 0.12f }, { "....x..x....x.x.", 0.25f },
        { "..g.x.....g.x...", 0.20f }, { "x.....x.....x...", 0.18f }, { "...g..x..g....x.", 0.22f },
    };

    constexpr LibPattern tick[] {
        { "..x...x...x...x.", 0.25f }, { "..X...x...X...x.", 0.25f }, { "..x.g.x...x.g.x.", 0.35f },
        { "x.x.x.x.x.x.x.x.", 0.50f }, { "g.x.g.x.g.x.g.x.", 0.50f }, { "..x.x...x.x...x.", 0.35f },
        { "...x..x....x..x.", 0.25f }, { "..xg..x...xg..x.", 0.38f }, { "xgxgxgxgxgxgxgxg", 0.90f },
        { "..x..gx...x..gx.", 0.35f }, { ".gx..gx..gx..gx.", 0.45f }, { "..x...xg..x...xg", 0.32f },
        { "..x...x...x..xx.", 0.30f }, { "g.X.g.x.g.X.g.xg", 0.55f },
    };

    constexpr LibPattern rost[] {
        { "......x........x", 0.12f }, { "...x.......x....", 0.12f }, { "..x..x.......x..", 0.18f },
        { ".....x..x.....x.", 0.18f }, { "x......x..x.....", 0.18f }, { "...g..x.....g..x", 0.20f },
        { "..x..x..x..x..x.", 0.30f }, { ".......x.x.....x", 0.18f },
    };

    constexpr LibPattern ton[] {
        { "x.....x.....x...", 0.18f }, { "...x.....x......", 0.12f }, { "x..x..x..x..x...", 0.30f },
        { "..x.......x..x..", 0.18f }, { "x.......x..x....", 0.18f }, { ".x....x....x....", 0.18f },
        { "...x..x...x.....", 0.18f }, { "x..x....x.......", 0.18f },
    };

    constexpr LibPattern luft[] {
        { "x...............................", 0.03f }, { "........x.......", 0.06f }, { "x.......x.......", 0.12f },
        { "....x...........", 0.06f }, { "x...........x...", 0.12f },
    };

    constexpr LibPattern spoke[] {
        { "..x......x..x...", 0.20f }, { "x...x.......", 0.16f }, { "...x....x...x.", 0.20f }, { "x..x.....", 0.20f },
    };
    // clang-format on

    constexpr int klickL[] { 16, 16, 16, 12, 14 };
    constexpr int rostL[] { 16, 16, 12, 10, 14, 7, 9, 11, 13 };
    constexpr int tonL[] { 16, 12, 12, 10, 14, 6 };
    constexpr int spokeL[] { 9, 15, 7, 11, 13, 5 };

    template <size_t N>
    int pick (const int (&table)[N], Rng& rng) noexcept
    {
        // Every table passed here has five or more entries, so below always gets at least 2.
        return table[rng.below (N)];
    }
} // namespace

std::span<const LibPattern> libraryFor (Role role) noexcept
{
    switch (role)
    {
        case Role::Bas: return bas;
        case Role::Klick: return klick;
        case Role::Tick: return tick;
        case Role::Rost: return rost;
        case Role::Ton: return ton;
        case Role::Luft: return luft;
        case Role::Spoke: return spoke;
        case Role::Kick: break;
    }
    return kick;
}

int goodCycle (Role role, Rng& rng) noexcept
{
    switch (role)
    {
        case Role::Klick: return pick (klickL, rng);
        case Role::Rost: return pick (rostL, rng);
        case Role::Ton: return pick (tonL, rng);
        case Role::Spoke: return pick (spokeL, rng);
        // One draw picks 32 or 16 steps with even odds.
        case Role::Luft: return rng.uniform() < 0.5f ? 32 : 16;
        case Role::Kick:
        case Role::Bas:
        case Role::Tick: break;
    }
    // Kick, Bas and Tick get 16 steps without drawing.
    return 16;
}

bool rhythmIsMusical (Role role, const bool* on, const bool* ghost, int n) noexcept
{
    int hits = 0, run = 0, longestRun = 0, plainDownbeats = 0;
    // run counts adjacent hits and resets at each rest, so within this loop no run carries from
    // the last step to step 0.
    for (int i = 0; i < n; ++i)
    {
        if (! on[i])
        {
            run = 0;
            continue;
        }
        ++hits;
        longestRun = std::max (longestRun, ++run);
        // Downbeats count only when the cycle divides into fours, so a 14-step cycle has none. A
        // ghost on a downbeat is not counted.
        if (n % 4 == 0 && i % 4 == 0 && ! ghost[i])
            ++plainDownbeats;
    }

    // A run across the cycle's end counts as at least 2; its true length is not worked out.
    if (n >= 1 && on[0] && on[n - 1] && longestRun < 3)
        longestRun = 2;

    const bool any = hits >= 1;
    switch (role)
    {
        // Integer division sets the limits. At 16 steps Bas allows 2 plain downbeats and 10 hits;
        // at 12 steps, 1 and 7.
        case Role::Bas: return any && longestRun <= 3 && plainDownbeats <= std::max (1, n / 8) && hits <= 5 * n / 8;
        case Role::Klick: return any && longestRun <= 2 && hits <= n / 2;
        // From 16 steps up, Tick accepts any rhythm with a hit. Shorter cycles need at least two
        // rests.
        case Role::Tick: return any && (hits <= n - 2 || n >= 16);
        case Role::Rost: return any && longestRun <= 3 && hits <= 5 * n / 8;
        case Role::Ton: return any && longestRun <= 3 && hits <= n / 2;
        // Luft allows 2 hits on cycles up to 11 steps, then n / 4, e.g. 8 on 32 steps.
        case Role::Luft: return any && hits <= std::max (2, n / 4);
        case Role::Spoke: return any && hits <= n / 2;
        case Role::Kick: break;
    }
    // Kick passes every rhythm, even one with no hits.
    return true;
}

} // namespace gj

namespace fl
{

int8_t pickPitch (gj::Role role, gj::Rng& rng) noexcept
{
    switch (role)
    {
        case gj::Role::Bas:
        {
            // One draw split by thresholds gives 0 at 62%, 12 at 12%, 7 at 10%, 10 at 8% and 3 at
            // 8%.
            const float u = rng.uniform();
            return u < 0.62f ? 0 : u < 0.74f ? 12
                               : u < 0.84f   ? 7
                               : u < 0.92f   ? 10
                                             : 3;
        }
        case gj::Role::Rost:
        {
            // After one draw the result is 0 with 88% odds. Otherwise a second draw picks +2 or -2
            // evenly.
            if (rng.uniform() >= 0.12f)
                return 0;
            return rng.uniform() < 0.5f ? 2 : -2;
        }
        case gj::Role::Ton:
        {
            // 0 and 7 each appear twice, so each takes two of the eight equal chances.
            constexpr int8_t c[] { 0, 0, 3, 7, 7, 10, 12, 15 };
            return c[rng.next() % 8];
        }
        case gj::Role::Spoke: return rng.uniform() < 0.3f ? -12 : 0;
        case gj::Role::Kick:
        case gj::Role::Klick:
        case gj::Role::Tick:
        case gj::Role::Luft: break;
    }
    return 0;
}

bool isMusical (gj::Role role, const Pattern& p) noexcept
{
    // Entries past length stay false; only the first length are passed on.
    std::array<bool, Pattern::kMaxSteps> on {}, ghost {};
    for (int i = 0; i < p.length; ++i)
    {
        on[static_cast<size_t> (i)] = p.steps[static_cast<size_t> (i)].on;
        ghost[static_cast<size_t> (i)] = p.steps[static_cast<size_t> (i)].ghost;
    }
    return gj::rhythmIsMusical (role, on.data(), ghost.data(), p.length);
}

} // namespace fl
