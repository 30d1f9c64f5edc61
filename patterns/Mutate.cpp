/*
 * Makes one random, weighted edit to a lane's step pattern and checks it with the role's musical
 * test. If the test fails, it starts again from the untouched pattern, up to kAttempts times. The
 * edit is steered by how far the hit count lies from the role's target density. The kick role is
 * never changed. Only an accepted result pushes the replaced pattern into the lane's memory, where
 * the recall edit can later find it. Every choice comes from the caller's generator, so the same
 * generator state gives the same result.
 */
#include "patterns/Mutate.h"

#include "patterns/RhythmLibrary.h"

#include <algorithm>
#include <array>

namespace fl
{

namespace
{
    constexpr int kAttempts = 4;

    // One of the steps among the first n whose `on` equals `wantOn`, or -1 when there is none.
    // Draws only when there are two or more to choose from.
    int pickStep (const Pattern& p, int n, bool wantOn, gj::Rng& rng) noexcept
    {
        std::array<int, Pattern::kMaxSteps> found;
        int k = 0;
        for (int i = 0; i < n; ++i)
            if (p.steps[static_cast<size_t> (i)].on == wantOn)
                found[static_cast<size_t> (k++)] = i;
        if (k == 0)
            return -1;
        return found[k == 1 ? 0 : rng.below (static_cast<uint32_t> (k))];
    }

    int pickHit (const Pattern& p, int n, gj::Rng& rng) noexcept { return pickStep (p, n, true, rng); }
    int pickRest (const Pattern& p, int n, gj::Rng& rng) noexcept { return pickStep (p, n, false, rng); }

    enum Edit
    {
        moveHit,
        changeSlice,
        toggleGhost,
        addHit,
        removeHit,
        shiftColour,
        repitch,
        recall,
        numEdits
    };
} // namespace

void mutate (int roleIndex, Pattern& p, LaneMemory& memory, const LaneGen& gen, gj::Rng& rng) noexcept
{
    if (roleIndex == 0)
        return;

    const auto role = static_cast<gj::Role> (roleIndex);
    const Pattern saved = p;
    const int n = p.length;
    int hits = 0;
    for (int i = 0; i < n; ++i)
        hits += p.steps[static_cast<size_t> (i)].on ? 1 : 0;

    // Steer back toward the target density: a sparse pattern mostly gains hits, a dense one loses them.
    const float t = gj::targetDensity (role, gen.density);
    // Example: Bas at density 0.5 gives t = 0.37 * 0.5 + 0.08 = 0.265, so 16 steps want 4.24 hits.
    // With 2 hits (below 2.74), adding weighs 28 against removing 2. From 3 to 5 hits, both stay
    // at 12.
    const float wanted = static_cast<float> (n) * t;
    float add = 12.0f, remove = 12.0f;
    if (static_cast<float> (hits) < wanted - 1.5f)
        add = 28.0f, remove = 2.0f;
    else if (static_cast<float> (hits) > wanted + 1.5f)
        add = 2.0f, remove = 28.0f;

    const bool pitched = role == gj::Role::Bas || role == gj::Role::Rost || role == gj::Role::Ton || role == gj::Role::Spoke;

    for (int attempt = 0; attempt < kAttempts; ++attempt)
    {
        // Each attempt restarts from the saved pattern, but the generator keeps running, so a
        // retry draws different edits.
        p = saved;

        // Repitch is open only to pitched roles, and recall only once memory holds three patterns.
        // With every weight on, the total is 100.
        const std::array<float, numEdits> weights { 20.0f, 20.0f, 15.0f, add, remove, 8.0f,
                                                    pitched ? 8.0f : 0.0f, memory.count >= 3 ? 5.0f : 0.0f };
        float total = 0.0f;
        for (const float w : weights)
            total += w;

        float h = rng.uniform() * total;
        int edit = numEdits;
        // Subtracts weights until the remainder fits. With total 100 and h = 45, moveHit covers up
        // to 20 and changeSlice up to 40, so 45 falls to toggleGhost.
        for (int e = 0; e < numEdits; ++e)
        {
            if (weights[static_cast<size_t> (e)] >= h)
            {
                edit = e;
                break;
            }
            h -= weights[static_cast<size_t> (e)];
        }

        switch (edit)
        {
            case moveHit:
                if (const int i = pickHit (p, n, rng); i >= 0)
                {
                    // The neighbour wraps around the cycle. When it is already a hit, nothing
                    // moves.
                    const int j = rng.uniform() < 0.5f ? (i + 1) % n : (i + n - 1) % n;
                    if (! p.steps[static_cast<size_t> (j)].on)
                        std::swap (p.steps[static_cast<size_t> (i)], p.steps[static_cast<size_t> (j)]);
                }
                break;

            case changeSlice:
                if (const int i = pickHit (p, n, rng); i >= 0)
                {
                    const auto r = static_cast<int> (rng.next() % 3);
                    const int delta = rng.uniform() < 0.5f ? r + 1 : -(r + 1);
                    const uint16_t old = saved.steps[static_cast<size_t> (i)].slice;
                    const auto changed = static_cast<uint16_t> (p.steps[static_cast<size_t> (i)].slice + delta);
                    p.steps[static_cast<size_t> (i)].slice = changed;
                    // About a third of the time, every step that shared the old slice, rests
                    // included, follows to the new slice.
                    if (rng.uniform() < 0.35f)
                        for (int k = 0; k < n; ++k)
                            if (p.steps[static_cast<size_t> (k)].slice == old)
                                p.steps[static_cast<size_t> (k)].slice = changed;
                }
                break;

            case toggleGhost:
                if (const int i = pickHit (p, n, rng); i >= 0)
                    p.steps[static_cast<size_t> (i)].ghost = ! p.steps[static_cast<size_t> (i)].ghost;
                break;

            case addHit:
                if (const int w = pickRest (p, n, rng); w >= 0)
                {
                    const int t2 = pickHit (p, n, rng);
                    // The new hit copies a randomly chosen hit's pitch, slice, nudge and rev flag,
                    // or starts from a default step when there is no hit.
                    Step s = t2 >= 0 ? p.steps[static_cast<size_t> (t2)] : Step {};
                    s.on = true;
                    s.ghost = rng.uniform() < 0.55f;
                    s.accent = false;
                    p.steps[static_cast<size_t> (w)] = s;
                }
                break;

            case removeHit:
                // hits was counted on saved, which p still equals, so this never removes the last
                // hit.
                if (hits >= 2)
                    if (const int i = pickHit (p, n, rng); i >= 0)
                        p.steps[static_cast<size_t> (i)].on = false;
                break;

            case shiftColour:
                p.colour += rng.uniform() < 0.5f ? 0.12f : -0.12f;
                p.colour = std::clamp (p.colour, -0.4f, 0.4f);
                break;

            case repitch:
                if (const int i = pickHit (p, n, rng); i >= 0)
                    p.steps[static_cast<size_t> (i)].pitch = pickPitch (role, rng);
                break;

            case recall:
                // The slot written last is never recalled.
                if (memory.count >= 2)
                {
                    // head - 1 is the slot written last, so offsets count back from head - 2. With
                    // head 5 and count 4, o is 0..2 and the slot is 3, 2 or 1. Adding kSlots
                    // before the second modulo turns head 0, o 1 from -3 into 13.
                    const int o = memory.count == 2 ? 0 : static_cast<int> (rng.below (static_cast<uint32_t> (memory.count - 1)));
                    const int slot = ((memory.head - 2 - o) % LaneMemory::kSlots + LaneMemory::kSlots) % LaneMemory::kSlots;
                    p = memory.slots[static_cast<size_t> (slot)];
                }
                break;

            default:
                break;
        }

        // Maybe nudge one hit's timing; step 0 never moves.
        if (rng.uniform() < 0.12f && p.length > 0)
        {
            // p.length, not n, because recall may have brought back a pattern of another length.
            // Example: nudge 15 plus a draw of +5 gives 20, which clamps to 18.
            if (const int w = pickHit (p, p.length, rng); w > 0)
            {
                auto& s = p.steps[static_cast<size_t> (w)];
                const float nudged = static_cast<float> (s.nudge) + (2.0f * rng.uniform() - 1.0f) * 6.0f;
                s.nudge = static_cast<int8_t> (std::clamp (nudged, -12.0f, 18.0f));
            }
        }

        // An attempt that changed nothing still passes when the saved pattern did, and saved is
        // then stored.
        if (isMusical (role, p))
        {
            memory.store (saved);
            return;
        }
    }

    // After four rejections memory is untouched, though the generator has advanced.
    p = saved;
}

} // namespace fl
