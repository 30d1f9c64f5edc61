/*
 * Snaps a semitone offset to the nearest degree of a fixed scale, checking the degrees of its own
 * octave and the root of the next octave.
 */
#include "engine/Scale.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>

namespace fl
{

namespace
{
    constexpr int moll[] { 0, 2, 3, 5, 7, 8, 10 };
    constexpr int dorisk[] { 0, 2, 3, 5, 7, 9, 10 };
    constexpr int frygisk[] { 0, 1, 3, 5, 7, 8, 10 };
    constexpr int mollpenta[] { 0, 3, 5, 7, 10 };
    constexpr int kvint[] { 0, 7 };

    constexpr std::array<std::span<const int>, kScales> scales { moll, dorisk, frygisk, mollpenta, kvint };
} // namespace

int snapToScale (int semis, int scale) noexcept
{
    // Floor division for negative offsets too: -1 gives octave -12, and -13 gives -24.
    const int octave = (semis >= 0 ? semis / 12 : -((11 - semis) / 12)) * 12;
    int distance = 99, kept = 0;
    for (const int degree : scales[static_cast<size_t> (std::clamp (scale, 0, kScales - 1))])
    {
        const int d = std::abs (octave + degree - semis);
        if (d < distance)
        {
            distance = d;
            kept = degree;
        }
    }
    // The next root wins only when strictly closer: 11 in the last scale keeps 7 at distance 4,
    // then 12 is 1 away and wins.
    return octave + 12 - semis < distance ? octave + 12 : octave + kept;
}

} // namespace fl
