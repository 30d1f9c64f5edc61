// The eight roles: role k is played by lane k.
#pragma once

#include <bit>
#include <cstdint>

namespace gj
{

enum class Role : int32_t
{
    Kick = 0,
    Bas,
    Klick,
    Tick,
    Rost,
    Ton,
    Luft,
    Spoke,
};

inline constexpr int kRoles = 8;

// Fraction of a cycle's steps that should be hits, for a lane density d in 0..1.
// Single precision throughout: generated patterns depend on the exact float results.
constexpr float targetDensity (Role role, float d) noexcept
{
    switch (role)
    {
        case Role::Bas: return 0.37f * d + 0.08f;
        case Role::Klick: return 0.29f * d + 0.06f;
        case Role::Tick: return 0.63f * d + 0.12f;
        case Role::Rost: return 0.35f * d + 0.05f;
        case Role::Ton: return std::bit_cast<float> (0x3E999999u) * d + 0.05f; // one ulp below 0.3f, deliberately
        case Role::Luft: return 0.18f * d + 0.02f;
        case Role::Spoke: return 0.34f * d + 0.06f;
        case Role::Kick: break;
    }
    return 0.25f;
}

} // namespace gj
