// FlisProcessor: what the host creates. Owns the parameters and the engine, adapts the host's callback to the
// engine, keeps the state a project saves, and wires the session (presets, undo, randomizing) and the background
// jobs to them. Threads: the host's audio thread runs prepareToPlay and processBlock; everything else is the
// message thread.
#pragma once

#include "engine/Engine.h"
#include "engine/SpinLock.h"
#include "material/BankShelf.h"
#include "material/Jobs.h"
#include "material/Kretsen.h"
#include "material/Library.h"
#include "processor/HeldNotes.h"
#include "processor/HostTransport.h"
#include "processor/JackTransport.h"
#include "processor/LaneOutputs.h"
#include "processor/MidiControl.h"
#include "processor/MidiOut.h"
#include "processor/ParamCache.h"
#include "processor/Presets.h"
#include "processor/Session.h"
#include "processor/StandaloneTransport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <optional>

namespace fl
{

class FlisProcessor : public juce::AudioProcessor, private juce::Timer
{
public:
    FlisProcessor();
    ~FlisProcessor() override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlock;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    const juce::String getName() const override { return "FLIS"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; } // the lanes' notes, while "midiut" is on
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override;

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    // The factory presets are the host's programs, named "CATEGORY: Name". Choosing one is choosing it in the
    // window's preset menu; choosing the one already chosen does nothing there, and nothing here.
    int getNumPrograms() override { return kPresets; }
    int getCurrentProgram() override { return std::max (session.currentPreset(), 0); }
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // setStateInformation, telling whether the state was taken: false when it was refused as a whole and nothing
    // changed. A state taken may still have had bad pieces dropped.
    bool loadState (const void* data, int sizeInBytes);

    // The bank the engine plays from now.
    std::shared_ptr<const Bank> currentBank() const { return banks.current(); }

    // Queues a command for the engine; false when the queue is full and the command was dropped. Any thread but
    // the audio thread.
    bool sendCommand (const Command& command);

    // Hears a drum loop's swing and makes it the custom groove "EGEN" (then chosen in "dna"); the analysis runs on
    // the worker, the result lands on the message thread. A file without a usable loop changes nothing.
    void importGroove (const juce::File& file);

    // Takes a heard groove: it becomes "EGEN" and "dna" chooses it. Message thread.
    void takeGroove (const std::array<float, CustomGrooveBuffer::kValues>& values);

    // The "EGEN" groove: timing, velocity and ghost of 16 steps. Message thread; reaches the engine at once.
    void setCustomGroove (const std::array<float, CustomGrooveBuffer::kValues>& values);
    std::optional<std::array<float, CustomGrooveBuffer::kValues>> customGrooveValues() const;

    // The timer's work, which an offline renderer calls on its own clock.
    void timerTick() { jobs.tick(); }

    // The seed of the one sequence of draws behind randomizing and the library's picks (offline rendering).
    void seedRandom (juce::int64 seed) { random.setSeed (seed); }

    // How long building the factory bank took in the constructor.
    double factoryBuildMilliseconds() const noexcept { return factoryMs; }

    const gj::Kretsen* ring() const noexcept { return kretsen.get(); }

    // The standalone app's transport, which the engine follows in place of a host's; null in a plug-in.
    StandaloneTransport* standaloneTransport() noexcept { return standalone ? &standalone->transport : nullptr; }

    // Whether the standalone app follows the JACK server's transport (start, stop, position, and the tempo when a
    // timebase master tells one) instead of its own; whether it has reached the server to do so. Turning it on
    // opens a client of our own on the server, and tries again every two seconds while there is none. Message
    // thread.
    void setFollowJack (bool follow);
    bool followsJack() const noexcept { return standalone != nullptr && standalone->followJack.load (std::memory_order_acquire); }
    bool jackReached() const noexcept { return standalone != nullptr && standalone->jack.isOpen(); }

    // Keeps the standalone transport's tempo and play state in the per-user settings when they have changed since
    // last kept (the timer does it every tick). Message thread.
    void keepStandaloneTransport();

    juce::AudioProcessorValueTreeState parameters;
    Engine engine;

private:
    void timerCallback() override
    {
        timerTick();
        keepStandaloneTransport();
    }

    // The standalone app's play head: answers with the block its transport has begun.
    struct StandalonePlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override;
        StandaloneTransport transport;
        StandaloneTransport::Block block; // audio thread
        JackTransport jack;
        std::atomic<bool> followJack { false };
        double keptBpm = 0.0; // message thread: as last written to the settings
        bool keptPlaying = false, keptFollow = false;
        int ticksToRetry = 0;
    };

    static BusesProperties buses();

    // Where the lanes go this block: the lane outputs the host has enabled, null for the others; false when none.
    bool laneTargets (juce::AudioBuffer<float>& buffer, LaneOutputs::Targets& targets) const noexcept;

    ParamCache paramCache;
    EngineParams engineParams;
    LaneOutputs laneOutputs;
    MidiOut midiNotes;
    int64_t midiClock = 0;    // samples since the first block: the timeline of the notes on their way out
    bool sendingMidi = false; // "midiut" as the last block had it
    HeldNotes held;
    HostTransport transport;
    std::unique_ptr<StandalonePlayHead> standalone;
    BankShelf banks { engine.bank };
    SpinLock commandLock;
    juce::Random random;
    std::unique_ptr<gj::Kretsen> kretsen;
    double factoryMs = 0.0;
    mutable std::mutex grooveLock; // the groove is published from prepareToPlay and the message thread
    std::array<float, CustomGrooveBuffer::kValues> customGroove {};
    bool customGroovePresent = false;

public:
    // The user's sound files.
    Library library;

    // Presets, undo, randomizing and bookmarks.
    Session session;

    // Controllers and notes bound to parameters and actions, and program changes.
    MidiControl midiControl { *this };

    // The background jobs. Last, so that it goes first: a job that outlasts the wait in its destructor still finds
    // everything above alive (the ring, the banks, the library) while the worker is waited for once more.
    Jobs jobs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlisProcessor)
};

} // namespace fl
