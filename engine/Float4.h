// Four floats in one 16-byte vector (the GCC and Clang vector extensions: SSE2 on x86, NEON on ARM), with the moves
// that turn four channels of four samples into four samples of four channels and back; eight floats in one 32-byte
// vector for code compiled for AVX; and the few operations written once for a float and for those vectors.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

// GCC declares its AVX builtins, which max and min below name, only once code enabling AVX has been seen: this
// header's own regions do.
#if defined(__SSE__) && defined(__GNUC__) && ! defined(__clang__)
    #define FL_SIMD_MINMAX_BUILTINS 1
    #include <immintrin.h>
#else
    #define FL_SIMD_MINMAX_BUILTINS 0
#endif

// A function marked FL_CLONED is compiled twice, for the baseline and for AVX2 (three-operand encoding, eight-float
// vectors where the compiler vectorises a loop), and the program picks one when it loads. AVX2 brings no fused
// multiply-add with it, so both copies do the same arithmetic. Not under ThreadSanitizer, whose instrumented
// resolvers would run before its runtime is up.
#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__) && defined(__linux__) && ! defined(__SANITIZE_THREAD__)
    #define FL_CLONED [[gnu::target_clones ("avx2", "default")]]
#else
    #define FL_CLONED
#endif

namespace fl::simd
{

using Float4 = float __attribute__ ((vector_size (16)));
using Float8 = float __attribute__ ((vector_size (32)));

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

// x in every element of a T (a float, Float4 or Float8).
template <typename T>
[[gnu::always_inline]] inline T splat (float x) noexcept
{
    if constexpr (std::is_same_v<T, float>)
        return x;
    else
    {
        T v;
        for (size_t i = 0; i < sizeof (T) / sizeof (float); ++i)
            v[i] = x;
        return v;
    }
}

// |x|, for a float or element by element for a vector: the sign bit cleared.
template <typename T>
[[gnu::always_inline]] inline T abs (T x) noexcept
{
    if constexpr (std::is_same_v<T, float>)
        return std::abs (x);
    else
    {
        using Bits = decltype (x < x);
        return __builtin_bit_cast(T, __builtin_bit_cast(Bits, x) & 0x7fffffff);
    }
}

// std::max and std::min, down to which argument a NaN or a tie of zeros gives back, element by element for a vector:
// (a < b) ? b : a and (b < a) ? b : a. For a vector on x86 under GCC, the maxps or minps that computes exactly that,
// named outright: from the comparison GCC makes a compare and a blend wherever one argument is a constant (the
// clamps of the age colour), twice the work on the lane stage's longest chain. The eight-float builtins need AVX
// where they land, which they have: they are only ever inlined into code compiled for it.
template <typename T>
[[gnu::always_inline]] inline T max (T a, T b) noexcept
{
#if FL_SIMD_MINMAX_BUILTINS
    if constexpr (std::is_same_v<T, Float4>)
        return __builtin_ia32_maxps (b, a);
    else if constexpr (std::is_same_v<T, Float8>)
        return __builtin_ia32_maxps256 (b, a);
    else
#endif
        return a < b ? b : a;
}

template <typename T>
[[gnu::always_inline]] inline T min (T a, T b) noexcept
{
#if FL_SIMD_MINMAX_BUILTINS
    if constexpr (std::is_same_v<T, Float4>)
        return __builtin_ia32_minps (b, a);
    else if constexpr (std::is_same_v<T, Float8>)
        return __builtin_ia32_minps256 (b, a);
    else
#endif
        return b < a ? b : a;
}

} // namespace fl::simd
