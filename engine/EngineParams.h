// Every parameter the engine reads, as one plain record rebuilt at the start of each host block.
#pragma once

#include "engine/ParamTable.h"
#include "patterns/Pattern.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace fl
{

inline constexpr std::array<int32_t, 4> bageMinutes { 6, 10, 20, 45 };
inline constexpr std::array<int32_t, 4> ettanBars { 4, 8, 16, 0 };

// A parameter's default from the table, as processor/ParamCache converts the parameter's value each block.
namespace initial
{
    consteval float value (const char* id) { return globalParam (id).defaultValue(); }
    consteval int32_t index (const char* id) { return static_cast<int32_t> (value (id)); }
    consteval bool on (const char* id) { return value (id) > 0.5f; }

    // 10^(dB / 20) has no constexpr form here, so the default output level is held at 0 dB.
    void outputLevelIsNotZeroDb();
    consteval float gain (const char* id)
    {
        if (value (id) != 0.0f)
            outputLevelIsNotZeroDb();
        return 1.0f;
    }
} // namespace initial

// The values of the parameters when reset; a plain record (and the engine) starts from these.
struct LaneParams
{
    // Lane `lane`'s values when reset.
    constexpr explicit LaneParams (int lane) noexcept
        : niva (laneParam (pid::lane::niva).defaultValue (lane)),
          drift (laneParam (pid::lane::drift).defaultValue (lane)),
          tathet (laneParam (pid::lane::tathet).defaultValue (lane)),
          farg (laneParam (pid::lane::farg).defaultValue (lane)),
          frys (laneParam (pid::lane::frys).defaultValue (lane) > 0.5f),
          tyst (laneParam (pid::lane::tyst).defaultValue (lane) > 0.5f),
          steg (static_cast<int32_t> (laneParam (pid::lane::steg).defaultValue (lane))),
          ton (laneParam (pid::lane::ton).defaultValue (lane)),
          langd (laneParam (pid::lane::langd).defaultValue (lane)),
          bakl (laneParam (pid::lane::bakl).defaultValue (lane)),
          pan (laneParam (pid::lane::pan).defaultValue (lane)),
          alder (static_cast<int32_t> (laneParam (pid::lane::alder).defaultValue (lane)) - 1),
          lada (static_cast<int32_t> (laneParam (pid::lane::lada).defaultValue (lane)) - 1)
    {
    }

    float niva;    // level 0..1
    float drift;   // how much the lane mutates
    float tathet;  // density for generation
    float farg;    // tone tilt -1..1
    bool frys;     // frozen
    bool tyst;     // muted
    int32_t steg;  // pattern length, 0 = AUTO
    float ton;     // transpose in semitones
    float langd;   // note length 0..1
    float bakl;    // chance to play a slice reversed
    float pan;     // random stereo spread
    int32_t alder; // -1 = the global age colour, else 0..3
    int32_t lada;  // -1 = the lane's own drawer, else drawer 0..5
};

inline constexpr std::array<LaneParams, kLanes> defaultLanes = []<size_t... k> (std::index_sequence<k...>)
{
    return std::array<LaneParams, kLanes> { LaneParams (static_cast<int> (k))... };
}
(std::make_index_sequence<kLanes> {});

struct EngineParams
{
    int32_t tonart = initial::index (pid::tonart);                                        // key as a pitch class 0..11
    int32_t skala = initial::index (pid::skala);                                          // scale 0..4
    int32_t dna = initial::index (pid::dna);                                              // groove row 0..7, 7 = the custom groove
    float svang = initial::value (pid::svang);                                            // groove amount, 1 = as written
    float bage = initial::value (pid::bage);                                              // Arc depth
    int32_t bageMin = bageMinutes[static_cast<size_t> (initial::index (pid::bagelangd))]; // Arc length in minutes
    int32_t ettan = ettanBars[static_cast<size_t> (initial::index (pid::ettan))];         // bars between pattern resets, 0 = off
    int32_t alder = initial::index (pid::alder);                                          // global age colour 0..3
    float skiva = initial::value (pid::skiva);                                            // vinyl amount
    float band = initial::value (pid::band);                                              // tape amount
    float glid = initial::value (pid::glid);                                              // chance of a bass glide at phrase ends
    float gain = initial::gain (pid::ut);                                                 // output gain, linear
    bool foljMidi = initial::on (pid::foljmidi);
    float kTon = initial::value (pid::kTon); // kick pitch in Hz
    float kLangd = initial::value (pid::kLangd);
    float kKlick = initial::value (pid::kKlick);
    float kDriv = initial::value (pid::kDriv);
    std::array<LaneParams, kLanes> lane = defaultLanes;
};

// The settings pattern code receives, derived from the lane parameters.
inline LaneGen laneGenOf (const LaneParams& p) noexcept
{
    return { p.tathet, p.steg, p.drift, p.bakl, p.frys };
}

} // namespace fl
