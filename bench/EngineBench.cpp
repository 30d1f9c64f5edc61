// Speed of the engine's chunk loop at the default settings with the factory bank, one second of audio per iteration.
#include "engine/Engine.h"
#include "material/Factory.h"

#include <benchmark/benchmark.h>

#include <xmmintrin.h>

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

} // namespace
