// Speed of the engine's chunk loop at the default settings with the factory bank, one second of audio per iteration
// and minutes of it from the start; and of the lane stages on their own.
#include "engine/Engine.h"
#include "engine/LaneStage.h"
#include "material/Factory.h"

#include <benchmark/benchmark.h>

#include <xmmintrin.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{

// range (0): chunk length; range (1): recorder on; range (2): vinyl and tape up.
void renderOneSecond (benchmark::State& state)
{
    _mm_setcsr (_mm_getcsr() | 0x8040); // flush denormals to zero, as the processor does
    const int chunk = static_cast<int> (state.range (0));
    auto engine = std::make_unique<fl::Engine>();
    if (state.range (1) != 0)
        engine->guld.size (48000.0, 5);
    engine->prepare (48000.0f);
    const auto bank = fl::factory::build();
    engine->bank.store (bank.get());
    fl::EngineParams params;
    if (state.range (2) != 0)
    {
        params.skiva = 1.0f;
        params.band = 1.0f;
    }
    std::vector<float> left (256), right (256);
    double ppq = 0.0;

    for (auto _ : state)
    {
        for (int done = 0; done < 48000; done += chunk)
        {
            engine->processChunk (params, 124.0, ppq, true, left.data(), right.data(), chunk);
            ppq += chunk * 124.0 / 60.0 / 48000.0;
        }
        benchmark::DoNotOptimize (left.data());
    }
    state.counters["realtime"] = benchmark::Counter (static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK (renderOneSecond)
    ->ArgNames ({ "chunk", "recorder", "colour" })
    ->Args ({ 64, 1, 0 })
    ->Args ({ 256, 0, 0 })
    ->Args ({ 256, 1, 0 })
    ->Args ({ 256, 1, 1 })
    ->Unit (benchmark::kMillisecond);

// Minutes of the default sound from the very start, as a session plays it, with the recorder on: the pattern
// changes, the gaps and the Arc's course are all in it. range (0): minutes. Counter "realtime": seconds of audio
// rendered per second of processor time.
void renderMinutes (benchmark::State& state)
{
    _mm_setcsr (_mm_getcsr() | 0x8040);
    const int64_t samples = state.range (0) * 60 * 48000;
    const auto bank = fl::factory::build();
    const fl::EngineParams params;
    std::vector<float> left (256), right (256);

    for (auto _ : state)
    {
        state.PauseTiming();
        auto engine = std::make_unique<fl::Engine>();
        engine->guld.size (48000.0, 5);
        engine->prepare (48000.0f);
        engine->bank.store (bank.get());
        state.ResumeTiming();

        double ppq = 0.0;
        for (int64_t done = 0; done < samples; done += 256)
        {
            engine->processChunk (params, 124.0, ppq, true, left.data(), right.data(), 256);
            ppq += 256 * 124.0 / 60.0 / 48000.0;
        }
        benchmark::DoNotOptimize (left.data());
    }
    state.counters["realtime"] = benchmark::Counter (static_cast<double> (samples) / 48000.0 * static_cast<double> (state.iterations()),
                                                     benchmark::Counter::kIsRate);
}

BENCHMARK (renderMinutes)->ArgName ("minutes")->Arg (10)->Unit (benchmark::kMillisecond);

// One second of every lane's bus through the lane stages, 256 samples at a time. range (0): eight-float vectors
// where the processor has them; range (1): the age colour of the slice lanes (0: none, 4: a different one each).
void laneStages (benchmark::State& state)
{
    _mm_setcsr (_mm_getcsr() | 0x8040);
    const bool wide = state.range (0) != 0;
    const int colour = static_cast<int> (state.range (1));
    std::array<fl::LaneStage, fl::kLanes> stages {};
    std::array<fl::LaneStageInput, fl::kLanes> inputs {};
    for (size_t k = 0; k < fl::kLanes; ++k)
    {
        stages[k].prepare (48000.0f);
        auto& in = inputs[k];
        in.sliceLane = k >= fl::kFirstSliceLane;
        in.colour = colour < 4 ? colour : static_cast<int> (k % 4);
        in.farg = -0.3f;
        in.arc = 0.8f;
        in.niva = 0.8f;
        in.samplesPerStep = 5806.0;
        in.voicesActive = true;
    }

    // Fresh noise for every chunk (copying it in costs little beside the stages).
    auto source = std::make_unique<fl::LaneBuses>();
    auto buses = std::make_unique<fl::LaneBuses>();
    uint32_t seed = 1u;
    for (auto& lane : *source)
        for (auto& channel : lane)
            for (auto& x : channel)
            {
                seed = seed * 1664525u + 1013904223u;
                x = static_cast<float> (seed >> 8) / 16777216.0f - 0.5f;
            }

    for (auto _ : state)
    {
        for (int done = 0; done < 48000; done += fl::kMaxChunk)
        {
            *buses = *source;
            fl::LaneStage::processLanes (stages, inputs, *buses, fl::kMaxChunk, wide);
        }
        benchmark::DoNotOptimize (buses->data());
    }
}

BENCHMARK (laneStages)
    ->ArgNames ({ "wide", "colour" })
    ->Args ({ 1, 0 })
    ->Args ({ 1, 4 })
    ->Args ({ 0, 0 })
    ->Args ({ 0, 4 })
    ->Unit (benchmark::kMicrosecond);

} // namespace
