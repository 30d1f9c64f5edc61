// The synthesised bass: one monophonic voice, sine blended toward a triangle through a resonant low-pass that
// follows the envelope, with glide between notes and a semitone bend at some phrase ends. Audio thread only.
#pragma once

#include "engine/Svf.h"

#include <cstdint>

namespace fl
{

class BassVoice
{
public:
    // Sample-rate-dependent coefficients; the voice's state survives.
    void prepare (float sampleRate) noexcept;

    // Starts a note; glides there from the current pitch while the previous note still sounds.
    void noteOn (float frequency, float velocity, int32_t gateSamples) noexcept;

    // The transport stopped: the note releases.
    void cutGate() noexcept { gate = 0; }

    // +1, -1 or 0 semitones, decided at bar starts.
    void setBendTarget (float semitones) noexcept { bendTarget = semitones; }

    // Adds n samples to both channels. brightness = clamp (BAS farg * 0.5 + 0.5, 0, 1).
    void render (float brightness, float* left, float* right, int n) noexcept;

    bool sounding() const noexcept { return gateOn || env >= 0.00001f; }
    float frequency() const noexcept { return freq; }
    float bendTargetValue() const noexcept { return bendTarget; }

private:
    // The low-pass cutoff at this envelope and brightness.
    float cutoffFor (float envelope, float brightness) const noexcept;

    float fs = 48000.0f;
    float glide = 0.0f;

    float freq = 55.0f;
    float target = 55.0f;
    float phase = 0.0f;
    float env = 0.0f;
    float velocity = 0.0f;
    int32_t gate = 0;
    bool gateOn = false;
    float bend = 0.0f;
    float bendTarget = 0.0f;
    uint32_t counter = 0;
    float ratio = 1.0f;
    Svf filter;
};

// The bend target for a bar: on the last bar of a phrase, with chance `glid`, one semitone up or down; else 0.
float glideTarget (uint32_t seed, int64_t bar, float glid) noexcept;

} // namespace fl
