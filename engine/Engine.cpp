#include "engine/Engine.h"

#include "engine/Scale.h"
#include "patterns/Generate.h"
#include "patterns/Random.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fl
{

namespace
{
    // How far (in steps) a position may lie past a step's start and still count as that step's start: a host's
    // position derived from samples or bars can land a hair after a bar line.
    constexpr double kOnTheStep = 1.0e-3;

    // The first step whose start is at or after position p (in steps): a start on a bar line plays its downbeat.
    int64_t firstStepFrom (double stepPos) noexcept { return static_cast<int64_t> (std::ceil (stepPos - kOnTheStep)); }

    int64_t floorDiv (int64_t a, int64_t b) noexcept { return a >= 0 ? a / b : -((b - 1 - a) / b); }

    int64_t barOf (int64_t step) noexcept { return floorDiv (step, 16); }

    // At most this many bars before the current one are replayed after a jump: a bounded cost for the chunk.
    constexpr int64_t kMaxReplay = 4096;

    // MIDI note of each lane in the recorder's log, and each lane's frequency band (0 low, 1 middle, 2 high).
    constexpr std::array<int, kLanes> laneNote { 36, 33, 37, 42, 60, 60, 46, 50 };
    constexpr std::array<int, kLanes> laneBand { 0, 0, 1, 2, 1, 1, 2, 1 };

    // A lane whose gain (Arc, gaps, level) is below -60 dB logs no notes.
    constexpr float kAudible = 0.001f;

    // When more than two events fall in the middle band, these give way first, in this order.
    constexpr std::array<int, 4> softenedFirst { kSpokeLane, kTonLane, kRostLane, kKlickLane };

    bool sounds (const LaneParams& lane) noexcept { return ! lane.tyst && lane.niva > 0.0001f; }

    float baseVelocity (const Step& step) noexcept { return step.accent ? 1.0f : step.ghost ? 0.38f
                                                                                            : 0.78f; }

    int clampNote (long note) noexcept { return static_cast<int> (std::clamp (note, 0L, 127L)); }

    // The bass plays in the key: the tonic's own note in the octave from A1 (33) to G#2 (44).
    int bassRoot (int tonic) noexcept { return 33 + ((tonic - 9) % 12 + 12) % 12; }
} // namespace

Engine::Engine() noexcept
{
    lastSlices.fill (-1);
}

void Engine::prepare (float newSampleRate) noexcept
{
    rate = newSampleRate;
    latencySamples = MasterChain::latency (rate);

    kick.prepare (rate);
    master.prepare (rate);
    bass.prepare (rate);
    for (auto& stage : stages)
        stage.prepare (rate);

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

    runCommands (params, gens.data());

    // The lane stages run after the voices, but a note firing in this chunk already asks whether its lane can be
    // heard at the level it is set to.
    for (size_t k = 0; k < stages.size(); ++k)
        stages[k].aimLevel (LaneStage::levelOf (params.lane[k].niva, LaneStage::kLaneMakeUp[k]));

    const auto groove = grooveFor (params.dna, customGroove);
    const double samplesPerStep = static_cast<double> (rate) * 60.0 / bpm * 0.25;
    guld.tempo.store (bpm, std::memory_order_release);

    if (! playing)
    {
        if (wasPlaying)
        {
            dropPending();
            bass.cutGate();
        }
    }
    else if (wasPlaying && std::abs (ppq - expectedPpq) <= 0.05 && ! forceResync)
    {
        scheduleSteps (params, bpm, ppq, numSamples, samplesPerStep, groove, gens.data());
    }
    else
    {
        resynchronise (params, bpm, ppq, gens.data());
        scheduleSteps (params, bpm, ppq, numSamples, samplesPerStep, groove, gens.data());
    }

    wasPlaying = playing;
    playingFlag.store (playing, std::memory_order_release);
    expectedPpq = ppq + numSamples * bpm / 60.0 / static_cast<double> (rate);

    chunkFrame = guld.writePosition.load (std::memory_order_relaxed);
    render (params, samplesPerStep, playing, left, right, numSamples);
    clock += numSamples;

    renderedMicros += numSamples * 1.0e6 / static_cast<double> (rate);
    audioMicros.store (static_cast<int64_t> (renderedMicros), std::memory_order_release);

    publish (params, ppq, playing);
}

void Engine::resynchronise (const EngineParams& params, double bpm, double ppq, const LaneGen* gens) noexcept
{
    dropPending();

    nextStepIndex = firstStepFrom (4.0 * ppq);
    const int64_t bar = barOf (nextStepIndex);
    arc = fl::arcIntensity (bar, bpm, params.bage, params.bageMin);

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
    for (auto& stage : stages)
        stage.jumpToTarget();
    forceResync = false;
}

void Engine::scheduleSteps (const EngineParams& params, double bpm, double ppq, int numSamples,
                            double samplesPerStep, const gj::GrooveRow& groove, const LaneGen* gens) noexcept
{
    const double end = (ppq + numSamples * bpm / 60.0 / static_cast<double> (rate)) * 4.0;

    while (static_cast<double> (nextStepIndex) - 0.5 < end)
    {
        const int64_t s = nextStepIndex;
        const bool barStart = s % 16 == 0;
        if (barStart)
            onBar (params, s / 16, bpm, gens);

        const double stepStart = static_cast<double> (clock) + (static_cast<double> (s) - 4.0 * ppq) * samplesPerStep;
        buildStep (params, s, groove, samplesPerStep, stepStart);

        if (barStart)
            bass.setBendTarget (glideTarget (engineSeed, s / 16, params.glid));

        ++nextStepIndex;
    }
}

void Engine::buildStep (const EngineParams& params, int64_t s, const gj::GrooveRow& groove, double samplesPerStep,
                        double stepStart) noexcept
{
    // All lanes restart together every ETTAN bars; lanes of other lengths drift against each other in between.
    const int64_t cycle = 16 * static_cast<int64_t> (params.ettan);
    const int64_t cycleStart = params.ettan >= 1 ? floorDiv (s, cycle) * cycle : 0;
    const uint32_t stepKey = gj::key (s);
    const float swing = params.svang;
    const auto g = static_cast<size_t> (s - floorDiv (s, 16) * 16);
    const float shading = 1.0f + (groove.velocity[g] * 0.5f - 0.45f) * std::clamp (swing, 0.0f, 1.0f);

    std::array<Pending, kLanes> events;
    std::array<bool, kLanes> made {};

    for (int k = 0; k < kLanes; ++k)
    {
        const auto& lane = params.lane[static_cast<size_t> (k)];
        if (! sounds (lane))
            continue;

        const auto& pattern = rollLanes.lanes[static_cast<size_t> (k)].live;
        const int64_t length = pattern.length;
        const auto position = static_cast<size_t> (((s - cycleStart) % length + length) % length);
        const Step& step = pattern.steps[position];

        auto& e = events[static_cast<size_t> (k)];
        e = Pending {};
        e.lane = k;
        e.on = step.on;
        e.ghost = step.ghost;
        e.accent = step.accent;
        e.pitch = step.pitch;
        e.nudge = step.nudge;
        e.slice = step.slice;

        if (k == kKickLane)
        {
            if (! step.on)
                continue;
            e.velocity = baseVelocity (step);
            made[kKickLane] = true;
            continue;
        }

        gj::Rng rng (gj::combine (gj::combine (gj::combine (engineSeed, stepKey), gj::key (k)), 0xFF6C61FDu));
        float base;
        if (! step.on)
        {
            // Only KLICK and TICK fill empty steps with ghost notes, and only once they have sounded.
            if (k != kKlickLane && k != kTickLane)
                continue;
            const float chance = groove.ghost[g] * swing * 0.8f;
            if (! (rng.uniform() < chance && lastSlices[static_cast<size_t> (k)] != -1))
                continue;
            e.on = true;
            e.ghost = true;
            e.slice = static_cast<uint16_t> (lastSlices[static_cast<size_t> (k)]);
            base = step.accent ? 1.0f : 0.38f;
        }
        else
        {
            lastSlices[static_cast<size_t> (k)] = step.slice;
            base = baseVelocity (step);
        }

        e.reverse = step.rev || (lane.bakl > 0.0f && rng.uniform() < lane.bakl * 0.6f);
        e.velocity = base * shading;
        made[static_cast<size_t> (k)] = true;
    }

    // At most two events in the middle band at full velocity.
    int middle = 0;
    for (int k = 0; k < kLanes; ++k)
        middle += made[static_cast<size_t> (k)] && laneBand[static_cast<size_t> (k)] == 1 ? 1 : 0;
    for (int surplus = middle - 2, i = 0; surplus > 0 && i < static_cast<int> (softenedFirst.size()); ++i)
    {
        const auto k = static_cast<size_t> (softenedFirst[static_cast<size_t> (i)]);
        if (made[k])
        {
            events[k].velocity *= 0.7f;
            --surplus;
        }
    }

    for (int k = 0; k < kLanes; ++k)
    {
        if (! made[static_cast<size_t> (k)])
            continue;
        if (numPending == kMaxPending)
            return;

        auto& e = events[static_cast<size_t> (k)];
        double offset = 0.0; // the kick is never shifted
        if (k != kKickLane)
        {
            const float timing = groove.timing[g] * swing * (k == kBasLane ? 0.5f : 1.0f) + static_cast<float> (e.nudge) * 0.01f;
            offset = static_cast<double> (std::clamp (timing, -0.45f, 0.45f));
        }
        e.at = std::llround (stepStart + offset * samplesPerStep);
        e.samplesPerStep = static_cast<float> (samplesPerStep);
        e.step = static_cast<int32_t> (static_cast<uint32_t> (s) & 0x7FFFFFFFu);
        pending[static_cast<size_t> (numPending++)] = e;
    }
}

void Engine::replayBars (int64_t first, int64_t last, const LaneGen* gens) noexcept
{
    const float amount = mutationAmount();
    for (int64_t b = first; b <= last; ++b)
        rollLanes.applyBar (b, gens, amount);
}

void Engine::onBar (const EngineParams& params, int64_t bar, double bpm, const LaneGen* gens) noexcept
{
    arc = fl::arcIntensity (bar, bpm, params.bage, params.bageMin);

    if (bar % 8 == 0)
        pushHistory();

    // A low Arc also slows the mutation down.
    if (lastAdvancedBar < bar)
    {
        replayBars (std::max (lastAdvancedBar + 1, bar - kMaxReplay), bar, gens);
        lastAdvancedBar = bar;
    }

    // The kick always plays; the other lanes rest while the Arc is below their threshold or a gap takes them.
    stages[kKickLane].setTarget (1.0f);
    for (int k = kKickLane + 1; k < kLanes; ++k)
        stages[static_cast<size_t> (k)].setTarget (arc >= laneThreshold (k) && ! luckaMuted (params, k, bar) ? 1.0f : 0.0f);

    currentBar.store (bar, std::memory_order_release);
}

bool Engine::luckaMuted (const EngineParams& params, int lane, int64_t bar) const noexcept
{
    return gapAt (engineSeed, params.bage, lane, bar);
}

void Engine::fire (const EngineParams& params, const Pending& event, const Bank* slices) noexcept
{
    const int k = event.lane;
    const auto& lane = params.lane[static_cast<size_t> (k)];
    const int held = heldNote.load (std::memory_order_relaxed);
    const int tonic = params.foljMidi && held >= 0 ? held % 12 : params.tonart;
    const int scaled = snapToScale (event.pitch, params.skala);

    flashes[static_cast<size_t> (k)] = 1.0f;

    if (k == kKickLane)
    {
        kick.trigger (event.velocity);
        logNote (k, laneNote[kKickLane], event.velocity, 1, event.samplesPerStep);
        return;
    }

    if (k == kBasLane)
    {
        const float note = static_cast<float> (bassRoot (tonic) + scaled) + lane.ton;
        const float frequency = 440.0f * std::exp2 ((note - 69.0f) / 12.0f);
        const float steps = lane.langd * 3.25f + 0.25f;
        bass.noteOn (frequency, event.velocity, static_cast<int32_t> (event.samplesPerStep * steps));
        logNote (k, clampNote (std::lround (note)), event.velocity, static_cast<int> (std::clamp (std::lround (steps), 1L, 64L)),
                 event.samplesPerStep);
        return;
    }

    if (slices == nullptr)
        return;

    // AUTO plays the lane's own drawer; an empty ghost drawer falls back to the noises.
    int drawer = lane.lada >= 0 && lane.lada < kDrawers ? lane.lada : ownDrawer (k);
    if (drawer == kGhostDrawer && slices->drawers[kGhostDrawer].empty())
        drawer = kBrusDrawer;
    const auto& entries = slices->drawers[static_cast<size_t> (drawer)];
    if (entries.empty())
        return;
    const Flis* flis = entries[event.slice % entries.size()].get();
    if (flis == nullptr || flis->length() == 0)
        return;

    float shift;
    int note;
    if (k == kTonLane)
    {
        // Into the key: the slice moves at most six semitones, to the nearest octave of the target.
        const int target = tonic + 60 + scaled;
        if (flis->note > 0.0f)
        {
            const float d = static_cast<float> (target) - flis->note;
            shift = lane.ton + d - 12.0f * std::round (d / 12.0f);
        }
        else
        {
            shift = lane.ton + static_cast<float> (scaled);
        }
        note = clampNote (std::lround (static_cast<float> (target) + lane.ton));
    }
    else
    {
        shift = lane.ton + static_cast<float> (event.pitch);
        note = clampNote (std::lround (lane.ton + static_cast<float> (event.pitch)) + laneNote[static_cast<size_t> (k)]);
    }

    const double playRate = std::exp2 (static_cast<double> (std::clamp (shift, -36.0f, 36.0f)) / 12.0)
                            * static_cast<double> (flis->rate) / static_cast<double> (rate);
    const auto playable = static_cast<int> (flis->length() / playRate);
    const int hold = std::max (64, static_cast<int> ((lane.langd * 0.92f + 0.08f) * static_cast<float> (playable)));

    // The spread depends on lane and step only.
    const float u = gj::U (gj::combine (gj::combine (static_cast<uint32_t> (event.step), gj::key (k)), 0x65211236u));
    const float p = 0.5f + (u - 0.5f) * lane.pan;
    const float angle = p * std::numbers::pi_v<float> * 0.5f;

    pools[static_cast<size_t> (k - kFirstSliceLane)].start (*flis, playRate, event.velocity * 0.85f, hold, event.reverse,
                                                            std::cos (angle), std::sin (angle));
    voiced[static_cast<size_t> (k - kFirstSliceLane)] = true;
    logNote (k, note, event.velocity, 1, event.samplesPerStep);
}

void Engine::logNote (int lane, int note, float velocity, int lengthSteps, float samplesPerStep) noexcept
{
    ++fired[static_cast<size_t> (lane)];

    // Only what can be heard goes into the log: a lane the Arc or a gap has faded out (or a level too low to
    // matter) plays notes nobody hears.
    const auto& stage = stages[static_cast<size_t> (lane)];
    if (! (stage.currentGain() * stage.currentLevel() > kAudible))
        return;

    // The note sounds in the recording where its first sample comes out of the master chain, its latency later.
    const uint64_t frame = chunkFrame + static_cast<uint64_t> (firingOffset) + static_cast<uint64_t> (latencySamples);
    const int v = std::clamp (static_cast<int> (velocity * 127.0f), 1, 127);
    guld.log ({ frame, static_cast<uint8_t> (lane), static_cast<uint8_t> (note), static_cast<uint8_t> (v),
                static_cast<uint8_t> (lengthSteps) });
    if (chunkNoteCount < kMaxChunkNotes)
        chunkNoteList[static_cast<size_t> (chunkNoteCount++)] = { firingOffset, static_cast<uint8_t> (lane), static_cast<uint8_t> (note),
                                                                  static_cast<uint8_t> (v), static_cast<uint8_t> (lengthSteps), samplesPerStep };
}

void Engine::render (const EngineParams& params, double samplesPerStep, bool playing, float* left, float* right,
                     int numSamples) noexcept
{
    const auto n = static_cast<size_t> (numSamples);
    for (auto& lane : laneBus)
        for (auto& channel : lane)
            std::fill_n (channel.begin(), n, 0.0f);

    // Render voices up to the next due event, fire everything due there, repeat. Events due exactly at
    // the chunk's end belong to the next chunk.
    const Bank* slices = bank.load (std::memory_order_acquire);
    chunkNoteCount = 0;
    for (size_t i = 0; i < pools.size(); ++i)
        voiced[i] = pools[i].anyActive();

    int pos = 0;
    for (;;)
    {
        int64_t segmentEnd = numSamples;
        for (int i = 0; i < numPending; ++i)
            segmentEnd = std::min (segmentEnd, std::max (pending[static_cast<size_t> (i)].at - clock, int64_t { pos }));

        renderVoices (params, pos, static_cast<int> (segmentEnd));
        pos = static_cast<int> (segmentEnd);
        if (pos >= numSamples)
            break;

        firingOffset = pos;
        for (int i = 0; i < numPending;)
        {
            if (pending[static_cast<size_t> (i)].at <= clock + pos)
            {
                fire (params, pending[static_cast<size_t> (i)], slices);
                pending[static_cast<size_t> (i)] = pending[static_cast<size_t> (--numPending)];
            }
            else
            {
                ++i;
            }
        }
    }

    runLaneStages (params, samplesPerStep, numSamples);
    if (stemTap != nullptr)
        stemTap->take (laneBus, numSamples);
    master.process ({ params.skiva, params.band, params.gain }, laneBus, left, right, numSamples, playing, guld);
}

void Engine::renderVoices (const EngineParams& params, int from, int to) noexcept
{
    const int n = to - from;
    if (n <= 0)
        return;

    for (int k = kFirstSliceLane; k < kLanes; ++k)
    {
        auto& bus = laneBus[static_cast<size_t> (k)];
        pools[static_cast<size_t> (k - kFirstSliceLane)].render (bus[0].data() + from, bus[1].data() + from, n);
    }

    const KickSettings settings { params.kTon, params.kLangd, params.kKlick, params.kDriv };
    kick.render (settings, laneBus[kKickLane][0].data() + from, laneBus[kKickLane][1].data() + from, n);

    const float brightness = std::clamp (params.lane[kBasLane].farg * 0.5f + 0.5f, 0.0f, 1.0f);
    bass.render (brightness, laneBus[kBasLane][0].data() + from, laneBus[kBasLane][1].data() + from, n);
}

void Engine::runLaneStages (const EngineParams& params, double samplesPerStep, int numSamples) noexcept
{
    std::array<LaneStageInput, kLanes> inputs {};
    for (int k = 0; k < kLanes; ++k)
    {
        const auto& lane = params.lane[static_cast<size_t> (k)];
        const bool sliceLane = k >= kFirstSliceLane;

        auto& input = inputs[static_cast<size_t> (k)];
        input.sliceLane = sliceLane;
        input.colour = ! sliceLane ? 0 : lane.alder >= 0 && lane.alder <= 3 ? lane.alder
                                                                            : std::clamp (params.alder, 0, 3);
        input.farg = lane.farg;
        input.patternColour = rollLanes.lanes[static_cast<size_t> (k)].live.colour;
        input.arc = arc;
        input.niva = lane.niva;
        input.laneMakeUp = LaneStage::kLaneMakeUp[static_cast<size_t> (k)];
        input.samplesPerStep = samplesPerStep;
        // A voice that started and ended inside this chunk still needs the lane's stage.
        input.voicesActive = sliceLane && (voiced[static_cast<size_t> (k - kFirstSliceLane)] || pools[static_cast<size_t> (k - kFirstSliceLane)].anyActive());
    }
    LaneStage::processLanes (stages, inputs, laneBus, numSamples);
}

} // namespace fl
