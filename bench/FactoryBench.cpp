// Time to synthesise the whole factory bank, which every plug-in instance does when it is created.
#include "material/Factory.h"

#include <benchmark/benchmark.h>

namespace
{

void factoryBuild (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto bank = fl::factory::build();
        benchmark::DoNotOptimize (bank.get());
    }
}

BENCHMARK (factoryBuild)->Unit (benchmark::kMillisecond);

} // namespace
