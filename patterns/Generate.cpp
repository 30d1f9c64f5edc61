/*
 * Builds one lane's pattern from a seed. Role 0 always gets kickPattern(). Every other role draws
 * from a single Rng seeded with `seed`, so the same role, LaneGen and seed give the same draws. Up
 * to kAttempts candidates are made, either as euclidean hits or as a library rhythm, and the first
 * that isMusical accepts is kept. The kept pattern then gets its slice, pitch and reverse on every
 * step, and the bass's hits on every fourth step are turned into ghosts.
 */
#include "patterns/Generate.h"

#include "patterns/RhythmLibrary.h"
#include "patterns/Roll.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace fl
{

namespace
{
    // When no attempt passes isMusical, the last candidate is kept as it is.
    constexpr int kAttempts = 12;

    using Hits = std::array<bool, Pattern::kMaxSteps>;

    // Hits spread as evenly as possible over n steps, rotated at random.
    void euclidean (gj::Role role, Pattern& p, float target, gj::Rng& rng) noexcept
    {
        const int n = p.length;
        const float u = rng.uniform();
        // E.g. n = 16 and target 0.25 give 4 ± 0.6 before rounding, so 3, 4 or 5 hits; clamping to
        // 1..n-1 keeps at least one hit and one rest.
        const int hits = std::clamp (static_cast<int> (std::round (static_cast<float> (n) * target + (2.0f * u - 1.0f) * 0.6f)),
                                     1, std::max (1, n - 1));
        const auto rot = static_cast<int> (rng.below (static_cast<uint32_t> (n)));

        Hits hit {};
        for (int l = 0; l < n; ++l)
            hit[static_cast<size_t> (l)] = (((rot + l) % n) * hits) % n < hits;

        // BAS and TICK mostly keep off the downbeat: move everything two steps later.
        if ((role == gj::Role::Bas || role == gj::Role::Tick) && hit[0] && rng.uniform() < 0.75f)
        {
            // A copy, so the shift reads the unshifted hits instead of ones already moved.
            const Hits old = hit;
            for (int m = 0; m < n; ++m)
                hit[static_cast<size_t> ((m + 2) % n)] = old[static_cast<size_t> (m)];
        }

        for (int l = 0; l < n; ++l)
            p.steps[static_cast<size_t> (l)].on = hit[static_cast<size_t> (l)];
        // Roughly 18% of the hits become ghosts.
        for (int l = 0; l < n; ++l)
            if (p.steps[static_cast<size_t> (l)].on && rng.uniform() < 0.18f)
                p.steps[static_cast<size_t> (l)].ghost = true;
    }

    // The library rhythm whose density is nearest the target, with a little randomness in the choice.
    void fromLibrary (gj::Role role, Pattern& p, float target, gj::Rng& rng) noexcept
    {
        const auto lib = gj::libraryFor (role);
        const gj::LibPattern* best = &lib[0];
        // The noise of up to 0.12 lets an entry slightly farther from the target win over the
        // nearest one.
        float bestScore = 1.0e9f;
        for (const auto& entry : lib)
        {
            const float score = std::abs (entry.density - target) + 0.12f * rng.uniform();
            if (score < bestScore)
            {
                bestScore = score;
                best = &entry;
            }
        }

        const auto m = static_cast<int> (std::strlen (best->text));
        // Rhythm text longer than kMaxSteps is cut to it.
        p.length = std::min (m, Pattern::kMaxSteps);
        for (int j = 0; j < p.length; ++j)
        {
            const char c = best->text[j];
            auto& s = p.steps[static_cast<size_t> (j)];
            // '.' is a rest, 'g' a ghost, 'X' an accent, and any other character a plain hit.
            s.on = c != '.';
            s.ghost = c == 'g';
            s.accent = c == 'X';
        }

        if (rng.uniform() < 0.2f && m >= 8)
        {
            // Rotating by p.length - 2 is a rotation two steps the other way.
            const int shift = rng.uniform() < 0.5f ? 2 : p.length - 2;
            const auto old = p.steps;
            for (int j = 0; j < p.length; ++j)
                p.steps[static_cast<size_t> ((j + shift) % p.length)] = old[static_cast<size_t> (j)];
        }
    }

} // namespace

Pattern generate (int roleIndex, const LaneGen& gen, uint32_t seed) noexcept
{
    if (roleIndex == 0)
        return kickPattern();

    const auto role = static_cast<gj::Role> (roleIndex);
    gj::Rng rng (seed);
    const float target = gj::targetDensity (role, gen.density);

    // Up to three slice selectors shared by the whole pattern.
    std::array<uint16_t, 3> choice {};
    // Drawn before the attempts, so every attempt's steps share the same slice selectors.
    for (auto& c : choice)
        c = static_cast<uint16_t> (rng.next() & 0xFFFFu);
    const auto nChoices = static_cast<int> (rng.next() % 3) + 1;

    Pattern p;
    for (int attempt = 0; attempt < kAttempts; ++attempt)
    {
        p = Pattern {};

        // A positive step count fixes the length at 3..kMaxSteps; zero mostly takes a library
        // rhythm; zero on the remaining draws, and any negative count, uses a role cycle from
        // goodCycle.
        if (gen.steps > 0)
        {
            p.length = std::clamp (gen.steps, 3, Pattern::kMaxSteps);
            euclidean (role, p, target, rng);
        }
        else if (gen.steps == 0 && rng.uniform() < 0.72f)
        {
            fromLibrary (role, p, target, rng);
        }
        else
        {
            p.length = gj::goodCycle (role, rng);
            euclidean (role, p, target, rng);
        }

        if (isMusical (role, p))
            break;
    }

    // Spoke reverses at a fixed 0.6; the other roles scale the lane's reverse chance by 0.8.
    const float reverseChance = role == gj::Role::Spoke ? 0.6f : 0.8f * gen.reverseChance;
    for (int i = 0; i < p.length; ++i)
    {
        auto& s = p.steps[static_cast<size_t> (i)];
        // With a single selector no draw is made, so later pitch and reverse draws shift with
        // nChoices.
        s.slice = choice[nChoices > 1 ? rng.below (static_cast<uint32_t> (nChoices)) : 0];
        s.pitch = pickPitch (role, rng);
        s.rev = reverseChance > rng.uniform();
    }

    // The bass never plays at full level on the kick's beats.
    if (role == gj::Role::Bas)
        for (int i = 0; i < p.length; i += 4)
            if (p.steps[static_cast<size_t> (i)].on)
                p.steps[static_cast<size_t> (i)].ghost = true;

    return p;
}

} // namespace fl
