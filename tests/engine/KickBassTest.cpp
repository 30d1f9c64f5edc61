// The synthesised kick and bass: retriggering, the kick's 3 s limit, glide, release, bends, the dark bass's
// low-pass, bounded output, and golden samples that pin the arithmetic.
#include "engine/BassVoice.h"
#include "engine/KickVoice.h"
#include "engine/LaneBus.h"
#include "engine/SoftClip.h"
#include "patterns/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <vector>

namespace
{

// Renders are split at the engine's own chunk size, so a voice sees the same chunk boundaries here
// as in real use.
constexpr int kChunk = fl::kMaxChunk;

// Largest absolute sample in the half-open range [from, to); an empty range gives 0, and `to` must
// not pass the vector's size.
float peakOf (const std::vector<float>& x, size_t from, size_t to)
{
    float peak = 0.0f;
    for (size_t i = from; i < to; ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

// Renders n samples in engine-sized chunks; the voices write the same value to both channels.
template <typename RenderChunk>
std::vector<float> renderChunked (int n, RenderChunk&& renderChunk)
{
    // Both channels start at zero, so a voice that adds into the bus leaves exactly its own output
    // here.
    std::vector<float> left (static_cast<size_t> (n)), right (static_cast<size_t> (n));
    // When n is not a multiple of kChunk, the last call gets the remainder, n - from, rather than
    // a full chunk.
    for (int from = 0; from < n; from += kChunk)
        renderChunk (left.data() + from, right.data() + from, std::min (kChunk, n - from));
    // Compares every sample, so any left/right difference fails the calling test, not just this
    // helper.
    EXPECT_EQ (left, right);
    return left;
}

// The same settings go to every chunk; a change of settings within a render is not exercised here.
std::vector<float> render (fl::KickVoice& kick, const fl::KickSettings& settings, int n)
{
    return renderChunked (n, [&] (float* l, float* r, int len) { kick.render (settings, l, r, len); });
}

std::vector<float> render (fl::BassVoice& bass, float brightness, int n)
{
    return renderChunked (n, [&] (float* l, float* r, int len) { bass.render (brightness, l, r, len); });
}

// Frequency from the upward zero crossings of a steady tone, interpolated between samples.
double measuredFrequency (const std::vector<float>& x, size_t from, float sampleRate)
{
    // Crossing times are never negative, so -1 marks "no crossing seen yet".
    double first = -1.0, last = -1.0;
    int crossings = 0;
    // Starting at index 1 or later keeps x[i - 1] in range.
    for (size_t i = std::max<size_t> (from, 1); i < x.size(); ++i)
    {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // Linear interpolation between the two samples around the crossing. With x[i-1] =
            // -0.25 and x[i] = 0.75 the fraction is 0.25, so t = i - 0.75. The denominator cannot
            // be zero because x[i-1] < 0 <= x[i].
            const double t = static_cast<double> (i - 1) + static_cast<double> (x[i - 1]) / static_cast<double> (x[i - 1] - x[i]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    // Counts crossings - 1 whole periods over last - first samples. For example, 11 crossings
    // spread over 4363.6 samples at 48 kHz give 10 / 4363.6 x 48000, about 110 Hz. With fewer than
    // two crossings there is no period, and the result is 0.
    return crossings < 2 ? 0.0 : (crossings - 1) / (last - first) * static_cast<double> (sampleRate);
}

//==============================================================================
// Kick

TEST (Kick, ARetriggerFadesTheCutKickOutOverAMillisecondThenPlaysTheSameKick)
{
    // At the longest length the previous kick is still loud when the next one starts, a step later at 300 bpm
    // or a beat later at 128. The cut one fades out over 1 ms (48 samples): no step larger than a lone kick
    // makes anywhere plus an eighth of the cut kick's level (a cut within a sample jumps by that level), and
    // from then on, without the click (whose noise runs on across triggers), every kick is
    // the very same one, starting from silence.
    for (const int interval : { 2400, 22500 })
    {
        fl::KickVoice kick;
        kick.prepare (48000.0f);
        const fl::KickSettings settings { 50.0f, 1.0f, 0.0f, 0.3f };

        kick.trigger (1.0f);
        // The first kick starts from a fresh voice, so later kicks can be compared with it sample
        // for sample.
        const auto first = render (kick, settings, interval);
        // A precondition, not the property under test: if the kick had already decayed, the
        // fade-out check below would prove nothing.
        ASSERT_GT (peakOf (first, static_cast<size_t> (interval) - 100, static_cast<size_t> (interval)), 0.15f)
            << "the kick must still sound at the retrigger";
        EXPECT_EQ (first[0], 0.0f);
        // loneStep is the largest jump between neighbouring samples anywhere in a kick played
        // alone.
        float loneStep = 0.0f;
        for (size_t i = 1; i < first.size(); ++i)
            loneStep = std::max (loneStep, std::abs (first[i] - first[i - 1]));

        // The cut kick's level is taken as its peak over the last 1000 samples before the
        // retrigger.
        const float cutLevel = peakOf (first, static_cast<size_t> (interval) - 1000, static_cast<size_t> (interval));
        // Carrying the previous render's last sample lets the jump across the trigger boundary be
        // measured too.
        float previous = first.back();
        for (int hit = 1; hit < 6; ++hit)
        {
            kick.trigger (1.0f);
            const auto again = render (kick, settings, interval);
            // This is the jump from the cut kick's last sample to the new kick's first sample.
            float step = std::abs (again[0] - previous);
            // Checks the first 96 samples, twice the 48-sample fade, so the end of the fade is
            // covered as well.
            for (size_t i = 1; i < 96; ++i)
                step = std::max (step, std::abs (again[i] - again[i - 1]));
            EXPECT_LE (step, loneStep + cutLevel / 8.0f) << interval << " samples apart, kick " << hit;
            EXPECT_NE (again[10], first[10]) << "the cut kick still sounds";
            // From sample 48 on, once the fade is over, the new kick must equal the first kick bit
            // for bit. ASSERT ends the test at the first failing hit.
            ASSERT_TRUE (std::equal (again.begin() + 48, again.end(), first.begin() + 48)) << interval << " samples apart, kick " << hit;
            previous = again.back();
        }
    }
}

TEST (Kick, LoneKickFallsSilentAfterThreeSecondsAtTheLongestLength)
{
    fl::KickVoice kick;
    kick.prepare (48000.0f);
    const fl::KickSettings settings { 38.0f, 1.0f, 1.0f, 1.0f };
    EXPECT_FALSE (kick.sounding()) << "a new voice is silent";

    kick.trigger (1.0f);
    EXPECT_TRUE (kick.sounding());
    // Four seconds leaves a full second after the expected 3 s cut.
    const auto out = render (kick, settings, 48000 * 4);

    // Still audible just before the cut, so the cut is what silences it.
    EXPECT_GT (peakOf (out, 2'900 * 48, 2'990 * 48), 0.001f);

    // Index of the last non-zero sample. At 48 samples per millisecond, 2995 ms is sample 143760
    // and 3005 ms is sample 144240.
    size_t lastSound = 0;
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] != 0.0f)
            lastSound = i;
    // The age is counted in float steps of 1 / fs, so the cut lands within a few milliseconds of 3 s.
    EXPECT_GT (lastSound, static_cast<size_t> (2'995 * 48));
    EXPECT_LT (lastSound, static_cast<size_t> (3'005 * 48));
    // After the cut, the voice reports itself silent.
    EXPECT_FALSE (kick.sounding());

    const auto later = render (kick, settings, 1000);
    // Further renders add exact zeros, not a decaying residue.
    EXPECT_EQ (peakOf (later, 0, later.size()), 0.0f);
}

TEST (Kick, RenderAddsToTheBuses)
{
    fl::KickVoice a, b;
    a.prepare (48000.0f);
    b.prepare (48000.0f);
    // Two voices triggered alike produce the same samples, so a's output into zeroed buses
    // predicts what b adds.
    a.trigger (0.78f);
    b.trigger (0.78f);
    const fl::KickSettings settings;

    // Prefilled buses with different constants per channel show whether render adds to the bus or
    // overwrites it.
    std::vector<float> left (500, 0.0f), right (500, 0.0f), busLeft (500, 0.25f), busRight (500, -0.5f);
    a.render (settings, left.data(), right.data(), 500);
    b.render (settings, busLeft.data(), busRight.data(), 500);
    for (size_t i = 0; i < left.size(); ++i)
    {
        // Exact equality holds only if render performs a single float addition of its sample onto
        // the existing bus value. The right channel is checked against left[i] because both
        // channels carry the same value.
        ASSERT_EQ (busLeft[i], 0.25f + left[i]);
        ASSERT_EQ (busRight[i], -0.5f + left[i]);
    }
}

struct KickCase
{
    float sampleRate;
    fl::KickSettings settings;
};

TEST (Kick, OutputIsBoundedByTheDriveMakeUp)
{
    // Sample rates from 8 kHz to 192 kHz, with the settings pushed to their ends of 0 and 1 and
    // some mixtures.
    const KickCase cases[] {
        { 48000.0f, { 50.0f, 0.32f, 0.35f, 0.3f } },
        { 22050.0f, { 72.0f, 1.0f, 1.0f, 1.0f } },
        { 44100.0f, { 38.0f, 0.0f, 1.0f, 0.0f } },
        { 96000.0f, { 72.0f, 0.0f, 0.0f, 1.0f } },
        { 192000.0f, { 38.0f, 1.0f, 1.0f, 1.0f } },
        { 8000.0f, { 72.0f, 1.0f, 1.0f, 0.0f } },
    };
    const float clipMax = fl::softClip (4.5f);

    for (const auto& c : cases)
    {
        fl::KickVoice kick;
        kick.prepare (c.sampleRate);
        std::vector<float> out;
        for (int hit = 0; hit < 4; ++hit)
        {
            kick.trigger (1.0f);
            // Four retriggers 0.3 s apart, so the cut-and-fade path is bounded as well as a lone
            // kick.
            const auto part = render (kick, c.settings, static_cast<int> (c.sampleRate * 0.3f));
            out.insert (out.end(), part.begin(), part.end());
        }
        // The bound shrinks as driv grows: driv 0 gives softClip(4.5), and driv 1 gives
        // softClip(4.5) / 1.9.
        const float bound = clipMax / (c.settings.driv * 0.9f + 1.0f);
        for (const float x : out)
            ASSERT_TRUE (std::isfinite (x) && std::abs (x) <= bound) << x << " at " << c.sampleRate << " Hz";
        // The peak must exceed 30% of the bound, so a nearly silent kick cannot pass the bound
        // check trivially.
        EXPECT_GT (peakOf (out, 0, out.size()), 0.3f * bound) << c.sampleRate << " Hz";
    }
}

struct Golden
{
    // Sample index into the rendered output.
    int index;
    // Expected sample value, checked to within 1e-6.
    float value;
};

TEST (Kick, GoldenSamples)
{
    {
        fl::KickVoice kick;
        kick.prepare (48000.0f);
        kick.trigger (1.0f);
        const auto out = render (kick, fl::KickSettings {}, 20000);
        // Any change to the order or precision of the float arithmetic will likely move these
        // values beyond the 1e-6 tolerance.
        const Golden golden[] { { 0, 0.156536862f }, { 1, -0.0262802113f }, { 2, -0.1674698f }, { 10, 0.0379509293f }, { 29, 0.706291556f }, { 100, 0.237243131f }, { 1000, 0.300749362f }, { 5000, 0.615347505f }, { 19999, -0.0695875213f } };
        for (const auto& g : golden)
            EXPECT_NEAR (out[static_cast<size_t> (g.index)], g.value, 1.0e-6f) << "default kick, sample " << g.index;
    }
    {
        // A retrigger 700 samples in, at 44100 Hz, with every setting away from its default: samples 700 and 731
        // hold the cut kick fading out.
        fl::KickVoice kick;
        kick.prepare (44100.0f);
        const fl::KickSettings settings { 61.3f, 0.7f, 0.8f, 0.6f };
        kick.trigger (0.78f);
        auto out = render (kick, settings, 700);
        kick.trigger (0.38f);
        const auto second = render (kick, settings, 3000);
        // Appending makes index 700 the first sample after the retrigger.
        out.insert (out.end(), second.begin(), second.end());
        const Golden golden[] { { 3, -0.081900239f }, { 333, -0.504508257f }, { 699, 0.478034109f }, { 700, 0.24687995f }, { 731, 0.24944365f }, { 1500, 0.217788041f }, { 3699, -0.224781841f } };
        for (const auto& g : golden)
            EXPECT_NEAR (out[static_cast<size_t> (g.index)], g.value, 1.0e-6f) << "44.1 kHz kick, sample " << g.index;
    }
}

//==============================================================================
// Bass

struct GlideCase
{
    const char* what;
    // Gate length of the first note, in samples.
    int32_t firstGate;
    // Number of samples rendered before the second note arrives.
    int renderBefore;
    // Whether frequency() still reads the first note's 55 Hz straight after the second noteOn.
    bool glides;
};

TEST (Bass, LegatoNotesGlideAndNotesAfterARestJump)
{
    const GlideCase cases[] {
        { "legato, previous note at full envelope", 48000, 4800, true },
        { "legato, but nothing rendered yet (envelope 0)", 48000, 0, false },
        { "gate over, tail still loud", 1000, 1200, false },
        { "after a rest", 1000, 9000, false },
    };

    for (const auto& c : cases)
    {
        fl::BassVoice bass;
        bass.prepare (48000.0f);
        bass.noteOn (55.0f, 0.8f, c.firstGate);
        (void)render (bass, 0.5f, c.renderBefore);

        // Read before any rendering: a gliding voice still reports 55 Hz, while a jump sets 110 Hz
        // at once.
        bass.noteOn (110.0f, 0.8f, 48000);
        if (c.glides)
            EXPECT_EQ (bass.frequency(), 55.0f) << c.what;
        else
            EXPECT_EQ (bass.frequency(), 110.0f) << c.what;
    }
}

TEST (Bass, GlideTimeConstantIsThirtyMilliseconds)
{
    for (const float rate : { 22050.0f, 44100.0f, 48000.0f, 96000.0f })
    {
        fl::BassVoice bass;
        bass.prepare (rate);
        // A gate of one second keeps the first note held, so the second note is legato.
        bass.noteOn (55.0f, 1.0f, static_cast<int32_t> (rate));
        (void)render (bass, 0.0f, static_cast<int> (rate * 0.1f));

        bass.noteOn (110.0f, 1.0f, static_cast<int32_t> (rate));
        (void)render (bass, 0.0f, static_cast<int> (std::lround (rate * 0.03f)));
        // The share of the 55 Hz distance still to go. After one time constant, e^-1 (about 0.368)
        // remains, which puts the frequency near 110 - 0.368 x 55, about 89.8 Hz.
        const float remaining = (110.0f - bass.frequency()) / 55.0f;
        EXPECT_NEAR (remaining, std::exp (-1.0f), 0.004f) << rate << " Hz";

        // The float step stalls once it is below half a unit in the last place: about 0.01 Hz short at 96 kHz.
        (void)render (bass, 0.0f, static_cast<int> (rate * 0.3f));
        // Ten more time constants (0.3 s) bring the frequency within 0.02 Hz of the target.
        EXPECT_NEAR (bass.frequency(), 110.0f, 0.02f) << rate << " Hz";
    }
}

TEST (Bass, CutGateLetsTheNoteReleaseToSilence)
{
    fl::BassVoice bass;
    bass.prepare (48000.0f);
    EXPECT_FALSE (bass.sounding());
    // A gate of 480000 samples (10 s) keeps the note held for the whole first render.
    bass.noteOn (55.0f, 1.0f, 480000);
    const auto held = render (bass, 0.5f, 4800);
    // The second half of the first 0.1 s is used, past the onset.
    const float heldPeak = peakOf (held, 2400, 4800);
    ASSERT_GT (heldPeak, 0.3f);

    bass.cutGate();
    EXPECT_TRUE (bass.sounding()) << "the release still sounds";
    const auto release = render (bass, 0.5f, 48000);
    // Between 50 and 100 ms after the cut, the note must already be below a quarter of its held
    // peak.
    EXPECT_LT (peakOf (release, 2400, 4800), heldPeak * 0.25f);
    // 0.9992 per sample from 1 down to 0.00001 takes about 14400 samples.
    EXPECT_GT (peakOf (release, 12000, 13000), 0.0f);
    // Exact zeros from sample 15000 on show that the release ends in silence rather than lingering
    // as a tiny value.
    EXPECT_EQ (peakOf (release, 15000, release.size()), 0.0f);
    EXPECT_FALSE (bass.sounding());
}

TEST (Bass, BendMovesASemitoneSlowlyAndSnapsBack)
{
    constexpr float rate = 48000.0f;
    // One semitone is a ratio of about 1.0595.
    const double semitone = std::exp2 (1.0 / 12.0);

    for (const float direction : { 1.0f, -1.0f })
    {
        const bool up = direction > 0.0f;
        fl::BassVoice bass;
        bass.prepare (rate);
        bass.noteOn (110.0f, 1.0f, 480000);
        const auto plain = render (bass, 0.0f, 24000);
        // Measuring from sample 4800 skips the onset.
        EXPECT_NEAR (measuredFrequency (plain, 4800, rate), 110.0, 0.2);

        bass.setBendTarget (direction);
        EXPECT_EQ (bass.bendTargetValue(), direction);
        const auto early = render (bass, 0.0f, 4800);
        // Half a semitone from 110 Hz is about 113.2 Hz up or 106.9 Hz down. An early reading that
        // has not reached this point shows the bend moves slowly.
        const double halfWay = 110.0 * std::exp2 ((up ? 0.5 : -0.5) / 12.0);
        if (up)
            EXPECT_LT (measuredFrequency (early, 0, rate), halfWay) << "the bend into a note is slow";
        else
            EXPECT_GT (measuredFrequency (early, 0, rate), halfWay) << "the bend into a note is slow";

        const auto bent = render (bass, 0.0f, 192000);
        // Only the last 24000 samples of four seconds are measured. The expected frequencies are
        // about 116.5 Hz up and 103.8 Hz down.
        EXPECT_NEAR (measuredFrequency (bent, 168000, rate), 110.0 * (up ? semitone : 1.0 / semitone), 0.25);

        bass.setBendTarget (0.0f);
        const auto back = render (bass, 0.0f, 24000);
        // The second quarter second after release is measured, where the bend must be fully back.
        EXPECT_NEAR (measuredFrequency (back, 12000, rate), 110.0, 0.2) << "and back within a quarter second";
    }
}

TEST (Bass, DarkestBassIsASineThroughA120HzLowPass)
{
    // Brightness 0 takes out the triangle and the envelope's sweep: the oscillator's sine meets a fixed 120 Hz
    // low-pass with Q 0.9 and the output clipper, at whatever envelope.
    constexpr float rate = 48000.0f;
    for (const float f : { 30.0f, 120.0f, 480.0f })
    {
        fl::BassVoice bass;
        bass.prepare (rate);
        bass.noteOn (f, 1.0f, 48000);
        const auto out = render (bass, 0.0f, 48000);

        // s is the frequency normalised to 120 Hz on the imaginary axis. The gain of the
        // second-order low-pass with Q 0.9 comes to about 1.02 at 30 Hz, exactly 0.9 at 120 Hz
        // (where s = j), and about 0.064 at 480 Hz.
        const std::complex<double> s (0.0, static_cast<double> (f) / 120.0);
        const double gain = std::abs (1.0 / (s * s + s / 0.9 + 1.0));
        // The expected level passes that gain through the same softClip and scaling that the test
        // applies.
        const float expected = fl::softClip (1.4f * static_cast<float> (gain)) / 1.12f;
        // The last 0.2 s is measured, after the envelope has settled, with a 1% tolerance.
        EXPECT_NEAR (peakOf (out, 38400, 48000), expected, expected * 0.01f) << f << " Hz";
    }
}

TEST (Bass, OutputIsBoundedAtEveryBrightnessAndRate)
{
    // A fixed bound for every case, unlike the kick's bound, which depends on its settings.
    const float bound = fl::softClip (4.5f) / 1.12f;
    for (const float rate : { 22050.0f, 48000.0f, 192000.0f })
        for (const float brightness : { 0.0f, 0.5f, 1.0f })
            for (const float f : { 20.0f, 55.0f, 220.0f, 1500.0f })
            {
                fl::BassVoice bass;
                bass.prepare (rate);
                // The bend target is set before the note, so the bent pitch is included in the
                // bounded output.
                bass.setBendTarget (1.0f);
                bass.noteOn (f, 1.0f, static_cast<int32_t> (rate * 0.2f));
                (void)render (bass, brightness, static_cast<int> (rate * 0.1f));
                // A legato note three times higher glides over the widest jump, up to 4500 Hz for
                // the 1500 Hz case.
                bass.noteOn (f * 3.0f, 1.0f, static_cast<int32_t> (rate * 0.2f));
                const auto out = render (bass, brightness, static_cast<int> (rate * 0.5f));
                for (const float x : out)
                    ASSERT_TRUE (std::isfinite (x) && std::abs (x) <= bound) << x << " at " << rate << " Hz, " << f << " Hz";
            }
}

TEST (Bass, GoldenSamples)
{
    // A note, a legato note that glides, and a bend up, at brightness 0.73.
    fl::BassVoice bass;
    bass.prepare (48000.0f);
    // The gate of 5000 samples outlasts the 3000 rendered samples, so the second note is legato
    // and glides.
    bass.noteOn (55.0f, 0.9f, 5000);
    auto out = render (bass, 0.73f, 3000);
    // The second gate ends 2000 samples into the second render, at index 5000 of the joined
    // output; samples from there to 7999 are release.
    bass.noteOn (82.4f, 0.7f, 2000);
    bass.setBendTarget (1.0f);
    const auto second = render (bass, 0.73f, 5000);
    out.insert (out.end(), second.begin(), second.end());

    const Golden golden[] { { 0, 9.02327611e-06f }, { 1, 8.83420871e-05f }, { 15, 0.048794955f }, { 16, 0.0651578158f }, { 17, 0.0828889757f }, { 100, 0.570119441f }, { 2999, -0.135800436f }, { 3001, -0.120317571f }, { 3500, 0.477666587f }, { 4999, 0.494628429f }, { 7999, 0.0449355505f } };
    for (const auto& g : golden)
        EXPECT_NEAR (out[static_cast<size_t> (g.index)], g.value, 1.0e-6f) << "bass, sample " << g.index;
}

//==============================================================================
// Phrase-end bends

int phraseLengthFromHash (uint32_t seed, int64_t bar)
{
    // Every bar in the same 32-bar block shares one draw, because the key is bar / 32. Division
    // truncates toward zero, so bars -31..-1 share block 0 with bars 0..31.
    const uint32_t u = gj::combine (gj::combine (seed, gj::key (bar / 32)), 0xDE71CE88u) % 3;
    // Remainder 0 gives 16 bars, 1 gives 8, and 2 gives 32; each length divides 32.
    return u == 1 ? 8 : (u == 0 ? 16 : 32);
}

// Zero is among the seeds, so a zero seed is covered too.
constexpr uint32_t kSeeds[] { 0x5BA11u, 0u, 1u, 0xDEADBEEFu };

// The bars include negative ones, so a zero glid must hold on both sides of bar 0.
TEST (GlideTarget, GlidZeroNeverBends)
{
    for (const auto seed : kSeeds)
        for (int64_t bar = -300; bar < 3000; ++bar)
            ASSERT_EQ (fl::glideTarget (seed, bar, 0.0f), 0.0f) << "bar " << bar;
}

TEST (GlideTarget, GlidOneBendsOnTheLastBarOfEveryPhraseOnly)
{
    // Index 0 counts 8-bar phrases, 1 counts 16 and 2 counts 32.
    std::array<int, 3> lengths {}; // how often 8, 16 and 32 bars were seen
    int up = 0, down = 0;

    for (const auto seed : kSeeds)
        for (int64_t block = 0; block < 200; ++block)
        {
            // The phrase length is read from where the bends fall, then checked against the hash.
            std::vector<int64_t> bends;
            // Block starts are never negative here, so bar % 32 is the position within the block,
            // 0..31.
            for (int64_t bar = block * 32; bar < block * 32 + 32; ++bar)
            {
                const float t = fl::glideTarget (seed, bar, 1.0f);
                if (t == 0.0f)
                    continue;
                bends.push_back (bar % 32);
                // The bend's direction comes from a separate hash of the bar: an even value bends
                // down (-1) and an odd one bends up (+1).
                const bool even = gj::combine (gj::combine (seed, gj::key (bar)), 0xCB5FB345u) % 2 == 0;
                ASSERT_EQ (t, even ? -1.0f : 1.0f) << "bar " << bar;
                (t > 0.0f ? up : down) += 1;
            }

            // Every phrase length divides 32, so each block must contain at least one phrase end.
            ASSERT_FALSE (bends.empty()) << "block " << block;
            // The first phrase ends at position phrase - 1; for example, a first bend at 7 means
            // 8-bar phrases.
            const auto phrase = bends.front() + 1;
            ASSERT_EQ (phrase, phraseLengthFromHash (seed, block * 32)) << "block " << block;
            // For 8-bar phrases this means 4 bends, at positions 7, 15, 23 and 31.
            ASSERT_EQ (bends.size(), static_cast<size_t> (32 / phrase));
            for (size_t i = 0; i < bends.size(); ++i)
                ASSERT_EQ (bends[i], static_cast<int64_t> (i + 1) * phrase - 1);
            lengths[phrase == 8 ? 0 : (phrase == 16 ? 1 : 2)] += 1;
        }

    // Four seeds times 200 blocks gives 800 blocks, so a third of them is about 267.
    for (const int n : lengths)
        EXPECT_GT (n, 200) << "each phrase length is drawn about a third of the time";
    EXPECT_GT (up, 200);
    EXPECT_GT (down, 200);
}

TEST (GlideTarget, GlidIsAChancePerPhraseEnd)
{
    // A bend at a lower chance is also a bend at a higher one, and about half the phrase ends bend at 0.5.
    int ends = 0, atHalf = 0;
    for (const auto seed : kSeeds)
        for (int64_t bar = 0; bar < 4000; ++bar)
        {
            const float low = fl::glideTarget (seed, bar, 0.3f);
            const float half = fl::glideTarget (seed, bar, 0.5f);
            const float all = fl::glideTarget (seed, bar, 1.0f);
            // A nested chance: any bend at 0.3 must be the same bend at 0.5, and any bend at 0.5
            // the same at 1.
            if (low != 0.0f)
            {
                ASSERT_EQ (half, low);
            }
            if (half != 0.0f)
            {
                ASSERT_EQ (all, half);
            }
            ends += all != 0.0f ? 1 : 0;
            atHalf += half != 0.0f ? 1 : 0;
        }
    // The ratio is the share of all phrase ends that still bend at chance 0.5.
    EXPECT_NEAR (static_cast<double> (atHalf) / ends, 0.5, 0.05);
}

TEST (GlideTarget, NegativeBarsKeepThePhraseGridThroughBarZero)
{
    // Bars -31..-1 share bar 0's phrase length (the division truncates), and bar -1 ends a phrase.
    for (const auto seed : kSeeds)
    {
        const int64_t phrase = phraseLengthFromHash (seed, 0);
        for (int64_t bar = -31; bar < 0; ++bar)
        {
            // C++ % keeps the sign of the dividend, but the remainder is zero exactly at the
            // multiples. With phrase 8, bar -1 gives 0 (a phrase end), bar -9 gives 0, and bar -5
            // gives -4 (not an end).
            const bool last = (bar + 1) % phrase == 0;
            EXPECT_EQ (fl::glideTarget (seed, bar, 1.0f) != 0.0f, last) << "bar " << bar;
        }

        // -63 / 32 and -32 / 32 both truncate to -1, so bars -63..-32 form one block with their
        // own draw.
        const int64_t before = phraseLengthFromHash (seed, -32);
        for (int64_t bar = -63; bar <= -32; ++bar)
        {
            // With 32-bar phrases, only bar -33 ends a phrase in this block, since -32 % 32 is 0.
            const bool last = (bar + 1) % before == 0;
            EXPECT_EQ (fl::glideTarget (seed, bar, 1.0f) != 0.0f, last) << "bar " << bar;
        }
    }
}

} // namespace
