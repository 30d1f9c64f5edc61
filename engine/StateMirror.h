// The part of the engine's state that a saved project keeps, mirrored for the state writer. The audio thread
// refreshes it when it gets the lock at the first try; the writer waits for the lock.
#pragma once

#include "engine/SpinLock.h"
#include "patterns/Pattern.h"

#include <array>
#include <cstdint>
#include <mutex>

namespace fl
{

// Every lane's home pattern, seed and bar, and the engine seed. Before the engine's first chunk: cleared patterns,
// seeds 1, bars 0. Beside them, what each frozen lane plays: its home as mutated until it froze, which neither the
// seed nor the bar can give back.
struct RollState
{
    std::array<Pattern, kLanes> home {};
    std::array<uint32_t, kLanes> seeds { 1, 1, 1, 1, 1, 1, 1, 1 };
    std::array<int64_t, kLanes> bars {};
    uint32_t engineSeed = 1;
    std::array<bool, kLanes> frozen {};
    std::array<Pattern, kLanes> live {}; // a frozen lane's pattern; cleared for the others

    bool operator== (const RollState&) const = default;

    // The mirror of an engine that has not played: it holds no Roll (frozen lanes without one are no Roll either).
    bool isInitial() const noexcept
    {
        const RollState initial;
        return home == initial.home && seeds == initial.seeds && bars == initial.bars && engineSeed == initial.engineSeed;
    }
};

class StateMirror
{
public:
    // Audio thread: never waits; skips this refresh when the writer holds the lock.
    template <typename Fill>
    void refresh (Fill&& fill) noexcept
    {
        if (! lock.try_lock())
            return;
        fill (state);
        lock.unlock();
    }

    // Any other thread.
    RollState read() noexcept
    {
        const std::lock_guard guard (lock);
        return state;
    }

    // A loaded state, so that saving again before the engine's next chunk gives back what was loaded.
    void write (const RollState& loaded) noexcept
    {
        const std::lock_guard guard (lock);
        state = loaded;
    }

private:
    SpinLock lock;
    RollState state;
};

} // namespace fl
