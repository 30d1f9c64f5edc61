// The eight lanes the engine plays, and their saved form. Touched only by the audio thread.
#pragma once

#include "patterns/Pattern.h"

#include <array>
#include <cstdint>

namespace fl
{

struct RollLane
{
    Pattern home;        // as last generated, inherited or restored
    Pattern live;        // what plays; per-bar mutation changes it
    LaneMemory memory;
    uint32_t seed = 0;   // the seed the lane's current pattern was made from
    int64_t bar = 0;     // bar at which the lane was last (re)made; mutation acts only on later bars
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

    RollSnapshot snapshot() const noexcept;
};

} // namespace fl
