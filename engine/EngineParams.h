// Every parameter the engine reads, as one plain record rebuilt at the start of each host block.
#pragma once

#include "patterns/Pattern.h"

#include <array>
#include <cstdint>

namespace fl
{

// niva, drift, tathet, farg, pan, langd of each lane's parameters when reset: note the column order differs from
// the order of the lane parameters.
inline constexpr std::array<std::array<float, 6>, kLanes> laneDefaultTable { {
    { 0.82f, 0.00f, 0.50f, 0.0f, 0.0f, 1.0f },
    { 0.72f, 0.18f, 0.45f, -0.2f, 0.0f, 0.4f },
    { 0.62f, 0.30f, 0.45f, 0.0f, 0.3f, 1.0f },
    { 0.55f, 0.35f, 0.50f, 0.2f, 0.5f, 0.7f },
    { 0.50f, 0.40f, 0.35f, 0.0f, 0.6f, 1.0f },
    { 0.45f, 0.30f, 0.35f, -0.1f, 0.5f, 0.9f },
    { 0.38f, 0.15f, 0.40f, 0.0f, 0.8f, 1.0f },
    { 0.32f, 0.45f, 0.40f, -0.2f, 0.7f, 1.0f },
} };

constexpr std::array<float, 6> laneDefaults (int lane) noexcept
{
    return laneDefaultTable[static_cast<size_t> (lane < 0 ? 0 : lane > kLanes - 1 ? kLanes - 1 : lane)];
}

// The values of the parameters when reset; a plain record (and the engine) starts from these.
struct LaneParams
{
    float niva = 0.5f;      // level 0..1
    float drift = 0.3f;     // how much the lane mutates
    float tathet = 0.5f;    // density for generation
    float farg = 0.0f;      // tone tilt -1..1
    bool frys = false;      // frozen
    bool tyst = false;      // muted
    int32_t steg = 0;       // pattern length, 0 = AUTO
    float ton = 0.0f;       // transpose in semitones
    float langd = 1.0f;     // note length 0..1
    float bakl = 0.0f;      // chance to play a slice reversed
    float pan = 0.0f;       // random stereo spread
    int32_t alder = -1;     // -1 = the global age colour, else 0..3
    int32_t lada = -1;      // -1 = the lane's own drawer, else drawer 0..5
};

struct EngineParams
{
    int32_t tonart = 9;     // key as a pitch class 0..11
    int32_t skala = 0;      // scale 0..4
    int32_t dna = 3;        // groove row 0..7, 7 = the custom groove
    float svang = 0.7f;     // groove amount, 1 = as written
    float bage = 0.0f;      // Arc depth
    int32_t bageMin = 10;   // Arc length in minutes
    int32_t ettan = 8;      // bars between pattern resets, 0 = off
    int32_t alder = 1;      // global age colour 0..3
    float skiva = 0.15f;    // vinyl amount
    float band = 0.25f;     // tape amount
    float glid = 0.35f;     // chance of a bass glide at phrase ends
    float gain = 1.0f;      // output gain, linear
    bool foljMidi = true;
    float kTon = 50.0f;     // kick pitch in Hz
    float kLangd = 0.32f;
    float kKlick = 0.35f;
    float kDriv = 0.3f;
    std::array<LaneParams, kLanes> lane = defaultLanes();

    static constexpr std::array<LaneParams, kLanes> defaultLanes() noexcept
    {
        std::array<LaneParams, kLanes> lanes {};
        for (int k = 0; k < kLanes; ++k)
        {
            const auto d = laneDefaults (k);
            auto& l = lanes[static_cast<size_t> (k)];
            l.niva = d[0];
            l.drift = d[1];
            l.tathet = d[2];
            l.farg = d[3];
            l.pan = d[4];
            l.langd = d[5];
            l.bakl = k == 7 ? 0.5f : 0.0f;
        }
        return lanes;
    }
};

inline constexpr std::array<int32_t, 4> bageMinutes { 6, 10, 20, 45 };
inline constexpr std::array<int32_t, 4> ettanBars { 4, 8, 16, 0 };

// The settings pattern code receives, derived from the lane parameters.
inline LaneGen laneGenOf (const LaneParams& p) noexcept
{
    return { p.tathet, p.steg, p.drift, p.bakl, p.frys };
}

} // namespace fl
