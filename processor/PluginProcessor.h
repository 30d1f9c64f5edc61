// FlisProcessor: what the host creates. Owns the parameters and the engine, and adapts the host's callback to it.
// Threads: the host's audio thread runs prepareToPlay and processBlock; everything else is the message thread.
#pragma once

#include "engine/Engine.h"
#include "engine/SpinLock.h"
#include "material/BankShelf.h"
#include "material/Kretsen.h"
#include "processor/HeldNotes.h"
#include "processor/HostTransport.h"
#include "processor/ParamCache.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace fl
{

class FlisProcessor : public juce::AudioProcessor, private juce::Timer
{
public:
    static constexpr int kLatency = 64;

    FlisProcessor();
    ~FlisProcessor() override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlock;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    const juce::String getName() const override { return "FLIS"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override;

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // setStateInformation, telling whether the state was taken: false when it was refused as a whole and nothing
    // changed. A state taken may still have had bad pieces dropped.
    bool loadState (const void* data, int sizeInBytes);

    // Makes a bank current for the engine; the replaced one is kept until nothing can be playing from it.
    // Any thread but the audio thread.
    void installBank (std::shared_ptr<const Bank> bank);
    std::shared_ptr<const Bank> currentBank() const { return banks.current(); }

    // Resets the parameters (but the keep list), applies factory preset 0..63, records an undo snapshot and, 60 ms
    // later, asks the engine for the preset's variation. Message thread.
    void applyPreset (int index);

    // Sends a just-applied preset's variation now rather than 60 ms later (a host without a running message
    // loop, like the offline renderer). Message thread.
    void sendPendingPresetCommand();

    // Queues a command for the engine; false when the queue is full and the command was dropped. Any thread but
    // the audio thread.
    bool sendCommand (const Command& command);

    int currentPreset() const noexcept { return presetIndex.load(); }
    const std::vector<juce::ValueTree>& undoHistory() const noexcept { return undo; }

    // "SLUMPA ALLT": new key, scale, groove, colour and lane settings within limits that keep the music minimal
    // techno, after keeping the parameter state for "ÅNGRA". Message thread.
    void randomizeAll();

    // A lane's dice: new settings within limits that suit the lane's role, then a new pattern for it; the parameter
    // state is kept for "ÅNGRA" first. Message thread.
    void randomizeLane (int lane);

    // "GULD": bookmark slot counter mod 32 through the engine, then count on (also when the queue was full).
    void markBookmark();
    int bookmarksMarked() const noexcept { return bookmarkCounter.load(); }

    // "FABRIK": fresh factory material in drawers 0..4, the ghosts kept; the library is not touched.
    void restoreFactory();

    // "RENSA": an empty library; the bank stays until another one is installed.
    void clearLibrary();

    // The drawers' dice: chop one file drawn from the library, or compute new factory material when it is empty.
    void newChips();

    int librarySize() const;

    // "ÅNGRA": puts back the newest parameter state of the undo history and removes it. Message thread.
    void undoLast();

    // Hears a drum loop's swing and makes it the custom groove "EGEN" (then chosen in "dna"); the analysis runs on
    // the worker, the result lands on the message thread. A file without a usable loop changes nothing.
    void importGroove (const juce::File& file);

    // The two halves of that: hearing the loop (any thread but the audio thread) and taking its groove (message
    // thread).
    static std::optional<std::array<float, CustomGrooveBuffer::kValues>> hearGroove (const juce::File& file);
    void takeGroove (const std::array<float, CustomGrooveBuffer::kValues>& values);

    // The editor's source of seeds for new variations. Message thread.
    uint32_t nextRandom() { return static_cast<uint32_t> (random.nextInt()); }

    // Adds files, and the sound files found in folders (recursively), to the library; paths already there are
    // skipped. Any thread but the audio thread.
    void addToLibrary (const juce::StringArray& paths);

    // How long building the factory bank took in the constructor.
    double factoryBuildMilliseconds() const noexcept { return factoryMs; }
    int bankInstalls() const noexcept { return installs.load(); }

    // The user's sound files (absolute paths). Any thread but the audio thread.
    juce::StringArray library() const;
    void setLibrary (const juce::StringArray& paths);
    void keepUndoSnapshot();

    // Background jobs on the worker thread: load a sound file into drawers 0..4; capture ghosts from the own
    // output or the ring into drawer 5; take the sibling's last saved sound as ghosts.
    void queueLibraryLoad (const juce::File& file);
    void queueGhostCapture();
    void queueKolvenLoad();
    int loadsInFlight() const noexcept { return loads.load(); }

    // The timer's work: retire old banks and, while the host plays, run the radio seeker and the ghost.
    void timerTick();

    // The millisecond clock of the timer and the jobs; the framework's counter unless an offline renderer
    // substitutes rendered time. Message thread, before anything runs.
    void setClock (std::function<uint32_t()> clock) { now = std::move (clock); }
    void seedRandom (juce::int64 seed) { random.setSeed (seed); }

    // Blocks until the worker has finished every queued job (offline rendering and tests).
    void waitForJobs();

    const gj::Kretsen* ring() const noexcept { return kretsen.get(); }

    // The "EGEN" groove: timing, velocity and ghost of 16 steps. Message thread; reaches the engine at once.
    void setCustomGroove (const std::array<float, CustomGrooveBuffer::kValues>& values);
    std::optional<std::array<float, CustomGrooveBuffer::kValues>> customGrooveValues() const;

    juce::AudioProcessorValueTreeState parameters;
    Engine engine;

private:
    void timerCallback() override { timerTick(); }
    void loadLibraryFile (const juce::File& file);
    void captureGhosts();
    void loadKolven();
    void installGhosts (const float* left, const float* right, int frames, double sampleRate);
    void setParameter (const juce::String& id, float value);
    float parameter (const char* id) const { return parameters.getRawParameterValue (id)->load(); }

    ParamCache paramCache;
    EngineParams engineParams;
    HeldNotes held;
    HostTransport transport;
    BankShelf banks { engine.bank };
    double factoryMs = 0.0;
    SpinLock commandLock;
    std::atomic<int> presetIndex { -1 };
    std::vector<juce::ValueTree> undo;     // parameter states, newest last
    std::optional<uint32_t> pendingPresetSeed;

    // Sends a preset's variation 60 ms after it was applied; goes with the processor.
    struct PresetTimer : juce::Timer
    {
        std::function<void()> due;
        void timerCallback() override
        {
            stopTimer();
            due();
        }
    } presetTimer;
    std::shared_ptr<int> alive = std::make_shared<int> (0); // jobs and delayed calls hold it weakly
    std::atomic<int> loads { 0 };          // library-load jobs queued or running
    std::atomic<int> installs { 0 };
    std::atomic<int> bookmarkCounter { 0 };
    mutable std::mutex libraryLock;
    juce::StringArray libraryPaths;
    int64_t lastRadioBar = -1;
    uint32_t lastGhostTime = 0;
    int64_t lastGhostAudio = -1;           // rendered audio at the last ghost capture
    juce::Random random;
    std::function<uint32_t()> now = [] { return juce::Time::getMillisecondCounter(); };
    std::unique_ptr<gj::Kretsen> kretsen;
    mutable std::mutex grooveLock;         // the groove is published from prepareToPlay and the message thread
    std::array<float, CustomGrooveBuffer::kValues> customGroove {};
    bool customGroovePresent = false;

    // Last, so that it goes first: a job that outlasts the wait in the destructor still finds every member
    // above alive (the ring, the clock, the groove) while the pool waits for it once more.
    juce::ThreadPool pool { 1 };           // its one thread is named "Pool"

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlisProcessor)
};

} // namespace fl
