// The per-sample work of the joint lane stage, for a vector of floats that holds several lanes' channels side by
// side: simd::Float4 (SSE2 on x86, NEON on ARM) and, on x86-64, simd::Float8 inside a function that LaneStage.cpp
// compiles for AVX2 and calls only where the processor has it. Every function here is forced inline into that
// caller, so each instantiation is compiled for its caller's instruction set, and no call passes a vector.
//
// A group holds kLanesPerGroup lanes, elements 2j and 2j + 1 being the left and right channel of its lane j. Every
// element performs its channel's scalar arithmetic in the scalar order (through the same svfStep and softClip as a
// float), so every lane's results are those of the stage run on one lane in plain floats, bit for bit; what differs
// between lanes is per element, and what only some lanes run is computed for all and picked.
#pragma once

#include "engine/Float4.h"
#include "engine/SoftClip.h"
#include "engine/Svf.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fl
{

template <typename Vector>
struct LaneKernel
{
    static constexpr int kWidth = static_cast<int> (sizeof (Vector) / sizeof (float));
    static_assert (kWidth == 4 || kWidth == 8);
    static constexpr size_t lanesPerGroup = static_cast<size_t> (kWidth / 2);
    static constexpr int kBlock = 64; // samples staged at a time: a few kilobytes on the stack

    using Mask = decltype (Vector {} < Vector {}); // comparisons give all bits set where true
    using Channels = std::array<float*, static_cast<size_t> (kWidth)>;

    struct Group
    {
        Vector lowA1, lowA2, lowA3, lowK, highA1, highA2, highA3, highK;
        Vector preC, increment, steps, invSteps, drive, makeUp, postC;
        Mask coloured, driven;
        // In a mixed group, the elements of its slice lanes.
        Mask sliced;
        Vector target, gainStep, levelStep, levelLow, levelHigh, release, attackOrRelease; // the last: the bits in which attack and release differ

        Vector low1, low2, high1, high2;
        Vector pre, held, phase, post;
        Vector gain, level, meter, peak; // the meter's true values are in the even elements

        // Some element's gain or level moves in this chunk. Where none does, each sample's update would give back
        // the value it started from, so the product of the two is taken once.
        bool moving;
    };

    // Either group may be missing; the flags say which work the slice group's lanes need. Colour: some element has
    // a colour. Drive: some element saturates. Plain: some element has none. Mixed: the slice group also holds
    // level-only lanes, in the elements outside its `sliced` mask, which pass its tone and colour by (a group short
    // of slice lanes takes them in rather than running a level group of its own).
    [[gnu::always_inline]] static void process (bool colour, bool drive, bool plain, bool mixed, bool withSlices,
                                                Group& slice, const Channels& sliceChannels, bool withLevels,
                                                Group& level, const Channels& levelChannels, int n) noexcept
    {
        if (! withSlices)
            runGroups<false, true, false, false, true> (slice, sliceChannels, level, levelChannels, n);
        else if (withLevels)
            runSlices<true, false> (colour, drive, plain, slice, sliceChannels, level, levelChannels, n);
        else if (mixed)
            runSlices<false, true> (colour, drive, plain, slice, sliceChannels, level, levelChannels, n);
        else
            runSlices<false, false> (colour, drive, plain, slice, sliceChannels, level, levelChannels, n);
    }

private:
    [[gnu::always_inline]] static Mask splatBits (int32_t x) noexcept
    {
        Mask v;
        for (size_t i = 0; i < static_cast<size_t> (kWidth); ++i)
            v[i] = x;
        return v;
    }

    // a where take, else b; take comes from a comparison.
    [[gnu::always_inline]] static Vector pick (Mask take, Vector a, Vector b) noexcept
    {
        return __builtin_bit_cast(Vector, (__builtin_bit_cast(Mask, a) & take) | (__builtin_bit_cast(Mask, b) & ~take));
    }

    // std::copysign (0.5f, x).
    [[gnu::always_inline]] static Vector halfWithSignOf (Vector x) noexcept
    {
        const Mask sign = __builtin_bit_cast(Mask, x) & splatBits (static_cast<int32_t> (0x80000000u));
        return __builtin_bit_cast(Vector, sign | __builtin_bit_cast(Mask, simd::splat<Vector> (0.5f)));
    }

    // static_cast<float> (static_cast<int> (x)); x lies within int range.
    [[gnu::always_inline]] static Vector truncate (Vector x) noexcept
    {
        return __builtin_convertvector(__builtin_convertvector(x, Mask), Vector);
    }

    // Each lane's left channel in the place of its right one and the other way round.
    [[gnu::always_inline]] static Vector swapChannels (Vector x) noexcept
    {
        if constexpr (kWidth == 8)
            return __builtin_shufflevector (x, x, 1, 0, 3, 2, 5, 4, 7, 6);
        else
            return __builtin_shufflevector (x, x, 1, 0, 3, 2);
    }

    // The tone filters and the colour of one sample of a group of slice lanes.
    template <bool Colour, bool Drive, bool Plain>
    [[gnu::always_inline]] static Vector shape (Group& p, Vector x) noexcept
    {
        // The low output of the low-pass, then the high output of the high-pass.
        const Vector low = svfStep (x, p.low1, p.low2, p.lowA1, p.lowA2, p.lowA3, p.lowK).low;
        const Vector y = svfStep (low, p.high1, p.high2, p.highA1, p.highA2, p.highA3, p.highK).high;
        if constexpr (! Colour)
            return y;

        const Vector one = simd::splat<Vector> (1.0f);
        p.pre += (y - p.pre) * p.preC;
        p.phase += p.increment;
        const Mask take = p.phase >= one;
        p.phase -= __builtin_bit_cast(Vector, take & __builtin_bit_cast(Mask, one));
        p.held = pick (take, p.pre, p.held);

        Vector q = simd::min (simd::max (p.held * p.steps, simd::splat<Vector> (-1.0e9f)), simd::splat<Vector> (1.0e9f));
        q = truncate (q + halfWithSignOf (q)) * p.invSteps;
        if constexpr (Drive)
            q = pick (p.driven, softClip<Vector> (p.drive * q) * p.makeUp, q);
        p.post += (q - p.post) * p.postC;
        return Plain ? pick (p.coloured, p.post, y) : p.post;
    }

    // The level with the Arc's gain, and the meter, for one sample of any group.
    template <bool Moving>
    [[gnu::always_inline]] static Vector output (Group& p, Vector y, Vector steadyGain) noexcept
    {
        if constexpr (Moving)
        {
            p.gain += (p.target - p.gain) * p.gainStep;
            p.level = simd::min (simd::max (p.level + p.levelStep, p.levelLow), p.levelHigh);
            y *= p.gain * p.level;
        }
        else
        {
            y *= steadyGain;
        }

        // m += (p - m) x (attack when p > m, else release), p = max (|left|, |right|). Taking the coefficient first
        // gives the same sum as computing both candidates. The odd elements compare |right| with |left| the other
        // way round, which only matters for a NaN: their meter is never read.
        const Vector magnitude = simd::abs (y);
        const Vector loudest = simd::max (magnitude, swapChannels (magnitude));
        const Mask rising = loudest > p.meter;
        const Mask coefficient = (rising & __builtin_bit_cast(Mask, p.attackOrRelease)) ^ __builtin_bit_cast(Mask, p.release);
        p.meter += (loudest - p.meter) * __builtin_bit_cast(Vector, coefficient);
        p.peak = simd::max (p.peak, p.meter);
        return y;
    }

    // The group's channels for samples [from, from + n) into x, one vector per sample, stride floats apart.
    [[gnu::always_inline]] static void gather (const Channels& s, int from, int n, float* x, int stride) noexcept
    {
        for (size_t q = 0; q < static_cast<size_t> (kWidth); q += 4)
        {
            const std::array<const float*, 4> row { s[q] + from, s[q + 1] + from, s[q + 2] + from, s[q + 3] + from };
            int i = 0;
            for (; i + 4 <= n; i += 4)
            {
                simd::Float4 a = simd::load (row[0] + i), b = simd::load (row[1] + i), c = simd::load (row[2] + i),
                             d = simd::load (row[3] + i);
                simd::transpose (a, b, c, d);
                simd::store (x + i * stride + q, a);
                simd::store (x + (i + 1) * stride + q, b);
                simd::store (x + (i + 2) * stride + q, c);
                simd::store (x + (i + 3) * stride + q, d);
            }
            for (; i < n; ++i)
                for (size_t e = 0; e < 4; ++e)
                    x[static_cast<size_t> (i * stride) + q + e] = row[e][i];
        }
    }

    // When a lane fills several places of a group, its copies write the same values.
    [[gnu::always_inline]] static void scatter (const float* x, int stride, const Channels& s, int from, int n) noexcept
    {
        for (size_t q = 0; q < static_cast<size_t> (kWidth); q += 4)
        {
            const std::array<float*, 4> row { s[q] + from, s[q + 1] + from, s[q + 2] + from, s[q + 3] + from };
            int i = 0;
            for (; i + 4 <= n; i += 4)
            {
                simd::Float4 a = simd::load (x + i * stride + q), b = simd::load (x + (i + 1) * stride + q);
                simd::Float4 c = simd::load (x + (i + 2) * stride + q), d = simd::load (x + (i + 3) * stride + q);
                simd::transpose (a, b, c, d);
                simd::store (row[0] + i, a);
                simd::store (row[1] + i, b);
                simd::store (row[2] + i, c);
                simd::store (row[3] + i, d);
            }
            for (; i < n; ++i)
                for (size_t e = 0; e < 4; ++e)
                    row[e][i] = x[static_cast<size_t> (i * stride) + q + e];
        }
    }

    // A group of slice lanes (when Slice) and a group of level-only lanes (when Level) through a chunk of n samples.
    template <bool Slice, bool Level, bool Colour, bool Drive, bool Plain, bool Mixed = false>
    [[gnu::always_inline]] static void runGroups (Group& sliceGroup, const Channels& sliceChannels, Group& levelGroup,
                                                  const Channels& levelChannels, int n) noexcept
    {
        if ((Slice && sliceGroup.moving) || (Level && levelGroup.moving))
            runGroupsAs<Slice, Level, Colour, Drive, Plain, Mixed, true> (sliceGroup, sliceChannels, levelGroup,
                                                                          levelChannels, n);
        else
            runGroupsAs<Slice, Level, Colour, Drive, Plain, Mixed, false> (sliceGroup, sliceChannels, levelGroup,
                                                                           levelChannels, n);
    }

    template <bool Slice, bool Level, bool Colour, bool Drive, bool Plain, bool Mixed, bool Moving>
    [[gnu::always_inline]] static void runGroupsAs (Group& sliceGroup, const Channels& sliceChannels,
                                                    Group& levelGroup, const Channels& levelChannels, int n) noexcept
    {
        constexpr int stride = 2 * kWidth;
        Group a = sliceGroup, b = levelGroup;
        const Vector steadyA = a.gain * a.level, steadyB = b.gain * b.level;
        std::array<float, kBlock * stride> x;

        for (int from = 0; from < n; from += kBlock)
        {
            const int m = std::min (kBlock, n - from);
            if constexpr (Slice)
                gather (sliceChannels, from, m, x.data(), stride);
            if constexpr (Level)
                gather (levelChannels, from, m, x.data() + kWidth, stride);

            for (int i = 0; i < m; ++i)
            {
                float* at = x.data() + i * stride;
                Vector v;
                if constexpr (Slice)
                {
                    std::memcpy (&v, at, sizeof v);
                    if constexpr (Mixed)
                        v = output<Moving> (a, pick (a.sliced, shape<Colour, Drive, Plain> (a, v), v), steadyA);
                    else
                        v = output<Moving> (a, shape<Colour, Drive, Plain> (a, v), steadyA);
                    std::memcpy (at, &v, sizeof v);
                }
                if constexpr (Level)
                {
                    std::memcpy (&v, at + kWidth, sizeof v);
                    v = output<Moving> (b, v, steadyB);
                    std::memcpy (at + kWidth, &v, sizeof v);
                }
            }

            if constexpr (Slice)
                scatter (x.data(), stride, sliceChannels, from, m);
            if constexpr (Level)
                scatter (x.data() + kWidth, stride, levelChannels, from, m);
        }

        sliceGroup = a;
        levelGroup = b;
    }

    template <bool Level, bool Mixed>
    [[gnu::always_inline]] static void runSlices (bool colour, bool drive, bool plain, Group& slice,
                                                  const Channels& sliceChannels, Group& level,
                                                  const Channels& levelChannels, int n) noexcept
    {
        if (! colour)
            runGroups<true, Level, false, false, true, Mixed> (slice, sliceChannels, level, levelChannels, n);
        else if (drive)
            plain ? runGroups<true, Level, true, true, true, Mixed> (slice, sliceChannels, level, levelChannels, n)
                  : runGroups<true, Level, true, true, false, Mixed> (slice, sliceChannels, level, levelChannels, n);
        else
            plain ? runGroups<true, Level, true, false, true, Mixed> (slice, sliceChannels, level, levelChannels, n)
                  : runGroups<true, Level, true, false, false, Mixed> (slice, sliceChannels, level, levelChannels, n);
    }
};

} // namespace fl
