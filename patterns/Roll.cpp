/*
 * Builds the kick's fixed pattern and keeps the lanes' patterns evolving bar by bar. A lane can
 * also be remade by inheritance or put back from a snapshot. applyBar and inherit change patterns
 * through mutate. inherit and restore stamp a lane's bar, so applyBar leaves that lane alone until
 * a later bar.
 */
#include "patterns/Roll.h"

#include "patterns/Mutate.h"
#include "patterns/Random.h"

#include <algorithm>

namespace fl
{

Pattern kickPattern() noexcept
{
    Pattern p;
    for (int i = 0; i < 16; i += 4)
    {
        p.steps[static_cast<size_t> (i)].on = true;
        p.steps[static_cast<size_t> (i)].accent = true;
    }
    return p;
}

void Roll::applyBar (int64_t bar, const LaneGen* gens, float amount) noexcept
{
    for (int k = 1; k < kLanes; ++k)
    {
        auto& lane = lanes[static_cast<size_t> (k)];
        const auto& gen = gens[k];
        if (gen.frozen || lane.bar >= bar)
            continue;

        // The generator is seeded only from the lane's seed, the bar and the lane index, so a
        // bar's outcome does not depend on skipped bars. The same generator then runs on into
        // mutate.
        gj::Rng rng (gj::combine (gj::combine (gj::combine (lane.seed, gj::key (bar)), gj::key (k)), 0x398916B0u));
        const float u = rng.uniform();
        // The chance to mutate grows with drift squared: drift 0.3 and amount 1 give 0.09.
        const float q = std::clamp (gen.drift * gen.drift * amount, 0.0f, 1.0f);
        if (q > u)
            mutate (k, lane.live, lane.memory, gen, rng);
    }
}

void Roll::inherit (int k, const LaneGen& gen, uint32_t seed, int64_t bar) noexcept
{
    auto& lane = lanes[static_cast<size_t> (k)];
    gj::Rng rng (seed);
    Pattern work = lane.live;
    // The four mutations record into throwaway memory, and the lane's own memory is cleared
    // afterwards.
    LaneMemory scratch;
    for (int i = 0; i < 4; ++i)
        mutate (k, work, scratch, gen, rng);

    lane.seed = seed;
    lane.home = work;
    lane.live = work;
    lane.bar = bar;
    lane.memory.clear();
}

void Roll::restore (const RollSnapshot& snapshot, int64_t bar, const LaneGen* gens) noexcept
{
    for (size_t k = 0; k < lanes.size(); ++k)
    {
        // Frozen lanes keep their pattern, seed, bar and memory.
        if (gens[k].frozen)
            continue;
        auto& lane = lanes[k];
        lane.home = snapshot.patterns[k];
        lane.live = snapshot.patterns[k];
        lane.seed = snapshot.seeds[k];
        lane.bar = bar;
        lane.memory.clear();
    }
}

RollSnapshot Roll::snapshot() const noexcept
{
    RollSnapshot s;
    for (size_t k = 0; k < lanes.size(); ++k)
    {
        s.patterns[k] = lanes[k].live;
        s.seeds[k] = lanes[k].seed;
    }
    return s;
}

} // namespace fl
