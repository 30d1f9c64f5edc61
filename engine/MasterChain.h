// The master chain: ducks everything under the kick, adds vinyl and tape colour, folds the lows to mono, applies
// the output level and limits with a 64-sample look-ahead so that no peak, between samples included, exceeds
// -0.3 dBTP; feeds the recorder. The amounts and the level glide to new values over 20 ms, and the vinyl and tape
// stages fade in and out over the same time, so that no move clicks. The vinyl's delay line runs whether the vinyl
// is on or off, so the chain's latency is one constant. Audio thread only, apart from prepare.
#pragma once

#include "engine/LaneBus.h"
#include "engine/Limiter.h"
#include "engine/Ramp.h"
#include "engine/Svf.h"
#include "patterns/Random.h"
#include "recorder/GuldRecorder.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace fl
{

struct MasterSettings
{
    float skiva = 0.0f; // vinyl amount
    float band = 0.0f;  // tape amount
    float gain = 1.0f;  // output level, linear
};

class MasterChain
{
public:
    static constexpr float kCeiling = Limiter::kCeiling;
    static constexpr int kLookAhead = Limiter::kLookAhead;

    // How many samples late the chain's output is at this rate, the vinyl on or off: the vinyl's delay at rest and
    // the limiter's look-ahead.
    static int latency (float sampleRate) noexcept { return vinylDelay (sampleRate) + kLookAhead; }

    // Coefficients, the wow delay lines (allocated here) and the wow generator; clears the limiter.
    void prepare (float sampleRate);

    // Mixes n samples of the lane buses into the output (written, not added) and records them.
    void process (const MasterSettings& settings, const LaneBuses& buses, float* left, float* right, int n,
                  bool playing, gj::GuldRecorder& recorder) noexcept;

private:
    struct Tape
    {
        float lp1 = 0.0f, lp2 = 0.0f, lp3 = 0.0f;
    };

    // The wow reads its line 0.004 s behind the slot after the newest sample; at rest (no wow) that delays the
    // signal by this many samples, which is also what the line delays it by while the vinyl is off.
    static int vinylDelay (float sampleRate) noexcept { return static_cast<int> (std::lround (0.004f * sampleRate)) - 1; }

    // The transport as the output hears it in a chunk: as it was before sample `from`, as it is from there on.
    struct Heard
    {
        bool before = false, after = false;
        size_t from = 0;
        bool at (size_t i) const noexcept { return i < from ? before : after; }
    };

    void vinyl (float* left, float* right, size_t n, const float* skiva, Heard playing) noexcept;
    void vinylBypass (float* left, float* right, size_t n) noexcept;
    void tapeStage (float* left, float* right, size_t n, const float* band) noexcept;
    void crossoverStage (const float* left, const float* right, const float* level, size_t n) noexcept;

    float fs = 48000.0f;

    // The settings as they glide, and how far in each colour stage is (0 out, 1 in).
    Ramp gainRamp, skivaRamp, bandRamp, vinylMix, tapeMix;

    // Kick follower
    float follower = 0.0f, followAttack = 0.0f, followRelease = 0.0f;

    // Vinyl: wow through a short modulated delay, crackle and hiss
    std::array<std::vector<float>, 2> wowLines;
    uint32_t wowIndex = 0, wowMask = 0, wowRest = 0;
    float wowPhase = 0.0f, wowIncrement = 0.0f, wowPrevious = 0.0f, wowNext = 0.0f;
    gj::Rng wowRandom = gj::Rng::fromState (0x51BEC68Cu); // restarts in prepare
    gj::Rng noiseRandom = gj::Rng::fromState (0x8A0F69FDu);
    float crackle = 0.0f, hiss = 0.0f, crackleCoefficient = 0.0f, hissCoefficient = 0.0f;
    float surface = 0.0f, surfaceCoefficient = 0.0f; // the noise fades in and out with the transport as heard
    // A start or a stop reaches the surface noise when the music it starts or stops comes out of the line.
    bool transport = false, heardPlaying = false;
    uint32_t heardIn = 0; // samples until the output hears `transport`

    // Tape, per channel
    std::array<Tape, 2> tape {};
    float tapeLow = 0.0f, tapeHigh = 0.0f;

    // Crossover: per channel a first stage whose low and high outputs feed a second low-pass and high-pass.
    struct Crossover
    {
        Svf first, secondLow, secondHigh;
    };
    std::array<Crossover, 2> crossover {};

    Limiter limiter;
};

} // namespace fl
