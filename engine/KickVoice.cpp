// The synthesised kick, rendered sample by sample in single precision.
#include "engine/KickVoice.h"

#include "engine/SoftClip.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fl
{

namespace
{
    constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

    // The voice stops rendering once it is older than this many seconds, however long k_langd makes the tail.
    constexpr float kMaxAge = 3.0f;

    // How long a kick cut by the next one takes to fade out.
    constexpr float kTailSeconds = 0.001f;

    // Parabolic sine of a phase in [0, 1).
    float sine (float phase) noexcept
    {
        const float x = (phase >= 0.5f ? phase - 1.0f : phase) * kTwoPi;
        const float y = 1.27323949f * x - 0.405284733f * x * std::abs (x);
        return 0.225f * (y * std::abs (y) - y) + y;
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

void KickVoice::render (const KickSettings& settings, float* left, float* right, int n) noexcept
{
    const float drive = settings.driv * 2.5f + 1.0f;
    const float makeUp = settings.driv * 0.9f + 1.0f;

    for (int i = 0; i < n; ++i)
    {
        if (age > kMaxAge)
        {
            env = 0.0f;
            return;
        }

        const float p1 = pitchEnv1;
        const float p2 = pitchEnv2;
        pitchEnv1 *= pitchDecay1;
        pitchEnv2 *= pitchDecay2;
        clickEnv *= clickDecay;

        phase = advance (phase, p1, p2, settings.ton, fs);

        // The one exp of the kick, every 32 samples; a change of k_langd takes effect at the next boundary.
        const float samples = age * fs;
        if (static_cast<int> (samples) % 32 == 0)
            decay = std::exp (-1.0f / ((settings.langd * 0.5f + 0.06f) * fs));

        amp *= decay;
        env = std::min (1.0f, samples * attackSlope) * amp;

        const float w = noise.uniform() * 2.0f - 1.0f;
        noiseLp += (w - noiseLp) * noiseCoefficient;
        const float click = (w - noiseLp) * settings.klick * 0.6f * clickEnv;

        // The cut kick, while it fades, goes through the same drive, so the sum stays within its bound.
        const float body = sine (phase) * env;
        const float out = softClip (drive * (tail.left > 0 ? click + body + tailSample (settings) : click + body))
                          / makeUp * velocity;

        age += 1.0f / fs;
        left[i] += out;
        right[i] += out;
    }
}

// The cut kick's next sample as it would have gone on (with its decay as it was at the cut), fading out in a
// straight line, in the new kick's velocity.
float KickVoice::tailSample (const KickSettings& settings) noexcept
{
    const float p1 = tail.pitchEnv1, p2 = tail.pitchEnv2;
    tail.pitchEnv1 *= pitchDecay1;
    tail.pitchEnv2 *= pitchDecay2;
    tail.phase = advance (tail.phase, p1, p2, settings.ton, fs);
    tail.amp *= tail.decay;
    const float fade = static_cast<float> (tail.left--) / static_cast<float> (tailLength);
    return sine (tail.phase) * tail.amp * tail.level * fade;
}

} // namespace fl
