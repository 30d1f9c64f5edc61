// Two-pole state-variable filter in topology-preserving (trapezoidal) form, with low, band and high outputs.
#pragma once

#include "engine/Flush.h"

#include <cmath>
#include <numbers>

namespace fl
{

template <typename T>
struct SvfOut
{
    T low, band, high;
};

// One sample through the filter with state s1, s2: for a float, or element by element for a vector of floats that
// runs several filters side by side (the joint lane stage).
template <typename T>
[[gnu::always_inline]] inline SvfOut<T> svfStep (T x, T& s1, T& s2, T a1, T a2, T a3, T k) noexcept
{
    const T m3 = x - s2;
    const T m1 = a1 * s1 + a2 * m3;
    const T m2 = s2 + a2 * s1 + a3 * m3;
    s1 = 2.0f * m1 - s1;
    s2 = 2.0f * m2 - s2;
    return { m2, m1, x - k * m1 - m2 };
}

struct Svf
{
    using Out = SvfOut<float>;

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

    Out process (float x) noexcept { return svfStep (x, s1, s2, a1, a2, a3, k); }

    void reset() noexcept { s1 = s2 = 0.0f; }

    void flushTiny() noexcept
    {
        fl::flushTiny (s1);
        fl::flushTiny (s2);
    }
};

} // namespace fl
