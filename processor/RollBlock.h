// The saved form of the playing patterns: a 2248-byte block, little-endian.
//
//   280 k        264  lane k's home pattern (the pattern image)
//   280 k + 264    4  lane k's seed
//   280 k + 268    4  padding
//   280 k + 272    8  lane k's bar, signed
//   2240           4  the engine seed
//   2244           4  padding
#pragma once

#include "engine/StateMirror.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace fl
{

inline constexpr size_t kRollBlockSize = 2248;
using RollBlock = std::array<uint8_t, kRollBlockSize>;

RollBlock encodeRollBlock (const RollState& state) noexcept;

// A block from a saved state is untrusted: nothing for a block of the wrong size; patterns are made safe to play
// (a length outside 1..32 is clamped, any non-zero byte is a true flag, a colour that is not a number is 0).
std::optional<RollState> decodeRollBlock (std::span<const uint8_t> block) noexcept;

// The pattern image read back the same way.
Pattern patternFromImage (std::span<const uint8_t, kPatternImageSize> image) noexcept;

} // namespace fl
