/*
 * Streams the input through a buffer holding the previous piece's last frame and then one piece.
 * next turns each output frame into an input position and calls hold until the upper neighbour is
 * held; hold keeps first and held consistent as pieces slide. A failed read latches failed, which
 * restart clears.
 */
#include "material/LinearResampler.h"

#include <algorithm>
#include <utility>

namespace fl
{

LinearResampler::LinearResampler (int64_t nIn, double ratioIn, Read readIn, int pieceFrames)
    : n (nIn), ratio (ratioIn), read (std::move (readIn)), piece (pieceFrames),
      left (static_cast<size_t> (pieceFrames) + 1), right (static_cast<size_t> (pieceFrames) + 1)
{
}

bool LinearResampler::hold (int64_t i)
{
    // With a piece of 4 and frames 0..3 held (first 0, held 4), asking for 4 moves frame 3 to
    // index 0, sets first 3 and held 1, then reads 4..7 into indices 1..4, giving held 5; hence
    // the piece + 1 sized buffers.
    while (i >= first + held)
    {
        const auto count = static_cast<int> (std::min<int64_t> (piece, n - nextRead));
        if (count <= 0)
            return false; // nothing left: never loop without reading
        if (held > 0)
        {
            // The step into the new piece starts from the old one's last frame.
            left[0] = left[static_cast<size_t> (held - 1)];
            right[0] = right[static_cast<size_t> (held - 1)];
            first += held - 1;
            held = 1;
        }
        const auto at = static_cast<size_t> (held);
        if (! read (nextRead, count, left.data() + at, right.data() + at))
            return false;
        nextRead += count;
        held += count;
    }
    return true;
}

bool LinearResampler::next (float* outLeft, float* outRight, int64_t count)
{
    for (int64_t k = 0; k < count && ! failed; ++k, ++position)
    {
        const double p = static_cast<double> (position) * ratio;
        // Past the input's end both neighbours clamp to n - 1, so its last frame repeats.
        const int64_t i0 = std::min (static_cast<int64_t> (p), n - 1);
        const double fraction = p - static_cast<double> (i0);
        const int64_t i1 = std::min (i0 + 1, n - 1);
        // A frame below first is no longer in the buffer; it counts as a failure, as a failed read
        // does.
        failed = ! hold (i1) || i0 < first;
        if (! failed)
        {
            const auto a = static_cast<size_t> (i0 - first), b = static_cast<size_t> (i1 - first);
            outLeft[k] = interpolate (left[a], left[b], fraction);
            outRight[k] = interpolate (right[a], right[b], fraction);
        }
    }
    return ! failed;
}

void LinearResampler::restart() noexcept
{
    // With held 0 the next hold reads from frame 0 without carrying a frame over.
    first = held = nextRead = position = 0;
    failed = false;
}

} // namespace fl
