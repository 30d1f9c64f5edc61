// Four floats in one 16-byte vector (the GCC and Clang vector extensions: SSE2 on x86, NEON on ARM), with the moves
// that turn four channels of four samples into four samples of four channels and back.
#pragma once

#include <cstring>

namespace fl::simd
{

using Float4 = float __attribute__ ((vector_size (16)));

// The buses carry no alignment promise.
inline Float4 load (const float* p) noexcept
{
    Float4 v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

inline void store (float* p, Float4 v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}

// Four rows of four become four columns, in place.
inline void transpose (Float4& a, Float4& b, Float4& c, Float4& d) noexcept
{
    const Float4 ab0 = __builtin_shufflevector (a, b, 0, 4, 1, 5);
    const Float4 ab1 = __builtin_shufflevector (a, b, 2, 6, 3, 7);
    const Float4 cd0 = __builtin_shufflevector (c, d, 0, 4, 1, 5);
    const Float4 cd1 = __builtin_shufflevector (c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector (ab0, cd0, 0, 1, 4, 5);
    b = __builtin_shufflevector (ab0, cd0, 2, 3, 6, 7);
    c = __builtin_shufflevector (ab1, cd1, 0, 1, 4, 5);
    d = __builtin_shufflevector (ab1, cd1, 2, 3, 6, 7);
}

} // namespace fl::simd
