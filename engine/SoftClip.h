// The soft clipper shared by the kick, the bass, the age colours and the tape stage.
#pragma once

#include "engine/Float4.h"

#include <type_traits>

namespace fl
{

// For a float, or (softClip<simd::Float8> (x)) element by element for a vector of floats. The limit is
// std::clamp (x, -4.5f, 4.5f), down to the NaN.
template <typename T = float>
[[gnu::always_inline]] inline T softClip (std::type_identity_t<T> x) noexcept
{
    x = simd::min (simd::max (x, simd::splat<T> (-4.5f)), simd::splat<T> (4.5f));
    return x * (x * x + 27.0f) / (9.0f * x * x + 27.0f);
}

} // namespace fl
