#include "engine/MasterChain.h"

#include "engine/SoftClip.h"
#include "patterns/Pattern.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fl
{

namespace
{
    constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

    float onePole (float cutoff, float fs) noexcept { return 1.0f - std::exp (-kTwoPi * std::min (0.49f * fs, cutoff) / fs); }

    float smoothing (float seconds, float fs) noexcept { return 1.0f - std::exp (-1.0f / (seconds * fs)); }

    // How long a moved amount or level takes to arrive, and a colour stage to fade in or out.
    constexpr float kGlideSeconds = 0.02f;

    // The vinyl and the tape run above these amounts.
    constexpr float kVinylFrom = 0.001f, kTapeFrom = 0.0001f;

    using Chunk = std::array<float, kMaxChunk>;

    // A colour stage (the vinyl, the tape) for a chunk: `run (amounts)` processes left and right in place with
    // the amount of each sample. The stage is in while the wanted amount is above `from`; coming in or going
    // out, its output is blended with its input over the fade of `mix`, and `enter` runs as it starts to come
    // in. A stage that is out costs nothing, and one at rest is run exactly as it would be without the fade.
    template <typename Enter, typename Run>
    void colourStage (Ramp& mix, Ramp& amount, float wanted, float from, Chunk& left, Chunk& right, size_t n,
                      Enter enter, Run run) noexcept
    {
        const auto in = [&mix] { return mix.value() > 0.0f || mix.moving(); };
        amount.aim (wanted);
        const bool wasIn = in();
        mix.aim (wanted > from ? 1.0f : 0.0f);
        if (! in())
        {
            amount.skip (static_cast<int> (n));
            return;
        }
        if (! wasIn)
            enter();

        Chunk amounts {};
        for (size_t i = 0; i < n; ++i)
            amounts[i] = amount.next();
        if (! mix.moving())
        {
            run (amounts.data());
            return;
        }

        const Chunk dryLeft = left, dryRight = right;
        run (amounts.data());
        for (size_t i = 0; i < n; ++i)
        {
            const float m = mix.next();
            left[i] = dryLeft[i] + (left[i] - dryLeft[i]) * m;
            right[i] = dryRight[i] + (right[i] - dryRight[i]) * m;
        }
    }
} // namespace

void MasterChain::prepare (float sampleRate)
{
    fs = sampleRate;
    for (auto* ramp : { &gainRamp, &skivaRamp, &bandRamp, &vinylMix, &tapeMix })
        ramp->prepare (fs, kGlideSeconds);

    followAttack = smoothing (0.0005f, fs);
    followRelease = smoothing (0.14f, fs);

    uint32_t length = 1;
    while (length < static_cast<uint32_t> (static_cast<int> (0.02f * fs) + 4))
        length <<= 1;
    for (auto& line : wowLines)
        line.assign (length, 0.0f);
    wowMask = length - 1;
    wowIndex = 0;
    wowPhase = 0.0f;
    wowIncrement = 0.55f / fs;
    wowRandom = gj::Rng::fromState (0x51BEC68Cu);
    wowPrevious = -0.9456711f;
    wowNext = -0.3613656f;
    crackleCoefficient = onePole (3500.0f, fs);
    surfaceCoefficient = smoothing (0.05f, fs);
    hissCoefficient = onePole (6000.0f, fs);

    tapeLow = onePole (3000.0f, fs);
    tapeHigh = onePole (15000.0f, fs);

    const float g = std::tan (std::numbers::pi_v<float> * std::min (120.0f, 0.45f * fs) / fs);
    for (auto& c : crossover)
        for (auto* filter : { &c.first, &c.secondLow, &c.secondHigh })
            filter->setG (g, std::numbers::sqrt2_v<float>);

    peakDecay = std::exp (-1.0f / (0.004f * fs));
    gainAttack = smoothing (0.0004f, fs);
    gainRelease = smoothing (0.08f, fs);
    peak = 0.0f;
    gain = 1.0f;
    hold = 0;
    for (auto& line : delay)
        line.fill (0.0f);
    delayIndex = 0;
}

void MasterChain::process (const MasterSettings& settings, const LaneBuses& buses, float* left, float* right, int n,
                           bool playing, gj::GuldRecorder& recorder) noexcept
{
    // Stage by stage over the whole chunk: each loop carries only its own short recurrences, so the core can
    // overlap samples. Every sample sees the same operations in the same order as a sample-by-sample chain.
    std::array<Chunk, 2> x;
    const auto count = static_cast<size_t> (n);

    // Everything ducks under the kick: the bass deeply, the slices a little.
    for (size_t i = 0; i < count; ++i)
    {
        const float a = std::abs (buses[kKickLane][0][i]);
        follower += (a - follower) * (a > follower ? followAttack : followRelease);
        const float duck = std::clamp (follower * 2.2f, 0.0f, 1.0f);
        const float bassScale = 1.0f - 0.8f * duck, sliceScale = 1.0f - 0.22f * duck;
        for (size_t ch = 0; ch < 2; ++ch)
        {
            float slices = 0.0f;
            for (int k = kFirstSliceLane; k < kLanes; ++k)
                slices += buses[static_cast<size_t> (k)][ch][i];
            x[ch][i] = buses[kKickLane][ch][i] + buses[kBasLane][ch][i] * bassScale + slices * sliceScale;
        }
    }

    // The vinyl comes in from silence with an empty delay line.
    if (! wowLines[0].empty())
        colourStage (
            vinylMix, skivaRamp, settings.skiva, kVinylFrom, x[0], x[1], count,
            [this] {
                for (auto& line : wowLines)
                    std::fill (line.begin(), line.end(), 0.0f);
            },
            [&] (const float* skiva) { vinyl (x[0].data(), x[1].data(), count, skiva, playing); });

    colourStage (
        tapeMix, bandRamp, settings.band, kTapeFrom, x[0], x[1], count, [] {},
        [&] (const float* band) {
            for (size_t ch = 0; ch < 2; ++ch)
                tapeStage (tape[ch], x[ch].data(), count, band);
        });

    gainRamp.aim (settings.gain);
    Chunk level;
    for (size_t i = 0; i < count; ++i)
        level[i] = gainRamp.next();

    // Fourth-order split at 120 Hz: below it, both channels carry the same mono low end.
    for (size_t i = 0; i < count; ++i)
    {
        std::array<float, 2> low;
        for (size_t ch = 0; ch < 2; ++ch)
        {
            auto& c = crossover[ch];
            const auto first = c.first.process (x[ch][i]);
            low[ch] = c.secondLow.process (first.low).low;
            x[ch][i] = c.secondHigh.process (first.high).high;
        }
        const float mono = (low[0] + low[1]) / 2.0f;
        x[0][i] = (x[0][i] + mono) * level[i];
        x[1][i] = (x[1][i] + mono) * level[i];
    }

    for (size_t i = 0; i < count; ++i)
    {
        float outL = x[0][i], outR = x[1][i];
        limit (outL, outR);
        left[i] = outL;
        right[i] = outR;
    }
    recorder.capture (left, right, n, playing);

    // Once the music has died away the filters come to rest at exactly zero, and so does the output.
    flushTiny (follower);
    flushTiny (crackle);
    for (auto& t : tape)
        for (auto* state : { &t.lp1, &t.lp2, &t.lp3 })
            flushTiny (*state);
    for (auto& c : crossover)
        for (auto* filter : { &c.first, &c.secondLow, &c.secondHigh })
            filter->flushTiny();
}

void MasterChain::vinyl (float* left, float* right, size_t n, const float* skiva, bool playing) noexcept
{
    // Wow: a slow random wander of a short delay, eased from one target to the next.
    for (size_t i = 0; i < n; ++i)
    {
        wowPhase += wowIncrement;
        if (wowPhase >= 1.0f)
        {
            wowPhase -= 1.0f;
            wowPrevious = wowNext;
            wowNext = wowRandom.uniform() * 2.0f - 1.0f;
        }
        const float w = wowPrevious + (wowNext - wowPrevious) * (0.5f - 0.5f * std::cos (std::numbers::pi_v<float> * wowPhase));
        const float d = fs * (skiva[i] * 0.0006f * w + 0.004f);

        wowLines[0][wowIndex] = left[i];
        wowLines[1][wowIndex] = right[i];
        wowIndex = (wowIndex + 1) & wowMask;

        const float position = static_cast<float> (wowIndex) - d;
        auto whole = static_cast<int32_t> (position); // floor, without a library call
        whole -= position < static_cast<float> (whole) ? 1 : 0;
        const float frac = position - static_cast<float> (whole);
        const auto i0 = static_cast<uint32_t> (whole) & wowMask;
        const auto i1 = (i0 + 1) & wowMask;
        left[i] = wowLines[0][i0] + (wowLines[0][i1] - wowLines[0][i0]) * frac;
        right[i] = wowLines[1][i0] + (wowLines[1][i1] - wowLines[1][i0]) * frac;
    }

    // Crackle and hiss, only while the transport plays (fading over 50 ms): a stopped host hears silence, and
    // the recorder does not fill with surface noise.
    if (std::all_of (skiva, skiva + n, [] (float s) { return s <= 0.0001f; }))
        return;
    const float surfaceTarget = playing ? 1.0f : 0.0f;
    for (size_t i = 0; i < n; ++i)
    {
        const float crackleChance = skiva[i] * 0.00035f * 48000.0f / fs * 3.0f;
        float impulse = 0.0f;
        if (noiseRandom.uniform() < crackleChance)
        {
            const float r2 = noiseRandom.uniform();
            const float r3 = noiseRandom.uniform();
            impulse = (r3 * 0.7f + 0.3f) * (r2 * 2.0f - 1.0f);
        }
        const float r4 = noiseRandom.uniform();
        hiss += ((r4 * 2.0f - 1.0f) - hiss) * hissCoefficient;
        crackle += (impulse - crackle) * crackleCoefficient;
        surface += (surfaceTarget - surface) * surfaceCoefficient;
        surface = surface < 1.0e-6f && ! playing ? 0.0f : surface;
        const float noise = (crackle * 0.25f + hiss * 0.015f) * skiva[i] * surface;
        left[i] += noise;
        right[i] += noise;
    }
}

void MasterChain::tapeStage (Tape& t, float* x, size_t n, const float* band) noexcept
{
    for (size_t i = 0; i < n; ++i)
    {
        const float b = band[i];
        const float drive = b * 2.5f + 1.0f, makeUp = b * 1.2f + 1.0f;
        t.lp1 += (x[i] - t.lp1) * tapeLow;
        const float pre = drive * (x[i] + (x[i] - t.lp1) * 0.5f * b);
        const float clipped = softClip (pre) / makeUp;
        t.lp2 += (clipped - t.lp2) * tapeLow;
        const float y = clipped + (clipped - t.lp2) * -0.33f * b;
        t.lp3 += (y - t.lp3) * tapeHigh;
        x[i] = y + (t.lp3 - y) * b * 0.5f;
    }
}

void MasterChain::limit (float& left, float& right) noexcept
{
    const float p = std::max (std::abs (left), std::abs (right));
    if (p >= peak)
    {
        peak = p;
        hold = kLookAhead;
    }
    else
    {
        // The hold stops at 0 rather than counting down for ever (it would wrap after half a day).
        if (hold < 2)
            peak *= peakDecay;
        hold = std::max (hold - 1, 0);
    }

    const float target = peak > kCeiling ? kCeiling / peak : 1.0f;
    gain += (target - gain) * (target < gain ? gainAttack : gainRelease);

    const auto i = static_cast<size_t> (delayIndex);
    const float delayedL = delay[0][i], delayedR = delay[1][i];
    delay[0][i] = left;
    delay[1][i] = right;
    delayIndex = (delayIndex + 1) % kLookAhead;

    left = std::clamp (delayedL * gain, -kCeiling, kCeiling);
    right = std::clamp (delayedR * gain, -kCeiling, kCeiling);
}

} // namespace fl
