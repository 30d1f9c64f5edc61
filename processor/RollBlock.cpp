/*
 * Converts the engine's playing state to and from two fixed byte blocks for saved projects. The
 * roll block holds each lane's home pattern, seed and bar, plus the engine seed. The frozen block
 * holds what the frozen lanes play. Both encoders start from zeroed arrays and copy pattern images
 * in. The decoders check sizes and pass every pattern through patternFromImage so that any saved
 * bytes give a playable pattern.
 */
#include "processor/RollBlock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace fl
{

namespace
{
    // memcpy rather than a pointer cast, so values at offsets such as 264 can be written and read
    // whatever their alignment.
    template <typename T>
    void put (uint8_t* at, T value) noexcept
    {
        std::memcpy (at, &value, sizeof (T)); // the layout is little-endian, as this machine is
    }

    template <typename T>
    T get (const uint8_t* at) noexcept
    {
        T value;
        std::memcpy (&value, at, sizeof (T));
        return value;
    }
} // namespace

RollBlock encodeRollBlock (const RollState& state) noexcept
{
    // Zero-initialised, so the padding after each seed and after the engine seed is always written
    // as zeros.
    RollBlock block {};
    for (size_t k = 0; k < kLanes; ++k)
    {
        // 280 bytes per lane: a 264-byte image, a 4-byte seed, 4 bytes of padding and an 8-byte
        // bar. Eight lanes end at 2240.
        uint8_t* lane = block.data() + 280 * k;
        const auto image = imageOf (state.home[k]);
        std::memcpy (lane, image.data(), image.size());
        put (lane + 264, state.seeds[k]);
        put (lane + 272, state.bars[k]);
    }
    put (block.data() + 2240, state.engineSeed);
    return block;
}

Pattern patternFromImage (std::span<const uint8_t, kPatternImageSize> image) noexcept
{
    Pattern p;
    // Clamped so the engine never sees an empty or oversized pattern. For example, 0 reads as 1
    // and 40 reads as 32.
    p.length = std::clamp (get<int32_t> (image.data()), 1, Pattern::kMaxSteps);
    const float colour = get<float> (image.data() + 4);
    p.colour = std::isfinite (colour) ? colour : 0.0f;
    for (size_t i = 0; i < p.steps.size(); ++i)
    {
        // After an 8-byte header (length and colour), each step takes 8 bytes: four flag bytes,
        // pitch, nudge and a 16-bit slice.
        const uint8_t* s = image.data() + 8 + 8 * i;
        auto& step = p.steps[i];
        step.on = s[0] != 0;
        step.ghost = s[1] != 0;
        step.accent = s[2] != 0;
        step.rev = s[3] != 0;
        // The raw byte is read as signed, so 0xFF is pitch −1.
        step.pitch = static_cast<int8_t> (s[4]);
        step.nudge = static_cast<int8_t> (s[5]);
        step.slice = get<uint16_t> (s + 6);
    }
    return p;
}

std::optional<RollState> decodeRollBlock (std::span<const uint8_t> block) noexcept
{
    if (block.size() != kRollBlockSize)
        return std::nullopt;

    RollState state;
    for (size_t k = 0; k < kLanes; ++k)
    {
        const uint8_t* lane = block.data() + 280 * k;
        state.home[k] = patternFromImage (std::span<const uint8_t, kPatternImageSize> (lane, kPatternImageSize));
        // Seeds and bars are taken as stored, without range checks.
        state.seeds[k] = get<uint32_t> (lane + 264);
        state.bars[k] = get<int64_t> (lane + 272);
    }
    state.engineSeed = get<uint32_t> (block.data() + 2240);
    return state;
}

FrozenBlock encodeFrozenBlock (const RollState& state) noexcept
{
    FrozenBlock block {};
    for (size_t k = 0; k < kLanes; ++k)
    {
        if (! state.frozen[k])
            continue;
        // The flag and the image are written only for frozen lanes. An unfrozen lane's slot stays
        // all zero, which decodeFrozenBlock requires.
        block[k] = 1;
        const auto image = imageOf (state.live[k]);
        std::memcpy (block.data() + kLanes + kPatternImageSize * k, image.data(), image.size());
    }
    return block;
}

bool decodeFrozenBlock (std::span<const uint8_t> block, RollState& state) noexcept
{
    if (block.size() != kFrozenBlockSize)
        return false;

    // Decoded into locals and copied into state only after every lane has passed, so a failure at
    // any lane leaves state unchanged. Unfrozen lanes get a default-constructed live pattern.
    std::array<bool, kLanes> frozen {};
    std::array<Pattern, kLanes> live {};
    for (size_t k = 0; k < kLanes; ++k)
    {
        if (block[k] > 1)
            return false;
        frozen[k] = block[k] == 1;
        // Lane k's image slot begins at 8 + 264k and is taken as a span of fixed extent.
        const auto image = block.subspan (kLanes + kPatternImageSize * k).first<kPatternImageSize>();
        if (frozen[k])
            live[k] = patternFromImage (image);
        else if (std::any_of (image.begin(), image.end(), [] (uint8_t b) { return b != 0; }))
            return false;
    }
    state.frozen = frozen;
    state.live = live;
    return true;
}

} // namespace fl
