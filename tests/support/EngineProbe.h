// What the engine's tests look at inside it: counters, queued events, voices and stages the engine keeps to itself.
#pragma once

#include "engine/Engine.h"

namespace fl
{

// Static accessors into Engine's private state. They read or set members directly, without going
// through the engine's own methods.
struct EngineProbe
{
    static void replaceRoll (Engine& e, const Roll& roll) noexcept { e.rollLanes = roll; }
    static void pushHistory (Engine& e) noexcept { e.pushHistory(); }

    static int64_t nextStep (const Engine& e) noexcept { return e.nextStepIndex; }
    static int64_t lastBar (const Engine& e) noexcept { return e.lastAdvancedBar; }
    static int64_t sampleClock (const Engine& e) noexcept { return e.clock; }
    static int pendingCount (const Engine& e) noexcept { return e.numPending; }
    // Indexes and lanes are cast to size_t unchecked, so the caller must keep them in range. A
    // negative value would wrap to a huge index.
    static const Engine::Pending& pendingEvent (const Engine& e, int i) noexcept { return e.pending[static_cast<size_t> (i)]; }
    static int32_t lastSlice (const Engine& e, int lane) noexcept { return e.lastSlices[static_cast<size_t> (lane)]; }
    static float flash (const Engine& e, int lane) noexcept { return e.flashes[static_cast<size_t> (lane)]; }
    static const LaneStage& laneStage (const Engine& e, int lane) noexcept { return e.stages[static_cast<size_t> (lane)]; }
    // Voice pools start at kFirstSliceLane: that lane maps to pool 0, and lanes below it have no
    // pool.
    static const SliceVoicePool& voices (const Engine& e, int lane) noexcept { return e.pools[static_cast<size_t> (lane - kFirstSliceLane)]; }
    static const BassVoice& bassVoice (const Engine& e) noexcept { return e.bass; }
    static float arcIntensity (const Engine& e) noexcept { return e.arc; }
    static int historyCount (const Engine& e) noexcept { return e.historySize; }
};

} // namespace fl
