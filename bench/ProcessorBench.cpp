// Speed of the whole processor as a host drives it, and of creating it (hosts do that when they scan).
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{

void construct (benchmark::State& state)
{
    for (auto _ : state)
    {
        fl::FlisProcessor processor;
        benchmark::DoNotOptimize (&processor);
    }
}

// Arguments: the block size, whether the lane outputs are enabled, whether MIDI UT is on.
void processOneSecond (benchmark::State& state)
{
    const int block = static_cast<int> (state.range (0));
    fl::FlisProcessor processor;
    processor.setPlayConfigDetails (0, 2, 48000.0, block);
    if (state.range (1) != 0)
        processor.enableAllBuses();
    if (state.range (2) != 0)
        processor.parameters.getParameter ("midiut")->setValueNotifyingHost (1.0f);
    processor.prepareToPlay (48000.0, block);
    juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), block);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    for (auto _ : state)
    {
        for (int done = 0; done < 48000; done += block)
        {
            midi.clear(); // what the last block sent
            processor.processBlock (buffer, midi);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["realtime"] = benchmark::Counter (static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);
}

// Saving and loading a project whose library holds this many paths.
void stateWithLibrary (benchmark::State& state, bool load)
{
    fl::FlisProcessor processor;
    juce::StringArray library;
    for (int i = 0; i < state.range (0); ++i)
        library.add ("/home/someone/Music/samples/pack " + juce::String (i % 100) + "/sound " + juce::String (i) + ".wav");
    processor.library.set (library);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    for (auto _ : state)
    {
        if (load)
            processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        else
            processor.getStateInformation (saved);
    }
}

void saveState (benchmark::State& state) { stateWithLibrary (state, false); }
void loadState (benchmark::State& state) { stateWithLibrary (state, true); }

BENCHMARK (construct)->Unit (benchmark::kMillisecond);
BENCHMARK (saveState)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond);
BENCHMARK (loadState)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond);
BENCHMARK (processOneSecond)
    ->ArgsProduct ({ { 64, 512 }, { 0, 1 }, { 0, 1 } })
    ->ArgNames ({ "block", "lanes", "midi" })
    ->Unit (benchmark::kMillisecond);

} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
