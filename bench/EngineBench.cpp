// Speed of the engine's chunk loop at the default settings with the factory bank, one second of audio per iteration.
#include "engine/Engine.h"
#include "material/Factory.h"

#include <benchmark/benchmark.h>

#include <xmmintrin.h>

#include <memory>
#include <vector>

namespace
{

void renderOneSecond (benchmark::State& state)
{
    _mm_setcsr (_mm_getcsr() | 0x8040); // flush denormals to zero, as the processor does
    const int chunk = static_cast<int> (state.range (0));
    auto engine = std::make_unique<fl::Engine>();
    engine->prepare (48000.0f);
    const auto bank = fl::factory::build();
    engine->bank.store (bank.get());
    const fl::EngineParams params;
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

BENCHMARK (renderOneSecond)->Arg (64)->Arg (256)->Unit (benchmark::kMillisecond);

} // namespace
