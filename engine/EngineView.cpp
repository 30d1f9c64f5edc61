// What the engine publishes at the end of every chunk: the editor's view and the mirror of the saved state.
#include "engine/Engine.h"

#include <cmath>

namespace fl
{

void Engine::publish (const EngineParams& params, double ppq, bool playing) noexcept
{
    // Measured in steps, four per quarter note: ppq 2.5 gives step 10.
    const double position = 4.0 * ppq;
    const double cycle = 16.0 * params.ettan;
    // Bars are 16 steps here, so ettan 4 gives a 64-step cycle and position 70 is measured from
    // 64; with ettan 0 it is measured from 0.
    const double cycleStart = params.ettan >= 1 ? std::floor (position / cycle) * cycle : 0.0;

    View v;
    for (size_t k = 0; k < rollLanes.lanes.size(); ++k)
    {
        const auto& live = rollLanes.lanes[k].live;
        const double length = live.length;
        v.patterns[k] = live;
        // The double fmod keeps the result within 0..length for negative positions too: -3 with
        // length 16 gives 13.
        v.stepPos[k] = static_cast<float> (std::fmod (std::fmod (position - cycleStart, length) + length, length));
        v.meter[k] = stages[k].meter();
        v.laneGain[k] = stages[k].currentGain();
        // Each lane's flash decays by a factor of 0.85 per published chunk.
        flashes[k] *= 0.85f;
        v.flash[k] = flashes[k];
    }
    v.arc = arc;
    v.position = static_cast<float> (position);
    v.bar = currentBar.load (std::memory_order_relaxed);
    v.historyCount = historySize;
    if (const Bank* slices = bank.load (std::memory_order_acquire))
        for (size_t d = 0; d < v.drawerSize.size(); ++d)
            v.drawerSize[d] = static_cast<int32_t> (slices->drawers[d].size());
    v.playing = playing;
    view.publish (v);

    // A saved state carries a lane's live pattern only when that lane is frozen, and an empty
    // Pattern otherwise, matching loadState, which plays home for unfrozen lanes.
    mirror.refresh ([this, &params] (RollState& state) {
        for (size_t k = 0; k < rollLanes.lanes.size(); ++k)
        {
            state.home[k] = rollLanes.lanes[k].home;
            state.seeds[k] = rollLanes.lanes[k].seed;
            state.bars[k] = rollLanes.lanes[k].bar;
            state.frozen[k] = params.lane[k].frys;
            state.live[k] = state.frozen[k] ? rollLanes.lanes[k].live : Pattern {};
        }
        state.engineSeed = engineSeed;
    });
}

} // namespace fl
