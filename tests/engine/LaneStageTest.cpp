#include "engine/LaneStage.h"

#include "engine/Float4.h"
#include "engine/SoftClip.h"
#include "engine/Svf.h"
#include "tests/engine/LaneStageReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <ostream>
#include <vector>

namespace
{

constexpr int kChunk = fl::kMaxChunk;

struct Bus
{
    std::vector<float> left, right;

    explicit Bus (size_t n, float fill = 0.0f) : left (n, fill), right (n, fill) {}
};

// One lane's stage through the engine's path, processLanes, beside lanes that have nothing to do (silent slice lanes,
// skipped at once).
void process (fl::LaneStage& stage, const fl::LaneStageInput& input, float* left, float* right, int n)
{
    std::array<fl::LaneStage, fl::kLanes> stages {};
    std::array<fl::LaneStageInput, fl::kLanes> inputs {};
    stages[0] = stage;
    inputs[0] = input;
    auto buses = std::make_unique<fl::LaneStage::Buses>();
    std::copy (left, left + n, (*buses)[0][0].begin());
    std::copy (right, right + n, (*buses)[0][1].begin());
    fl::LaneStage::processLanes (stages, inputs, *buses, n);
    std::copy ((*buses)[0][0].begin(), (*buses)[0][0].begin() + n, left);
    std::copy ((*buses)[0][1].begin(), (*buses)[0][1].begin() + n, right);
    stage = stages[0];
}

// Runs the whole bus through the stage chunk by chunk; returns the published meter of every chunk.
std::vector<float> run (fl::LaneStage& stage, const fl::LaneStageInput& input, Bus& bus, int chunk = kChunk)
{
    std::vector<float> meters;
    const int n = static_cast<int> (bus.left.size());
    for (int at = 0; at < n; at += chunk)
    {
        process (stage, input, bus.left.data() + at, bus.right.data() + at, std::min (chunk, n - at));
        meters.push_back (stage.meter());
    }
    return meters;
}

Bus sine (float frequency, float sampleRate, size_t n)
{
    Bus bus (n);
    for (size_t i = 0; i < n; ++i)
    {
        const auto x = static_cast<float> (0.5 * std::sin (2.0 * std::numbers::pi * static_cast<double> (frequency) * static_cast<double> (i) / static_cast<double> (sampleRate)));
        bus.left[i] = x;
        bus.right[i] = -x;
    }
    return bus;
}

Bus noise (size_t n, float amplitude)
{
    Bus bus (n);
    uint32_t state = 12345u;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return (static_cast<float> (state >> 8) / 16777216.0f * 2.0f - 1.0f) * amplitude;
    };
    for (size_t i = 0; i < n; ++i)
    {
        bus.left[i] = next();
        bus.right[i] = next();
    }
    return bus;
}

float rms (const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += static_cast<double> (x[i]) * static_cast<double> (x[i]);
    return static_cast<float> (std::sqrt (sum / static_cast<double> (x.size() - from)));
}

fl::LaneStageInput sliceInput()
{
    fl::LaneStageInput in;
    in.samplesPerStep = 5806.0;
    in.voicesActive = true;
    return in;
}

struct TiltCase
{
    float farg, patternColour, arc;
    float frequency; // measured here
    float expected;  // gain at that frequency, level 0.9 left out
};

std::ostream& operator<< (std::ostream& os, const TiltCase& c)
{
    return os << "farg " << c.farg << " colour " << c.patternColour << " arc " << c.arc << " at " << c.frequency << " Hz";
}

class LaneStageTilt : public ::testing::TestWithParam<TiltCase>
{
};

// A second-order filter passes its cutoff at Q: 0.75 for the low-pass, 0.7 for the high-pass. The expected
// values include the small effect of the other filter.
TEST_P (LaneStageTilt, FiltersSitWhereFargAndTheArcPutThem)
{
    const auto& p = GetParam();
    fl::LaneStage stage;
    stage.prepare (48000.0f);
    auto in = sliceInput();
    in.farg = p.farg;
    in.patternColour = p.patternColour;
    in.arc = p.arc;

    auto bus = sine (p.frequency, 48000.0f, 48000);
    run (stage, in, bus);
    const float gain = rms (bus.left, 24000) / (0.5f / std::numbers::sqrt2_v<float>) / 0.9f;
    EXPECT_NEAR (gain, p.expected, 0.015f);
    EXPECT_NEAR (rms (bus.right, 24000), rms (bus.left, 24000), 1.0e-4f);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, LaneStageTilt,
    ::testing::Values (TiltCase { -1.0f, 0.0f, 1.0f, 800.0f, 0.75f },   // farg -1: low-pass at 800 Hz
                       TiltCase { -1.0f, 0.0f, 1.0f, 3200.0f, 0.063f }, // two octaves above: -24 dB
                       TiltCase { -0.5f, -0.5f, 1.0f, 800.0f, 0.75f },  // the pattern's colour adds to farg
                       TiltCase { -1.0f, -1.0f, 1.0f, 800.0f, 0.75f },  // and the sum is clamped
                       TiltCase { 0.0f, 0.0f, 0.5f, 6272.0f, 0.75f },   // brightness 0.56 squared: 6272 Hz
                       TiltCase { -1.0f, 0.0f, 0.0f, 300.0f, 0.74f },   // 800 x 0.12 squared, raised to 300 Hz
                       TiltCase { 1.0f, 0.0f, 1.0f, 1980.0f, 0.70f },   // farg +1: high-pass at 1980 Hz
                       TiltCase { 1.0f, 0.0f, 1.0f, 495.0f, 0.063f },   // two octaves below: -24 dB
                       TiltCase { 0.0f, 0.0f, 1.0f, 110.0f, 0.70f },    // neutral: high-pass at 110 Hz
                       TiltCase { 0.0f, 0.0f, 1.0f, 2000.0f, 1.0f }));  // and open in between

// A plain model of the slice-lane chain, written from the colour table: the stage must match it.
class ReferenceLane
{
public:
    // postCutoffOverride: a post-filter cutoff taken as it is, without the limit.
    ReferenceLane (float sampleRate, float postCutoffOverride = 0.0f) : fs (sampleRate), postOverride (postCutoffOverride) {}

    // lowCutoff 0: the open low-pass (20 kHz, at most 0.45 fs).
    void process (int colour, float* left, float* right, int n, float lowCutoff = 0.0f, float highCutoff = 110.0f)
    {
        struct Row
        {
            float pre, hold, steps, drive, makeUp, post;
        };
        constexpr std::array<Row, 4> rows { { { 0, 0, 0, 0, 0, 0 },
                                              { 14000, 31250, 2048, 0, 1, 13000 },
                                              { 20000, 26040, 2048, 1.1f, 1, 20000 },
                                              { 20000, 40000, 4096, 1.25f, 0.85f, 11000 } } };
        const auto& row = rows[static_cast<size_t> (colour)];
        auto onePole = [&] (float cutoff) {
            return static_cast<float> (1.0 - std::exp (-2.0 * std::numbers::pi * static_cast<double> (cutoff) / static_cast<double> (fs)));
        };
        const float inc = std::min (1.0f, row.hold / fs);
        const float preC = onePole (std::min (row.pre, 0.49f * fs));
        const float postC = onePole (postOverride > 0.0f ? postOverride : std::min (row.post, 0.49f * fs));

        for (auto& ch : channels)
        {
            ch.lp.set (lowCutoff > 0.0f ? lowCutoff : std::min (20000.0f, 0.45f * fs), 1.0f / 0.75f, fs);
            ch.hp.set (highCutoff, 1.0f / 0.7f, fs);
        }

        for (int i = 0; i < n; ++i)
        {
            for (int c = 0; c < 2; ++c)
            {
                auto& ch = channels[static_cast<size_t> (c)];
                float& x = c == 0 ? left[i] : right[i];
                float y = ch.hp.process (ch.lp.process (x).low).high;
                if (colour != 0)
                {
                    ch.pre += (y - ch.pre) * preC;
                    ch.phase += inc;
                    if (ch.phase >= 1.0f)
                    {
                        ch.phase -= 1.0f;
                        ch.held = ch.pre;
                    }
                    y = std::round (ch.held * row.steps) / row.steps;
                    if (row.drive > 0.0f)
                        y = fl::softClip (row.drive * y) * row.makeUp;
                    ch.post += (y - ch.post) * postC;
                    y = ch.post;
                }
                x = y * 0.9f;
            }
        }
    }

private:
    struct Channel
    {
        fl::Svf lp, hp;
        float phase = 0, held = 0, pre = 0, post = 0;
    };

    float fs;
    float postOverride;
    std::array<Channel, 2> channels {};
};

float maxDifference (const Bus& a, const Bus& b, size_t from = 0)
{
    float d = 0.0f;
    for (size_t i = from; i < a.left.size(); ++i)
        d = std::max ({ d, std::abs (a.left[i] - b.left[i]), std::abs (a.right[i] - b.right[i]) });
    return d;
}

float meanDifference (const Bus& a, const Bus& b, size_t from = 0)
{
    double sum = 0.0;
    for (size_t i = from; i < a.left.size(); ++i)
        sum += static_cast<double> (std::abs (a.left[i] - b.left[i]) + std::abs (a.right[i] - b.right[i]));
    return static_cast<float> (sum / static_cast<double> (2 * (a.left.size() - from)));
}

// A value near a quantisation boundary may round the other way in either implementation, one step of up to
// 4.4e-4 here and there; a systematic fault (truncating, a wrong step size) moves the mean as well.
constexpr float kColourTolerance = 5.0e-4f;
constexpr float kColourMeanTolerance = 1.0e-5f;

class LaneStageColour : public ::testing::TestWithParam<float>
{
};

TEST_P (LaneStageColour, EveryAgeColourMatchesItsTableAcrossChanges)
{
    const float fs = GetParam();
    fl::LaneStage stage;
    stage.prepare (fs);
    ReferenceLane reference (fs);

    // Colours change between chunks, "NY" included, to see the coefficients follow.
    const std::array<int, 10> sequence { 3, 3, 1, 1, 0, 2, 2, 3, 0, 1 };
    const auto input = noise (sequence.size() * 4 * kChunk, 0.8f);
    auto ours = input, theirs = input, plain = input;

    for (size_t c = 0; c < sequence.size(); ++c)
    {
        auto in = sliceInput();
        in.colour = sequence[c];
        for (int k = 0; k < 4; ++k)
        {
            const size_t at = (c * 4 + static_cast<size_t> (k)) * kChunk;
            process (stage, in, ours.left.data() + at, ours.right.data() + at, kChunk);
            reference.process (sequence[c], theirs.left.data() + at, theirs.right.data() + at, kChunk);
        }
    }
    EXPECT_LT (maxDifference (ours, theirs), kColourTolerance);
    EXPECT_LT (meanDifference (ours, theirs), kColourMeanTolerance);

    // And the colours do something: the same noise without them is far away.
    ReferenceLane uncoloured (fs);
    for (size_t at = 0; at < plain.left.size(); at += kChunk)
        uncoloured.process (0, plain.left.data() + at, plain.right.data() + at, kChunk);
    EXPECT_GT (maxDifference (ours, plain), 0.05f);
}

INSTANTIATE_TEST_SUITE_P (SampleRates, LaneStageColour, ::testing::Values (22050.0f, 44100.0f, 48000.0f, 96000.0f));

TEST (LaneStage, VarmAt22050HoldsEverySampleAndCapsItsPostFilter)
{
    // At 22050 Hz the 40000 Hz hold rate would exceed one sample: every input sample is taken, and the
    // 11000 Hz post-filter sits at 0.49 x 22050 Hz instead.
    const float fs = 22050.0f;
    fl::LaneStage stage;
    stage.prepare (fs);
    ReferenceLane capped (fs), uncapped (fs, 11000.0f);
    auto in = sliceInput();
    in.colour = 3;

    const auto input = noise (16 * kChunk, 0.8f);
    auto ours = input, good = input, bad = input;
    for (size_t at = 0; at < input.left.size(); at += kChunk)
    {
        process (stage, in, ours.left.data() + at, ours.right.data() + at, kChunk);
        capped.process (3, good.left.data() + at, good.right.data() + at, kChunk);
        uncapped.process (3, bad.left.data() + at, bad.right.data() + at, kChunk);
    }
    EXPECT_LT (maxDifference (ours, good), kColourTolerance);
    EXPECT_LT (meanDifference (ours, good), kColourMeanTolerance);
    EXPECT_GT (maxDifference (ours, bad), 4.0f * kColourTolerance);
}

TEST (LaneStage, TheToneFollowsFargAndTheArcFromChunkToChunk)
{
    struct Setting
    {
        float farg, arc, lowCutoff, highCutoff;
    };
    const std::array<Setting, 6> settings { { { 0.0f, 1.0f, 20000.0f, 110.0f },
                                              { -1.0f, 1.0f, 800.0f, 110.0f },
                                              { 1.0f, 1.0f, 20000.0f, 1980.0f },
                                              { 0.0f, 0.5f, 6272.0f, 110.0f },
                                              { -1.0f, 0.0f, 300.0f, 110.0f },
                                              { 0.0f, 1.0f, 20000.0f, 110.0f } } };
    fl::LaneStage stage;
    stage.prepare (48000.0f);
    ReferenceLane reference (48000.0f);
    const auto input = noise (settings.size() * 2 * kChunk, 0.8f);
    auto ours = input, theirs = input;

    for (size_t k = 0; k < settings.size() * 2; ++k)
    {
        const auto& setting = settings[k / 2];
        auto in = sliceInput();
        in.farg = setting.farg;
        in.arc = setting.arc;
        const size_t at = k * kChunk;
        process (stage, in, ours.left.data() + at, ours.right.data() + at, kChunk);
        reference.process (0, theirs.left.data() + at, theirs.right.data() + at, kChunk, setting.lowCutoff, setting.highCutoff);
    }
    EXPECT_LT (maxDifference (ours, theirs), 1.0e-4f);
}

TEST (LaneStage, PrepareAtANewRateRecomputesTheSameColour)
{
    fl::LaneStage stage;
    stage.prepare (48000.0f);
    auto in = sliceInput();
    in.colour = 3;
    auto warmUp = noise (8 * kChunk, 0.8f);
    run (stage, in, warmUp);

    stage.prepare (22050.0f);
    ReferenceLane reference (22050.0f);
    const auto input = noise (32 * kChunk, 0.8f);
    auto ours = input, theirs = input;
    run (stage, in, ours);
    for (size_t at = 0; at < input.left.size(); at += kChunk)
        reference.process (3, theirs.left.data() + at, theirs.right.data() + at, kChunk);
    // Whatever the filters still held from before has died away by the second half.
    EXPECT_LT (maxDifference (ours, theirs, input.left.size() / 2), kColourTolerance);
}

TEST (LaneStage, KickAndBassOnlyGetLevelGainAndMeter)
{
    fl::LaneStage stage;
    stage.prepare (48000.0f);
    fl::LaneStageInput in;
    in.sliceLane = false;
    in.colour = 3;   // ignored
    in.farg = -1.0f; // ignored
    in.arc = 0.0f;   // ignored
    in.niva = 0.5f;
    in.samplesPerStep = 100.0;

    stage.setTarget (0.0f);
    Bus bus (3 * kChunk, 1.0f);
    run (stage, in, bus);

    // Level 0.5 squared x 0.9; the gain moves towards 0 by c every sample, from the first one on.
    const double c = 1.0 - std::exp (-1.0 / 800.0);
    double g = 1.0;
    for (size_t i = 0; i < bus.left.size(); ++i)
    {
        g -= g * c;
        ASSERT_NEAR (bus.left[i], g * 0.225, 1.0e-6) << "sample " << i;
        ASSERT_NEAR (bus.right[i], g * 0.225, 1.0e-6) << "sample " << i;
    }
    EXPECT_NEAR (stage.currentGain(), g, 1.0e-6);

    // A new tempo changes the step on the next chunk.
    in.samplesPerStep = 25.0;
    Bus faster (kChunk, 1.0f);
    run (stage, in, faster);
    const double fasterC = 1.0 - std::exp (-1.0 / 200.0);
    for (size_t i = 0; i < faster.left.size(); ++i)
    {
        g -= g * fasterC;
        ASSERT_NEAR (faster.left[i], g * 0.225, 1.0e-6) << "sample " << i;
    }
}

TEST (LaneStage, AMovedLevelGlidesInAStraightLineOver20Milliseconds)
{
    fl::LaneStage stage;
    stage.prepare (48000.0f);
    fl::LaneStageInput in;
    in.sliceLane = false;
    in.niva = 1.0f;
    in.samplesPerStep = 100.0;
    Bus first (kChunk, 1.0f);
    run (stage, in, first);
    EXPECT_EQ (first.left.back(), 0.9f) << "the first level is taken at once";

    // From 0.9 to 0.225 over 960 samples, then exactly there.
    in.niva = 0.5f;
    Bus moved (5 * kChunk, 1.0f);
    run (stage, in, moved, 100);
    for (size_t i = 0; i < moved.left.size(); ++i)
    {
        const double expected = i < 959 ? 0.9 + (0.225 - 0.9) * static_cast<double> (i + 1) / 960.0 : 0.225;
        ASSERT_NEAR (moved.left[i], expected, 1.0e-4) << "sample " << i; // the steps add up in single precision
    }
    EXPECT_EQ (moved.left.back(), 0.225f);
    EXPECT_EQ (stage.currentLevel(), 0.225f);

    // A change smaller than a step of the glide could make arrives at once rather than never.
    in.niva = std::nextafter (0.5f, 1.0f);
    Bus nudged (kChunk, 1.0f);
    run (stage, in, nudged);
    EXPECT_EQ (stage.currentLevel(), fl::LaneStage::levelOf (in.niva));
}

TEST (LaneStage, TheGainFollowsItsTargetWithATimeConstantOfEightSteps)
{
    for (const bool sliceLane : { false, true })
    {
        fl::LaneStage stage;
        stage.prepare (48000.0f);
        auto in = sliceInput();
        in.sliceLane = sliceLane;
        in.samplesPerStep = 1000.0;

        stage.setTarget (0.0f);
        Bus bus (8000);
        run (stage, in, bus, 200);
        EXPECT_NEAR (stage.currentGain(), std::exp (-1.0f), 1.0e-3f) << "slice lane " << sliceLane;
        EXPECT_EQ (stage.target(), 0.0f);

        stage.setTarget (0.3f);
        stage.jumpToTarget();
        EXPECT_EQ (stage.currentGain(), 0.3f);
        Bus after (kChunk);
        run (stage, in, after);
        EXPECT_EQ (stage.currentGain(), 0.3f);
    }
}

TEST (LaneStage, TheMeterPublishesTheHighestValueOfTheChunk)
{
    fl::LaneStage stage;
    stage.prepare (48000.0f);
    fl::LaneStageInput in;
    in.sliceLane = false;
    in.samplesPerStep = 6000.0;

    // One click: the meter rises in a single attack step and then falls for the rest of the chunk.
    Bus bus (2 * kChunk);
    bus.left[10] = 1.0f;
    bus.right[10] = -0.5f;
    const auto meters = run (stage, in, bus);

    const float attack = 1.0f - std::exp (-1.0f / 48.0f);
    const float release = 1.0f - std::exp (-1.0f / 5760.0f);
    const float peak = 0.9f * attack;
    EXPECT_NEAR (meters[0], peak, 1.0e-6f);
    // The second chunk's highest value is its first one, one release step further down.
    const float endOfFirst = peak * std::pow (1.0f - release, static_cast<float> (kChunk - 11));
    EXPECT_NEAR (meters[1], endOfFirst * (1.0f - release), 1.0e-6f);

    // A steady signal brings it to the signal's level.
    Bus steady (48000, 0.5f);
    const auto steadyMeters = run (stage, in, steady);
    EXPECT_NEAR (steadyMeters.back(), 0.45f, 1.0e-4f);
}

// The kernel's max and min give back the argument std::max and std::min do, a NaN or a zero of either sign included,
// as one instruction or as the comparison, for a float and for each vector width.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
[[gnu::target ("avx2")]] void maxMinWide (const float* a, const float* b, float* max, float* min)
{
    fl::simd::Float8 x, y;
    std::memcpy (&x, a, sizeof x);
    std::memcpy (&y, b, sizeof y);
    const fl::simd::Float8 high = fl::simd::max (x, y), low = fl::simd::min (x, y);
    std::memcpy (max, &high, sizeof high);
    std::memcpy (min, &low, sizeof low);
}
#endif

TEST (LaneStage, VectorMaxAndMinGiveBackTheArgumentsTheStandardOnesDo)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    constexpr size_t kPairs = 8;
    const std::array<float, kPairs> a { nan, 1.0f, 0.0f, -0.0f, 1.0f, 2.0f, -inf, nan };
    const std::array<float, kPairs> b { 1.0f, nan, -0.0f, 0.0f, 2.0f, 1.0f, 3.0f, -nan };

    auto expectStandard = [&] (const char* what, const std::array<float, kPairs>& max,
                               const std::array<float, kPairs>& min, size_t count) {
        for (size_t i = 0; i < count; ++i)
        {
            EXPECT_EQ (std::bit_cast<uint32_t> (max[i]), std::bit_cast<uint32_t> (std::max (a[i], b[i]))) << what << " max, pair " << i;
            EXPECT_EQ (std::bit_cast<uint32_t> (min[i]), std::bit_cast<uint32_t> (std::min (a[i], b[i]))) << what << " min, pair " << i;
        }
    };

    std::array<float, kPairs> max {}, min {};
    for (size_t i = 0; i < kPairs; ++i)
    {
        max[i] = fl::simd::max (a[i], b[i]);
        min[i] = fl::simd::min (a[i], b[i]);
    }
    expectStandard ("float", max, min, kPairs);

    for (size_t at = 0; at < kPairs; at += 4)
    {
        const auto x = fl::simd::load (a.data() + at), y = fl::simd::load (b.data() + at);
        fl::simd::store (max.data() + at, fl::simd::max (x, y));
        fl::simd::store (min.data() + at, fl::simd::min (x, y));
    }
    expectStandard ("Float4", max, min, kPairs);

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx2"))
    {
        maxMinWide (a.data(), b.data(), max.data(), min.data());
        expectStandard ("Float8", max, min, kPairs);
    }
#endif
}

TEST (LaneStage, ASilentSliceLaneIsSkippedAfterAFewTenthsOfASecond)
{
    const float fs = 48000.0f;
    fl::LaneStage stage, kick;
    stage.prepare (fs);
    kick.prepare (fs);
    auto in = sliceInput();
    in.samplesPerStep = 1000.0;
    auto kickIn = in;
    kickIn.sliceLane = false;

    // Start loud, so the meter has somewhere to fall from, with the gain on its way down.
    for (auto* s : { &stage, &kick })
        s->setTarget (0.0f);
    Bus loud (kChunk, 0.5f);
    process (stage, in, loud.left.data(), loud.right.data(), kChunk);
    Bus loudKick (kChunk, 0.5f);
    process (kick, kickIn, loudKick.left.data(), loudKick.right.data(), kChunk);

    // 0.3 s = 14400 samples: 56 more chunks of 256 are still processed, the 57th is skipped. A constant in the
    // bus shows whether a chunk was touched (a silent lane's bus is silent in real use).
    in.voicesActive = false;
    for (int chunk = 1; chunk <= 80; ++chunk)
    {
        const float meterBefore = stage.meter();
        Bus bus (kChunk, 0.5f);
        process (stage, in, bus.left.data(), bus.right.data(), kChunk);
        Bus silent (kChunk);
        process (kick, kickIn, silent.left.data(), silent.right.data(), kChunk);

        const bool untouched = std::all_of (bus.left.begin(), bus.left.end(), [] (float x) { return x == 0.5f; })
                               && std::all_of (bus.right.begin(), bus.right.end(), [] (float x) { return x == 0.5f; });
        ASSERT_EQ (untouched, chunk >= 57) << "chunk " << chunk;

        // The skipped lane's gain keeps moving as a processed one's does.
        ASSERT_NEAR (stage.currentGain(), kick.currentGain(), 1.0e-4f * kick.currentGain()) << "chunk " << chunk;

        // While skipped, the meter falls one release step per chunk and is published as it is (from the second
        // skipped chunk on, the published value is also the meter's own).
        if (chunk > 57)
        {
            const float release = 1.0f - std::exp (-1.0f / (0.12f * fs));
            ASSERT_NEAR (stage.meter(), meterBefore * (1.0f - release), 1.0e-6f * meterBefore) << "chunk " << chunk;
        }
    }
    EXPECT_GT (stage.meter(), 0.0f);
    EXPECT_LT (stage.currentGain(), 0.1f);

    // A voice brings the lane back at once.
    in.voicesActive = true;
    Bus back (kChunk, 0.5f);
    process (stage, in, back.left.data(), back.right.data(), kChunk);
    EXPECT_NE (back.left[kChunk - 1], 0.5f);
}

// The joint path against the scalar reference lane by lane, bit for bit: every lane's bus, gain and meter after every chunk.
// The settings move from chunk to chunk so that every colour meets every other in a pair, lanes fall silent, are
// skipped and come back, the lane count goes odd and even, and chunks come in lengths that are not multiples of
// four.
struct JointCase
{
    float sampleRate;
    uint8_t sliceLanes; // bit k: lane k is a slice lane
};

std::ostream& operator<< (std::ostream& os, const JointCase& c)
{
    return os << c.sampleRate << " Hz, slice lanes 0x" << std::hex << static_cast<int> (c.sliceLanes) << std::dec;
}

class LaneStageJoint : public ::testing::TestWithParam<JointCase>
{
};

TEST_P (LaneStageJoint, MatchesProcessingLaneByLaneBitForBit)
{
    const auto& p = GetParam();
    // Both widths of the joint path: eight-float vectors (where this processor has them) and four-float ones.
    std::array<fl::LaneStage, fl::kLanes> wide {}, narrow {}, single {};
    for (size_t k = 0; k < fl::kLanes; ++k)
        for (auto* stages : { &wide, &narrow, &single })
            (*stages)[k].prepare (p.sampleRate);

    uint32_t state = 987654321u;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    auto uniform = [&next] (float low, float high) { return low + (high - low) * static_cast<float> (next()) / 16777216.0f; };

    std::array<fl::LaneStageInput, fl::kLanes> inputs {};
    for (size_t k = 0; k < fl::kLanes; ++k)
        inputs[k].sliceLane = ((p.sliceLanes >> k) & 1u) != 0;

    auto bits = [] (float x) { return std::bit_cast<uint32_t> (x); };
    const std::array<int, 9> lengths { 256, 64, 1, 3, 255, 100, 2, 5, 128 };
    auto wideBuses = std::make_unique<fl::LaneStage::Buses>();
    auto narrowBuses = std::make_unique<fl::LaneStage::Buses>();
    auto singleBuses = std::make_unique<fl::LaneStage::Buses>();

    // Busy, then quiet for 4.5 s in whole chunks (long enough for meters and gains to sink to where they are
    // flushed to zero), then busy again.
    const int quietFrom = 150;
    const int quietTo = quietFrom + static_cast<int> (4.5f * p.sampleRate) / fl::kMaxChunk;
    for (int chunk = 0; chunk < quietTo + 150; ++chunk)
    {
        const bool quiet = chunk >= quietFrom && chunk < quietTo;
        const int n = quiet ? fl::kMaxChunk : lengths[static_cast<size_t> (chunk) % lengths.size()];
        for (size_t k = 0; k < fl::kLanes; ++k)
        {
            auto& in = inputs[k];
            if (chunk % 7 == 0 && ! quiet)
            {
                in.colour = static_cast<int> (next() % 6) - 1; // -1 and 4 are clamped
                in.farg = uniform (-1.0f, 1.0f);
                in.patternColour = uniform (-0.5f, 0.5f);
                in.arc = uniform (0.0f, 1.0f);
                in.niva = uniform (0.0f, 1.0f);
                const auto speed = next() % 4;
                in.samplesPerStep = speed == 0 ? 0.0 : speed == 1 ? static_cast<double> (uniform (0.05f, 2.0f))
                                                                  : static_cast<double> (uniform (500.0f, 9000.0f));
            }
            // In the quiet stretch some slice lanes keep a (silent) voice, so they are processed, not skipped.
            in.voicesActive = quiet ? k % 3 == 0 : next() % 3 != 0;
            if (chunk % 23 == 0)
            {
                const float target = next() % 3 == 0 ? 0.0f : uniform (0.0f, 1.0f);
                const bool jump = next() % 2 == 0;
                for (auto* stages : { &wide, &narrow, &single })
                {
                    (*stages)[k].setTarget (target);
                    if (jump)
                        (*stages)[k].jumpToTarget();
                }
            }

            // Loud now and then, so that the meter has something to rise to and fall from.
            const float amplitude = quiet ? 0.0f : next() % 5 == 0 ? 2.0f
                                                                   : 0.3f;
            for (auto& channel : (*singleBuses)[k])
                for (auto& x : channel)
                    x = uniform (-amplitude, amplitude);
        }
        *wideBuses = *singleBuses;
        *narrowBuses = *singleBuses;

        fl::LaneStage::processLanes (wide, inputs, *wideBuses, n);
        fl::LaneStage::processLanes (narrow, inputs, *narrowBuses, n, false);
        for (size_t k = 0; k < fl::kLanes; ++k)
            fl::LaneStageReference::process (single[k], inputs[k], (*singleBuses)[k][0].data(), (*singleBuses)[k][1].data(), n);

        struct Path
        {
            const std::array<fl::LaneStage, fl::kLanes>* stages;
            const fl::LaneStage::Buses* buses;
            const char* name;
        };
        for (const Path& path : { Path { &wide, wideBuses.get(), "wide" }, Path { &narrow, narrowBuses.get(), "narrow" } })
        {
            for (size_t k = 0; k < fl::kLanes; ++k)
            {
                const auto where = [&] { return ::testing::Message() << path.name << ", chunk " << chunk << ", lane " << k; };
                ASSERT_EQ (bits ((*path.stages)[k].currentGain()), bits (single[k].currentGain())) << where();
                ASSERT_EQ (bits ((*path.stages)[k].meter()), bits (single[k].meter())) << where();
                for (size_t c = 0; c < 2; ++c)
                {
                    const auto& ours = (*path.buses)[k][c];
                    const auto& theirs = (*singleBuses)[k][c];
                    const auto differs = std::mismatch (ours.begin(), ours.end(), theirs.begin(),
                                                        [&bits] (float a, float b) { return bits (a) == bits (b); });
                    ASSERT_TRUE (differs.first == ours.end())
                        << where() << ", channel " << c << ", sample " << (differs.first - ours.begin()) << ": "
                        << *differs.first << " instead of " << *differs.second;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, LaneStageJoint,
                          ::testing::Values (JointCase { 48000.0f, 0xFC }, // as the engine has them: KICK and BAS first
                                             JointCase { 22050.0f, 0xFC },
                                             JointCase { 96000.0f, 0xFC },
                                             JointCase { 48000.0f, 0xFF },   // eight slice lanes, no level-only pair
                                             JointCase { 48000.0f, 0x00 },   // only level-only lanes
                                             JointCase { 96000.0f, 0x5A })); // level-only lanes between slice lanes

} // namespace
