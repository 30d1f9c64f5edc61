#include "material/Chopper.h"
#include "material/SliceLevel.h"
#include "patterns/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace
{

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Mono material at a given rate, handed to the chopper as identical channels unless right is filled.
struct Audio
{
    double rate = 48000.0;
    std::vector<float> left;
    std::vector<float> right;

    Audio (double sampleRate, double seconds) : rate (sampleRate), left (static_cast<size_t> (std::lround (seconds * sampleRate))) {}

    size_t at (double seconds) const { return static_cast<size_t> (seconds * rate); }

    // A low thump of a few milliseconds: one onset, unpitched, no high end.
    Audio& thump (double seconds, float amp = 0.8f)
    {
        for (size_t i = 0; i < at (0.05) && at (seconds) + i < left.size(); ++i)
        {
            const double t = static_cast<double> (i) / rate;
            left[at (seconds) + i] += amp * static_cast<float> (std::exp (-t / 0.004) * std::sin (kTwoPi * 150.0 * t));
        }
        return *this;
    }

    Audio& sine (double from, double to, double hz, float amp)
    {
        for (size_t i = at (from); i < at (to) && i < left.size(); ++i)
            left[i] += amp * static_cast<float> (std::sin (kTwoPi * hz * static_cast<double> (i - at (from)) / rate));
        return *this;
    }

    // A voiced buzz: a weak fundamental under strong harmonics near 3 kHz, like a formant.
    Audio& buzz (double from, double to, double hz)
    {
        for (size_t i = at (from); i < at (to) && i < left.size(); ++i)
        {
            const double phase = kTwoPi * hz * static_cast<double> (i - at (from)) / rate;
            double x = 0.1 * std::sin (phase);
            for (int k = 13; k <= 17; ++k)
                x += 0.15 * std::sin (k * phase);
            left[i] += static_cast<float> (x);
        }
        return *this;
    }

    Audio& noise (double from, double to, float amp, uint32_t seed = 7)
    {
        gj::Rng rng (seed);
        for (size_t i = at (from); i < at (to) && i < left.size(); ++i)
            left[i] += amp * (2.0f * rng.uniform() - 1.0f);
        return *this;
    }

    std::vector<fl::FlisPtr> chop (int maxSlices = 120, uint32_t seed = 1, int drawer = -1) const
    {
        const auto& r = right.empty() ? left : right;
        return fl::chop (left.data(), r.data(), static_cast<int> (left.size()), rate, maxSlices, seed, drawer);
    }
};

std::vector<int> lengthsOf (const std::vector<fl::FlisPtr>& slices)
{
    std::vector<int> lengths;
    for (const auto& s : slices)
        lengths.push_back (s->length());
    return lengths;
}

const fl::Flis& longest (const std::vector<fl::FlisPtr>& slices)
{
    return **std::max_element (slices.begin(), slices.end(),
                               [] (const auto& a, const auto& b) { return a->length() < b->length(); });
}

// A thump, a tone and a noise burst, each after an onset. (The noise is loud enough to be an onset after the tone,
// whose level the slow follower still remembers.)
Audio mixed (double rate = 48000.0)
{
    return Audio (rate, 0.85).thump (0.0).sine (0.15, 0.45, 330.0, 0.2f).noise (0.5, 0.85, 0.8f);
}

TEST (Chopper, TooShortOrSilentInputGivesNothing)
{
    // At 8 kHz 63 frames would resample to 378 samples, more than a slice needs: only the frame count stops them.
    auto tooShort = Audio (8000.0, 63.0 / 8000.0).noise (0.0, 1.0, 0.5f);
    EXPECT_TRUE (tooShort.chop().empty());
    auto justLongEnough = Audio (8000.0, 64.0 / 8000.0).noise (0.0, 1.0, 0.5f);
    const auto one = justLongEnough.chop();
    ASSERT_EQ (one.size(), 1u);
    EXPECT_EQ (one[0]->length(), 384);

    EXPECT_TRUE (Audio (48000.0, 2.0).chop().empty());
    EXPECT_TRUE (Audio (48000.0, 2.0).noise (0.0, 2.0, 0.0025f).chop().empty()) << "below -50 dBFS counts as silence";
}

TEST (Chopper, SteadyToneIsCutAtRandomLengthsJustBeforeZeroCrossings)
{
    const auto tone = Audio (48000.0, 3.0).sine (0.0, 3.0, 220.0, 0.5f);
    const auto slices = tone.chop();
    ASSERT_GE (slices.size(), 9u);

    // Nothing is silent or too short, so the slices tile the whole input.
    size_t end = 0;
    for (const auto& s : slices)
        end += s->left.size();
    EXPECT_EQ (end, tone.left.size());

    // After the tone's start (the second onset comes once the slow follower has caught up, 30 ms in), every cut
    // but the last is a random one.
    EXPECT_LE (slices[0]->length(), 1500);
    size_t start = static_cast<size_t> (slices[0]->length());
    for (size_t i = 1; i + 1 < slices.size(); ++i)
    {
        const int length = slices[i]->length();
        EXPECT_GE (length, 5760) << i;
        EXPECT_LT (length, 16800 + 400) << i;
        start += static_cast<size_t> (length);
        EXPECT_NE (tone.left[start] >= 0.0f, tone.left[start + 1] >= 0.0f) << "slice " << i << " ends at " << start;
    }
    EXPECT_LE (slices.back()->length(), 19200);

    EXPECT_NE (lengthsOf (tone.chop (120, 2)), lengthsOf (slices)) << "the seed draws the lengths";
}

// Where the slices after the first onset start, in samples from the start of the input.
std::vector<int> startsOf (const std::vector<fl::FlisPtr>& slices, size_t total)
{
    int start = static_cast<int> (total);
    for (const auto& s : slices)
        start -= s->length();
    std::vector<int> starts;
    for (const auto& s : slices)
    {
        starts.push_back (start);
        start += s->length();
    }
    return starts;
}

TEST (Chopper, OnsetsWithin30msShareOneBoundary)
{
    // Thumps at 100 ms and 100 ms + gap. An onset is placed 1 ms before the sample that detected it; after one, the
    // detector holds for 1440 samples and may fire again once the hold is over if the second thump still rings.
    struct Case
    {
        int gap;
        bool second;
    };
    for (const auto c : { Case { 240, false }, Case { 480, false }, Case { 960, true }, Case { 1200, true },
                          Case { 1536, true }, Case { 2400, true } })
    {
        const auto clicks = Audio (48000.0, 0.4).thump (0.1).thump (0.1 + c.gap / 48000.0);
        const auto starts = startsOf (clicks.chop(), clicks.left.size());
        ASSERT_EQ (starts.size(), c.second ? 2u : 1u) << "gap " << c.gap;
        EXPECT_GT (starts[0], 4800 - 48);
        EXPECT_LE (starts[0], 4800 - 40);
        if (! c.second)
            continue;
        if (c.gap <= 1440)
        {
            EXPECT_EQ (starts[1], starts[0] + 1441) << "gap " << c.gap << ": the first sample after the hold";
        }
        else
        {
            EXPECT_GT (starts[1], 4800 + c.gap - 48) << "gap " << c.gap;
            EXPECT_LE (starts[1], 4800 + c.gap) << "gap " << c.gap;
        }
    }
}

TEST (Chopper, SameInputAndSeedGiveSameSlices)
{
    const auto audio = Audio (44100.0, 4.0).thump (0.0).sine (0.1, 2.5, 97.0, 0.3f).noise (1.0, 4.0, 0.1f).thump (3.0);
    const auto a = audio.chop (120, 99);
    const auto b = audio.chop (120, 99);
    ASSERT_EQ (a.size(), b.size());
    ASSERT_GT (a.size(), 3u);
    for (size_t i = 0; i < a.size(); ++i)
    {
        ASSERT_EQ (a[i]->left, b[i]->left);
        ASSERT_EQ (a[i]->right, b[i]->right);
        EXPECT_EQ (std::memcmp (&a[i]->note, &b[i]->note, sizeof (float)), 0);
        EXPECT_EQ (std::memcmp (&a[i]->brightness, &b[i]->brightness, sizeof (float)), 0);
        EXPECT_EQ (a[i]->drawer, b[i]->drawer);
        EXPECT_EQ (a[i]->rate, 48000.0f);
    }
}

// 100 thumps; segment i is 2400 + 100 i samples long, so a slice's length tells which segment it was.
TEST (Chopper, ThinningKeepsEvenlySpreadSegmentsInOrder)
{
    std::vector<size_t> starts { 0 };
    for (size_t i = 0; i < 100; ++i)
        starts.push_back (starts.back() + 2400 + 100 * i);
    Audio clicks (48000.0, static_cast<double> (starts.back()) / 48000.0);
    for (size_t i = 0; i < 100; ++i)
        clicks.thump (static_cast<double> (starts[i]) / 48000.0);

    const auto segmentOf = [] (const fl::FlisPtr& s) {
        const int index = static_cast<int> (std::lround ((s->length() - 2400) / 100.0));
        EXPECT_LT (std::abs (s->length() - (2400 + 100 * index)), 50) << "onsets land within a few samples";
        return index;
    };

    const auto all = clicks.chop (120);
    ASSERT_EQ (all.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (segmentOf (all[static_cast<size_t> (i)]), i);

    const auto thinned = clicks.chop (48);
    ASSERT_EQ (thinned.size(), 48u);
    for (int k = 0; k < 48; ++k)
        EXPECT_EQ (segmentOf (thinned[static_cast<size_t> (k)]), k * 100 / 48) << k;
}

TEST (Chopper, FadesDependOnTheSliceLength)
{
    struct Case
    {
        int length, fadeIn, fadeOut;
    };
    for (const auto c : { Case { 240, 48, 80 }, Case { 300, 48, 100 }, Case { 600, 48, 144 } })
    {
        Audio flat (48000.0, c.length / 48000.0);
        std::fill (flat.left.begin(), flat.left.end(), 0.5f);
        const auto slices = flat.chop();
        ASSERT_EQ (slices.size(), 1u);
        const auto& s = *slices[0];
        ASSERT_EQ (s.length(), c.length);

        const float body = s.left[static_cast<size_t> (c.length / 2)];
        for (int k = 0; k < c.length; ++k)
        {
            double expected = 1.0;
            if (k < c.fadeIn)
                expected = static_cast<double> (k) / c.fadeIn;
            else if (c.length - 1 - k < c.fadeOut)
                expected = static_cast<double> (c.length - 1 - k) / c.fadeOut;
            ASSERT_NEAR (s.left[static_cast<size_t> (k)] / body, expected, 1e-6) << c.length << " at " << k;
            ASSERT_EQ (s.right[static_cast<size_t> (k)], s.left[static_cast<size_t> (k)]);
        }
    }
}

TEST (Chopper, LevelsEverySliceToOneLoudness)
{
    // A quiet tone and a lone thump in a long slice alike come to the slices' one loudness, the thump's channels
    // keeping their balance.
    for (const auto& s : Audio (48000.0, 0.5).sine (0.0, 0.5, 440.0, 0.02f).chop())
        EXPECT_NEAR (fl::sliceLoudness (s->left, s->right), fl::kSliceLoudness, 1.0e-3);

    auto thump = Audio (48000.0, 0.4).thump (0.1, 0.3f);
    thump.right = thump.left;
    for (auto& x : thump.right)
        x *= 0.5f;
    const auto slices = thump.chop();
    ASSERT_EQ (slices.size(), 1u);
    EXPECT_NEAR (fl::sliceLoudness (slices[0]->left, slices[0]->right), fl::kSliceLoudness, 1.0e-3);
    for (int k = 0; k < slices[0]->length(); ++k)
        EXPECT_FLOAT_EQ (slices[0]->right[static_cast<size_t> (k)], 0.5f * slices[0]->left[static_cast<size_t> (k)]);
}

TEST (Chopper, SineIsATonAtItsPitch)
{
    // The sine starts from silence, so a 30 ms head is cut off; the body is the slice that is measured.
    for (const double rate : { 48000.0, 44100.0, 96000.0 })
    {
        const auto slices = Audio (rate, 0.2).sine (0.0, 0.2, 220.0, 0.5f).chop();
        const auto& body = longest (slices);
        EXPECT_GT (body.length(), 8000) << rate;
        EXPECT_NEAR (body.note, 57.0f, 0.05f) << rate;
        EXPECT_EQ (body.drawer, 3) << rate;
        EXPECT_LT (body.brightness, 0.05f) << rate;
    }
}

TEST (Chopper, EachKindOfSoundFindsItsDrawer)
{
    // Sounds that start from silence get a second onset 30 ms in; the longest slice is the sound's body.
    struct Case
    {
        const char* name;
        Audio audio;
        int drawer;
    };
    const Case cases[] {
        { "short thump", Audio (48000.0, 0.1).thump (0.0), 0 },
        { "short noise burst", Audio (48000.0, 0.1).noise (0.0, 0.02, 0.5f), 1 },
        { "buzz at 200 Hz", Audio (48000.0, 0.35).buzz (0.0, 0.35, 200.0), 2 },
        { "300 ms of noise", Audio (48000.0, 0.3).noise (0.0, 0.3, 0.5f), 4 },
    };
    for (const auto& c : cases)
    {
        const auto slices = c.audio.chop();
        ASSERT_FALSE (slices.empty()) << c.name;
        EXPECT_EQ (longest (slices).drawer, c.drawer) << c.name;
    }

    const auto noise = cases[3].audio.chop();
    EXPECT_EQ (longest (noise).note, 0.0f);
    EXPECT_EQ (longest (noise).brightness, 1.0f);
    EXPECT_NEAR (longest (cases[2].audio.chop()).note, 69.0f + 12.0f * std::log2 (200.0f / 440.0f), 0.05f);
}

TEST (Chopper, SlicesFollowTheInputAndAGivenDrawerOverridesTheSort)
{
    const auto audio = mixed();

    // The thump, the tone's body and the noise's body, in that order.
    std::vector<int> drawers;
    for (const auto& s : audio.chop())
        if (s->length() > 2880)
            drawers.push_back (s->drawer);
    EXPECT_EQ (drawers, (std::vector<int> { 0, 3, 4 }));

    const auto ghosts = audio.chop (48, 1, 5);
    EXPECT_EQ (lengthsOf (ghosts), lengthsOf (audio.chop()));
    for (const auto& s : ghosts)
        EXPECT_EQ (s->drawer, 5);
}

// Slices of fixed material as this analysis measures them. The library job cuts a file the same way every time (its
// seed is the path's hash), so a change here changes what every user's files give.
TEST (Chopper, GoldenSlices)
{
    struct Expected
    {
        int length, drawer;
        float note, brightness;
    };
    const Expected mixedSlices[] {
        { 7169, 0, 0.0f, 0.001490f },
        { 1441, 0, 63.954750f, 0.006889f },
        { 15357, 3, 64.073738f, 0.006935f },
        { 1441, 1, 0.0f, 1.0f },
        { 15392, 4, 0.0f, 1.0f },
    };
    const auto slices = mixed().chop();
    ASSERT_EQ (slices.size(), std::size (mixedSlices));
    for (size_t i = 0; i < slices.size(); ++i)
    {
        EXPECT_EQ (slices[i]->length(), mixedSlices[i].length) << i;
        EXPECT_EQ (slices[i]->drawer, mixedSlices[i].drawer) << i;
        EXPECT_NEAR (slices[i]->note, mixedSlices[i].note, 1e-4f) << i;
        EXPECT_NEAR (slices[i]->brightness, mixedSlices[i].brightness, 2e-6f) << i;
    }

    // A period of 240 samples exactly; hf and diff both count in the brightness.
    const auto buzzSlices = Audio (48000.0, 0.35).buzz (0.0, 0.35, 200.0).chop();
    const auto& buzz = longest (buzzSlices);
    EXPECT_EQ (buzz.length(), 3867);
    EXPECT_NEAR (buzz.note, 55.349957f, 1e-4f);
    EXPECT_NEAR (buzz.brightness, 0.347432f, 2e-6f);
}

TEST (Chopper, HugeSamplesStillGiveMeasuresThatAreNumbers)
{
    // Finite floats near the largest one: the mono sum of two of them passes it. Levelled, the slices are ordinary.
    for (const float scale : { 3.0e38f, 1.0e38f })
        for (const float side : { 1.0f, -1.0f, 0.0f })
        {
            auto audio = mixed (96000.0);
            audio.right = audio.left;
            for (size_t i = 0; i < audio.left.size(); ++i)
            {
                audio.left[i] = audio.left[i] * scale / 0.8f;
                audio.right[i] = audio.right[i] * side * scale / 0.8f;
            }
            const auto slices = audio.chop();
            ASSERT_FALSE (slices.empty()) << scale << " " << side;
            for (const auto& s : slices)
            {
                EXPECT_TRUE (s->brightness >= 0.0f && s->brightness <= 1.0f) << scale << " " << side << ": " << s->brightness;
                EXPECT_TRUE (std::isfinite (s->note)) << scale << " " << side;
                EXPECT_TRUE (std::all_of (s->left.begin(), s->left.end(), [] (float x) { return std::abs (x) <= fl::kSliceCeiling; }));
                EXPECT_TRUE (std::all_of (s->right.begin(), s->right.end(), [] (float x) { return std::abs (x) <= fl::kSliceCeiling; }));
                EXPECT_LE (fl::sliceLoudness (s->left, s->right), fl::kSliceLoudness + 1.0e-3);
            }
        }
}

TEST (Chopper, ResamplingKeepsDurations)
{
    const auto at48 = lengthsOf (mixed().chop());
    for (const double rate : { 44100.0, 96000.0 })
    {
        const auto lengths = lengthsOf (mixed (rate).chop());
        ASSERT_EQ (lengths.size(), at48.size()) << rate;
        for (size_t i = 0; i < lengths.size(); ++i)
            EXPECT_NEAR (lengths[i], at48[i], 8) << rate << " slice " << i;
    }
}

} // namespace
