// The synthesised kick, rendered sample by sample in single precision.
#include "engine/KickVoice.h"

#include "engine/Float4.h"
#include "engine/SoftClip.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <type_traits>

namespace fl
{

namespace
{
    constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

    // The voice stops rendering once it is older than this many seconds, however long k_langd makes the tail.
    constexpr float kMaxAge = 3.0f;

    // How long a kick cut by the next one takes to fade out.
    constexpr float kTailSeconds = 0.001f;

    // Parabolic sine of a phase in [0, 1), for a float or element by element for a vector of floats.
    template <typename T>
    [[gnu::always_inline]] inline T sine (T phase) noexcept
    {
        const T x = (phase >= 0.5f ? phase - 1.0f : phase) * kTwoPi;
        const T y = 1.27323949f * x - 0.405284733f * x * simd::abs (x);
        return 0.225f * (y * simd::abs (y) - y) + y;
    }

    // Both pitch envelopes' glide: starts at 4.8 times the set pitch and settles on it.
    float advance (float phase, float p1, float p2, float ton, float fs) noexcept
    {
        phase += (1.0f + 3.2f * p1 + 0.6f * p2) * ton / fs;
        return phase >= 1.0f ? phase - 1.0f : phase;
    }
} // namespace

void KickVoice::prepare (float sampleRate) noexcept
{
    fs = sampleRate;
    noiseCoefficient = 1.0f - std::exp (-kTwoPi * std::min (0.49f * fs, 1800.0f) / fs);
    pitchDecay1 = std::exp (-1.0f / (0.011f * fs));
    pitchDecay2 = std::exp (-1.0f / (0.045f * fs));
    clickDecay = std::exp (-1.0f / (0.0025f * fs));
    attackSlope = 1.0f / (0.0006f * fs);
    tailLength = std::max (1, static_cast<int32_t> (std::lround (kTailSeconds * fs)));
    tail.left = 0;
}

void KickVoice::trigger (float newVelocity) noexcept
{
    // A kick still sounding would be cut within a sample: it carries on as the tail, fading out.
    if (age <= kMaxAge && env > 0.0f)
        tail = { phase, env, decay, pitchEnv1, pitchEnv2, newVelocity > 0.0f ? velocity / newVelocity : 0.0f, tailLength };

    // The noise generator and its low-pass run on across triggers; everything else restarts.
    age = 0.0f;
    velocity = newVelocity;
    phase = 0.0f;
    amp = 1.0f;
    env = 0.0f;
    pitchEnv1 = 1.0f;
    pitchEnv2 = 1.0f;
    clickEnv = 1.0f;
}

// In blocks: first the recurrences, sample by sample, keeping what each sample needs; then the shaping, which
// carries nothing from sample to sample, four samples to a vector with each element doing a sample's arithmetic
// in the scalar order.
FL_CLONED void KickVoice::render (const KickSettings& settings, float* left, float* right, int n) noexcept
{
    constexpr int kBlock = 64;
    using simd::Float4;
    using Mask = decltype (Float4 {} < Float4 {});

    const float drive = settings.driv * 2.5f + 1.0f;
    const float makeUp = settings.driv * 0.9f + 1.0f;
    const float tick = 1.0f / fs;
    const float klick = settings.klick, ton = settings.ton, rate = fs;
    // The one exp of the kick, taken up every 32 samples; a change of k_langd takes effect at the next boundary.
    const float decayNow = std::exp (-1.0f / ((settings.langd * 0.5f + 0.06f) * fs));

    // The state lives in locals for the loop: the bus pointers could otherwise alias the voice's own floats.
    float a = age, ph = phase, e = env, p1Env = pitchEnv1, p2Env = pitchEnv2, clickE = clickEnv, am = amp, dec = decay;
    float lp = noiseLp;
    gj::Rng rng = noise;
    Tail t = tail;

    std::array<float, kBlock> phases, envs, noises, clicks, tails, steps;
    std::array<float, kBlock + 1> pitches1, pitches2; // the pitch envelopes at each sample of a block, and after it
    std::array<int32_t, kBlock> withTail;

    bool done = false;
    for (int from = 0; from < n && ! done; from += kBlock)
    {
        const int length = std::min (kBlock, n - from);

        // The pitch envelopes first, then the phase steps they give (as advance takes them), four samples to a
        // vector.
        for (size_t j = 0; j <= static_cast<size_t> (length); ++j)
        {
            pitches1[j] = p1Env;
            pitches2[j] = p2Env;
            p1Env *= pitchDecay1;
            p2Env *= pitchDecay2;
        }
        auto stepOf = [ton, rate]<typename T> (T p1, T p2) { return (1.0f + 3.2f * p1 + 0.6f * p2) * ton / rate; };
        size_t q = 0;
        for (; q + 4 <= static_cast<size_t> (length); q += 4)
            simd::store (steps.data() + q, stepOf (simd::load (pitches1.data() + q), simd::load (pitches2.data() + q)));
        for (; q < static_cast<size_t> (length); ++q)
            steps[q] = stepOf (pitches1[q], pitches2[q]);

        int m = 0;
        for (; m < length; ++m)
        {
            if (a > kMaxAge)
            {
                e = 0.0f;
                done = true;
                break;
            }

            clickE *= clickDecay;

            ph += steps[static_cast<size_t> (m)];
            ph = ph >= 1.0f ? ph - 1.0f : ph;

            const float samples = a * rate;
            if (static_cast<int> (samples) % 32 == 0)
                dec = decayNow;

            am *= dec;
            e = std::min (1.0f, samples * attackSlope) * am;

            const float w = rng.uniform() * 2.0f - 1.0f;
            lp += (w - lp) * noiseCoefficient;

            const auto j = static_cast<size_t> (m);
            phases[j] = ph;
            envs[j] = e;
            noises[j] = w - lp;
            clicks[j] = clickE;
            withTail[j] = t.left > 0 ? -1 : 0;
            tails[j] = t.left > 0 ? tailSample (t, ton) : 0.0f;

            a += tick;
        }

        p1Env = pitches1[static_cast<size_t> (m)];
        p2Env = pitches2[static_cast<size_t> (m)];

        // The cut kick, while it fades, goes through the same drive, so the sum stays within its bound.
        auto shape = [&]<typename T> (T ph_, T env_, T noise_, T click_, T tail_, auto on) {
            const T click = noise_ * klick * 0.6f * click_;
            const T body = sine (ph_) * env_;
            const T sum = on ? click + body + tail_ : click + body;
            return softClip<T> (drive * sum) / makeUp * velocity;
        };
        float* const l = left + from;
        float* const r = right + from;
        int i = 0;
        for (; i + 4 <= m; i += 4)
        {
            const auto j = static_cast<size_t> (i);
            Mask on;
            std::memcpy (&on, withTail.data() + j, sizeof on);
            const Float4 out = shape (simd::load (phases.data() + j), simd::load (envs.data() + j),
                                      simd::load (noises.data() + j), simd::load (clicks.data() + j),
                                      simd::load (tails.data() + j), on);
            simd::store (l + i, simd::load (l + i) + out);
            simd::store (r + i, simd::load (r + i) + out);
        }
        for (; i < m; ++i)
        {
            const auto j = static_cast<size_t> (i);
            const float out = shape (phases[j], envs[j], noises[j], clicks[j], tails[j], withTail[j] != 0);
            l[i] += out;
            r[i] += out;
        }
    }

    age = a;
    phase = ph;
    env = e;
    pitchEnv1 = p1Env;
    pitchEnv2 = p2Env;
    clickEnv = clickE;
    amp = am;
    decay = dec;
    noiseLp = lp;
    noise = rng;
    tail = t;
}

// The cut kick's next sample as it would have gone on (with its decay as it was at the cut), fading out in a
// straight line, in the new kick's velocity.
float KickVoice::tailSample (Tail& t, float ton) const noexcept
{
    const float p1 = t.pitchEnv1, p2 = t.pitchEnv2;
    t.pitchEnv1 *= pitchDecay1;
    t.pitchEnv2 *= pitchDecay2;
    t.phase = advance (t.phase, p1, p2, ton, fs);
    t.amp *= t.decay;
    const float fade = static_cast<float> (t.left--) / static_cast<float> (tailLength);
    return sine (t.phase) * t.amp * t.level * fade;
}

} // namespace fl
