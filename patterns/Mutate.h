// One small change to a lane's pattern that keeps its groove recognisable.
#pragma once

#include "patterns/Pattern.h"
#include "patterns/Random.h"

namespace fl
{

// Changes p in place, or leaves it byte-identical when four attempts all fail the role's test. An accepted
// change stores the pattern as it was into memory. Of gen only density is read.
void mutate (int role, Pattern& p, LaneMemory& memory, const LaneGen& gen, gj::Rng& rng) noexcept;

} // namespace fl
