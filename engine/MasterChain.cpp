#include "engine/MasterChain.h"

#include "engine/Float4.h"
#include "engine/SoftClip.h"
#include "patterns/Pattern.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <utility>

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
    // the amount of each sample. The stage is in while the wanted amount is above `from`; out, `bypass ()` passes
    // the chunk on as the stage does without colour. Coming in or going out, its output is blended over the fade of
    // `mix` with what the bypass gives, which `dry (left, right)` makes of copies of the input once `run` is done.
    // A stage that is out costs no more than its bypass, and one at rest is run exactly as it would be without the
    // fade.
    template <typename Run, typename Bypass, typename Dry>
    void colourStage (Ramp& mix, Ramp& amount, float wanted, float from, Chunk& left, Chunk& right, size_t n,
                      Run run, Bypass bypass, Dry dry) noexcept
    {
        amount.aim (wanted);
        mix.aim (wanted > from ? 1.0f : 0.0f);
        if (! (mix.value() > 0.0f || mix.moving()))
        {
            amount.skip (static_cast<int> (n));
            bypass();
            return;
        }

        Chunk amounts;
        amount.fill (amounts.data(), static_cast<int> (n));
        if (! mix.moving())
        {
            run (amounts.data());
            return;
        }

        Chunk dryLeft = left, dryRight = right;
        run (amounts.data());
        dry (dryLeft, dryRight);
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

    // Long enough for the deepest wow, and for a chunk's worth of the rest delay to be read back after it was written.
    wowRest = static_cast<uint32_t> (vinylDelay (fs));
    uint32_t length = 1;
    while (length < static_cast<uint32_t> (static_cast<int> (0.02f * fs) + 4) || length < wowRest + kMaxChunk + 1)
        length <<= 1;
    for (auto& line : wowLines)
        line.assign (length, 0.0f);
    wowMask = length - 1;
    wowIndex = 0;
    heardIn = 0; // the line starts empty: the output hears the transport at once
    heardPlaying = transport;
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

    limiter.prepare (fs);
}

FL_CLONED void MasterChain::process (const MasterSettings& settings, const LaneBuses& buses, float* left, float* right, int n,
                                     bool playing, gj::GuldRecorder& recorder) noexcept
{
    // Stage by stage over the whole chunk: each loop carries only its own short recurrences, so the core can
    // overlap samples, and what carries none runs several samples to a vector. Every sample sees the same
    // operations in the same order as a sample-by-sample chain.
    std::array<Chunk, 2> x;
    const auto count = static_cast<size_t> (n);

    // Everything ducks under the kick: the bass deeply, the slices a little. The follower is the one recurrence.
    Chunk follow;
    {
        const float* const kick = buses[kKickLane][0].data();
        float f = follower;
        for (size_t i = 0; i < count; ++i)
        {
            const float a = std::abs (kick[i]);
            f += (a - f) * (a > f ? followAttack : followRelease);
            follow[i] = f;
        }
        follower = f;
    }
    for (size_t ch = 0; ch < 2; ++ch)
    {
        const float* const kick = buses[kKickLane][ch].data();
        const float* const bass = buses[kBasLane][ch].data();
        const float* const s2 = buses[kFirstSliceLane][ch].data();
        const float* const s3 = buses[kFirstSliceLane + 1][ch].data();
        const float* const s4 = buses[kFirstSliceLane + 2][ch].data();
        const float* const s5 = buses[kFirstSliceLane + 3][ch].data();
        const float* const s6 = buses[kFirstSliceLane + 4][ch].data();
        const float* const s7 = buses[kFirstSliceLane + 5][ch].data();
        static_assert (kFirstSliceLane + 6 == kLanes);
        float* const out = x[ch].data();
        // Four samples to a vector, then the rest one by one, each as the scalar form has it.
        auto mix = []<typename T> (T f, T k, T b, T a2, T a3, T a4, T a5, T a6, T a7) {
            // std::clamp (f * 2.2, 0, 1), written as selects.
            const T scaled = f * 2.2f;
            const T below = 1.0f < scaled ? simd::splat<T> (1.0f) : scaled;
            const T duck = scaled < 0.0f ? simd::splat<T> (0.0f) : below;
            const T bassScale = 1.0f - 0.8f * duck, sliceScale = 1.0f - 0.22f * duck;
            const T slices = 0.0f + a2 + a3 + a4 + a5 + a6 + a7;
            return k + b * bassScale + slices * sliceScale;
        };
        size_t i = 0;
        for (; i + 4 <= count; i += 4)
            simd::store (out + i, mix (simd::load (follow.data() + i), simd::load (kick + i), simd::load (bass + i),
                                       simd::load (s2 + i), simd::load (s3 + i), simd::load (s4 + i),
                                       simd::load (s5 + i), simd::load (s6 + i), simd::load (s7 + i)));
        for (; i < count; ++i)
            out[i] = mix (follow[i], kick[i], bass[i], s2[i], s3[i], s4[i], s5[i], s6[i], s7[i]);
    }

    // The vinyl's line delays the music whether the vinyl is on or not; its dry signal is that delay at rest.
    if (playing != transport)
    {
        transport = playing;
        heardIn = wowRest;
    }
    const Heard heard { heardPlaying, transport, std::min<size_t> (heardIn, count) };
    heardIn -= std::min<uint32_t> (heardIn, static_cast<uint32_t> (count));
    if (heardIn == 0)
        heardPlaying = transport;
    if (! wowLines[0].empty())
    {
        const uint32_t start = wowIndex;
        colourStage (
            vinylMix, skivaRamp, settings.skiva, kVinylFrom, x[0], x[1], count,
            [&] (const float* skiva) { vinyl (x[0].data(), x[1].data(), count, skiva, heard); },
            [&] { vinylBypass (x[0].data(), x[1].data(), count); },
            [&] (Chunk& dryLeft, Chunk& dryRight) {
                for (size_t i = 0; i < count; ++i)
                {
                    const uint32_t at = (start + static_cast<uint32_t> (i) - wowRest) & wowMask;
                    dryLeft[i] = wowLines[0][at];
                    dryRight[i] = wowLines[1][at];
                }
            });
    }

    colourStage (
        tapeMix, bandRamp, settings.band, kTapeFrom, x[0], x[1], count,
        [&] (const float* band) { tapeStage (x[0].data(), x[1].data(), count, band); }, [] {}, [] (Chunk&, Chunk&) {});

    gainRamp.aim (settings.gain);
    Chunk level;
    gainRamp.fill (level.data(), n);

    crossoverStage (x[0].data(), x[1].data(), level.data(), count);
    limiter.process (left, right, n);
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

FL_CLONED void MasterChain::vinyl (float* left, float* right, size_t n, const float* skiva, Heard playing) noexcept
{
    // The state lives in locals for the loops: the signal pointers could otherwise alias the chain's own floats.
    float* const lineL = wowLines[0].data();
    float* const lineR = wowLines[1].data();
    const uint32_t mask = wowMask;
    const float rate = fs, increment = wowIncrement;
    uint32_t index = wowIndex;
    float phase = wowPhase, previous = wowPrevious, following = wowNext;

    // Wow: a slow random wander of a short delay, eased from one target to the next. The easing first, so that
    // the loop through the delay line has no library call in it.
    Chunk wander;
    for (size_t i = 0; i < n; ++i)
    {
        phase += increment;
        if (phase >= 1.0f)
        {
            phase -= 1.0f;
            previous = following;
            following = wowRandom.uniform() * 2.0f - 1.0f;
        }
        wander[i] = previous + (following - previous) * (0.5f - 0.5f * std::cos (std::numbers::pi_v<float> * phase));
    }

    // Where each sample reads the line (the sample's write position after it was written, less the delay),
    // four samples to a vector: the floor without a library call, and the fraction.
    std::array<uint32_t, kMaxChunk> reads;
    Chunk fractions;
    {
        using simd::Float4;
        using Ints = decltype (Float4 {} < Float4 {});
        auto place = [rate]<typename T, typename I> (T s, T w, I written, auto toFloat, auto toInt, auto less) {
            const T d = rate * (s * 0.0006f * w + 0.004f);
            const T position = toFloat (written) - d;
            auto whole = toInt (position);
            whole -= less (position, toFloat (whole));
            return std::pair { whole, position - toFloat (whole) };
        };
        size_t i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const auto first = static_cast<int32_t> (index + static_cast<uint32_t> (i));
            const Ints written = Ints { first + 1, first + 2, first + 3, first + 4 } & static_cast<int32_t> (mask);
            const auto [whole, frac] = place (
                simd::load (skiva + i), simd::load (wander.data() + i), written,
                [] (Ints x) { return __builtin_convertvector(x, Float4); },
                [] (Float4 x) { return __builtin_convertvector(x, Ints); },
                [] (Float4 x, Float4 y) { return (x < y) & 1; });
            const Ints at = whole & static_cast<int32_t> (mask);
            std::memcpy (reads.data() + i, &at, sizeof at);
            simd::store (fractions.data() + i, frac);
        }
        for (; i < n; ++i)
        {
            const uint32_t written = (index + static_cast<uint32_t> (i) + 1u) & mask;
            const auto [whole, frac] = place (
                skiva[i], wander[i], written, [] (auto x) { return static_cast<float> (x); },
                [] (float x) { return static_cast<int32_t> (x); }, [] (float x, float y) { return x < y ? 1 : 0; });
            reads[i] = static_cast<uint32_t> (whole) & mask;
            fractions[i] = frac;
        }
    }

    for (size_t i = 0; i < n; ++i)
    {
        const float inL = left[i], inR = right[i];
        lineL[index] = inL;
        lineR[index] = inR;
        index = (index + 1) & mask;

        const uint32_t i0 = reads[i];
        const auto i1 = (i0 + 1) & mask;
        const float frac = fractions[i];
        left[i] = lineL[i0] + (lineL[i1] - lineL[i0]) * frac;
        right[i] = lineR[i0] + (lineR[i1] - lineR[i0]) * frac;
    }

    wowIndex = index;
    wowPhase = phase;
    wowPrevious = previous;
    wowNext = following;

    // Crackle and hiss, only while the transport plays as the output hears it (fading over 50 ms): a stopped host
    // hears silence, and the recorder does not fill with surface noise.
    if (std::all_of (skiva, skiva + n, [] (float s) { return s <= 0.0001f; }))
        return;
    const float hissC = hissCoefficient, crackleC = crackleCoefficient, surfaceC = surfaceCoefficient;
    Chunk chances;
    for (size_t i = 0; i < n; ++i)
        chances[i] = skiva[i] * 0.00035f * 48000.0f / rate * 3.0f;

    // The draws and the three recurrences sample by sample; the noise they make, four samples to a vector.
    Chunk hisses, crackles, surfaces;
    float h = hiss, c = crackle, sf = surface;
    gj::Rng random = noiseRandom;
    for (size_t i = 0; i < n; ++i)
    {
        float impulse = 0.0f;
        if (random.uniform() < chances[i])
        {
            const float r2 = random.uniform();
            const float r3 = random.uniform();
            impulse = (r3 * 0.7f + 0.3f) * (r2 * 2.0f - 1.0f);
        }
        const float r4 = random.uniform();
        h += ((r4 * 2.0f - 1.0f) - h) * hissC;
        c += (impulse - c) * crackleC;
        const bool on = playing.at (i);
        sf += ((on ? 1.0f : 0.0f) - sf) * surfaceC;
        sf = sf < 1.0e-6f && ! on ? 0.0f : sf;
        hisses[i] = h;
        crackles[i] = c;
        surfaces[i] = sf;
    }
    auto noiseOf = []<typename T> (T hissed, T crackled, T amount, T surfaced) {
        return (crackled * 0.25f + hissed * 0.015f) * amount * surfaced;
    };
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const simd::Float4 noise = noiseOf (simd::load (hisses.data() + i), simd::load (crackles.data() + i),
                                            simd::load (skiva + i), simd::load (surfaces.data() + i));
        simd::store (left + i, simd::load (left + i) + noise);
        simd::store (right + i, simd::load (right + i) + noise);
    }
    for (; i < n; ++i)
    {
        const float noise = noiseOf (hisses[i], crackles[i], skiva[i], surfaces[i]);
        left[i] += noise;
        right[i] += noise;
    }
    hiss = h;
    crackle = c;
    surface = sf;
    noiseRandom = random;
}

// The vinyl off: the line still carries the music, read at the delay the wow has at rest.
void MasterChain::vinylBypass (float* left, float* right, size_t n) noexcept
{
    float* const lineL = wowLines[0].data();
    float* const lineR = wowLines[1].data();
    const uint32_t mask = wowMask, rest = wowRest;
    uint32_t index = wowIndex;
    for (size_t i = 0; i < n; ++i)
    {
        lineL[index] = left[i];
        lineR[index] = right[i];
        const uint32_t from = (index - rest) & mask;
        left[i] = lineL[from];
        right[i] = lineR[from];
        index = (index + 1) & mask;
    }
    wowIndex = index;
}

// Both channels side by side in the first two elements of a vector (the others run idle on zeros) through the
// recurrences; the saturation between them, which carries nothing from sample to sample, four samples of a channel
// to a vector. Each element does its channel's arithmetic, in the order of the scalar form.
FL_CLONED void MasterChain::tapeStage (float* left, float* right, size_t n, const float* band) noexcept
{
    using simd::Float4;
    Float4 lp1 { tape[0].lp1, tape[1].lp1, 0.0f, 0.0f };
    Float4 lp2 { tape[0].lp2, tape[1].lp2, 0.0f, 0.0f };
    Float4 lp3 { tape[0].lp3, tape[1].lp3, 0.0f, 0.0f };
    const float low = tapeLow, high = tapeHigh;

    std::array<Chunk, 2> clipped;
    for (size_t i = 0; i < n; ++i)
    {
        const float b = band[i];
        const float drive = b * 2.5f + 1.0f;
        const Float4 x { left[i], right[i], 0.0f, 0.0f };
        lp1 += (x - lp1) * low;
        const Float4 pre = drive * (x + (x - lp1) * 0.5f * b);
        clipped[0][i] = pre[0];
        clipped[1][i] = pre[1];
    }

    auto saturate = []<typename T> (T pre, T b) { return softClip<T> (pre) / (b * 1.2f + 1.0f); };
    for (auto& channel : clipped)
    {
        size_t i = 0;
        for (; i + 4 <= n; i += 4)
            simd::store (channel.data() + i, saturate (simd::load (channel.data() + i), simd::load (band + i)));
        for (; i < n; ++i)
            channel[i] = saturate (channel[i], band[i]);
    }

    for (size_t i = 0; i < n; ++i)
    {
        const float b = band[i];
        const Float4 c { clipped[0][i], clipped[1][i], 0.0f, 0.0f };
        lp2 += (c - lp2) * low;
        const Float4 y = c + (c - lp2) * -0.33f * b;
        lp3 += (y - lp3) * high;
        const Float4 out = y + (lp3 - y) * b * 0.5f;
        left[i] = out[0];
        right[i] = out[1];
    }

    for (size_t ch = 0; ch < 2; ++ch)
    {
        tape[ch].lp1 = lp1[ch];
        tape[ch].lp2 = lp2[ch];
        tape[ch].lp3 = lp3[ch];
    }
}

// The first stage of both channels side by side, then its low outputs of both channels beside its high outputs
// through the second low-pass and high-pass (the four share their coefficients' places element by element), into the
// limiter's look-ahead.
FL_CLONED void MasterChain::crossoverStage (const float* left, const float* right, const float* level, size_t n) noexcept
{
    using simd::Float4;
    const auto& l = crossover[0];
    const auto& r = crossover[1];
    const Float4 a1 { l.first.a1, r.first.a1, 0.0f, 0.0f }, a2 { l.first.a2, r.first.a2, 0.0f, 0.0f };
    const Float4 a3 { l.first.a3, r.first.a3, 0.0f, 0.0f }, k { l.first.k, r.first.k, 0.0f, 0.0f };
    const Float4 b1 { l.secondLow.a1, r.secondLow.a1, l.secondHigh.a1, r.secondHigh.a1 };
    const Float4 b2 { l.secondLow.a2, r.secondLow.a2, l.secondHigh.a2, r.secondHigh.a2 };
    const Float4 b3 { l.secondLow.a3, r.secondLow.a3, l.secondHigh.a3, r.secondHigh.a3 };
    const Float4 bk { l.secondLow.k, r.secondLow.k, l.secondHigh.k, r.secondHigh.k };
    Float4 f1 { l.first.s1, r.first.s1, 0.0f, 0.0f }, f2 { l.first.s2, r.first.s2, 0.0f, 0.0f };
    Float4 s1 { l.secondLow.s1, r.secondLow.s1, l.secondHigh.s1, r.secondHigh.s1 };
    Float4 s2 { l.secondLow.s2, r.secondLow.s2, l.secondHigh.s2, r.secondHigh.s2 };

    float* const outL = limiter.entry (0);
    float* const outR = limiter.entry (1);
    for (size_t i = 0; i < n; ++i)
    {
        const Float4 x { left[i], right[i], 0.0f, 0.0f };
        const auto first = svfStep (x, f1, f2, a1, a2, a3, k);
        const Float4 split = __builtin_shufflevector (first.low, first.high, 0, 1, 4, 5);
        const auto second = svfStep (split, s1, s2, b1, b2, b3, bk);
        // Fourth-order split at 120 Hz: below it, both channels carry the same mono low end.
        const float mono = (second.low[0] + second.low[1]) / 2.0f;
        outL[i] = (second.high[2] + mono) * level[i];
        outR[i] = (second.high[3] + mono) * level[i];
    }

    for (size_t ch = 0; ch < 2; ++ch)
    {
        auto& c = crossover[ch];
        c.first.s1 = f1[ch];
        c.first.s2 = f2[ch];
        c.secondLow.s1 = s1[ch];
        c.secondLow.s2 = s2[ch];
        c.secondHigh.s1 = s1[ch + 2];
        c.secondHigh.s2 = s2[ch + 2];
    }
}

} // namespace fl
