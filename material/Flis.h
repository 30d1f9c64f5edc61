// One slice: a short stereo piece of audio at 48 kHz with its measured features. Immutable once shared.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace fl
{

struct Flis
{
    std::vector<float> left;
    std::vector<float> right; // as long as left
    float rate = 48000.0f;
    float note = 0.0f;       // detected pitch as a MIDI note number, 0 when unpitched
    float brightness = 0.5f; // 0..1, the sort key inside a drawer
    int32_t drawer = 4;      // 0..5

    int length() const noexcept { return static_cast<int> (left.size()); }
};

using FlisPtr = std::shared_ptr<const Flis>;

} // namespace fl
