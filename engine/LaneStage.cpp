// The lane stage: tone tilt, age colour, level with the Arc's gain, and the meter, for one lane bus per chunk.
#include "engine/LaneStage.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <type_traits>

namespace fl
{

namespace
{
    // The age colours, after old samplers: a pre-filter, a sample-and-hold at the machine's rate, a quantiser,
    // an optional saturation with make-up level, and the machine's output filter.
    struct AgeColour
    {
        float preCutoff, holdRate, steps, drive, makeUp, postCutoff;
    };

    // "NY" is never run; its row only keeps the coefficients defined (the increment is forced to 1).
    constexpr std::array<AgeColour, 4> kColours { {
        { 20000.0f, 0.0f, 0.0f, 0.0f, 1.0f, 20000.0f },          // "NY"
        { 14000.0f, 31250.0f, 2048.0f, 0.0f, 1.0f, 13000.0f },   // "MJUK 12"
        { 20000.0f, 26040.0f, 2048.0f, 1.1f, 1.0f, 20000.0f },   // "GRUS 12"
        { 20000.0f, 40000.0f, 4096.0f, 1.25f, 0.85f, 11000.0f }, // "VARM"
    } };

    constexpr float kLowPassDamping = 1.0f / 0.75f;
    constexpr float kHighPassDamping = 1.0f / 0.7f;
    constexpr float kOpenCutoff = 20000.0f;
    constexpr float kHighPassBase = 110.0f;

    // Keeps the per-sample arithmetic out of subnormals once a signal has died away; far below hearing.
    constexpr float kTiny = 1.0e-15f;

    float onePole (float cutoff, float sampleRate) noexcept
    {
        return static_cast<float> (1.0 - std::exp (-2.0 * std::numbers::pi * static_cast<double> (cutoff)
                                                   / static_cast<double> (sampleRate)));
    }

    float svfG (float cutoff, float sampleRate) noexcept
    {
        return std::tan (std::numbers::pi_v<float> * cutoff / sampleRate);
    }

    // a when take, else b, without a branch: the hold pattern is too irregular to predict.
    float select (bool take, float a, float b) noexcept
    {
        const uint32_t mask = 0u - static_cast<uint32_t> (take);
        return std::bit_cast<float> ((std::bit_cast<uint32_t> (a) & mask) | (std::bit_cast<uint32_t> (b) & ~mask));
    }

    void flush (float& x) noexcept
    {
        if (std::abs (x) < kTiny)
            x = 0.0f;
    }

    void flush (Svf& f) noexcept
    {
        flush (f.s1);
        flush (f.s2);
    }
} // namespace

void LaneStage::prepare (float sampleRate) noexcept
{
    fs = sampleRate;
    colour = -1;
    colourRate = 0.0f;

    attack = static_cast<float> (1.0 - std::exp (-1.0 / (0.001 * static_cast<double> (fs))));
    releaseCoefficient = static_cast<float> (1.0 - std::exp (-1.0 / (0.12 * static_cast<double> (fs))));

    const float lowG = svfG (std::min (kOpenCutoff, 0.45f * fs), fs);
    const float highG = svfG (kHighPassBase, fs);
    for (auto& ch : channels)
    {
        ch = Channel {};
        ch.lowPass.setG (lowG, kLowPassDamping);
        ch.highPass.setG (highG, kHighPassDamping);
    }

    toneArc = -1.0f;
    meterValue = 0.0f;
    chunkMeter = 0.0f;
    silence = 0;
}

void LaneStage::process (const LaneStageInput& input, float* left, float* right, int n) noexcept
{
    if (n <= 0)
        return;

    const float level = input.niva * input.niva * 0.9f;
    const float c = gainCoefficient (input.samplesPerStep);

    if (! input.sliceLane)
    {
        outputPass (std::integral_constant<Before, Before::nothing> {}, left, right, n, level, c);
        return;
    }

    if (input.voicesActive)
        silence = static_cast<int32_t> (0.3 * static_cast<double> (fs));
    else
        silence = std::max (silence - n, 0); // stays at 0 while silent, so hours of silence cannot wrap it

    if (silence <= 0)
    {
        // Nothing sounds and the filters have rung out: move the gain and the meter as a chunk of silence
        // would, and leave the (silent) bus alone.
        const double keep = std::pow (1.0 - static_cast<double> (c), n);
        gain += (gainTarget - gain) * static_cast<float> (1.0 - keep);
        flush (gain);
        meterValue += (0.0f - meterValue) * releaseCoefficient;
        flush (meterValue);
        chunkMeter = meterValue;
        return;
    }

    updateColour (std::clamp (input.colour, 0, 3));
    updateTone (std::clamp (input.farg + input.patternColour, -1.0f, 1.0f), input.arc);

    // Without a colour one loop does it all. With one, the work goes in passes: a loop body as long as the
    // whole chain would keep consecutive samples from overlapping in the processor, and the colour's
    // quantiser and saturation, having no state, can then run on whole vectors.
    if (colour == 0)
    {
        outputPass (std::integral_constant<Before, Before::tone> {}, left, right, n, level, c);
    }
    else
    {
        holdPass (left, right, n);
        switch (colour)
        {
            case 1:  shapePass (std::integral_constant<int, 1> {}, left, right, n); break;
            case 2:  shapePass (std::integral_constant<int, 2> {}, left, right, n); break;
            default: shapePass (std::integral_constant<int, 3> {}, left, right, n); break;
        }
        outputPass (std::integral_constant<Before, Before::post> {}, left, right, n, level, c);
    }

    for (auto& ch : channels)
    {
        flush (ch.lowPass);
        flush (ch.highPass);
        flush (ch.pre);
        flush (ch.post);
        flush (ch.held);
    }
}

void LaneStage::updateColour (int wanted) noexcept
{
    if (wanted == colour && colourRate == fs)
        return;

    colour = wanted;
    colourRate = fs;
    const auto& row = kColours[static_cast<size_t> (wanted)];
    const float limit = 0.49f * fs;
    holdIncrement = wanted == 0 ? 1.0f : std::min (1.0f, row.holdRate / fs);
    preCoefficient = onePole (std::min (row.preCutoff, limit), fs);
    postCoefficient = onePole (std::min (row.postCutoff, limit), fs);
}

// A time constant of eight steps: the Arc's changes land over half a bar.
float LaneStage::gainCoefficient (double samplesPerStep) noexcept
{
    if (samplesPerStep != gainSamplesPerStep)
    {
        gainSamplesPerStep = samplesPerStep;
        gainStep = samplesPerStep > 0.0 ? static_cast<float> (1.0 - std::exp (-1.0 / (8.0 * samplesPerStep))) : 1.0f;
    }
    return gainStep;
}

// Called every chunk; the inputs change at most once a bar or when a knob moves, so the filters are only set
// again when they do.
void LaneStage::updateTone (float t, float arc) noexcept
{
    if (t == toneTilt && arc == toneArc)
        return;
    toneTilt = t;
    toneArc = arc;

    // The tilt pivots between a darker low-pass and a thinner high-pass; the Arc darkens on top of it.
    const float brightness = arc * 0.88f + 0.12f;
    float lowCutoff = t < 0.0f ? kOpenCutoff * std::pow (0.04f, -t) : kOpenCutoff;
    lowCutoff = std::max (lowCutoff * brightness * brightness, 300.0f);
    float highCutoff = t > 0.0f ? kHighPassBase * std::pow (18.0f, t) : kHighPassBase;
    const float top = 0.45f * fs;
    lowCutoff = std::min (std::max (lowCutoff, 10.0f), top);
    highCutoff = std::min (std::max (highCutoff, 10.0f), top);

    const float lowG = svfG (lowCutoff, fs);
    const float highG = svfG (highCutoff, fs);
    for (auto& ch : channels)
    {
        ch.lowPass.setG (lowG, kLowPassDamping);
        ch.highPass.setG (highG, kHighPassDamping);
    }
}

// The tone filters, the colour's pre-filter and its sample-and-hold. The loops in this file work on local
// copies of the state, since the bus pointers could alias the members.
void LaneStage::holdPass (float* left, float* right, int n) noexcept
{
    auto& c0 = channels[0];
    auto& c1 = channels[1];
    Svf lp0 = c0.lowPass, hp0 = c0.highPass, lp1 = c1.lowPass, hp1 = c1.highPass;
    float pre0 = c0.pre, pre1 = c1.pre, held0 = c0.held, held1 = c1.held, phase = c0.holdPhase;
    const float inc = holdIncrement, preC = preCoefficient;

    for (int i = 0; i < n; ++i)
    {
        const float l = hp0.process (lp0.process (left[i]).low).high;
        const float r = hp1.process (lp1.process (right[i]).low).high;
        pre0 += (l - pre0) * preC;
        pre1 += (r - pre1) * preC;

        // The channels' hold phases start together and move together: one decision serves both.
        phase += inc;
        const bool take = phase >= 1.0f;
        phase -= static_cast<float> (take);
        held0 = select (take, pre0, held0);
        held1 = select (take, pre1, held1);
        left[i] = held0;
        right[i] = held1;
    }

    c0.lowPass = lp0;
    c0.highPass = hp0;
    c1.lowPass = lp1;
    c1.highPass = hp1;
    c0.pre = pre0;
    c1.pre = pre1;
    c0.held = held0;
    c1.held = held1;
    c0.holdPhase = phase;
    c1.holdPhase = phase;
}

// Quantisation and saturation. Each step is its own loop over the chunk so that the compiler can run it on
// vectors: strict floating-point exceptions keep it from vectorising a float-to-int conversion or a division
// behind a comparison in the same loop.
template <typename Colour>
void LaneStage::shapePass (Colour, float* left, float* right, int n) noexcept
{
    constexpr AgeColour row = kColours[static_cast<size_t> (Colour::value)];
    constexpr float invSteps = 1.0f / row.steps;
    // Keeps the rounding inside int range whatever reaches it.
    constexpr float maxScaled = 1.0e9f;

    for (float* x : { left, right })
    {
        for (int i = 0; i < n; ++i)
            x[i] = std::min (std::max (x[i] * row.steps, -maxScaled), maxScaled);

        // Rounds half away from zero.
        for (int i = 0; i < n; ++i)
            x[i] = static_cast<float> (static_cast<int> (x[i] + std::copysign (0.5f, x[i]))) * invSteps;

        if constexpr (row.drive > 0.0f)
        {
            // fl::softClip, with its limit taken out into a loop of its own.
            for (int i = 0; i < n; ++i)
                x[i] = std::min (std::max (row.drive * x[i], -4.5f), 4.5f);
            for (int i = 0; i < n; ++i)
            {
                const float y = x[i];
                x[i] = y * (y * y + 27.0f) / (9.0f * y * y + 27.0f) * row.makeUp;
            }
        }
    }
}

// The level with the Arc's gain, and the meter; before them the tone filters (a slice lane without a colour)
// or the colour's post-filter.
template <typename What>
void LaneStage::outputPass (What, float* left, float* right, int n, float level, float c) noexcept
{
    auto& c0 = channels[0];
    auto& c1 = channels[1];
    Svf lp0 = c0.lowPass, hp0 = c0.highPass, lp1 = c1.lowPass, hp1 = c1.highPass;
    float post0 = c0.post, post1 = c1.post;
    const float postC = postCoefficient;

    float g = gain;
    const float target = gainTarget;
    float m = meterValue;
    float peak = 0.0f;
    const float up = attack, down = releaseCoefficient;

    for (int i = 0; i < n; ++i)
    {
        float l = left[i], r = right[i];
        if constexpr (What::value == Before::tone)
        {
            l = hp0.process (lp0.process (l).low).high;
            r = hp1.process (lp1.process (r).low).high;
        }
        else if constexpr (What::value == Before::post)
        {
            post0 += (l - post0) * postC;
            post1 += (r - post1) * postC;
            l = post0;
            r = post1;
        }

        g += (target - g) * c;
        const float a = g * level;
        l *= a;
        r *= a;
        left[i] = l;
        right[i] = r;

        // m += (p - m) x (attack when rising, else release), with both candidates computed before the
        // comparison is known: a shorter chain from one sample to the next.
        const float p = std::max (std::abs (l), std::abs (r));
        const float d = p - m;
        const float rising = m + d * up, falling = m + d * down;
        m = p > m ? rising : falling;
        peak = std::max (peak, m);
    }

    if constexpr (What::value == Before::tone)
    {
        c0.lowPass = lp0;
        c0.highPass = hp0;
        c1.lowPass = lp1;
        c1.highPass = hp1;
    }
    c0.post = post0;
    c1.post = post1;

    // A gain falling to 0 would otherwise decay into subnormals over a long rest.
    flush (g);
    flush (m);
    gain = g;
    meterValue = m;
    chunkMeter = peak;
}

} // namespace fl
