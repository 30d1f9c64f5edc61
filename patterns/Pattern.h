// The step pattern a lane plays, the settings a lane hands to pattern code, and the memory mutation uses.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace fl
{

inline constexpr int kLanes = 8;

// The lanes by role (lane k plays gj::Role k): the synthesised kick and bass, then six lanes of slices.
inline constexpr int kKickLane = 0, kBasLane = 1, kKlickLane = 2, kTickLane = 3, kRostLane = 4, kTonLane = 5,
                     kLuftLane = 6, kSpokeLane = 7;
inline constexpr int kFirstSliceLane = kKlickLane;

// The drawer a slice lane plays from unless told otherwise: lanes KLICK..SPÖKE take drawers 0..5 in order.
constexpr int ownDrawer (int lane) noexcept { return lane - kFirstSliceLane; }

// One lane's settings as pattern code sees them, rebuilt from the lane parameters every chunk.
struct LaneGen
{
    float density = 0.5f;
    int32_t steps = 0; // 0 = AUTO: length and rhythm from the rhythm library
    float drift = 0.3f;
    float reverseChance = 0.0f;
    bool frozen = false;
};

// Eight bytes, laid out as they are saved.
struct Step
{
    bool on = false;
    bool ghost = false;
    bool accent = false;
    bool rev = false;
    int8_t pitch = 0; // semitones, snapped to the scale by the engine
    int8_t nudge = 0; // hundredths of a step
    uint16_t slice = 0;
};

// One lane's cycle. Its 264-byte image is part of the saved state:
//
//   offset  0       int32   length (1..32)
//   offset  4       float   colour
//   offset  8 + 8i  Step    steps[i], i = 0..31
//
// little-endian, bools as one byte 0 or 1, no padding. A cleared pattern has length 16 and every other byte 0.
struct Pattern
{
    static constexpr int kMaxSteps = 32;

    int32_t length = 16;
    float colour = 0.0f;
    std::array<Step, kMaxSteps> steps {};

    // Patterns compare byte for byte (so -0.0 and 0.0 colours differ, as their images do).
    friend bool operator== (const Pattern& a, const Pattern& b) noexcept
    {
        return std::memcmp (&a, &b, sizeof (Pattern)) == 0;
    }
};

inline constexpr size_t kPatternImageSize = 264;

static_assert (sizeof (Step) == 8 && offsetof (Step, pitch) == 4 && offsetof (Step, slice) == 6);
static_assert (sizeof (Pattern) == kPatternImageSize && offsetof (Pattern, steps) == 8);
static_assert (std::is_trivially_copyable_v<Pattern> && std::is_standard_layout_v<Pattern>);
static_assert (std::endian::native == std::endian::little, "the pattern image is the in-memory layout");

using PatternImage = std::array<uint8_t, kPatternImageSize>;

inline PatternImage imageOf (const Pattern& p) noexcept
{
    PatternImage image;
    std::memcpy (image.data(), &p, image.size());
    return image;
}

// The 16 most recent patterns that mutation replaced, as a ring.
struct LaneMemory
{
    static constexpr int kSlots = 16;

    std::array<Pattern, kSlots> slots {};
    int32_t count = 0;
    int32_t head = 0;

    void store (const Pattern& p) noexcept
    {
        slots[static_cast<size_t> (head)] = p;
        head = (head + 1) % kSlots;
        count = count < kSlots ? count + 1 : kSlots;
    }

    // Forgets what is stored; the slots keep their bytes.
    void clear() noexcept
    {
        count = 0;
        head = 0;
    }
};

} // namespace fl
