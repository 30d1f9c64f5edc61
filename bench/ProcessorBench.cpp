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

void processOneSecond (benchmark::State& state)
{
    const int block = static_cast<int> (state.range (0));
    fl::FlisProcessor processor;
    processor.setPlayConfigDetails (0, 2, 48000.0, block);
    processor.prepareToPlay (48000.0, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        for (int done = 0; done < 48000; done += block)
            processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["realtime"] = benchmark::Counter (static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK (construct)->Unit (benchmark::kMillisecond);
BENCHMARK (processOneSecond)->Arg (64)->Arg (512)->Unit (benchmark::kMillisecond);

} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
