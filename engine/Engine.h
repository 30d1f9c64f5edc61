// The real-time engine: step clock, scheduling, voices, lane stages and publication, one chunk of at most 256
// samples at a time. Audio thread only, apart from the atomics marked as shared.
#pragma once

#include "engine/Arc.h"
#include "engine/BassVoice.h"
#include "engine/CommandRing.h"
#include "engine/EngineParams.h"
#include "engine/Groove.h"
#include "engine/KickVoice.h"
#include "engine/LaneBus.h"
#include "engine/LaneStage.h"
#include "engine/MasterChain.h"
#include "engine/SliceVoice.h"
#include "engine/StateMirror.h"
#include "engine/View.h"
#include "material/Bank.h"
#include "patterns/Pattern.h"
#include "patterns/Roll.h"
#include "recorder/GuldRecorder.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

namespace fl
{

class Engine
{
public:
    static constexpr int kMaxChunk = fl::kMaxChunk;
    static constexpr int kMaxPending = 512;
    static constexpr uint32_t kDefaultSeed = 0x5BA11u;
    static constexpr int kHistory = 16;
    static constexpr int kBookmarks = 32;

    // One queued event: a lane sounding at an absolute sample.
    struct Pending
    {
        int64_t at = 0;
        int32_t lane = 0;
        bool on = false, ghost = false, accent = false;
        int8_t pitch = 0;
        int8_t nudge = 0;
        uint16_t slice = 0;
        float velocity = 0.0f;
        float samplesPerStep = 0.0f;
        bool reverse = false;
        int32_t step = 0;
    };

    // A note the last chunk logged, at the sample of the chunk where it fired.
    struct ChunkNote
    {
        int32_t offset = 0;
        uint8_t lane = 0, note = 0, velocity = 0, length = 0; // as in the recorder's log; length in steps
        float samplesPerStep = 0.0f;
    };
    static constexpr int kMaxChunkNotes = 64;

    Engine() noexcept;
    Engine (const Engine&) = delete;
    Engine& operator= (const Engine&) = delete;

    // Never concurrently with processChunk: recomputes everything that depends on the sample rate, and creates
    // the Roll the first time only.
    void prepare (float newSampleRate) noexcept;

    // Renders numSamples (1..256) starting at beat position ppq; writes (does not add) left and right.
    void processChunk (const EngineParams& params, double bpm, double ppq, bool playing,
                       float* left, float* right, int numSamples) noexcept;

    // Message thread, before sending a LoadState command: the state it applies. Waits while the audio thread
    // copies an earlier one; the audio thread in turn skips a LoadState whose state is being rewritten, since
    // the writer sends another one after it.
    void stageState (const RollState& state) noexcept
    {
        while (stagedBusy.exchange (true, std::memory_order_acquire))
            std::this_thread::yield();
        staged = state;
        stagedBusy.store (false, std::memory_order_release);
    }

    // Hands every chunk's lane buses to the tap as well, or to nobody (null, the default: no cost). Never
    // concurrently with processChunk.
    void setStemTap (StemTap* tap) noexcept { stemTap = tap; }

    // The lane buses of the last chunk, its first numSamples as they entered the master chain; they stay as they
    // are until the next chunk.
    const LaneBuses& laneBuses() const noexcept { return laneBus; }

    bool prepared() const noexcept { return rollCreated; }
    const Roll& roll() const noexcept { return rollLanes; }
    uint32_t seed() const noexcept { return engineSeed; }
    float sampleRate() const noexcept { return rate; }

    // The notes the last chunk put into the recorder's log (those that can be heard), in the order they fired.
    const ChunkNote* chunkNotes() const noexcept { return chunkNoteList.data(); }
    int numChunkNotes() const noexcept { return chunkNoteCount; }

    // How many samples late the output is, whatever the settings: the master chain's latency at this rate.
    int latency() const noexcept { return latencySamples; }
    uint64_t notesFired (int lane) const noexcept { return fired[static_cast<size_t> (lane)]; }

    // Shared with other threads.
    std::atomic<int32_t> heldNote { -1 }; // lowest held MIDI note, -1 when none
    std::atomic<bool> playingFlag { false };
    std::atomic<int64_t> currentBar { 0 };
    std::atomic<const Bank*> bank { nullptr }; // written only under the processor's bank lock
    std::atomic<int64_t> audioMicros { 0 };    // audio rendered in all, in microseconds
    CustomGrooveBuffer customGroove;
    CommandRing commands; // writers hold the processor's command lock
    ViewPublisher view;
    StateMirror mirror;
    std::array<std::atomic<int64_t>, kBookmarks> bookmarkPosition {}; // recorder frame of each mark
    std::array<std::atomic<uint8_t>, kBookmarks> bookmarkValid {};

    gj::GuldRecorder guld;

private:
    friend struct EngineProbe; // the tests' view inside

    void onBar (const EngineParams& params, int64_t bar, double bpm, const LaneGen* gens) noexcept;
    void fire (const EngineParams& params, const Pending& event, const Bank* slices) noexcept;

    // Applies every command that is ready, in order (start of every chunk).
    void runCommands (const EngineParams& params, const LaneGen* gens) noexcept;

    // Keeps the playing patterns in the history (every 8 bars and before every change), unless they are what
    // the newest entry already holds.
    void pushHistory() noexcept;

    // Whether a gap takes this lane out at this bar.
    bool luckaMuted (const EngineParams& params, int lane, int64_t bar) const noexcept;

    void createRoll() noexcept;
    void resynchronise (const EngineParams& params, double bpm, double ppq, const LaneGen* gens) noexcept;
    void scheduleSteps (const EngineParams& params, double bpm, double ppq, int numSamples,
                        double samplesPerStep, const gj::GrooveRow& groove, const LaneGen* gens) noexcept;
    void buildStep (const EngineParams& params, int64_t step, const gj::GrooveRow& groove, double samplesPerStep,
                    double stepStart) noexcept;
    void replayBars (int64_t first, int64_t last, const LaneGen* gens) noexcept;
    float mutationAmount() const noexcept { return arc * 1.05f + 0.35f; }
    void render (const EngineParams& params, double samplesPerStep, bool playing, float* left, float* right, int numSamples) noexcept;
    void renderVoices (const EngineParams& params, int from, int to) noexcept;
    void runLaneStages (const EngineParams& params, double samplesPerStep, int numSamples) noexcept;
    void logNote (int lane, int note, float velocity, int lengthSteps, float samplesPerStep) noexcept;
    void apply (const Command& command, const EngineParams& params, const LaneGen* gens) noexcept;
    void publish (const EngineParams& params, double ppq, bool playing) noexcept;
    void dropPending() noexcept { numPending = 0; }

    float rate = 48000.0f;
    int latencySamples = MasterChain::latency (48000.0f);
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
    double renderedMicros = 0.0;

    std::array<Pending, kMaxPending> pending {};
    int numPending = 0;

    uint64_t chunkFrame = 0; // the recorder's position at the start of the chunk
    int firingOffset = 0;    // the sample of the chunk at which the events being fired sound
    std::array<ChunkNote, kMaxChunkNotes> chunkNoteList {};
    int chunkNoteCount = 0;

    KickVoice kick;
    BassVoice bass;
    std::array<SliceVoicePool, kLanes - kFirstSliceLane> pools {};
    std::array<LaneStage, kLanes> stages {};

    std::array<RollSnapshot, kHistory> history {};
    int historyHead = 0, historySize = 0;
    std::array<RollSnapshot, kBookmarks> bookmarks {};
    RollState staged;
    std::atomic<bool> stagedBusy { false }; // held by whichever thread is writing or reading `staged`

    std::array<bool, kLanes - kFirstSliceLane> voiced {}; // a slice lane had a voice at some point of this chunk
    std::array<int32_t, kLanes> lastSlices;               // slice selector of the lane's last sounding step, -1 before the first
    std::array<float, kLanes> flashes {};
    std::array<uint64_t, kLanes> fired {};

    LaneBuses laneBus {};
    StemTap* stemTap = nullptr;
    MasterChain master;
};

} // namespace fl
