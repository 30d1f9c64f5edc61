/*
 * Builds the factory bank once and checks it from several sides: drawer sizes and brightness
 * order, level, ceiling and a zero last sample on every slice, bit-identical rebuilds, note
 * ranges, and golden samples plus a whole-bank hash. The TON check replays the random draws
 * itself, so a change in draw order shows up there as well as in the golden values. The
 * FactoryMake tests feed fl::factory::make small inputs (noise, an impulse, a flat line, two
 * samples, silence), where delay, level and fade can be read off directly.
 */
#include "material/Factory.h"
#include "material/SliceLevel.h"
#include "patterns/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{

// Built once: every test reads the same bank.
const fl::Bank& factoryBank()
{
    // A function-local static is built on the first call and shared by every later test, so only
    // the first test to run pays for the synthesis.
    static const auto bank = fl::factory::build();
    return *bank;
}

// Largest absolute value over the half-open range [from, to); an empty range gives 0.
float peakOf (const std::vector<float>& v, size_t from, size_t to)
{
    float peak = 0.0f;
    for (size_t j = from; j < to; ++j)
        peak = std::max (peak, std::abs (v[j]));
    return peak;
}

// One FNV-1a pass over the bytes: xor in each byte, then multiply by the 64-bit FNV prime. Passing
// the result back in as h chains calls, so their order changes the hash.
uint64_t fnv (uint64_t h, const void* data, size_t bytes)
{
    const auto* p = static_cast<const unsigned char*> (data);
    for (size_t i = 0; i < bytes; ++i)
    {
        h ^= p[i];
        h *= 0x100000001B3ull;
    }
    return h;
}

uint64_t fingerprint (const fl::Bank& bank)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (const auto& drawer : bank.drawers)
        for (const auto& s : drawer)
        {
            h = fnv (h, s->left.data(), s->left.size() * sizeof (float));
            h = fnv (h, s->right.data(), s->right.size() * sizeof (float));
            h = fnv (h, &s->note, sizeof (float));
            h = fnv (h, &s->brightness, sizeof (float));
        }
    return h;
}

TEST (Factory, DrawersCountsAndOrder)
{
    const auto& bank = factoryBank();
    // Six drawers, and the last is expected empty after a build. fromFactory below has only five
    // entries, one for each of the first five drawers.
    const std::array<size_t, 6> counts { 48, 48, 64, 40, 32, 0 };
    for (size_t d = 0; d < counts.size(); ++d)
    {
        const auto& drawer = bank.drawers[d];
        ASSERT_EQ (drawer.size(), counts[d]) << "drawer " << d;
        for (size_t k = 0; k < drawer.size(); ++k)
        {
            EXPECT_EQ (drawer[k]->drawer, static_cast<int> (d));
            EXPECT_EQ (drawer[k]->rate, 48000.0f);
            if (k > 0)
            {
                // Within a drawer, brightness never decreases from one slice to the next; equal
                // neighbours pass.
                EXPECT_LE (drawer[k - 1]->brightness, drawer[k]->brightness) << "drawer " << d << " slice " << k;
            }
        }
    }
    EXPECT_EQ (bank.fromFactory, (std::array<bool, 5> { true, true, true, true, true }));
    EXPECT_EQ (bank.generation, 0u);
}

TEST (Factory, EverySliceIsLevelledAndFadedToZero)
{
    for (const auto& drawer : factoryBank().drawers)
        for (const auto& s : drawer)
        {
            const size_t n = s->left.size();
            ASSERT_EQ (s->right.size(), n);
            // At least three samples, the size the fade checks further down rely on.
            ASSERT_GT (n, 2u);
            for (size_t j = 0; j < n; ++j)
                ASSERT_TRUE (std::isfinite (s->left[j]) && std::isfinite (s->right[j]));

            // At the slices' one loudness, less the little the fade takes off the end.
            const double loudness = fl::sliceLoudness (s->left, s->right);
            // Loudness may sit at most 0.001 above the target and up to 0.1 below it, to allow for
            // what the fade removes.
            EXPECT_LE (loudness, fl::kSliceLoudness + 1.0e-3);
            EXPECT_GT (loudness, fl::kSliceLoudness - 0.1);
            EXPECT_LE (std::max (peakOf (s->left, 0, n), peakOf (s->right, 0, n)), fl::kSliceCeiling);
            EXPECT_EQ (s->left.back(), 0.0f);
            EXPECT_EQ (s->right.back(), 0.0f);
        }
}

TEST (Factory, TwoBuildsAreBitIdentical)
{
    // A second, separate build is compared slice by slice with exact float equality, so any
    // nondeterminism fails here.
    const auto again = fl::factory::build();
    const auto& first = factoryBank();
    for (size_t d = 0; d < first.drawers.size(); ++d)
    {
        ASSERT_EQ (again->drawers[d].size(), first.drawers[d].size());
        for (size_t k = 0; k < first.drawers[d].size(); ++k)
        {
            const auto& a = *first.drawers[d][k];
            const auto& b = *again->drawers[d][k];
            ASSERT_EQ (a.left, b.left);
            ASSERT_EQ (a.right, b.right);
            ASSERT_EQ (a.note, b.note);
            ASSERT_EQ (a.brightness, b.brightness);
        }
    }
}

// TON's note and brightness follow from the main generator alone: kind, semi, then six draws, brightness last.
TEST (Factory, TonNotesFollowKindAndSemitone)
{
    struct Expected
    {
        float note, brightness;
    };
    std::vector<Expected> expected;
    for (int j = 0; j < 40; ++j)
    {
        // Each TON slice j seeds its own generator from H(key(j) ^ constant) and draws kind, then
        // semitone, then six more draws. Three uniforms, one next and one uniform are skipped, and
        // the sixth gives brightness, matching the test's comment.
        gj::Rng rng (gj::H (gj::key (j) ^ 0x395C7A0Eu));
        const uint32_t kind = rng.next() % 4u;
        const auto semi = static_cast<int> (rng.next() % 24u);
        for (int skip = 0; skip < 3; ++skip)
            rng.uniform();
        rng.next();
        rng.uniform();
        // Brightness is 0.3 + 0.4u for the draw u. The note is 60 + semi when kind is 0 and 48 +
        // semi otherwise, so kind 0 with semi 5 gives 65, and kind 2 with semi 5 gives 53.
        const float brightness = rng.uniform() * 0.4f + 0.3f;
        expected.push_back ({ static_cast<float> ((kind == 0 ? 60 : 48) + semi), brightness });
    }
    // Sorting by brightness reproduces the drawer's order. The sort is stable, so slices with
    // equal brightness keep their j order and the drawer must keep ties the same way.
    std::stable_sort (expected.begin(), expected.end(),
                      [] (const auto& a, const auto& b) { return a.brightness < b.brightness; });

    const auto& drawer = factoryBank().drawers[3];
    ASSERT_EQ (drawer.size(), expected.size());
    for (size_t k = 0; k < drawer.size(); ++k)
    {
        EXPECT_EQ (drawer[k]->note, expected[k].note) << k;
        EXPECT_EQ (drawer[k]->brightness, expected[k].brightness) << k;
    }
}

TEST (Factory, RostNotesLieInTheVoiceRange)
{
    for (const auto& s : factoryBank().drawers[2])
    {
        // ROST notes must fall in [42.46, 59.57] and brightness in [0.35, 0.55).
        EXPECT_GE (s->note, 42.46f);
        EXPECT_LE (s->note, 59.57f);
        EXPECT_GE (s->brightness, 0.35f);
        EXPECT_LT (s->brightness, 0.55f);
    }
    for (const int d : { 0, 1, 4 })
        for (const auto& s : factoryBank().drawers[static_cast<size_t> (d)])
            EXPECT_EQ (s->note, 0.0f) << "drawer " << d << " is unpitched";
}

// Guards the exact synthesis (draw order, filters, float arithmetic) against accidental change.
TEST (Factory, GoldenValues)
{
    struct Golden
    {
        size_t drawer, index;
        size_t length;
        float note, brightness, left1, right40;
        double leftSum;
    };
    // The first and last slice of each of the five filled drawers, recording length, note,
    // brightness, two sample values and the exact left-channel sum.
    const Golden golden[] {
        { 0, 0, 6326, 0.0f, 0.15320307f, -0.0239655059f, 0.295327157f, -2.4925992376891029 },
        { 0, 47, 5261, 0.0f, 0.994178891f, 0.0555209145f, 0.45055455f, 0.011250579784174874 },
        { 1, 0, 1484, 0.0f, 0.802597523f, -0.01906671f, -0.0932144672f, -8.4614369370683562e-05 },
        { 1, 47, 3008, 0.0f, 0.9838202f, -0.202987373f, 0.0825751796f, 0.00041641010648163501 },
        { 2, 0, 7954, 58.3866158f, 0.35158959f, 3.6588965e-06f, 1.38357136e-05f, 0.035820863284101279 },
        { 2, 63, 10084, 57.3840141f, 0.543200731f, 0.0130390637f, -0.00224170205f, 0.087657724643449342 },
        { 3, 0, 5969, 68.0f, 0.306116343f, 0.00159992813f, -0.00176109676f, -0.18012003585772618 },
        { 3, 39, 16044, 50.0f, 0.699646294f, -0.00135706947f, -0.190376788f, -5.5690466937033989 },
        { 4, 0, 16505, 0.0f, 0.143314898f, 0.010387525f, -0.0289076846f, -32.850776721154944 },
        { 4, 31, 14060, 0.0f, 0.999047935f, -3.87846512e-07f, 3.94611379e-05f, -0.0012781915299626689 },
    };
    const auto& bank = factoryBank();
    for (const auto& g : golden)
    {
        const auto& s = *bank.drawers[g.drawer][g.index];
        SCOPED_TRACE (testing::Message() << "drawer " << g.drawer << " slice " << g.index);
        ASSERT_EQ (s.left.size(), g.length);
        EXPECT_EQ (s.note, g.note);
        EXPECT_EQ (s.brightness, g.brightness);
        EXPECT_EQ (s.left[1], g.left1);
        EXPECT_EQ (s.right[40], g.right40);
        double sum = 0.0;
        // Summed in double, in index order; the exact comparison means a change of order or
        // precision would fail.
        for (const float v : s.left)
            sum += static_cast<double> (v);
        EXPECT_EQ (sum, g.leftSum);
    }
    EXPECT_EQ (fingerprint (bank), 0xB35B2DA657CAFE61ull) << "some sample of the factory bank changed";
}

TEST (FactoryMake, WidthZeroKeepsTheChannelsEqual)
{
    std::vector<float> mono (500);
    gj::Rng rng (5);
    for (auto& v : mono)
        v = 2.0f * rng.uniform() - 1.0f;
    // Mono noise with the fifth argument at 0 (zero width, per the test name): both channels must
    // come out identical, and drawer, note, brightness and a 48 kHz rate are stored as given.
    const auto s = fl::factory::make (mono, 2, 61.5f, 0.25f, 0.0f, 123u);
    EXPECT_EQ (s->left, s->right);
    EXPECT_EQ (s->drawer, 2);
    EXPECT_EQ (s->note, 61.5f);
    EXPECT_EQ (s->brightness, 0.25f);
    EXPECT_EQ (s->rate, 48000.0f);
}

// An impulse shows the delay of the right channel (6..23 samples from the seed), the level and the fade.
TEST (FactoryMake, ImpulseShowsDelayLevelAndFade)
{
    for (const uint32_t seed : { 0u, 1u, 77u, 0xDEADBEEFu })
    {
        // A lone impulse has next to no energy: it is raised as far as the ceiling lets it.
        std::vector<float> mono (60, 0.0f);
        mono[0] = 0.5f;
        const auto s = fl::factory::make (mono, 0, 0.0f, 0.5f, 0.5f, seed);
        // Right-channel delay from the seed: H(seed) % 18 + 6 lies in 6..23. For example, a
        // remainder of 0 gives 6 and a remainder of 17 gives 23.
        const size_t d = gj::H (seed) % 18u + 6u;
        // The impulse is scaled until it reaches the ceiling. Both channels keep it at sample 0,
        // and at width 0.5 the right channel also gets half the ceiling at sample d.
        EXPECT_EQ (s->left[0], fl::kSliceCeiling);
        EXPECT_EQ (s->right[0], fl::kSliceCeiling) << "sample 0 keeps the dry signal";
        for (size_t j = 1; j < 40; ++j)
        {
            EXPECT_EQ (s->left[j], 0.0f);
            EXPECT_EQ (s->right[j], j == d ? fl::kSliceCeiling / 2.0f : 0.0f) << "seed " << seed << " sample " << j;
        }
    }

    // 30 samples fade over the last 10: k / 10 of the levelled value for the sample k from the end.
    const auto flat = fl::factory::make (std::vector<float> (30, -2.0f), 1, 0.0f, 0.5f, 0.0f, 9u);
    // With 30 samples and a fade over the last 10, index 19 is the last unfaded sample. Index 29 -
    // k holds k/10 of it: k = 0 gives 0 at index 29, and k = 5 gives half at index 24.
    const float level = flat->left[19];
    EXPECT_LT (level, 0.0f);
    for (size_t k = 0; k < 10; ++k)
        EXPECT_FLOAT_EQ (flat->left[29 - k], level * static_cast<float> (k) / 10.0f);

    // Two samples are too short to fade; silence stays silence.
    const auto pair = fl::factory::make ({ 0.25f, -0.5f }, 1, 0.0f, 0.5f, 0.0f, 9u);
    // Two samples are not faded, so only the level changes: -0.5 / 0.25 gives a ratio of -2.
    EXPECT_EQ (pair->left[1], -2.0f * pair->left[0]);
    // All-zero input stays all zero on both channels, even with a nonzero width.
    const auto silent = fl::factory::make (std::vector<float> (50, 0.0f), 1, 0.0f, 0.5f, 0.3f, 9u);
    EXPECT_EQ (silent->left, std::vector<float> (50, 0.0f));
    EXPECT_EQ (silent->right, std::vector<float> (50, 0.0f));
}

} // namespace
