// The engine's chunk, the most samples it renders at a time, and the per-lane stereo buses of one chunk.
#pragma once

#include "patterns/Pattern.h"

#include <array>

namespace fl
{

inline constexpr int kMaxChunk = 256;

using LaneBuses = std::array<std::array<std::array<float, kMaxChunk>, 2>, kLanes>;

} // namespace fl
