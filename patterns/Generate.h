// Making a lane's pattern from nothing: from the role's rhythm library or as a rotated Euclidean rhythm.
#pragma once

#include "patterns/Pattern.h"

#include <cstdint>

namespace fl
{

// A pure function of its arguments. Of gen only density, steps and reverseChance are read.
Pattern generate (int role, const LaneGen& gen, uint32_t seed) noexcept;

} // namespace fl
