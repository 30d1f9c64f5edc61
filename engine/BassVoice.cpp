// The synthesised bass voice and the bar-start decision of its phrase-end bend.
#include "engine/BassVoice.h"

#include "engine/Float4.h"
#include "engine/SoftClip.h"
#include "patterns/Random.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>
#include <type_traits>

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

float BassVoice::cutoffFor (float envelope, float brightness) const noexcept
{
    return std::clamp (120.0f + 600.0f * envelope * brightness + 1600.0f * (brightness * brightness), 10.0f, 0.45f * fs);
}

// In blocks: first the pitch, the envelope and the filter settings, sample by sample; then the sines; then the
// shaping and the filter. Each part keeps its state in locals: the bus pointers could otherwise alias the voice's
// own floats, and a loop without a library call in it keeps them in registers.
FL_CLONED void BassVoice::render (float brightness, float* left, float* right, int n) noexcept
{
    constexpr int kBlock = 64;
    const float b = brightness;
    const float rate = fs, slide = glide, bendTo = bendTarget, vel = velocity, to = target;

    // Slow into a bend, quick back out of it.
    const float tau = std::abs (bendTo) > 0.01f ? 0.6f : 0.04f;

    float fr = freq, ph = phase, e = env, bn = bend, rt = ratio;
    int32_t g = gate;
    bool on = gateOn;
    uint32_t count = counter;
    Svf lowPass = filter;

    // A glide or bend that has arrived stays where it is: the same update gives the same value every sample.
    const bool gliding = fr + (to - fr) * slide != fr;
    const bool bending = bn + (bendTo - bn) / (tau * rate) != bn;
    const float restingRatio = bending ? 0.0f : std::exp2 (bn / 12.0f);
    // With the pitch and the bend at rest and the ratio already taken up, the phase moves by one fixed step.
    const bool steady = ! gliding && ! bending && std::bit_cast<uint32_t> (rt) == std::bit_cast<uint32_t> (restingRatio);
    const float steadyStep = fr * rt / rate;

    std::array<float, kBlock> phases, envs, sines, a1, a2, a3;

    bool silent = false;
    for (int from = 0; from < n && ! silent; from += kBlock)
    {
        const int length = std::min (kBlock, n - from);
        int m = 0;
        for (; m < length; ++m)
        {
            // A silent voice cannot wake up by itself: only noteOn can, so the rest of the block is silent too.
            if (! on && e < kSilentEnv)
            {
                silent = true;
                break;
            }

            if (gliding)
                fr += (to - fr) * slide;
            if (bending)
                bn += (bendTo - bn) / (tau * rate);

            if (count % kControlPeriod == 0)
                rt = bending ? std::exp2 (bn / 12.0f) : restingRatio;

            ph += steady ? steadyStep : fr * rt / rate;
            if (ph >= 1.0f)
                ph -= 1.0f;

            if (g >= 1)
            {
                g -= 1;
                e += (1.0f - e) * 0.02f;
            }
            else
            {
                on = false;
                e *= 0.9992f;
            }

            count += 1;
            if (count % kControlPeriod == 0)
                lowPass.set (cutoffFor (e, b), kDamping, rate);

            const auto j = static_cast<size_t> (m);
            phases[j] = ph;
            envs[j] = e;
            a1[j] = lowPass.a1;
            a2[j] = lowPass.a2;
            a3[j] = lowPass.a3;
        }

        for (size_t j = 0; j < static_cast<size_t> (m); ++j)
            sines[j] = std::sin (kTwoPi * phases[j]);

        // The shaping before and after the filter carries nothing from sample to sample: four samples to a vector,
        // each element doing a sample's arithmetic in the scalar order, around the filter's own loop.
        auto before = [b]<typename T> (T sine, T at) {
            const T tri = simd::abs (at - 0.5f) * 4.0f - 1.0f;
            const T s = sine + (tri - sine) * b * 0.6f;
            return s + 0.25f * b * softClip<T> (3.0f * s);
        };
        auto after = [vel]<typename T> (T low, T envelope) { return softClip<T> (1.4f * low) / 1.12f * envelope * vel; };

        const auto done = static_cast<size_t> (m);
        std::array<float, kBlock> shaped;
        size_t j = 0;
        for (; j + 4 <= done; j += 4)
            simd::store (shaped.data() + j, before (simd::load (sines.data() + j), simd::load (phases.data() + j)));
        for (; j < done; ++j)
            shaped[j] = before (sines[j], phases[j]);

        float s1 = lowPass.s1, s2 = lowPass.s2;
        const float k = lowPass.k;
        for (j = 0; j < done; ++j)
            shaped[j] = svfStep (shaped[j], s1, s2, a1[j], a2[j], a3[j], k).low;

        float* const l = left + from;
        float* const r = right + from;
        for (j = 0; j + 4 <= done; j += 4)
        {
            const simd::Float4 out = after (simd::load (shaped.data() + j), simd::load (envs.data() + j));
            simd::store (l + j, simd::load (l + j) + out);
            simd::store (r + j, simd::load (r + j) + out);
        }
        for (; j < done; ++j)
        {
            const float out = after (shaped[j], envs[j]);
            l[j] += out;
            r[j] += out;
        }
        lowPass.s1 = s1;
        lowPass.s2 = s2;
    }

    freq = fr;
    phase = ph;
    env = e;
    bend = bn;
    ratio = rt;
    gate = g;
    gateOn = on;
    counter = count;
    filter = lowPass;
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
