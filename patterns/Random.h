// Counter-based hashes and the xorshift generator through which every musical decision is drawn.
#pragma once

#include <concepts>
#include <cstdint>

namespace gj
{

inline constexpr uint32_t G = 0x9E3779B9u;

// lowbias32 integer hash.
constexpr uint32_t H (uint32_t x) noexcept
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// Hash of a bar, step or lane number; 64-bit bar numbers are truncated to their low 32 bits.
template <std::integral T>
constexpr uint32_t key (T n) noexcept
{
    return H (static_cast<uint32_t> (n) + 0x632BE59Bu);
}

constexpr uint32_t combine (uint32_t a, uint32_t b) noexcept { return H ((a * G) ^ b); }

// 24 bits of a hash as a float in [0, 1).
constexpr float U (uint32_t x) noexcept { return static_cast<float> (x >> 8) * 0x1.0p-24f; }

// xorshift32. A plain value: copy it to fork a sequence, pass it by reference to continue one.
class Rng
{
public:
    constexpr explicit Rng (uint32_t seed) noexcept : state (H (seed ^ 0xA511E9B3u) | 1u) {}

    // A generator that goes on from a state as it is, not hashed from a seed (a noise source with a fixed start).
    // The state must not be 0, where xorshift stays.
    static constexpr Rng fromState (uint32_t state) noexcept { return Rng (state, Raw {}); }

    constexpr uint32_t next() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }

    constexpr float uniform() noexcept { return U (next()); }

    // Callers draw only when n >= 2; the number of draws is part of every algorithm's result.
    constexpr uint32_t below (uint32_t n) noexcept { return next() % n; }

    constexpr uint32_t current() const noexcept { return state; }

private:
    struct Raw
    {
    };
    constexpr Rng (uint32_t raw, Raw) noexcept : state (raw) {}

    uint32_t state;
};

} // namespace gj
