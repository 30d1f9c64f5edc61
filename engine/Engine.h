// The real-time engine: step clock, scheduling, rendering and publication, one chunk of at most 256 samples at a time.
// Audio thread only, apart from the atomics marked as published.
#pragma once

#include "engine/EngineParams.h"
#include "patterns/Pattern.h"
#include "patterns/Roll.h"
#include "recorder/GuldRecorder.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace fl
{

class Engine
{
public:
    static constexpr int kMaxChunk = 256;
    static constexpr int kMaxPending = 512;
    static constexpr uint32_t kDefaultSeed = 0x5BA11u;

    // One queued event: a lane sounding at an absolute sample.
    struct Pending
    {
        int64_t at = 0;
        int32_t lane = 0;
        bool on = false, ghost = false, accent = false, rev = false;
        int8_t pitch = 0;
        int8_t nudge = 0;
        uint16_t slice = 0;
        float velocity = 0.0f;
        float samplesPerStep = 0.0f;
        bool reverse = false;
        int32_t step = 0;
    };

    Engine() noexcept;
    Engine (const Engine&) = delete;
    Engine& operator= (const Engine&) = delete;

    // Message or audio thread, never concurrently with processChunk: sizes and recomputes everything that
    // depends on the sample rate, and creates the Roll the first time only.
    void prepare (float newSampleRate) noexcept;

    // Renders numSamples (1..256) starting at beat position ppq; writes (does not add) left and right.
    void processChunk (const EngineParams& params, double bpm, double ppq, bool playing,
                       float* left, float* right, int numSamples) noexcept;

    void onBar (const EngineParams& params, int64_t bar, double bpm, const LaneGen* gens) noexcept;
    void fire (const EngineParams& params, const Pending& event) noexcept;

    bool prepared() const noexcept { return rollCreated; }
    const Roll& roll() const noexcept { return rollLanes; }
    uint32_t seed() const noexcept { return engineSeed; }
    float sampleRate() const noexcept { return rate; }
    int64_t nextStep() const noexcept { return nextStepIndex; }
    int64_t lastBar() const noexcept { return lastAdvancedBar; }
    int64_t sampleClock() const noexcept { return clock; }
    int pendingCount() const noexcept { return numPending; }

    // Published to other threads.
    std::atomic<int32_t> heldNote { -1 };
    std::atomic<bool> playingFlag { false };
    std::atomic<int64_t> currentBar { 0 };

    gj::GuldRecorder guld;

private:
    void createRoll() noexcept;
    void resynchronise (const EngineParams& params, double bpm, double ppq, const LaneGen* gens) noexcept;
    void scheduleSteps (const EngineParams& params, double bpm, double ppq, int numSamples,
                        double samplesPerStep, const LaneGen* gens) noexcept;
    void replayBars (int64_t first, int64_t last, const LaneGen* gens) noexcept;
    float mutationAmount() const noexcept { return arc * 1.05f + 0.35f; }
    void render (const EngineParams& params, float* left, float* right, int numSamples) noexcept;
    void renderVoices (int from, int to) noexcept;
    void dropPending() noexcept { numPending = 0; }

    float rate = 48000.0f;
    uint32_t engineSeed = kDefaultSeed;
    float arc = 1.0f; // intensity of the current bar
    Roll rollLanes;
    bool rollCreated = false;

    int64_t nextStepIndex = 0;
    int64_t clock = 0;
    double expectedPpq = 0.0;
    bool wasPlaying = false;
    bool forceResync = true;
    int64_t lastAdvancedBar = -1;

    std::array<Pending, kMaxPending> pending {};
    int numPending = 0;

    std::array<std::array<std::array<float, kMaxChunk>, 2>, kLanes> laneBus {};
};

} // namespace fl
