// What every lane's bus passes through before the master chain: for slice lanes a tone tilt and the age colour
// of an old sampler, for every lane the level, the Arc's smoothed gain and the meter. Audio thread only.
#pragma once

#include "engine/LaneBus.h"
#include "engine/Svf.h"
#include "patterns/Pattern.h"

#include <array>
#include <cstdint>

namespace fl
{

// What the stage needs to know about its lane for one chunk.
struct LaneStageInput
{
    bool sliceLane = true;      // false for KICK and BAS: only level, gain and meter
    int colour = 0;             // effective age colour 0..3 (the lane's, else the global one)
    float farg = 0.0f;          // the lane's tone tilt -1..1
    float patternColour = 0.0f; // the live pattern's colour offset
    float arc = 1.0f;           // the Arc intensity of the current bar
    float niva = 1.0f;          // lane level 0..1
    float laneMakeUp = 1.0f;    // the lane's make-up (kLaneMakeUp), on top of its level
    double samplesPerStep = 0.0;
    bool voicesActive = false; // any of the lane's slice voices sounded in this chunk
};

class LaneStage
{
public:
    // Every lane's stereo bus for one chunk, as the engine keeps them.
    using Buses = LaneBuses;

    // Resets the stored colour (forcing a recompute), computes the meter coefficients and gives the tone filters
    // an initial 110 Hz high-pass setting; clears the filter states, the meter and the silence counter. The gain
    // is left alone.
    void prepare (float sampleRate) noexcept;

    // Processes every lane's bus in place for a chunk of n (at most kMaxChunk) samples. The lanes go through in
    // groups, their channels side by side in the elements of one vector; each lane's result is, bit for bit, that of
    // its stage run alone in plain floats (the tests keep that scalar reference). wideVectors false keeps to the
    // four-float vectors every processor has, instead of eight floats where the processor has them; the results are
    // the same.
    static void processLanes (std::array<LaneStage, kLanes>& stages, const std::array<LaneStageInput, kLanes>& inputs,
                              Buses& buses, int n, bool wideVectors = true) noexcept;

    void setTarget (float target) noexcept { gainTarget = target; }
    void jumpToTarget() noexcept { gain = gainTarget; }

    // The lane's level moves to a new value in a straight line over 20 ms, sample by sample, so that a moved
    // fader never steps; a level that stays put is the same number on every sample. The first level a stage
    // gets is taken at once.
    void aimLevel (float wanted) noexcept;

    // How much louder than its level curve each lane plays, KICK to SPÖKE. Every slice comes in at one loudness
    // (material/SliceLevel.h); this places each slice lane against the kick after the colours, as a desk's trim
    // would, for what its role makes of that loudness (how often it plays, how many of its notes are ghosts). At the
    // default sound the slice lanes sit 6.5 to 11 LU under the kick (K-weighted), as do the medians of the factory
    // presets, where a drum mix puts its hats and percussion; at its highest level each lane reaches past the kick.
    // bench/lane_balance.sh measures it. KICK and BAS play as they always have.
    // clang-format off
    static constexpr std::array<float, kLanes> kLaneMakeUp {
        1.0f,        // KICK
        1.0f,        // BAS
        13.3352143f, // KLICK, +22.5 dB
        14.9623566f, // TICK,  +23.5 dB
        10.4712855f, // RÖST,  +20.4 dB
        25.1188643f, // TON,   +28 dB
        22.3872114f, // LUFT,  +27 dB
        37.5837404f, // SPÖKE, +31.5 dB
    };
    // clang-format on

    // The level a lane's "niva" gives, with the lane's make-up.
    static float levelOf (float niva, float laneMakeUp = 1.0f) noexcept { return niva * niva * 0.9f * laneMakeUp; }

    float currentGain() const noexcept { return gain; }
    float currentLevel() const noexcept { return level; }
    float target() const noexcept { return gainTarget; }
    float meter() const noexcept { return chunkMeter; } // the highest meter value of the last chunk

private:
    // The scalar reference the tests hold the joint path to.
    friend struct LaneStageReference;

    // The age colours, after old samplers: a pre-filter, a sample-and-hold at the machine's rate, a quantiser,
    // an optional saturation with make-up level, and the machine's output filter.
    struct AgeColour
    {
        float preCutoff, holdRate, steps, drive, makeUp, postCutoff;
    };

    // "NY" is never run; its row only keeps the coefficients defined (the increment is forced to 1).
    static constexpr std::array<AgeColour, 4> kColours { {
        { 20000.0f, 0.0f, 0.0f, 0.0f, 1.0f, 20000.0f },          // "NY"
        { 14000.0f, 31250.0f, 2048.0f, 0.0f, 1.0f, 13000.0f },   // "MJUK 12"
        { 20000.0f, 26040.0f, 2048.0f, 1.1f, 1.0f, 20000.0f },   // "GRUS 12"
        { 20000.0f, 40000.0f, 4096.0f, 1.25f, 0.85f, 11000.0f }, // "VARM"
    } };

    bool startSliceChunk (const LaneStageInput& input, float c, int n) noexcept;
    void flushChannels() noexcept;
    void updateColour (int wanted) noexcept;
    void updateTone (float tilt, float arc) noexcept;
    float gainCoefficient (double samplesPerStep) noexcept;
    void settleLevel() noexcept;

    struct Channel
    {
        Svf lowPass, highPass;
        float holdPhase = 0.0f, held = 0.0f;
        float pre = 0.0f, post = 0.0f;
    };

    float fs = 48000.0f;
    int colour = -1;
    float colourRate = 0.0f;
    float holdIncrement = 1.0f, preCoefficient = 1.0f, postCoefficient = 1.0f;
    std::array<Channel, 2> channels {};
    float toneTilt = 0.0f, toneArc = -1.0f; // what the tone filters were last set for (arc -1: not yet)

    double gainSamplesPerStep = -1.0;
    float gainStep = 1.0f;

    float meterValue = 0.0f, chunkMeter = 0.0f;
    float attack = 0.0f, releaseCoefficient = 0.0f;
    int32_t silence = 0;

    float gain = 1.0f, gainTarget = 1.0f;

    // Each sample: level = min (max (level + levelStep, levelLow), levelHigh), which holds a level at rest.
    float level = 0.0f, levelTarget = 0.0f, levelStep = 0.0f, levelLow = 0.0f, levelHigh = 0.0f;
    float levelRampSamples = 960.0f;
    bool levelSet = false;
};

} // namespace fl
