// Two-pole state-variable filter in topology-preserving (trapezoidal) form, with low, band and high outputs.
#pragma once

#include "engine/Flush.h"

#include <cmath>
#include <numbers>

namespace fl
{

struct Svf
{
    struct Out
    {
        float low, band, high;
    };

    float s1 = 0.0f, s2 = 0.0f;
    float a1 = 1.0f, a2 = 0.0f, a3 = 0.0f, k = 1.0f;

    // g = tan (pi * cutoff / sampleRate); k = 1 / Q. Callers limit the cutoff first.
    void setG (float g, float damping) noexcept
    {
        k = damping;
        a1 = 1.0f / (1.0f + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }

    void set (float cutoff, float damping, float sampleRate) noexcept
    {
        setG (std::tan (std::numbers::pi_v<float> * cutoff / sampleRate), damping);
    }

    Out process (float x) noexcept
    {
        const float m3 = x - s2;
        const float m1 = a1 * s1 + a2 * m3;
        const float m2 = s2 + a2 * s1 + a3 * m3;
        s1 = 2.0f * m1 - s1;
        s2 = 2.0f * m2 - s2;
        return { m2, m1, x - k * m1 - m2 };
    }

    void reset() noexcept { s1 = s2 = 0.0f; }

    void flushTiny() noexcept
    {
        fl::flushTiny (s1);
        fl::flushTiny (s2);
    }
};

} // namespace fl
