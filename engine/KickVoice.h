// The synthesised kick: a sine with a two-stage pitch drop, a click of filtered noise and a drive stage.
// Audio thread only.
#pragma once

#include "patterns/Random.h"

#include <cstdint>

namespace fl
{

struct KickSettings
{
    float ton = 50.0f;   // pitch in Hz
    float langd = 0.32f; // length
    float klick = 0.35f; // click amount
    float driv = 0.3f;   // drive
};

class KickVoice
{
public:
    // Sample-rate-dependent coefficients; the voice's state survives.
    void prepare (float sampleRate) noexcept;

    // Restarts the kick; a running one fades out over 1 ms beside it.
    void trigger (float velocity) noexcept;

    // Adds n samples to both channels (the same value on each).
    void render (const KickSettings& settings, float* left, float* right, int n) noexcept;

    bool sounding() const noexcept { return age <= 3.0f; }

private:
    // What is left of a kick cut by a new one: its body goes on, fading to nothing over 1 ms. Its click has long
    // died away (a kick comes at most once a step), so the tail has none.
    struct Tail
    {
        float phase = 0.0f, amp = 0.0f, decay = 0.0f, pitchEnv1 = 0.0f, pitchEnv2 = 0.0f;
        float level = 0.0f; // its velocity over the new kick's
        int32_t left = 0;   // samples until it is gone
    };

    float tailSample (Tail& t, float ton) const noexcept;

    float fs = 48000.0f;
    float noiseCoefficient = 0.0f, pitchDecay1 = 0.0f, pitchDecay2 = 0.0f, clickDecay = 0.0f, attackSlope = 0.0f;
    int32_t tailLength = 48;
    Tail tail;

    float age = 4.0f; // seconds since the trigger; silent beyond 3
    float velocity = 0.0f;
    float phase = 0.0f;
    gj::Rng noise = gj::Rng::fromState (0xC585030Bu);
    float noiseLp = 0.0f;
    float env = 0.0f;
    float pitchEnv1 = 0.0f, pitchEnv2 = 0.0f;
    float clickEnv = 0.0f;
    float amp = 0.0f;
    float decay = 0.0f;
};

} // namespace fl
