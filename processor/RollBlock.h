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

// What the frozen lanes play, saved beside the roll block (builds that do not know it leave it unread, and their
// frozen lanes reopen on their home patterns): a 2120-byte block.
//
//   k            1  lane k is frozen: 1, or 0
//   8 + 264 k  264  lane k's pattern image when it is frozen; zero when it is not
inline constexpr size_t kFrozenBlockSize = kLanes + kLanes * kPatternImageSize;
using FrozenBlock = std::array<uint8_t, kFrozenBlockSize>;

FrozenBlock encodeFrozenBlock (const RollState& state) noexcept;

// Sets the frozen lanes of `state` from a block; false, and `state` untouched, for a block of the wrong size, a flag
// other than 0 or 1, or a lane that is not frozen but has a pattern. The patterns are made safe as above.
bool decodeFrozenBlock (std::span<const uint8_t> block, RollState& state) noexcept;

} // namespace fl
