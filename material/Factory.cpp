// The factory bank: five families of short sounds synthesised in float from fixed per-sound seeds.
#include "material/Factory.h"

#include "engine/Svf.h"
#include "material/SliceLevel.h"
#include "patterns/Random.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace fl::factory
{

namespace
{
    // Every sound is synthesised at this rate, and make stamps it on each slice, so the
    // millisecond lengths, filter cutoffs and oscillator steps below all assume 48000 samples per
    // second.
    constexpr float kRate = 48000.0f;
    constexpr float kPi = std::numbers::pi_v<float>;
    constexpr float kTwoPi = 2.0f * kPi;

    // The longest sound is a TON chord stab of just under 460 ms; one reserve covers every family.
    constexpr size_t kLongest = 22080;

    // One row per synthesiser. build runs the synthesiser matching the row's position in
    // kFamilies, so reordering rows changes which code fills which drawer.
    struct Family
    {
        // Index into bank->drawers that receives every sound of this family.
        int drawer;
        int sounds;
        // XORed with each sound's key before hashing, so the same index j gives different seeds in
        // different families.
        uint32_t salt;
        // How far make pulls the right channel toward its delayed copy; 0 would leave the slice
        // mono.
        float width;
    };

    constexpr std::array<Family, 5> kFamilies { {
        { 0, 48, 0x11482CAAu, 0.2f },  // KLICK
        { 1, 48, 0x953172A9u, 0.35f }, // TICK
        { 2, 64, 0x909914A0u, 0.15f }, // RÖST
        { 3, 40, 0x395C7A0Eu, 0.3f },  // TON
        { 4, 32, 0x725F92A1u, 0.6f },  // BRUS
    } };

    // What a family hands to make besides the buffer.
    struct Features
    {
        // A MIDI note number, possibly fractional; KLICK, TICK and BRUS leave it at 0.
        float note = 0.0f;
        float brightness = 0.5f;
    };

    // Truncates toward zero, so 40 ms gives 1920 samples.
    int samplesOf (float ms) noexcept { return static_cast<int> (ms * kRate * 0.001f); }

    float timeOf (int i) noexcept { return static_cast<float> (i) / kRate; }

    float noiseOf (gj::Rng& rng) noexcept { return 2.0f * rng.uniform() - 1.0f; }

    // Q is held to 0.3..30, so the damping handed to the filter stays between 1/30 and about 3.33.
    float dampingOf (float q) noexcept { return 1.0f / std::clamp (q, 0.3f, 30.0f); }

    void tune (Svf& filter, float cutoff, float damping) noexcept
    {
        // The cutoff is held between 10 Hz and 21600 Hz, below the 24 kHz Nyquist limit of kRate.
        filter.set (std::clamp (cutoff, 10.0f, 21600.0f), damping, kRate);
    }

    // Equal-tempered with note 69 at 440 Hz; note 60 gives about 261.6 Hz.
    float midiToHz (int note) noexcept { return 440.0f * std::exp2 (static_cast<float> (note - 69) / 12.0f); }

    // A phase in 0..1 that advances first and is read after; true on the sample where it wrapped.
    bool advance (float& phase, float increment) noexcept
    {
        // Example: phase 0.95 with increment 0.1 becomes 0.05 and the call returns true. Only one
        // wrap is taken, so an increment of 1 or more would leave the phase above 1.
        phase += increment;
        if (phase < 1.0f)
            return false;
        phase -= 1.0f;
        return true;
    }

    // Family 1, KLICK: resonant pings and clicks.
    Features klick (uint32_t seed, std::vector<float>& out)
    {
        // Parameters and sample-rate noise come from two separate generators, so the number of
        // noise draws in the loop never shifts which parameters later sounds get. The order of the
        // rng draws below fixes every sound, so inserting or moving a draw changes the whole
        // family.
        gj::Rng rng (seed);
        gj::Rng noise (7u * seed + 1u);

        // Picks one of the four cases in the switch below.
        const uint32_t kind = rng.next() % 4u;
        // 40 to 160 ms, that is 1920 to 7680 samples.
        const int n = samplesOf (rng.uniform() * 120.0f + 40.0f);
        const float f = rng.uniform() * 2600.0f + 400.0f;
        const float m = rng.uniform() + 1.4f;
        const float q1 = rng.uniform() * 20.0f + 8.0f;
        const float q2 = rng.uniform() * 14.0f + 6.0f;
        const float tau = rng.uniform() * 0.03f + 0.004f;

        Svf a, b;
        tune (a, f, dampingOf (q1));
        tune (b, f * m, dampingOf (q2));
        const float exciteGain = kind == 2 ? 0.8f : 0.15f;

        out.resize (static_cast<size_t> (n));
        for (int i = 0; i < n; ++i)
        {
            const float t = timeOf (i);
            const float env = std::exp (-t / tau);
            // A three-sample impulse plus a noise burst that dies away over about 2 ms excites the
            // resonators.
            const float e = (i < 3 ? 1.0f : 0.0f) + noiseOf (noise) * exciteGain * std::exp (-t / 0.002f);

            float y = 0.0f;
            switch (kind)
            {
                case 0:
                    // Two resonators at f and f × m ring under env, and sin(π f t) adds a short
                    // tone at half of f that fades over about 10 ms.
                    y = env * (3.0f * a.process (e).band + 2.0f * b.process (e).band)
                        + 0.5f * std::exp (-t / 0.01f) * std::sin (kPi * f * t);
                    break;
                case 1:
                    y = 4.0f * a.process (e).band * std::exp (-t / (1.6f * tau));
                    break;
                case 2:
                {
                    const float w = noiseOf (noise);
                    y = 2.0f * env * a.process (w).band;
                    break;
                }
                default:
                {
                    const float band = b.process (e).band;
                    y = env * (3.0f * band + 0.3f * noiseOf (noise) * std::exp (-t / 0.003f));
                    break;
                }
            }
            out[static_cast<size_t> (i)] = y;
        }

        // With f in 400..3000 Hz, brightness runs from about 0.13 to 1.
        return { 0.0f, std::clamp (f / 3000.0f, 0.0f, 1.0f) };
    }

    // Family 2, TICK: metallic ticks and hats from six detuned squares or noise.
    Features tick (uint32_t seed, std::vector<float>& out)
    {
        gj::Rng rng (seed);
        gj::Rng noise (seed ^ 0x55u);

        const float f0 = rng.uniform() * 260.0f + 300.0f;
        // These flags are drawn before n, and n's draw depends on isLong, so their order sets
        // every later parameter.
        const bool isLong = rng.uniform() < 0.25f;
        const bool noisy = rng.uniform() < 0.25f;
        // Long ticks last 180 to 380 ms, short ones 30 to 90 ms.
        const int n = samplesOf (isLong ? rng.uniform() * 200.0f + 180.0f : rng.uniform() * 60.0f + 30.0f);
        const float fH = rng.uniform() * 4000.0f + 6000.0f;
        const float fB = rng.uniform() * 3000.0f + 9000.0f;
        const float decay = isLong ? rng.uniform() * 0.08f + 0.06f : rng.uniform() * 0.02f + 0.008f;
        const float brightness = rng.uniform() * 0.2f + 0.8f;

        Svf bandFilter, highFilter;
        tune (bandFilter, fB, 0.833333f);
        tune (highFilter, fH, 1.111111f);

        // The six frequency ratios of the square oscillators above f0.
        constexpr std::array<float, 6> ratios { 1.0f, 1.342f, 2.1523f, 1.9523f, 1.6532f, 1.2312f };
        std::array<float, 6> increments {};
        for (size_t o = 0; o < ratios.size(); ++o)
            increments[o] = f0 * ratios[o] / kRate;
        std::array<float, 6> phases {};

        out.resize (static_cast<size_t> (n));
        for (int i = 0; i < n; ++i)
        {
            const float t = timeOf (i);
            float s = 0.0f;
            float ramp = 1.0f;
            if (noisy)
            {
                s = noiseOf (noise);
                // Only the noise variant gets a 6 ms fade-in; the square stack starts at full
                // level.
                ramp = std::min (1.0f, t / 0.006f);
            }
            else
            {
                float sum = 0.0f;
                for (size_t o = 0; o < phases.size(); ++o)
                {
                    advance (phases[o], increments[o]);
                    // A naive square: +1 for the first half of each period, −1 for the second.
                    sum += phases[o] < 0.5f ? 1.0f : -1.0f;
                }
                s = 0.3f * sum + 0.15f * noiseOf (noise);
            }

            const float band = bandFilter.process (s).band;
            // The high-pass is fed the raw source plus twice its band-passed part, so the band
            // around fB is emphasised before the lows are removed.
            const float high = highFilter.process (0.3f * s + 2.0f * band).high;
            out[static_cast<size_t> (i)] = high * std::exp (-t / decay) * ramp;
        }

        return { 0.0f, brightness };
    }

    // Family 3, RÖST: a gliding pulse train through three formants that move from one vowel to another.
    Features rost (uint32_t seed, std::vector<float>& out)
    {
        constexpr std::array<std::array<float, 3>, 8> vowels { {
            { 800.0f, 1200.0f, 2500.0f },
            { 450.0f, 1900.0f, 2600.0f },
            { 300.0f, 2250.0f, 3000.0f },
            { 450.0f, 800.0f, 2600.0f },
            { 320.0f, 750.0f, 2400.0f },
            { 650.0f, 1700.0f, 2500.0f },
            { 400.0f, 1500.0f, 2400.0f },
            { 300.0f, 1800.0f, 2200.0f },
        } };
        constexpr std::array<float, 3> dampings { 1.0f / 9.0f, 1.0f / 12.0f, 1.0f / 15.0f };

        gj::Rng rng (seed);
        gj::Rng noise (seed ^ 0x99u);

        const uint32_t vowelA = rng.next() % 8u;
        // The second vowel index is drawn only half of the time, so whether this draw happens
        // shifts every parameter drawn after it.
        const uint32_t vowelB = rng.uniform() < 0.5f ? rng.next() % 8u : vowelA;
        const int n = samplesOf (rng.uniform() * 260.0f + 70.0f);
        const float f0 = rng.uniform() * 160.0f + 95.0f;
        // A glide of −3 to +3 semitones; f1 = f0 × 2^(glide/12), so glide 3 moves 100 Hz to about
        // 118.9 Hz.
        const int glide = static_cast<int> (rng.next() % 7u) - 3;
        const float f1 = f0 * std::exp2 (static_cast<float> (glide) / 12.0f);
        const bool breathy = rng.uniform() < 0.6f;
        // 8 to 28 ms, that is 384 to 1344 samples of breath at the onset.
        const int breathLength = static_cast<int> ((rng.uniform() * 0.02f + 0.008f) * kRate);
        const float fN = rng.uniform() * 4000.0f + 2500.0f;
        const float brightness = rng.uniform() * 0.2f + 0.35f;

        const auto& from = vowels[vowelA];
        const auto& to = vowels[vowelB];
        std::array<Svf, 3> formants;
        Svf breath;
        tune (breath, fN, 0.5f);

        float phase = 0.0f;
        out.resize (static_cast<size_t> (n));
        for (int i = 0; i < n; ++i)
        {
            const float t = timeOf (i);
            const float x = static_cast<float> (i) / static_cast<float> (n);
            // The pitch moves from f0 to f1 along x², so most of the glide comes late, with a 5.5
            // Hz vibrato of ±0.6 %.
            const float pitch = (f0 + (f1 - f0) * (x * x)) * (1.0f + 0.006f * std::sin (kTwoPi * 5.5f * t));
            // One impulse per period, on the sample where the phase wraps.
            const bool pulse = advance (phase, pitch / kRate);
            const float e = (pulse ? 6.0f : 0.0f) + 0.06f * noiseOf (noise);

            // The formants are retuned every 32 samples rather than every sample, moving linearly
            // from vowel A to vowel B over the sound.
            if (i % 32 == 0)
                for (size_t k = 0; k < formants.size(); ++k)
                    tune (formants[k], from[k] + (to[k] - from[k]) * x, dampings[k]);

            const float band1 = formants[0].process (e).band;
            const float band2 = formants[1].process (e).band;
            const float band3 = formants[2].process (e).band;
            // A linear rise over the first 8 % and a fall over the last 25 %: at x = 0.04 the gain
            // is 0.5, at x = 0.9 it is 0.4.
            float y = (band1 + 0.6f * band2 + 0.3f * band3) * std::min (1.0f, x / 0.08f)
                      * std::clamp (4.0f * (1.0f - x), 0.0f, 1.0f);

            if (breathy && i < breathLength)
                y += 0.6f * breath.process (noiseOf (noise)).band
                     * (1.0f - static_cast<float> (i) / static_cast<float> (breathLength));

            out[static_cast<size_t> (i)] = y;
        }

        // The note follows f0, not the glide's end: f0 = 110 Hz gives 12 × log2(0.25) + 69 = 45.
        return { 12.0f * std::log2 (f0 / 440.0f) + 69.0f, brightness };
    }

    // Family 4, TON: FM bells, a filtered saw and minor-seventh chord stabs.
    Features ton (uint32_t seed, std::vector<float>& out)
    {
        gj::Rng rng (seed);

        const uint32_t kind = rng.next() % 4u;
        const int semi = static_cast<int> (rng.next() % 24u);
        // The chord stab of kind 3 lasts 260 to 460 ms; the other kinds last 110 to 370 ms.
        const int n = samplesOf (kind == 3 ? rng.uniform() * 200.0f + 260.0f : rng.uniform() * 260.0f + 110.0f);
        const float fc = rng.uniform() * 2500.0f + 900.0f;
        const float q = rng.uniform() * 3.0f + 1.2f;
        // The modulator ratio is 1, 2 or 3, raised by a half in about 30 % of sounds.
        float ratio = static_cast<float> (rng.next() % 3u + 1u);
        if (rng.uniform() < 0.3f)
            ratio += 0.5f;
        const float brightness = rng.uniform() * 0.4f + 0.3f;

        out.resize (static_cast<size_t> (n));
        if (kind == 0)
        {
            const float f = midiToHz (60 + semi);
            const float carrierStep = f / kRate;
            const float modulatorStep = ratio * f / kRate;
            float pc = 0.0f, pm = 0.0f;
            for (int i = 0; i < n; ++i)
            {
                const float t = timeOf (i);
                pc += carrierStep;
                pm += modulatorStep;
                // Two-operator FM: the modulation index starts at 2.5 and decays over about 80 ms
                // while the whole tone decays as e^(−4t).
                const float y = std::sin (kTwoPi * pc + 2.5f * std::exp (-t / 0.08f) * std::sin (kTwoPi * pm))
                                * std::exp (-4.0f * t);
                // Each TON kind opens with a 2 ms linear attack so that no sound starts with a
                // step.
                out[static_cast<size_t> (i)] = y * std::min (1.0f, t / 0.002f);
            }
        }
        else if (kind == 1)
        {
            Svf saw;
            tune (saw, fc, dampingOf (q));
            const float step = midiToHz (48 + semi) / kRate;
            float phase = 0.0f;
            for (int i = 0; i < n; ++i)
            {
                const float t = timeOf (i);
                advance (phase, step);
                const float y = saw.process (2.0f * phase - 1.0f).low * std::exp (-t / 0.09f);
                out[static_cast<size_t> (i)] = y * std::min (1.0f, t / 0.002f);
            }
        }
        else
        {
            // Kind 2 is a short stab with a more damped filter; kind 3 rings longer with a sharper
            // resonance.
            const float decay = kind == 2 ? 0.07f : 0.18f;
            const float damping = kind == 2 ? 0.666667f : 0.25f;
            // Root, minor third, fifth and minor seventh, transposed by semi.
            constexpr std::array<int, 4> chord { 48, 51, 55, 58 };
            std::array<float, 4> steps {};
            for (size_t v = 0; v < chord.size(); ++v)
                steps[v] = midiToHz (chord[v] + semi) / kRate;
            std::array<float, 4> phases {};
            Svf z;
            for (int i = 0; i < n; ++i)
            {
                const float t = timeOf (i);
                float sum = 0.0f;
                for (size_t v = 0; v < phases.size(); ++v)
                {
                    advance (phases[v], steps[v]);
                    sum += 2.0f * phases[v] - 1.0f;
                }
                if (i % 32 == 0)
                    tune (z, 300.0f + 3000.0f * std::exp (-t / (0.6f * decay)), damping);
                const float y = z.process (0.3f * sum).low * std::exp (-t / decay);
                out[static_cast<size_t> (i)] = y * std::min (1.0f, t / 0.002f);
            }
        }

        // The saw and the chords share root 48, so both report 48 + semi; the bell reports 60 +
        // semi.
        return { static_cast<float> ((kind == 0 ? 60 : 48) + semi), brightness };
    }

    // Family 5, BRUS: filtered noises and crackle, all through one long allpass.
    Features brus (uint32_t seed, std::vector<float>& out, std::array<float, 4096>& ring)
    {
        gj::Rng rng (seed);
        gj::Rng noise (seed ^ 0x77u);

        const uint32_t kind = rng.next() % 4u;
        const int n = samplesOf (rng.uniform() * 220.0f + 180.0f);
        const float fc = rng.uniform() * 6000.0f + 600.0f;

        Svf filter;
        // Kinds 1 and 3 keep one fixed tuning; kind 0 retunes as it runs, and kind 2 never uses
        // the filter.
        if (kind == 1)
            tune (filter, fc, 1.666667f);
        else if (kind == 3)
            tune (filter, fc, 0.333333f);

        // Cleared for each sound, so the allpass tail of one sound never leaks into the next.
        ring.fill (0.0f);
        // Masking wraps indices only because 4096 is a power of two.
        constexpr uint32_t mask = 4095u;
        uint32_t w = 0;

        out.resize (static_cast<size_t> (n));
        for (int i = 0; i < n; ++i)
        {
            const float x = static_cast<float> (i) / static_cast<float> (n);
            float q = 0.0f;
            switch (kind)
            {
                case 0:
                    if (i % 32 == 0)
                        tune (filter, fc * (x + 0.5f), 1.25f);
                    q = filter.process (noiseOf (noise)).band * std::sin (kPi * x);
                    break;
                case 1:
                    q = filter.process (noiseOf (noise)).low * std::exp (-4.0f * x);
                    break;
                case 2:
                {
                    // The crackle's chance and value are plain draws, from the main generator; only the
                    // bed of noise under it comes from the noise generator.
                    const float u = rng.uniform();
                    // A crack falls on about 0.3 % of samples.
                    const float crack = u < 0.003f ? 2.0f * rng.uniform() - 1.0f : 0.0f;
                    q = crack + 0.02f * noiseOf (noise);
                    break;
                }
                default:
                    q = filter.process (noiseOf (noise)).band * (0.6f + 0.4f * std::sin (6.0f * kPi * x))
                        * std::sin (kPi * x);
                    break;
            }

            // Allpass with a delay of 1777 samples: read 2319 ahead of the write index in a 4096 ring.
            const float r = ring[(w + 2319u) & mask];
            const float a = q + 0.5f * r;
            ring[w] = a;
            w = (w + 1u) & mask;
            out[static_cast<size_t> (i)] = r - 0.5f * a;
        }

        // With fc in 600..6600 Hz, brightness runs from about 0.09 to 1.
        return { 0.0f, std::clamp (fc / 6600.0f, 0.0f, 1.0f) };
    }
} // namespace

std::shared_ptr<Flis> make (const std::vector<float>& mono, int drawer, float note, float brightness, float width,
                            uint32_t seed)
{
    auto slice = std::make_shared<Flis>();
    slice->rate = kRate;
    slice->left = mono;
    slice->right = mono;

    const size_t n = mono.size();
    auto& left = slice->left;
    auto& right = slice->right;

    if (width > 0.0f)
    {
        // The right channel leans toward a copy 6 to 23 samples late.
        const size_t d = gj::H (seed) % 18u + 6u;
        // For j < d the delayed copy is silent, so the right channel starts at mono × (1 − width).
        for (size_t j = 1; j < n; ++j)
        {
            const float m = j >= d ? mono[j - d] : 0.0f;
            right[j] = mono[j] + width * (m - mono[j]);
        }
    }

    // Levelling runs after the widening, so it sees the final stereo pair, and before the
    // fade-out.
    levelSlice (left, right);

    if (n > 2)
    {
        // The fade covers the last third of a short sound, at most 96 samples (2 ms); g reaches 0
        // only on the final sample.
        const size_t fade = std::min<size_t> (n / 3, 96);
        for (size_t k = 0; k < fade; ++k)
        {
            const float g = static_cast<float> (k) / static_cast<float> (fade);
            left[n - 1 - k] *= g;
            right[n - 1 - k] *= g;
        }
    }

    slice->drawer = drawer;
    slice->note = note;
    slice->brightness = brightness;
    return slice;
}

std::shared_ptr<Bank> build()
{
    auto bank = std::make_shared<Bank>();
    std::vector<float> mono;
    // Each synthesiser resizes this one buffer, and make copies it into the slice, so the next
    // sound may overwrite it.
    mono.reserve (kLongest);
    std::array<float, 4096> ring {};

    for (size_t f = 0; f < kFamilies.size(); ++f)
    {
        const auto& family = kFamilies[f];
        auto& drawer = bank->drawers[static_cast<size_t> (family.drawer)];
        drawer.reserve (static_cast<size_t> (family.sounds));

        for (int j = 0; j < family.sounds; ++j)
        {
            // Seeds depend only on j and the family's salt, so every call to build yields the same
            // bank.
            const uint32_t seed = gj::H (gj::key (j) ^ family.salt);
            Features features;
            switch (f)
            {
                case 0: features = klick (seed, mono); break;
                case 1: features = tick (seed, mono); break;
                case 2: features = rost (seed, mono); break;
                case 3: features = ton (seed, mono); break;
                default: features = brus (seed, mono, ring); break;
            }
            drawer.push_back (make (mono, family.drawer, features.note, features.brightness, family.width, seed));
        }
    }

    // Sorting runs only after every family is added, so the order in which families are built does
    // not decide drawer order.
    for (auto& drawer : bank->drawers)
        sortBox (drawer);
    bank->fromFactory.fill (true);
    bank->generation = 0;
    return bank;
}

} // namespace fl::factory
