/*
 * Tests SliceVoicePool on its own: which voice a new start takes, the envelope applied to a slice,
 * and interpolated reading forward and in reverse. Slices are built with constant or ramp samples
 * so that each output sample can be predicted exactly. holdFor reproduces the hold the engine
 * computes, and renderInPieces splits every render into uneven calls so that envelope state must
 * survive across calls. start takes the slice, rate, gain, hold, reverse flag and the left and
 * right gains.
 */
#include "engine/SliceVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

namespace
{

fl::Flis constantSlice (int length, float left, float right)
{
    fl::Flis f;
    f.left.assign (static_cast<size_t> (length), left);
    f.right.assign (static_cast<size_t> (length), right);
    return f;
}

// left[i] = 1 + i, right[i] = -2 (1 + i): every position reads a different, exactly interpolable value.
fl::Flis rampSlice (int length)
{
    fl::Flis f;
    for (int i = 0; i < length; ++i)
    {
        f.left.push_back (static_cast<float> (1 + i));
        f.right.push_back (static_cast<float> (-2 * (1 + i)));
    }
    return f;
}

// The hold as the firing code computes it from the lane's langd.
int32_t holdFor (const fl::Flis& f, double rate, double langd)
{
    // Playback length in output samples, truncated. For example, 4000 samples at rate 0.5 gives
    // 8000.
    const auto playback = static_cast<int> (f.length() / rate);
    // With langd 0.5 and playback 8000 this is 0.54 × 8000 = 4320. With 500 samples at langd 0,
    // the 40 it computes is raised to 64.
    return std::max (static_cast<int32_t> ((langd * 0.92 + 0.08) * playback), int32_t { 64 });
}

struct Bus
{
    std::vector<float> left, right;

    explicit Bus (int n, float fill = 0.0f)
        : left (static_cast<size_t> (n), fill), right (static_cast<size_t> (n), fill)
    {
    }
};

// Renders the whole bus in uneven pieces, so that every test also crosses render calls mid-envelope.
void renderInPieces (fl::SliceVoicePool& pool, Bus& bus)
{
    const int n = static_cast<int> (bus.left.size());
    // The piece sizes run 1, 8, 15, 22, 29, 36, 43, 13, 20, and so on, with the last piece cut to
    // what remains.
    for (int at = 0, piece = 1; at < n; piece = piece % 37 + 7)
    {
        const int len = std::min (piece, n - at);
        pool.render (bus.left.data() + at, bus.right.data() + at, len);
        at += len;
    }
}

// The pool keeps the address of the slice each voice was started with, so voices are matched by
// that address.
int indexOf (const fl::SliceVoicePool& pool, const fl::Flis& slice)
{
    for (int v = 0; v < fl::SliceVoicePool::kVoices; ++v)
        if (pool.voices()[static_cast<size_t> (v)].flis == &slice)
            return v;
    return -1;
}

TEST (SliceVoicePool, ASeventhNoteStealsTheOldestVoice)
{
    const auto a = constantSlice (100000, 1.0f, 1.0f);
    const auto b = constantSlice (100000, 1.0f, 1.0f);
    const auto c = constantSlice (100000, 1.0f, 1.0f);
    fl::SliceVoicePool pool;
    Bus bus (10);

    // Voice 0 is the oldest and already in its release when it is taken.
    pool.start (a, 1.0, 1.0f, 5, false, 1.0f, 1.0f);
    // A hold of 5 runs out within these 10 samples, so voice 0 has entered its release.
    pool.render (bus.left.data(), bus.right.data(), 10);
    ASSERT_TRUE (pool.voices()[0].releasing);
    // Each later start fills the next free voice. Each voice then ages 10 samples for every render
    // that follows it, so voice 0 stays the oldest.
    for (int v = 1; v < fl::SliceVoicePool::kVoices; ++v)
    {
        pool.start (a, 1.0, 1.0f, 90000, false, 1.0f, 1.0f);
        pool.render (bus.left.data(), bus.right.data(), 10);
    }

    // Stealing voice 0 must reset its position, age, release count and releasing flag, and take on
    // the new gain.
    pool.start (b, 1.0, 0.5f, 90000, false, 1.0f, 1.0f);
    const auto& stolen = pool.voices()[0];
    EXPECT_EQ (stolen.flis, &b);
    EXPECT_EQ (stolen.age, 0);
    EXPECT_EQ (stolen.pos, 0.0);
    EXPECT_EQ (stolen.release, 0);
    EXPECT_EQ (stolen.gain, 0.5f);
    EXPECT_FALSE (stolen.releasing);
    EXPECT_TRUE (stolen.active);
    // Voice 1 has seen five renders after its start and is expected at age 50. Each later voice is
    // expected 10 samples younger.
    for (int v = 1; v < fl::SliceVoicePool::kVoices; ++v)
        EXPECT_EQ (pool.voices()[static_cast<size_t> (v)].age, 60 - 10 * v) << "voice " << v;

    // Now voice 1 is the oldest.
    pool.start (c, 1.0, 1.0f, 90000, false, 1.0f, 1.0f);
    EXPECT_EQ (indexOf (pool, c), 1);
}

TEST (SliceVoicePool, TheFirstOfEquallyOldVoicesIsStolen)
{
    const auto a = constantSlice (1000, 1.0f, 1.0f);
    const auto b = constantSlice (1000, 1.0f, 1.0f);
    const auto c = constantSlice (1000, 1.0f, 1.0f);
    fl::SliceVoicePool pool;
    Bus bus (5);

    for (int v = 0; v < fl::SliceVoicePool::kVoices; ++v)
        pool.start (a, 1.0, 1.0f, 900, false, 1.0f, 1.0f);
    // All voices are started together and rendered together, so their ages are equal and the
    // lowest index, voice 0, is expected to be taken.
    pool.render (bus.left.data(), bus.right.data(), 5);
    pool.start (b, 1.0, 1.0f, 900, false, 1.0f, 1.0f);
    EXPECT_EQ (indexOf (pool, b), 0);

    // Voice 0 is now 5 samples younger than the rest, which are tied at 10, so voice 1 is the
    // first of the oldest.
    pool.render (bus.left.data(), bus.right.data(), 5);
    pool.start (c, 1.0, 1.0f, 900, false, 1.0f, 1.0f);
    EXPECT_EQ (indexOf (pool, c), 1);
}

TEST (SliceVoicePool, AFreeVoiceIsTakenBeforeAnyIsStolen)
{
    const auto longSlice = constantSlice (1000, 1.0f, 1.0f);
    const auto shortSlice = constantSlice (10, 1.0f, 1.0f);
    const auto next = constantSlice (1000, 1.0f, 1.0f);
    fl::SliceVoicePool pool;
    Bus bus (50);

    for (int v = 0; v < fl::SliceVoicePool::kVoices; ++v)
        pool.start (v == 2 ? shortSlice : longSlice, 1.0, 1.0f, 900, false, 1.0f, 1.0f);
    // The 10-sample slice runs off its end within these 50 samples and frees voice 2.
    pool.render (bus.left.data(), bus.right.data(), 50);
    ASSERT_FALSE (pool.voices()[2].active);

    // All voices are the same age, yet the free voice 2 is chosen over stealing voice 0.
    pool.start (next, 1.0, 1.0f, 900, false, 1.0f, 1.0f);
    EXPECT_EQ (indexOf (pool, next), 2);
}

TEST (SliceVoice, ASliceShorterThanTwoSamplesNeverSounds)
{
    // A slice needs two samples to interpolate between, so lengths 0 and 1 are expected to leave
    // the bus untouched in both directions.
    for (const int length : { 0, 1 })
    {
        for (const bool reverse : { false, true })
        {
            const auto slice = constantSlice (length, 1.0f, 1.0f);
            fl::SliceVoicePool pool;
            pool.start (slice, 1.0, 1.0f, 1000, reverse, 1.0f, 1.0f);
            Bus bus (64);
            renderInPieces (pool, bus);
            EXPECT_FALSE (pool.anyActive()) << "length " << length << " reverse " << reverse;
            EXPECT_TRUE (std::all_of (bus.left.begin(), bus.left.end(), [] (float x) { return x == 0.0f; }));
            EXPECT_TRUE (std::all_of (bus.right.begin(), bus.right.end(), [] (float x) { return x == 0.0f; }));
        }
    }
}

// The envelope from the rules: silent first sample and a 32-sample fade-in, full level while the hold runs
// (the sample on which it runs out included), then 96/96, 95/96 .. 2/96, then nothing; and nothing once the
// read position leaves the slice.
float expectedEnvelope (int k, int32_t hold, int playable)
{
    if (k >= playable)
        return 0.0f;
    float e = 1.0f;
    if (k >= hold)
    {
        // With hold 800: k = 800 gives 96/96, k = 801 gives 95/96, k = 894 gives 2/96, and from k
        // = 895 the value is 0.
        const int r = 96 - (k - hold);
        if (r < 2)
            return 0.0f;
        e = static_cast<float> (r) / 96.0f;
    }
    // The fade-in ramps linearly, so k = 16 is at half level and k = 0 is silent.
    if (k < 32)
        e *= static_cast<float> (k) / 32.0f;
    return e;
}

struct EnvelopeCase
{
    int length;
    double rate;
    double langd;
    int32_t hold; // what the firing code computes
    int playable; // output samples whose read position still has a following sample
};

std::ostream& operator<< (std::ostream& os, const EnvelopeCase& c)
{
    return os << "length " << c.length << " rate " << c.rate << " langd " << c.langd;
}

class SliceVoiceEnvelope : public ::testing::TestWithParam<EnvelopeCase>
{
};

TEST_P (SliceVoiceEnvelope, FadesInHoldsAndReleasesOver96Samples)
{
    const auto& p = GetParam();
    const auto slice = constantSlice (p.length, 0.5f, -0.25f);
    const int32_t hold = holdFor (slice, p.rate, p.langd);
    ASSERT_EQ (hold, p.hold);

    fl::SliceVoicePool pool;
    const float gain = 0.9f * 0.85f, gainL = 0.6f, gainR = 0.8f;
    pool.start (slice, p.rate, gain, hold, false, gainL, gainR);

    // The voice adds into what the bus already holds.
    Bus bus (std::max (p.playable, hold + 96) + 50, 1.0f);
    renderInPieces (pool, bus);
    EXPECT_FALSE (pool.anyActive());

    for (size_t k = 0; k < bus.left.size(); ++k)
    {
        // gain is 0.9 × 0.85 = 0.765.
        const float e = gain * expectedEnvelope (static_cast<int> (k), hold, p.playable);
        ASSERT_NEAR (bus.left[k], 1.0f + 0.5f * e * gainL, 1.0e-6f) << "sample " << k;
        ASSERT_NEAR (bus.right[k], 1.0f - 0.25f * e * gainR, 1.0e-6f) << "sample " << k;
    }
}

// playable counts positions k × rate below length - 1. At rate 1 that is length - 1. At rate 2,
// 10000 samples give 5000. At rate 0.5, 4000 samples give positions up to 3998.5, which is k ≤
// 7997, or 7998.
INSTANTIATE_TEST_SUITE_P (
    Cases, SliceVoiceEnvelope,
    ::testing::Values (EnvelopeCase { 10000, 1.0, 0.0, 800, 9999 },   // langd 0: 8 % of the playback length
                       EnvelopeCase { 500, 1.0, 0.0, 64, 499 },       // 8 % would be 40: at least 64
                       EnvelopeCase { 10000, 2.0, 0.0, 400, 5000 },   // faster playback, shorter hold
                       EnvelopeCase { 4000, 0.5, 0.5, 4320, 7998 },   // slower playback, longer hold
                       EnvelopeCase { 3000, 1.0, 1.0, 3000, 2999 })); // the slice ends before the hold does

struct DirectionCase
{
    bool reverse;
    double rate;
};

std::ostream& operator<< (std::ostream& os, const DirectionCase& c)
{
    return os << (c.reverse ? "reverse" : "forward") << " rate " << c.rate;
}

class SliceVoiceDirection : public ::testing::TestWithParam<DirectionCase>
{
};

TEST_P (SliceVoiceDirection, ReadsTheWholeSliceWithLinearInterpolation)
{
    const auto& p = GetParam();
    const int length = 200;
    const auto slice = rampSlice (length);
    fl::SliceVoicePool pool;
    pool.start (slice, p.rate, 1.0f, 100000, p.reverse, 1.0f, 1.0f);

    // Forward from position 0 while a following sample exists; backward from length - 2 down to 0.
    const double span = length - 2;
    // At rate 1 both directions give 199 samples. At rate 0.75, forward gives ceil(199 / 0.75) =
    // 266 and reverse gives 264 + 1 = 265. At rate 3 in reverse, 198 / 3 = 66 gives 67.
    const int sounding = p.reverse ? static_cast<int> (span / p.rate) + 1 : static_cast<int> (std::ceil ((span + 1) / p.rate));
    Bus bus (sounding + 20);
    renderInPieces (pool, bus);
    EXPECT_FALSE (pool.anyActive());

    // Checking starts at k = 32 so that the fade-in does not scale the expected ramp value. The
    // hold of 100000 keeps any release out of range.
    for (int k = 32; k < static_cast<int> (bus.left.size()); ++k)
    {
        // The ramp is linear, so linear interpolation at position pos must give exactly 1 + pos on
        // the left and twice that, negated, on the right (hence the doubled tolerance).
        const double pos = p.reverse ? span - p.rate * k : p.rate * k;
        const float expected = k < sounding ? static_cast<float> (1.0 + pos) : 0.0f;
        ASSERT_NEAR (bus.left[static_cast<size_t> (k)], expected, 1.0e-4f) << "sample " << k;
        ASSERT_NEAR (bus.right[static_cast<size_t> (k)], -2.0f * expected, 2.0e-4f) << "sample " << k;
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, SliceVoiceDirection,
                          ::testing::Values (DirectionCase { false, 1.0 }, DirectionCase { true, 1.0 },
                                             DirectionCase { false, 0.75 }, DirectionCase { true, 0.75 },
                                             DirectionCase { true, 3.0 }));

} // namespace
