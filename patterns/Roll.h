// The eight lanes the engine plays, and their saved form. Touched only by the audio thread.
#pragma once

#include "patterns/Pattern.h"

#include <array>
#include <cstdint>

namespace fl
{

struct RollLane
{
    Pattern home; // as last generated, inherited or restored
    Pattern live; // what plays; per-bar mutation changes it
    LaneMemory memory;
    uint32_t seed = 0; // the seed the lane's current pattern was made from
    int64_t bar = 0;   // bar at which the lane was last (re)made; mutation acts only on later bars
};

// The live patterns and seeds of a Roll: what the history and the bookmarks hold.
struct RollSnapshot
{
    std::array<Pattern, kLanes> patterns {};
    std::array<uint32_t, kLanes> seeds {};
};

// Four accented hits on a 16-step cycle: the kick's pattern, never generated otherwise, never mutated.
Pattern kickPattern() noexcept;

struct Roll
{
    std::array<RollLane, kLanes> lanes {};

    // Per-bar evolution of lanes 1..7: a pure function of each lane's seed, the bar and the settings, so that
    // skipped bars can be replayed. `gens` holds eight settings; `amount` scales every lane's chance to mutate.
    void applyBar (int64_t bar, const LaneGen* gens, float amount) noexcept;

    // Remakes a lane as a close relative of what it plays now: four mutations of its live pattern.
    void inherit (int lane, const LaneGen& gen, uint32_t seed, int64_t bar) noexcept;

    // Puts back a snapshot's patterns and seeds on every lane that is not frozen.
    void restore (const RollSnapshot& snapshot, int64_t bar, const LaneGen* gens) noexcept;

    RollSnapshot snapshot() const noexcept;
};

} // namespace fl
