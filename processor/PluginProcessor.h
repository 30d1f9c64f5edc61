// FlisProcessor: what the host creates. Owns the parameters and the engine, and adapts the host's callback to it.
// Threads: the host's audio thread runs prepareToPlay and processBlock; everything else is the message thread.
#pragma once

#include "engine/Engine.h"
#include "engine/SpinLock.h"
#include "material/BankShelf.h"
#include "processor/HeldNotes.h"
#include "processor/HostTransport.h"
#include "processor/ParamCache.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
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

    // How long building the factory bank took in the constructor.
    double factoryBuildMilliseconds() const noexcept { return factoryMs; }

    juce::AudioProcessorValueTreeState parameters;
    Engine engine;

private:
    void timerCallback() override;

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
    std::shared_ptr<int> alive = std::make_shared<int> (0); // jobs and delayed calls hold it weakly

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlisProcessor)
};

} // namespace fl
