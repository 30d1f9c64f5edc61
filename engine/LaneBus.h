// The engine's chunk, the most samples it renders at a time, and the per-lane stereo buses of one chunk.
#pragma once

#include "patterns/Pattern.h"

#include <array>

namespace fl
{

inline constexpr int kMaxChunk = 256;

using LaneBuses = std::array<std::array<std::array<float, kMaxChunk>, 2>, kLanes>;

// Whoever wants each lane's sound apart (the renderer's stems): every chunk's lane buses as they enter the master
// chain, after the lane stages. Called on the audio thread: it must not allocate, lock or block.
class StemTap
{
public:
    virtual ~StemTap() = default;
    virtual void take (const LaneBuses& buses, int numSamples) noexcept = 0;
};

} // namespace fl
