// The engine's commands and history: new variants, stepping back, bookmarks and a loaded state.
#include "engine/Engine.h"

#include "patterns/Generate.h"
#include "patterns/Random.h"

#include <algorithm>

namespace fl
{

namespace
{
    // Wraps any slot into 0..31, negative ones included: -1 gives ((-1 % 32) + 32) % 32 = 31, and
    // 33 gives 1.
    int bookmarkSlot (int32_t slot) noexcept { return ((slot % Engine::kBookmarks) + Engine::kBookmarks) % Engine::kBookmarks; }
} // namespace

// drain hands each ready command to apply in queue order, so a later command sees the lanes an
// earlier one left.
void Engine::runCommands (const EngineParams& params, const LaneGen* gens) noexcept
{
    commands.drain ([&] (const Command& command) { apply (command, params, gens); });
}

void Engine::apply (const Command& command, const EngineParams&, const LaneGen* gens) noexcept
{
    // The bar at which rebuilt or restored lanes start; a negative current bar counts as 0.
    const int64_t bar = std::max<int64_t> (0, currentBar.load (std::memory_order_relaxed));
    auto& lanes = rollLanes.lanes;

    switch (command.kind)
    {
        // Rebuilds every lane from kBasLane up under the command's seed, after keeping the current
        // patterns so back can return to them.
        case Command::next:
        {
            pushHistory();
            engineSeed = command.seed;
            // If even one lane is frozen, no lane is regenerated from scratch: unfrozen lanes
            // inherit from what they play now, and frozen ones are left as they are.
            bool anyFrozen = false;
            for (int k = kBasLane; k < kLanes; ++k)
                anyFrozen = anyFrozen || gens[k].frozen;

            for (int k = kBasLane; k < kLanes; ++k)
            {
                // Combining the engine seed with a per-lane key gives each lane a different but
                // repeatable seed from one command seed.
                const uint32_t laneSeed = gj::combine (engineSeed, gj::key (k));
                if (anyFrozen)
                {
                    // Frozen lanes carry the feel; the others grow out of what they play now.
                    if (! gens[k].frozen)
                        rollLanes.inherit (k, gens[k], laneSeed, bar);
                    continue;
                }
                auto& lane = lanes[static_cast<size_t> (k)];
                lane.seed = laneSeed;
                lane.home = generate (k, gens[k], laneSeed);
                lane.live = lane.home;
                lane.bar = bar;
                lane.memory.clear();
            }
            // Set to the bar the lanes were just rebuilt at, as back and recall also do; loadState
            // sets -1 instead.
            lastAdvancedBar = bar;
            break;
        }

        case Command::nextLane:
        {
            const int k = command.lane;
            // Out-of-range lanes are ignored before history is touched.
            if (k < kBasLane || k >= kLanes)
                break;
            pushHistory();
            // A frozen lane is not replaced; it inherits using the command's seed directly, not
            // combined with a lane key as in next.
            if (gens[k].frozen)
            {
                rollLanes.inherit (k, gens[k], command.seed, bar);
                break;
            }
            auto& lane = lanes[static_cast<size_t> (k)];
            lane.seed = command.seed;
            lane.home = generate (k, gens[k], command.seed);
            lane.live = lane.home;
            lane.bar = bar;
            lane.memory.clear();
            break;
        }

        case Command::back:
            // The history is a ring of at most 16 entries: the head steps back one (head 0 becomes
            // 15) and that entry is restored; an empty history changes nothing.
            if (historySize == 0)
                break;
            historyHead = (historyHead + kHistory - 1) % kHistory;
            --historySize;
            rollLanes.restore (history[static_cast<size_t> (historyHead)], bar, gens);
            lastAdvancedBar = bar;
            break;

        case Command::mark:
        {
            // The position is stored before the valid flag, both with release, so a reader that
            // acquires the flag also sees this position.
            const auto s = static_cast<size_t> (bookmarkSlot (command.slot));
            bookmarks[s] = rollLanes.snapshot();
            bookmarkPosition[s].store (static_cast<int64_t> (guld.writePosition.load (std::memory_order_relaxed)),
                                       std::memory_order_release);
            bookmarkValid[s].store (1, std::memory_order_release);
            break;
        }

        case Command::recall:
        {
            const auto s = static_cast<size_t> (bookmarkSlot (command.slot));
            // A slot never marked is ignored, and history is pushed only when there is something
            // to recall.
            if (bookmarkValid[s].load (std::memory_order_relaxed) == 0)
                break;
            pushHistory();
            rollLanes.restore (bookmarks[s], bar, gens);
            lastAdvancedBar = bar;
            break;
        }

        case Command::loadState:
            // Takes the same flag stageState holds while writing; if it is held, this command is
            // dropped, because the writer sends another LoadState after its write.
            if (stagedBusy.exchange (true, std::memory_order_acquire))
                break; // being rewritten: the newer state's own LoadState follows
            engineSeed = staged.engineSeed;
            for (size_t k = 0; k < lanes.size(); ++k)
            {
                auto& lane = lanes[k];
                lane.home = staged.home[k];
                // A lane that was frozen plays on as it was; the resynchronisation that follows puts any lane that
                // is not frozen now back on its home pattern.
                lane.live = staged.frozen[k] ? staged.live[k] : staged.home[k];
                lane.seed = staged.seeds[k];
                lane.bar = staged.bars[k];
                lane.memory.clear();
            }
            stagedBusy.store (false, std::memory_order_release);
            // Together with forceResync, this makes the next chunk resynchronise rather than
            // continue from the old lanes' position.
            lastAdvancedBar = -1;
            forceResync = true;
            break;

        default:
            break;
    }
}

void Engine::pushHistory() noexcept
{
    // Skips the push when every lane's live pattern equals the newest entry, so repeated commands
    // on unchanged lanes do not fill the 16 entries with copies.
    if (historySize > 0)
    {
        const auto& newest = history[static_cast<size_t> ((historyHead + kHistory - 1) % kHistory)];
        bool same = true;
        for (size_t k = 0; k < rollLanes.lanes.size() && same; ++k)
            same = rollLanes.lanes[k].live == newest.patterns[k];
        if (same)
            return;
    }

    // Writes at the head and then advances it; once 16 entries are held, the oldest is overwritten
    // and the size stays at 16.
    history[static_cast<size_t> (historyHead)] = rollLanes.snapshot();
    historyHead = (historyHead + 1) % kHistory;
    historySize = std::min (historySize + 1, kHistory);
}

} // namespace fl
