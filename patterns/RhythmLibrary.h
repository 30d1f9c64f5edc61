// The vocabulary of each role: hand-written one-bar rhythms, cycle lengths, the acceptance test for a rhythm,
// and the pitches a role may take.
#pragma once

#include "patterns/Pattern.h"
#include "patterns/Random.h"
#include "patterns/Role.h"

#include <cstdint>
#include <span>

namespace gj
{

// One library rhythm: "." rest, "x" hit, "X" accented hit, "g" ghost hit, anything else a hit.
struct LibPattern
{
    const char* text;
    float density;
};

// The role's rhythms, in order (ties in the choice go to the earlier entry). KICK and values outside
// BAS..SPÖKE get the kick's list. The lists are constant: the same storage on every call.
std::span<const LibPattern> libraryFor (Role role) noexcept;

// A cycle length for a rhythm made without the library; draws once for KLICK, RÖST, TON, SPÖKE and LUFT.
int goodCycle (Role role, Rng& rng) noexcept;

// Whether the first n steps' on and ghost flags make a rhythm the role can play.
bool rhythmIsMusical (Role role, const bool* on, const bool* ghost, int n) noexcept;

} // namespace gj

namespace fl
{

// A semitone offset from the role's pitch vocabulary.
int8_t pickPitch (gj::Role role, gj::Rng& rng) noexcept;

// rhythmIsMusical over the pattern's own steps.
bool isMusical (gj::Role role, const Pattern& p) noexcept;

} // namespace fl
