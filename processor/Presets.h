// The 64 factory presets: eight categories of eight, computed from one record per category and a per-preset
// variation drawn from the preset's seed.
#pragma once

#include "engine/ParamTable.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fl
{

struct Preset
{
    std::string category;
    std::string name;                                  // UTF-8
    uint32_t seed = 0;                                 // grows the preset's patterns
    std::vector<std::pair<std::string, float>> values; // parameter id, value in the parameter's own units
};

inline constexpr int kPresets = 64;

// Built once, on first use; the same on every machine.
const std::vector<Preset>& presets();

// Parameters a preset never changes.
inline constexpr const char* presetKeepList[] { pid::ut, pid::radio, pid::radiotakt, pid::spokekalla, pid::kretskanal, pid::guldmin,
                                                pid::foljmidi, pid::midiut };

} // namespace fl
