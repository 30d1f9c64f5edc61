// Every parameter the engine reads, as one plain record rebuilt at the start of each host block.
#pragma once

#include "patterns/Pattern.h"

#include <array>
#include <cstdint>

namespace fl
{

struct LaneParams
{
    float niva = 0.0f;      // level 0..1
    float drift = 0.0f;     // how much the lane mutates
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
    int32_t dna = 0;        // groove row 0..7, 7 = the custom groove
    float svang = 0.7f;     // groove amount, 1 = as written
    float bage = 0.0f;      // Arc depth
    int32_t bageMin = 10;   // Arc length in minutes
    int32_t ettan = 8;      // bars between pattern resets, 0 = off
    int32_t alder = 1;      // global age colour 0..3
    float skiva = 0.0f;     // vinyl amount
    float band = 0.0f;      // tape amount
    float glid = 0.0f;      // chance of a bass glide at phrase ends
    float gain = 1.0f;      // output gain, linear
    bool foljMidi = true;
    float kTon = 50.0f;     // kick pitch in Hz
    float kLangd = 0.32f;
    float kKlick = 0.35f;
    float kDriv = 0.3f;
    std::array<LaneParams, kLanes> lane {};
};

inline constexpr std::array<int32_t, 4> bageMinutes { 6, 10, 20, 45 };
inline constexpr std::array<int32_t, 4> ettanBars { 4, 8, 16, 0 };

// The settings pattern code receives, derived from the lane parameters.
inline LaneGen laneGenOf (const LaneParams& p) noexcept
{
    return { p.tathet, p.steg, p.drift, p.bakl, p.frys };
}

} // namespace fl
