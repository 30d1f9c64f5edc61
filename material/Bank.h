// Six drawers of slices. A bank is built, sorted and installed, and never written to afterwards: every change
// makes a new bank (usually derived from the current one) that shares the unchanged slices.
#pragma once

#include "material/Flis.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace gj
{

// "KLICK", "TICK", "RÖST", "TON", "BRUS", "SPÖKE" for drawers 0..5 (UTF-8); "" outside.
const char* boxName (int index) noexcept;

} // namespace gj

namespace fl
{

inline constexpr int kDrawers = 6;
// The drawers in order: KLICK, TICK, RÖST, TON, BRUS, SPÖKE; SPÖKE holds the ghosts.
inline constexpr int kKlickDrawer = 0, kTickDrawer = 1, kRostDrawer = 2, kTonDrawer = 3, kBrusDrawer = 4, kSpokeDrawer = 5;
inline constexpr int kGhostDrawer = kSpokeDrawer;
inline constexpr int kMaxDrawerSize = 400; // what merging grows a drawer to at most

using Drawer = std::vector<FlisPtr>;

struct Bank
{
    std::array<Drawer, kDrawers> drawers;
    std::array<bool, 5> fromFactory {}; // drawers 0..4 still hold factory material
    uint32_t generation = 0;
};

// Stable sort by brightness, ascending.
void sortBox (Drawer& drawer);

// A copy of the current bank's drawers and flags, one generation on.
std::shared_ptr<Bank> deriveBank (const Bank& current);

// Merges a batch of analysed slices (drawer 0..4 each, in the chopper's order) into drawers 0..4. The seed
// makes the placement; callers mix the clock into it, so merges are not reproducible.
void mergeBatch (Bank& bank, const std::vector<FlisPtr>& batch, uint32_t seed);

// Drawer 5 becomes exactly these ghosts, sorted.
void replaceGhosts (Bank& bank, Drawer ghosts);

// A rebuilt factory bank keeps the ghosts of the bank it replaces.
void keepGhosts (Bank& fresh, const Bank* current);

} // namespace fl
