#include "engine/Engine.h"

#include "patterns/Generate.h"
#include "patterns/Random.h"

#include <algorithm>
#include <cmath>

namespace fl
{

namespace
{
    // The step that position p (in steps) schedules next; half a step early so that early groove offsets fit.
    int64_t firstStepAfter (double stepPos) noexcept { return static_cast<int64_t> (std::ceil (stepPos + 0.5)); }

    int64_t barOf (int64_t step) noexcept { return step >= 0 ? step / 16 : -((15 - step) / 16); }

    // At most this many bars before the current one are replayed after a jump: a bounded cost for the chunk.
    constexpr int64_t kMaxReplay = 4096;
} // namespace

Engine::Engine() noexcept = default;

void Engine::prepare (float newSampleRate) noexcept
{
    rate = newSampleRate;
    guld.sampleRate = newSampleRate;

    for (auto& lane : laneBus)
        for (auto& channel : lane)
            channel.fill (0.0f);

    dropPending();
    forceResync = true;

    if (! rollCreated)
        createRoll();
}

void Engine::createRoll() noexcept
{
    for (int k = 0; k < kLanes; ++k)
    {
        auto& lane = rollLanes.lanes[static_cast<size_t> (k)];
        lane.seed = gj::combine (engineSeed, gj::key (k));
        lane.home = generate (k, LaneGen {}, lane.seed);
        lane.live = lane.home;
        lane.memory.clear();
        lane.bar = 0;
    }

    lastAdvancedBar = -1;
    rollCreated = true;
}

void Engine::processChunk (const EngineParams& params, double bpm, double ppq, bool playing,
                           float* left, float* right, int numSamples) noexcept
{
    std::array<LaneGen, kLanes> gens;
    for (size_t k = 0; k < gens.size(); ++k)
        gens[k] = laneGenOf (params.lane[k]);

    const double samplesPerStep = static_cast<double> (rate) * 60.0 / bpm * 0.25;
    guld.tempo.store (bpm, std::memory_order_release);

    if (! playing)
    {
        if (wasPlaying)
            dropPending();
    }
    else if (wasPlaying && std::abs (ppq - expectedPpq) <= 0.05 && ! forceResync)
    {
        scheduleSteps (params, bpm, ppq, numSamples, samplesPerStep, gens.data());
    }
    else
    {
        resynchronise (params, bpm, ppq, gens.data());
        scheduleSteps (params, bpm, ppq, numSamples, samplesPerStep, gens.data());
    }

    wasPlaying = playing;
    playingFlag.store (playing, std::memory_order_release);
    expectedPpq = ppq + numSamples * bpm / 60.0 / static_cast<double> (rate);

    render (params, left, right, numSamples);
    clock += numSamples;
}

void Engine::resynchronise (const EngineParams& params, double bpm, double ppq, const LaneGen* gens) noexcept
{
    dropPending();

    nextStepIndex = firstStepAfter (4.0 * ppq);
    const int64_t bar = barOf (nextStepIndex);

    for (size_t k = 0; k < rollLanes.lanes.size(); ++k)
    {
        auto& lane = rollLanes.lanes[k];
        if (gens[k].frozen)
            continue;
        lane.live = lane.home;
        lane.memory.clear();
    }

    // Replay the bars since the lanes were made, so that a jump lands where playing through would have.
    int64_t start = bar;
    for (const auto& lane : rollLanes.lanes)
        start = std::min (start, lane.bar);
    start = std::max ({ start, bar - kMaxReplay, int64_t { 0 } });
    replayBars (start, bar, gens);
    lastAdvancedBar = bar;

    onBar (params, bar, bpm, gens);
    forceResync = false;
}

void Engine::scheduleSteps (const EngineParams& params, double bpm, double ppq, int numSamples,
                            double samplesPerStep, const LaneGen* gens) noexcept
{
    const double end = (ppq + numSamples * bpm / 60.0 / static_cast<double> (rate)) * 4.0;

    while (static_cast<double> (nextStepIndex) - 0.5 < end)
    {
        if (nextStepIndex % 16 == 0)
            onBar (params, nextStepIndex / 16, bpm, gens);

        ++nextStepIndex;
    }

    (void) samplesPerStep;
}

void Engine::replayBars (int64_t first, int64_t last, const LaneGen* gens) noexcept
{
    const float amount = mutationAmount();
    for (int64_t b = first; b <= last; ++b)
        rollLanes.applyBar (b, gens, amount);
}

void Engine::onBar (const EngineParams&, int64_t bar, double, const LaneGen* gens) noexcept
{
    if (lastAdvancedBar < bar)
    {
        replayBars (std::max (lastAdvancedBar + 1, bar - kMaxReplay), bar, gens);
        lastAdvancedBar = bar;
    }

    currentBar.store (bar, std::memory_order_release);
}

void Engine::fire (const EngineParams&, const Pending&) noexcept {}

void Engine::render (const EngineParams& params, float* left, float* right, int numSamples) noexcept
{
    const auto n = static_cast<size_t> (numSamples);
    for (auto& lane : laneBus)
        for (auto& channel : lane)
            std::fill_n (channel.begin(), n, 0.0f);

    // Render voices up to the next due event, fire everything due there, repeat. Events due exactly at
    // the chunk's end belong to the next chunk.
    int pos = 0;
    for (;;)
    {
        int64_t segmentEnd = numSamples;
        for (int i = 0; i < numPending; ++i)
            segmentEnd = std::min (segmentEnd, std::max (pending[static_cast<size_t> (i)].at - clock, int64_t { pos }));

        renderVoices (pos, static_cast<int> (segmentEnd));
        pos = static_cast<int> (segmentEnd);
        if (pos >= numSamples)
            break;

        for (int i = 0; i < numPending;)
        {
            if (pending[static_cast<size_t> (i)].at <= clock + pos)
            {
                fire (params, pending[static_cast<size_t> (i)]);
                pending[static_cast<size_t> (i)] = pending[static_cast<size_t> (--numPending)];
            }
            else
            {
                ++i;
            }
        }
    }

    for (size_t i = 0; i < n; ++i)
    {
        float l = 0.0f, r = 0.0f;
        for (const auto& lane : laneBus)
        {
            l += lane[0][i];
            r += lane[1][i];
        }
        left[i] = l;
        right[i] = r;
    }
}

void Engine::renderVoices (int, int) noexcept {}

} // namespace fl
