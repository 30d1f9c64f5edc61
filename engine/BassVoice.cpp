// The synthesised bass voice and the bar-start decision of its phrase-end bend.
#include "engine/BassVoice.h"

#include "engine/SoftClip.h"
#include "patterns/Random.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fl
{

namespace
{
    constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
    constexpr float kDamping = 1.1111112f; // Q 0.9

    // Below this the released voice is treated as silent and skipped entirely.
    constexpr float kSilentEnv = 0.00001f;

    // The filter and the bend ratio are control-rate values.
    constexpr uint32_t kControlPeriod = 16;
} // namespace

void BassVoice::prepare (float sampleRate) noexcept
{
    fs = sampleRate;
    glide = 1.0f - std::exp (-1.0f / (0.03f * fs));
    filter.set (std::min (0.45f * fs, 400.0f), kDamping, fs);
}

void BassVoice::noteOn (float frequency, float newVelocity, int32_t gateSamples) noexcept
{
    target = frequency;

    // Legato notes glide; a note after a rest, or over a tail that has all but died, starts on its pitch.
    if (! gateOn || env < 0.02f)
        freq = frequency;

    velocity = newVelocity;
    gate = gateSamples;
    gateOn = true;
}

void BassVoice::updateFilter (float brightness) noexcept
{
    const float cutoff = std::clamp (120.0f + 600.0f * env * brightness + 1600.0f * (brightness * brightness),
                                     10.0f, 0.45f * fs);
    filter.set (cutoff, kDamping, fs);
}

void BassVoice::render (float brightness, float* left, float* right, int n) noexcept
{
    const float b = brightness;

    for (int i = 0; i < n; ++i)
    {
        // A silent voice cannot wake up by itself: only noteOn can, so the rest of the block is silent too.
        if (! gateOn && env < kSilentEnv)
            return;

        freq += (target - freq) * glide;

        // Slow into a bend, quick back out of it.
        const float tau = std::abs (bendTarget) > 0.01f ? 0.6f : 0.04f;
        bend += (bendTarget - bend) / (tau * fs);

        if (counter % kControlPeriod == 0)
            ratio = std::exp2 (bend / 12.0f);

        phase += freq * ratio / fs;
        if (phase >= 1.0f)
            phase -= 1.0f;

        if (gate >= 1)
        {
            gate -= 1;
            env += (1.0f - env) * 0.02f;
        }
        else
        {
            gateOn = false;
            env *= 0.9992f;
        }

        float s = std::sin (kTwoPi * phase);
        const float tri = std::abs (phase - 0.5f) * 4.0f - 1.0f;
        s = s + (tri - s) * b * 0.6f;

        counter += 1;
        if (counter % kControlPeriod == 0)
            updateFilter (b);

        const float u = s + 0.25f * b * softClip (3.0f * s);
        const float low = filter.process (u).low;

        const float out = softClip (1.4f * low) / 1.12f * env * velocity;
        left[i] += out;
        right[i] += out;
    }
}

float glideTarget (uint32_t seed, int64_t bar, float glid) noexcept
{
    // Division truncates toward zero, so bars -31..31 share one phrase-length draw.
    const uint32_t u = gj::combine (gj::combine (seed, gj::key (bar / 32)), 0xDE71CE88u);
    const int64_t phrase = u % 3 == 1 ? 8 : (u % 3 == 0 ? 16 : 32);

    // The floored remainder keeps the phrase grid running through bar 0: bar -1 ends a phrase too.
    const int64_t position = ((bar % phrase) + phrase) % phrase;
    if (position != phrase - 1)
        return 0.0f;

    const uint32_t barSeed = gj::combine (seed, gj::key (bar));
    if (! (gj::U (gj::combine (barSeed, 0x7B5EDC86u)) < glid))
        return 0.0f;

    return gj::combine (barSeed, 0xCB5FB345u) % 2 == 0 ? -1.0f : 1.0f;
}

} // namespace fl
