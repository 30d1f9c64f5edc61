// Slice voices: six per slice lane, reading a slice forward or backward with linear interpolation, a short
// fade-in, a hold and a 96-sample release. Audio thread only.
#pragma once

#include "material/Flis.h"

#include <array>
#include <cstdint>

namespace fl
{

struct SliceVoice
{
    const Flis* flis = nullptr;
    double pos = 0.0;
    double rate = 1.0;
    float gain = 0.0f;
    float gainL = 0.0f, gainR = 0.0f;
    int32_t hold = 0;
    int32_t release = 0;
    int32_t age = 0;
    bool reverse = false;
    bool active = false;
    bool releasing = false;

    // Adds n samples into the lane's bus.
    void render (float* left, float* right, int n) noexcept;
};

class SliceVoicePool
{
public:
    static constexpr int kVoices = 6;
    static constexpr int kRelease = 96;

    // Takes the first free voice, or steals the oldest (the first of equals).
    void start (const Flis& flis, double rate, float gain, int32_t hold, bool reverse, float gainL, float gainR) noexcept;

    void render (float* left, float* right, int n) noexcept;

    bool anyActive() const noexcept;
    const std::array<SliceVoice, kVoices>& voices() const noexcept { return pool; }

private:
    std::array<SliceVoice, kVoices> pool {};
};

} // namespace fl
