// The per-sample work of the joint lane stage at one vector width. LaneStage.cpp includes this file twice, each time
// inside a namespace of its own and with FL_LANE_WIDTH set: to 4 (SSE2 on x86, NEON on ARM) and, on x86-64, to 8, in
// a region compiled for AVX2 and used only where the processor has it. Hence no include guard and no includes: the
// includer brings the standard headers, "engine/Float4.h", the intrinsics headers and kHighPassDamping.
//
// A group holds kLanesPerGroup lanes, elements 2j and 2j + 1 being the left and right channel of its lane j. Every
// element performs its channel's scalar arithmetic in the scalar order, so the results are those of
// LaneStage::process, bit for bit; what differs between lanes is per element, and what only some lanes run is
// computed for all and picked.

static_assert (FL_LANE_WIDTH == 4 || FL_LANE_WIDTH == 8);

constexpr int kWidth = FL_LANE_WIDTH;
constexpr int kLanesPerGroup = kWidth / 2;
constexpr int kBlock = 64; // samples staged at a time: a few kilobytes on the stack

using Vector = float __attribute__ ((vector_size (kWidth * sizeof (float))));
using Mask = int32_t __attribute__ ((vector_size (kWidth * sizeof (float)))); // comparisons give all bits set where true
using Streams = std::array<float*, kWidth>;

inline Vector splat (float x) noexcept
{
    Vector v;
    for (int i = 0; i < kWidth; ++i)
        v[i] = x;
    return v;
}

inline Mask splatBits (int32_t x) noexcept
{
    Mask v;
    for (int i = 0; i < kWidth; ++i)
        v[i] = x;
    return v;
}

// a where take, else b; take comes from a comparison.
inline Vector pick (Mask take, Vector a, Vector b) noexcept
{
    return __builtin_bit_cast (Vector, (__builtin_bit_cast (Mask, a) & take) | (__builtin_bit_cast (Mask, b) & ~take));
}

// std::max and std::min, down to which argument a NaN or a tie of zeros gives back: (a < b) ? b : a and
// (b < a) ? b : a. The compilers do not always see that one instruction does it.
inline Vector max (Vector a, Vector b) noexcept
{
#if FL_LANE_WIDTH == 8
    return _mm256_max_ps (b, a);
#elif defined(__SSE__)
    return _mm_max_ps (b, a);
#else
    return a < b ? b : a;
#endif
}

inline Vector min (Vector a, Vector b) noexcept
{
#if FL_LANE_WIDTH == 8
    return _mm256_min_ps (b, a);
#elif defined(__SSE__)
    return _mm_min_ps (b, a);
#else
    return b < a ? b : a;
#endif
}

inline Vector abs (Vector x) noexcept
{
    return __builtin_bit_cast (Vector, __builtin_bit_cast (Mask, x) & splatBits (0x7fffffff));
}

// std::copysign (0.5f, x).
inline Vector halfWithSignOf (Vector x) noexcept
{
    const Mask sign = __builtin_bit_cast (Mask, x) & splatBits (static_cast<int32_t> (0x80000000u));
    return __builtin_bit_cast (Vector, sign | __builtin_bit_cast (Mask, splat (0.5f)));
}

// static_cast<float> (static_cast<int> (x)); x lies within int range.
inline Vector truncate (Vector x) noexcept
{
    return __builtin_convertvector (__builtin_convertvector (x, Mask), Vector);
}

// Each lane's left channel in the place of its right one and the other way round.
inline Vector swapChannels (Vector x) noexcept
{
#if FL_LANE_WIDTH == 8
    return __builtin_shufflevector (x, x, 1, 0, 3, 2, 5, 4, 7, 6);
#else
    return __builtin_shufflevector (x, x, 1, 0, 3, 2);
#endif
}

struct LaneGroup
{
    Vector lowA1, lowA2, lowA3, highA1, highA2, highA3;
    Vector preC, increment, steps, invSteps, drive, makeUp, postC;
    Mask coloured, driven;
    Vector target, gainStep, levelStep, levelLow, levelHigh, release, attackOrRelease; // the last: the bits in which attack and release differ

    Vector low1, low2, high1, high2;
    Vector pre, held, phase, post;
    Vector gain, level, meter, peak; // the meter's true values are in the even elements
};

// The tone filters and the colour of one sample of a group of slice lanes. Colour: some element has a colour.
// Drive: some element saturates. Plain: some element has none.
template <bool Colour, bool Drive, bool Plain>
[[gnu::always_inline]] inline Vector shape (LaneGroup& p, Vector x) noexcept
{
    // Svf::process twice: the low output of the low-pass, then the high output of the high-pass.
    Vector m3 = x - p.low2;
    Vector m1 = p.lowA1 * p.low1 + p.lowA2 * m3;
    Vector m2 = p.low2 + p.lowA2 * p.low1 + p.lowA3 * m3;
    p.low1 = 2.0f * m1 - p.low1;
    p.low2 = 2.0f * m2 - p.low2;

    const Vector low = m2;
    m3 = low - p.high2;
    m1 = p.highA1 * p.high1 + p.highA2 * m3;
    m2 = p.high2 + p.highA2 * p.high1 + p.highA3 * m3;
    p.high1 = 2.0f * m1 - p.high1;
    p.high2 = 2.0f * m2 - p.high2;
    const Vector y = low - kHighPassDamping * m1 - m2;
    if constexpr (! Colour)
        return y;

    const Vector one = splat (1.0f);
    p.pre += (y - p.pre) * p.preC;
    p.phase += p.increment;
    const Mask take = p.phase >= one;
    p.phase -= __builtin_bit_cast (Vector, take & __builtin_bit_cast (Mask, one));
    p.held = pick (take, p.pre, p.held);

    Vector q = min (max (p.held * p.steps, splat (-1.0e9f)), splat (1.0e9f));
    q = truncate (q + halfWithSignOf (q)) * p.invSteps;
    if constexpr (Drive)
    {
        const Vector s = min (max (p.drive * q, splat (-4.5f)), splat (4.5f));
        q = pick (p.driven, s * (s * s + 27.0f) / (9.0f * s * s + 27.0f) * p.makeUp, q);
    }
    p.post += (q - p.post) * p.postC;
    return Plain ? pick (p.coloured, p.post, y) : p.post;
}

// The level with the Arc's gain, and the meter, for one sample of any group.
[[gnu::always_inline]] inline Vector output (LaneGroup& p, Vector y) noexcept
{
    p.gain += (p.target - p.gain) * p.gainStep;
    p.level = min (max (p.level + p.levelStep, p.levelLow), p.levelHigh);
    y *= p.gain * p.level;

    // m += (p - m) x (attack when p > m, else release), p = max (|left|, |right|). Taking the coefficient first
    // gives the same sum as computing both candidates. The odd elements compare |right| with |left| the other way
    // round, which only matters for a NaN: their meter is never read.
    const Vector magnitude = abs (y);
    const Vector loudest = max (magnitude, swapChannels (magnitude));
    const Mask rising = loudest > p.meter;
    const Mask coefficient = (rising & __builtin_bit_cast (Mask, p.attackOrRelease)) ^ __builtin_bit_cast (Mask, p.release);
    p.meter += (loudest - p.meter) * __builtin_bit_cast (Vector, coefficient);
    p.peak = max (p.peak, p.meter);
    return y;
}

// The group's channels for samples [from, from + n) into x, one vector per sample, stride floats apart.
[[gnu::always_inline]] inline void gather (const Streams& s, int from, int n, float* x, int stride) noexcept
{
    for (size_t q = 0; q < static_cast<size_t> (kWidth); q += 4)
    {
        const std::array<const float*, 4> row { s[q] + from, s[q + 1] + from, s[q + 2] + from, s[q + 3] + from };
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            simd::Float4 a = simd::load (row[0] + i), b = simd::load (row[1] + i), c = simd::load (row[2] + i), d = simd::load (row[3] + i);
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
[[gnu::always_inline]] inline void scatter (const float* x, int stride, const Streams& s, int from, int n) noexcept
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
template <bool Slice, bool Level, bool Colour, bool Drive, bool Plain>
void runGroups (LaneGroup& sliceGroup, const Streams& sliceStreams, LaneGroup& levelGroup, const Streams& levelStreams, int n) noexcept
{
    constexpr int stride = 2 * kWidth;
    LaneGroup a = sliceGroup, b = levelGroup;
    std::array<float, kBlock * stride> x;

    for (int from = 0; from < n; from += kBlock)
    {
        const int m = std::min (kBlock, n - from);
        if constexpr (Slice)
            gather (sliceStreams, from, m, x.data(), stride);
        if constexpr (Level)
            gather (levelStreams, from, m, x.data() + kWidth, stride);

        for (int i = 0; i < m; ++i)
        {
            float* at = x.data() + i * stride;
            Vector v;
            if constexpr (Slice)
            {
                std::memcpy (&v, at, sizeof v);
                v = output (a, shape<Colour, Drive, Plain> (a, v));
                std::memcpy (at, &v, sizeof v);
            }
            if constexpr (Level)
            {
                std::memcpy (&v, at + kWidth, sizeof v);
                v = output (b, v);
                std::memcpy (at + kWidth, &v, sizeof v);
            }
        }

        if constexpr (Slice)
            scatter (x.data(), stride, sliceStreams, from, m);
        if constexpr (Level)
            scatter (x.data() + kWidth, stride, levelStreams, from, m);
    }

    sliceGroup = a;
    levelGroup = b;
}

template <bool Level>
void runSlices (bool colour, bool drive, bool plain, LaneGroup& slice, const Streams& sliceStreams, LaneGroup& level,
                const Streams& levelStreams, int n) noexcept
{
    if (! colour)
        runGroups<true, Level, false, false, true> (slice, sliceStreams, level, levelStreams, n);
    else if (drive)
        plain ? runGroups<true, Level, true, true, true> (slice, sliceStreams, level, levelStreams, n)
              : runGroups<true, Level, true, true, false> (slice, sliceStreams, level, levelStreams, n);
    else
        plain ? runGroups<true, Level, true, false, true> (slice, sliceStreams, level, levelStreams, n)
              : runGroups<true, Level, true, false, false> (slice, sliceStreams, level, levelStreams, n);
}

// Either group may be missing; the flags say which work the slice group's lanes need.
inline void run (bool colour, bool drive, bool plain, bool withSlices, LaneGroup& slice, const Streams& sliceStreams,
                 bool withLevels, LaneGroup& level, const Streams& levelStreams, int n) noexcept
{
    if (! withSlices)
        runGroups<false, true, false, false, true> (slice, sliceStreams, level, levelStreams, n);
    else if (withLevels)
        runSlices<true> (colour, drive, plain, slice, sliceStreams, level, levelStreams, n);
    else
        runSlices<false> (colour, drive, plain, slice, sliceStreams, level, levelStreams, n);
}

// What LaneStage::processLanes sees of this width; nothing passes a vector by value across it.
struct Kernel
{
    using Group = LaneGroup;
    using Channels = Streams;
    static constexpr size_t lanesPerGroup = kLanesPerGroup;

    static void process (bool colour, bool drive, bool plain, bool withSlices, LaneGroup& slice, const Streams& sliceStreams,
                         bool withLevels, LaneGroup& level, const Streams& levelStreams, int n) noexcept
    {
        run (colour, drive, plain, withSlices, slice, sliceStreams, withLevels, level, levelStreams, n);
    }
};
