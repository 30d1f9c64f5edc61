// Recursions that have died away are set to exactly zero. Left to itself, a filter's state sinks into subnormals,
// or, where the processor flushes those, settles on a tiny constant once its products underflow: silence would
// never be silence, and hosts would never see it.
#pragma once

#include <cmath>

namespace fl
{

// Far below hearing (-300 dB), far above where the arithmetic gets stuck.
inline constexpr float kTiny = 1.0e-15f;

inline void flushTiny (float& x) noexcept
{
    if (std::abs (x) < kTiny)
        x = 0.0f;
}

} // namespace fl
