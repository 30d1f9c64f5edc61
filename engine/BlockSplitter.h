// Cuts a host block into engine chunks of at most 256 samples. A mono output renders both halves (the right one
// into a stack scratch, 2048 samples at a time) and keeps (left + right) / 2.
#pragma once

#include "engine/LaneBus.h"

#include <algorithm>
#include <array>

namespace fl
{

inline constexpr int kMonoPiece = 2048;

// render (offset, left, right, length) renders samples [offset, offset + length) of the block.
template <typename RenderChunk>
void splitBlock (float* left, float* right, int numSamples, RenderChunk&& render) noexcept
{
    if (right != nullptr)
    {
        for (int offset = 0; offset < numSamples; offset += kMaxChunk)
        {
            const int n = std::min (kMaxChunk, numSamples - offset);
            render (offset, left + offset, right + offset, n);
        }
        return;
    }

    std::array<float, kMonoPiece> scratch;
    for (int piece = 0; piece < numSamples; piece += kMonoPiece)
    {
        const int pieceLength = std::min (kMonoPiece, numSamples - piece);
        for (int offset = 0; offset < pieceLength; offset += kMaxChunk)
        {
            const int n = std::min (kMaxChunk, pieceLength - offset);
            render (piece + offset, left + piece + offset, scratch.data() + offset, n);
        }
        for (int i = 0; i < pieceLength; ++i)
            left[piece + i] = (left[piece + i] + scratch[static_cast<size_t> (i)]) * 0.5f;
    }
}

} // namespace fl
