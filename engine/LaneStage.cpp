// The lane stage: tone tilt, age colour, level with the Arc's gain, and the meter, for one lane bus per chunk.

#include "engine/LaneStage.h"

#include "engine/LaneKernel.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <type_traits>
#include <utility>

// Eight-float vectors (AVX2) for the joint path, compiled alongside the baseline and chosen when the program runs.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    #define FL_WIDE_LANES 1
#else
    #define FL_WIDE_LANES 0
#endif

namespace fl
{

namespace
{
    constexpr float kLowPassDamping = 1.0f / 0.75f;
    constexpr float kHighPassDamping = 1.0f / 0.7f;
    constexpr float kOpenCutoff = 20000.0f;
    constexpr float kHighPassBase = 110.0f;
    constexpr float kLevelRampSeconds = 0.02f;

    float onePole (float cutoff, float sampleRate) noexcept
    {
        return static_cast<float> (1.0 - std::exp (-2.0 * std::numbers::pi * static_cast<double> (cutoff) / static_cast<double> (sampleRate)));
    }

    float svfG (float cutoff, float sampleRate) noexcept
    {
        return std::tan (std::numbers::pi_v<float> * cutoff / sampleRate);
    }

} // namespace

void LaneStage::prepare (float sampleRate) noexcept
{
    fs = sampleRate;
    colour = -1;
    colourRate = 0.0f;

    attack = static_cast<float> (1.0 - std::exp (-1.0 / (0.001 * static_cast<double> (fs))));
    releaseCoefficient = static_cast<float> (1.0 - std::exp (-1.0 / (0.12 * static_cast<double> (fs))));

    const float lowG = svfG (std::min (kOpenCutoff, 0.45f * fs), fs);
    const float highG = svfG (kHighPassBase, fs);
    for (auto& ch : channels)
    {
        ch = Channel {};
        ch.lowPass.setG (lowG, kLowPassDamping);
        ch.highPass.setG (highG, kHighPassDamping);
    }

    levelRampSamples = std::max (1.0f, std::round (kLevelRampSeconds * fs));
    if (levelSet)
    {
        level = levelTarget;
        settleLevel();
    }

    toneArc = -1.0f;
    meterValue = 0.0f;
    chunkMeter = 0.0f;
    silence = 0;
}

void LaneStage::aimLevel (float wanted) noexcept
{
    if (! levelSet)
    {
        levelSet = true;
        level = levelTarget = wanted;
        settleLevel();
        return;
    }
    if (wanted == levelTarget)
        return;

    levelTarget = wanted;
    levelStep = (wanted - level) / levelRampSamples;
    levelLow = std::min (level, wanted);
    levelHigh = std::max (level, wanted);

    // A change too small to move the level by a sample's step would never arrive; it is far too small to hear.
    if (level + levelStep == level)
    {
        level = wanted;
        settleLevel();
    }
}

// Once the ramp has arrived, the per-sample update leaves the level as it is.
void LaneStage::settleLevel() noexcept
{
    if (level != levelTarget)
        return;
    levelStep = 0.0f;
    levelLow = levelHigh = level;
}

// The silence skip, then the colour and tone coefficients of a lane that is processed; false when the lane is
// skipped for this chunk.
bool LaneStage::startSliceChunk (const LaneStageInput& input, float c, int n) noexcept
{
    if (input.voicesActive)
        silence = static_cast<int32_t> (0.3 * static_cast<double> (fs));
    else
        silence = std::max (silence - n, 0); // stays at 0 while silent, so hours of silence cannot wrap it

    if (silence <= 0)
    {
        // Nothing sounds and the filters have rung out: move the gain and the meter as a chunk of silence
        // would, and leave the (silent) bus alone.
        const double keep = std::pow (1.0 - static_cast<double> (c), n);
        gain += (gainTarget - gain) * static_cast<float> (1.0 - keep);
        flushTiny (gain);
        level = std::min (std::max (level + levelStep * static_cast<float> (n), levelLow), levelHigh);
        settleLevel();
        meterValue += (0.0f - meterValue) * releaseCoefficient;
        flushTiny (meterValue);
        chunkMeter = meterValue;
        return false;
    }

    updateColour (std::clamp (input.colour, 0, 3));
    updateTone (std::clamp (input.farg + input.patternColour, -1.0f, 1.0f), input.arc);
    return true;
}

void LaneStage::flushChannels() noexcept
{
    for (auto& ch : channels)
    {
        ch.lowPass.flushTiny();
        ch.highPass.flushTiny();
        flushTiny (ch.pre);
        flushTiny (ch.post);
        flushTiny (ch.held);
    }
}

void LaneStage::updateColour (int wanted) noexcept
{
    if (wanted == colour && colourRate == fs)
        return;

    colour = wanted;
    colourRate = fs;
    const auto& row = kColours[static_cast<size_t> (wanted)];
    const float limit = 0.49f * fs;
    holdIncrement = wanted == 0 ? 1.0f : std::min (1.0f, row.holdRate / fs);
    preCoefficient = onePole (std::min (row.preCutoff, limit), fs);
    postCoefficient = onePole (std::min (row.postCutoff, limit), fs);
}

// A time constant of eight steps: the Arc's changes land over half a bar.
float LaneStage::gainCoefficient (double samplesPerStep) noexcept
{
    if (samplesPerStep != gainSamplesPerStep)
    {
        gainSamplesPerStep = samplesPerStep;
        gainStep = samplesPerStep > 0.0 ? static_cast<float> (1.0 - std::exp (-1.0 / (8.0 * samplesPerStep))) : 1.0f;
    }
    return gainStep;
}

// Called every chunk; the inputs change at most once a bar or when a knob moves, so the filters are only set
// again when they do.
void LaneStage::updateTone (float t, float arc) noexcept
{
    if (t == toneTilt && arc == toneArc)
        return;
    toneTilt = t;
    toneArc = arc;

    // The tilt pivots between a darker low-pass and a thinner high-pass; the Arc darkens on top of it.
    const float brightness = arc * 0.88f + 0.12f;
    float lowCutoff = t < 0.0f ? kOpenCutoff * std::pow (0.04f, -t) : kOpenCutoff;
    lowCutoff = std::max (lowCutoff * brightness * brightness, 300.0f);
    float highCutoff = t > 0.0f ? kHighPassBase * std::pow (18.0f, t) : kHighPassBase;
    const float top = 0.45f * fs;
    lowCutoff = std::min (std::max (lowCutoff, 10.0f), top);
    highCutoff = std::min (std::max (highCutoff, 10.0f), top);

    const float lowG = svfG (lowCutoff, fs);
    const float highG = svfG (highCutoff, fs);
    for (auto& ch : channels)
    {
        ch.lowPass.setG (lowG, kLowPassDamping);
        ch.highPass.setG (highG, kHighPassDamping);
    }
}

// The joint path. One lane's stage is a chain of recurrences, each sample waiting for the one before, and a lane on
// its own leaves most of the processor's arithmetic units idle. Here the lanes go through in groups whose channels
// sit side by side in the elements of one vector, so that one instruction advances several chains: two lanes in
// four floats, or four lanes in eight where the processor has AVX2. The first group of slice lanes shares its loop
// with the lanes that only take level, gain and meter (KICK and BAS), whose short chains then cost almost nothing.
namespace
{
    // One function per width, into which the kernel is inlined whole: the eight-float one is compiled for AVX2.
    void runNarrow (bool colour, bool drive, bool plain, bool mixed, bool withSlices,
                    LaneKernel<simd::Float4>::Group& slice, const LaneKernel<simd::Float4>::Channels& sliceChannels,
                    bool withLevels, LaneKernel<simd::Float4>::Group& level,
                    const LaneKernel<simd::Float4>::Channels& levelChannels, int n) noexcept
    {
        LaneKernel<simd::Float4>::process (colour, drive, plain, mixed, withSlices, slice, sliceChannels, withLevels,
                                           level, levelChannels, n);
    }

#if FL_WIDE_LANES
    [[gnu::target ("avx2")]] void runWide (bool colour, bool drive, bool plain, bool mixed, bool withSlices,
                                           LaneKernel<simd::Float8>::Group& slice,
                                           const LaneKernel<simd::Float8>::Channels& sliceChannels, bool withLevels,
                                           LaneKernel<simd::Float8>::Group& level,
                                           const LaneKernel<simd::Float8>::Channels& levelChannels, int n) noexcept
    {
        LaneKernel<simd::Float8>::process (colour, drive, plain, mixed, withSlices, slice, sliceChannels, withLevels,
                                           level, levelChannels, n);
    }

    // The same eight-float kernel in AVX-512's encoding of 256-bit vectors: the same operations on the same vectors,
    // with 32 registers instead of 16, so that a group's recurrences stay in registers rather than going through
    // the stack every sample.
    [[gnu::target ("avx2,avx512f,avx512vl")]] void runWideEvex (bool colour, bool drive, bool plain, bool mixed,
                                                                bool withSlices, LaneKernel<simd::Float8>::Group& slice,
                                                                const LaneKernel<simd::Float8>::Channels& sliceChannels,
                                                                bool withLevels, LaneKernel<simd::Float8>::Group& level,
                                                                const LaneKernel<simd::Float8>::Channels& levelChannels,
                                                                int n) noexcept
    {
        LaneKernel<simd::Float8>::process (colour, drive, plain, mixed, withSlices, slice, sliceChannels, withLevels,
                                           level, levelChannels, n);
    }

    // Asked once, when the program loads, rather than on the audio thread.
    const bool wideLanes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }();
    const bool evexLanes = [] {
        __builtin_cpu_init();
        return wideLanes && __builtin_cpu_supports ("avx512f") != 0 && __builtin_cpu_supports ("avx512vl") != 0;
    }();
#endif
} // namespace

void LaneStage::processLanes (std::array<LaneStage, kLanes>& stages, const std::array<LaneStageInput, kLanes>& inputs,
                              Buses& buses, int n, bool wideVectors) noexcept
{
    n = std::min (n, kMaxChunk);
    if (n <= 0)
        return;

    // The lanes processed this chunk: the slice lanes that sound, and the level-only lanes.
    struct Lane
    {
        size_t index;
        float gainStep;
    };
    std::array<Lane, kLanes> slices {}, levelOnly {};
    size_t sliceCount = 0, levelCount = 0;

    for (size_t k = 0; k < kLanes; ++k)
    {
        auto& stage = stages[k];
        const auto& input = inputs[k];
        stage.aimLevel (levelOf (input.niva, input.laneMakeUp));
        const Lane lane { k, stage.gainCoefficient (input.samplesPerStep) };
        if (! input.sliceLane)
            levelOnly[levelCount++] = lane;
        else if (stage.startSliceChunk (input, lane.gainStep, n))
            slices[sliceCount++] = lane;
    }

    // Lanes of one colour side by side, so that most groups run only the work their colour needs (an insertion
    // sort: eight lanes at most).
    auto before = [&stages] (const Lane& a, const Lane& b) {
        const int ca = stages[a.index].colour, cb = stages[b.index].colour;
        return ca != cb ? ca < cb : a.index < b.index;
    };
    for (size_t i = 1; i < sliceCount; ++i)
        for (size_t j = i; j > 0 && before (slices[j], slices[j - 1]); --j)
            std::swap (slices[j], slices[j - 1]);

    // A level-only lane is filled like a slice lane without a colour; its filters never run.
    auto fill = [&stages] (auto& p, const Lane& lane, size_t place) {
        const LaneStage& s = stages[lane.index];
        const int shade = std::max (s.colour, 0);
        const auto& row = kColours[static_cast<size_t> (shade)];
        for (size_t channel = 0; channel < 2; ++channel)
        {
            const size_t e = 2 * place + channel;
            const Channel& ch = s.channels[channel];
            p.lowA1[e] = ch.lowPass.a1;
            p.lowA2[e] = ch.lowPass.a2;
            p.lowA3[e] = ch.lowPass.a3;
            p.highA1[e] = ch.highPass.a1;
            p.highA2[e] = ch.highPass.a2;
            p.highA3[e] = ch.highPass.a3;
            p.lowK[e] = ch.lowPass.k;
            p.highK[e] = ch.highPass.k;
            p.preC[e] = s.preCoefficient;
            p.increment[e] = s.holdIncrement;
            // "NY" has no steps; 1 keeps its unused arithmetic finite.
            p.steps[e] = shade == 0 ? 1.0f : row.steps;
            p.invSteps[e] = shade == 0 ? 1.0f : 1.0f / row.steps;
            p.drive[e] = row.drive;
            p.makeUp[e] = row.makeUp;
            p.postC[e] = s.postCoefficient;
            p.coloured[e] = shade != 0 ? -1 : 0;
            p.driven[e] = row.drive > 0.0f ? -1 : 0;
            p.target[e] = s.gainTarget;
            p.gainStep[e] = lane.gainStep;
            p.level[e] = s.level;
            p.levelStep[e] = s.levelStep;
            p.levelLow[e] = s.levelLow;
            p.levelHigh[e] = s.levelHigh;
            p.release[e] = s.releaseCoefficient;
            p.attackOrRelease[e] = std::bit_cast<float> (std::bit_cast<uint32_t> (s.attack) ^ std::bit_cast<uint32_t> (s.releaseCoefficient));

            p.low1[e] = ch.lowPass.s1;
            p.low2[e] = ch.lowPass.s2;
            p.high1[e] = ch.highPass.s1;
            p.high2[e] = ch.highPass.s2;
            p.pre[e] = ch.pre;
            p.held[e] = ch.held;
            p.phase[e] = ch.holdPhase;
            p.post[e] = ch.post;
            p.gain[e] = s.gain;
            p.meter[e] = s.meterValue;
            p.peak[e] = 0.0f;
        }
        const float nextGain = s.gain + (s.gainTarget - s.gain) * lane.gainStep;
        const float nextLevel = std::min (std::max (s.level + s.levelStep, s.levelLow), s.levelHigh);
        p.moving = p.moving || std::bit_cast<uint32_t> (nextGain) != std::bit_cast<uint32_t> (s.gain)
                   || std::bit_cast<uint32_t> (nextLevel) != std::bit_cast<uint32_t> (s.level);
    };

    // What process leaves behind: a slice lane without a colour keeps its colour state as it was.
    auto keep = [&stages] (const auto& p, const Lane& lane, size_t place, bool slice) {
        LaneStage& s = stages[lane.index];
        if (slice)
        {
            for (size_t channel = 0; channel < 2; ++channel)
            {
                const size_t e = 2 * place + channel;
                Channel& ch = s.channels[channel];
                ch.lowPass.s1 = p.low1[e];
                ch.lowPass.s2 = p.low2[e];
                ch.highPass.s1 = p.high1[e];
                ch.highPass.s2 = p.high2[e];
                if (s.colour != 0)
                {
                    ch.pre = p.pre[e];
                    ch.held = p.held[e];
                    ch.holdPhase = p.phase[e];
                    ch.post = p.post[e];
                }
            }
            s.flushChannels();
        }

        float g = p.gain[2 * place], m = p.meter[2 * place];
        flushTiny (g);
        flushTiny (m);
        s.gain = g;
        s.meterValue = m;
        s.chunkMeter = p.peak[2 * place];
        s.level = p.level[2 * place];
        s.settleLevel();
    };

    // Groups of slice lanes, each run with a group of level-only lanes while there are any. A group short of
    // lanes repeats its last one: the copies compute the same and write the same. Where the last group of slice
    // lanes has room for every level-only lane, they go into it instead, and no group of their own runs.
    auto runAll = [&]<typename Kernel> (std::type_identity<Kernel>, auto run) {
        using Group = typename Kernel::Group;
        constexpr size_t perGroup = Kernel::lanesPerGroup;
        using Members = std::array<const Lane*, perGroup>;
        using Kinds = std::array<bool, perGroup>; // each place: a slice lane

        auto put = [&] (Group& group, typename Kernel::Channels& streams, Members& members, const Lane& lane,
                        size_t place) {
            fill (group, lane, place);
            streams[2 * place] = buses[lane.index][0].data();
            streams[2 * place + 1] = buses[lane.index][1].data();
            members[place] = &lane;
        };
        auto take = [&] (const std::array<Lane, kLanes>& lanes, size_t& next, size_t count, Group& group,
                         typename Kernel::Channels& streams, Members& members) {
            if (next >= count)
                return false;
            for (size_t place = 0; place < perGroup; ++place)
                put (group, streams, members, lanes[std::min (next + place, count - 1)], place);
            next += perGroup;
            return true;
        };
        auto give = [&] (const Group& group, const Members& members, const Kinds& kinds) {
            for (size_t place = 0; place < perGroup; ++place)
                if (place == 0 || members[place] != members[place - 1])
                    keep (group, *members[place], place, kinds[place]);
        };
        auto flags = [&] (const Members& members, const Kinds& kinds, bool& anyColour, bool& anyDrive, bool& anyPlain) {
            for (size_t place = 0; place < perGroup; ++place)
            {
                if (! kinds[place])
                    continue;
                const int c = stages[members[place]->index].colour;
                anyColour = anyColour || c != 0;
                anyPlain = anyPlain || c == 0;
                anyDrive = anyDrive || kColours[static_cast<size_t> (c)].drive > 0.0f;
            }
        };

        const size_t room = (perGroup - sliceCount % perGroup) % perGroup;
        const bool mixLast = levelCount > 0 && levelCount <= room;
        Kinds allSlices, noSlices;
        allSlices.fill (true);
        noSlices.fill (false);

        for (size_t slice = 0, level = 0; slice < sliceCount || level < levelCount;)
        {
            Group sliceGroup {}, levelGroup {};
            typename Kernel::Channels sliceChannels {}, levelChannels {};
            Members sliceMembers {}, levelMembers {};
            bool anyColour = false, anyDrive = false, anyPlain = false;

            if (mixLast && slice + perGroup >= sliceCount)
            {
                Kinds kinds {};
                size_t place = 0;
                for (; slice < sliceCount; ++slice, ++place)
                    put (sliceGroup, sliceChannels, sliceMembers, slices[slice], place);
                for (; level < levelCount; ++level, ++place)
                    put (sliceGroup, sliceChannels, sliceMembers, levelOnly[level], place);
                // The places left over repeat the last lane; the slice lanes come first.
                for (size_t at = 0; at < perGroup; ++at)
                {
                    const size_t from = std::min (at, place - 1);
                    if (at >= place)
                        put (sliceGroup, sliceChannels, sliceMembers, *sliceMembers[from], at);
                    kinds[at] = from < place - levelCount;
                    sliceGroup.sliced[2 * at] = sliceGroup.sliced[2 * at + 1] = kinds[at] ? -1 : 0;
                }
                flags (sliceMembers, kinds, anyColour, anyDrive, anyPlain);
                run (anyColour, anyDrive, anyPlain, true, true, sliceGroup, sliceChannels, false, levelGroup,
                     levelChannels, n);
                give (sliceGroup, sliceMembers, kinds);
                continue;
            }

            const bool withSlices = take (slices, slice, sliceCount, sliceGroup, sliceChannels, sliceMembers);
            const bool withLevels = ! mixLast && take (levelOnly, level, levelCount, levelGroup, levelChannels, levelMembers);
            if (withSlices)
                flags (sliceMembers, allSlices, anyColour, anyDrive, anyPlain);
            run (anyColour, anyDrive, anyPlain, false, withSlices, sliceGroup, sliceChannels, withLevels, levelGroup,
                 levelChannels, n);

            if (withSlices)
                give (sliceGroup, sliceMembers, allSlices);
            if (withLevels)
                give (levelGroup, levelMembers, noSlices);
        }
    };

#if FL_WIDE_LANES
    if (wideVectors && evexLanes)
    {
        runAll (std::type_identity<LaneKernel<simd::Float8>> {}, runWideEvex);
        return;
    }
    if (wideVectors && wideLanes)
    {
        runAll (std::type_identity<LaneKernel<simd::Float8>> {}, runWide);
        return;
    }
#endif
    static_cast<void> (wideVectors);
    runAll (std::type_identity<LaneKernel<simd::Float4>> {}, runNarrow);
}

} // namespace fl
