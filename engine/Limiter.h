// The master chain's last stage: a look-ahead limiter that keeps the true peak of the output (its peaks between
// samples as well, ITU-R BS.1770) at or below -0.3 dBTP. A held peak envelope and a smoothed gain shape it; a
// backstop that has reached its floor by the time a peak leaves the look-ahead guarantees it. Audio thread only,
// apart from prepare.
#pragma once

#include "engine/LaneBus.h"

#include <array>
#include <cstdint>

namespace fl
{

class Limiter
{
public:
    static constexpr float kCeiling = 0.9660509f; // -0.3 dBFS
    static constexpr int kLookAhead = 64;

    // What the gain aims the peaks at: 0.1 dB under the ceiling. The gain moves around a peak, and the points between
    // the samples there feel it: by at most 0.05 dB in a thousand seconds of loud random bursts, tones and clicks.
    static constexpr float kAim = 0.9549926f; // -0.4 dBTP

    // Coefficients; clears the look-ahead, the envelope and the gain.
    void prepare (float sampleRate) noexcept;

    // Where the next chunk's samples go (up to kMaxChunk of them) before process.
    float* entry (int channel) noexcept { return line[static_cast<size_t> (channel)].data() + kLookAhead; }

    // Takes the n samples written at entry() into the look-ahead and writes the n limited samples that leave it.
    void process (float* left, float* right, int n) noexcept;

private:
    // How many samples around a peak the backstop holds its gain for, and over how many it moves: the held stretch
    // covers every sample whose interpolation reaches the peak, its true peak found about six samples late
    // included, and the move ends before the first of them leaves the look-ahead.
    static constexpr int kHeld = 72, kMove = 48;

    void follow (const float* peaks, float* gains, int n) noexcept;
    void backstop (const float* peaks, float* gains, int n) noexcept;
    void rest() noexcept;

    float peakDecay = 0.0f, gainAttack = 0.0f, gainRelease = 0.0f;
    float peak = 0.0f, gain = 1.0f;
    int32_t hold = 0;

    // The look-ahead: the last kLookAhead samples before the chunk, then the chunk.
    std::array<std::array<float, kLookAhead + kMaxChunk>, 2> line {};

    // The backstop: the lowest gain any peak asked for in the last kHeld samples (a queue of falling floors, each
    // with the sample it lasts to), and the sum of the last kMove of those floors, whose mean is its gain.
    struct Floor
    {
        int64_t until = 0;
        float gain = 1.0f;
    };
    std::array<Floor, kHeld + 1> floors {};
    int floorsFirst = 0, floorsCount = 0;
    std::array<float, kMove> moving {};
    int movingAt = 0;
    double movingSum = kMove;
    int64_t clock = 0;      // samples taken
    int64_t quietSince = 0; // the backstop is at rest from this sample on while no peak asks for less than 1
    bool resting = true;    // and has been put to rest: every floor in the sum is 1
};

} // namespace fl
