// Slice voice playback: interpolated reading in either direction, fade-in, hold, release and voice stealing.
#include "engine/SliceVoice.h"

#include "engine/Float4.h"

#include <algorithm>

namespace fl
{

namespace
{
    // Long enough to hide the click of a slice that starts mid-waveform, short enough to keep the attack.
    constexpr int32_t kFadeIn = 32;
} // namespace

FL_CLONED void SliceVoice::render (float* left, float* right, int n) noexcept
{
    if (! active)
        return;

    if (flis == nullptr)
    {
        active = false;
        return;
    }

    // The state lives in locals for the loop: the bus pointers could otherwise alias the voice's own floats.
    const float* const srcL = flis->left.data();
    const float* const srcR = flis->right.data();
    const int end = flis->length() - 1; // i + 1 is read, so i must stay below this
    const double step = reverse ? -rate : rate;
    const float g = gain, gl = gainL, gr = gainR;

    double p = pos;
    int32_t holdLeft = hold, releaseLeft = release, played = age;
    bool isReleasing = releasing, isActive = true;

    // The sample a position reads from, or -1 once it has left the slice: before its start (even where truncation
    // would still give index 0) or at its end.
    const auto indexAt = [end] (double at) {
        if (at < 0.0)
            return -1;
        const int i = static_cast<int> (at);
        return i < end ? i : -1;
    };

    for (int s = 0; s < n && isActive;)
    {
        // A stretch on which the level stays at g: faded in, not releasing, and the hold not running out in it.
        if (! isReleasing && played >= kFadeIn && holdLeft != 1)
        {
            const int stretch = holdLeft > 0 ? std::min (n - s, holdLeft - 1) : n - s;
            int done = 0;
            // Four samples at a time while all four lie inside the slice: the positions advance one by one as
            // below, the interpolation and the mix run in vectors.
            for (; done + 4 <= stretch; done += 4)
            {
                const double q0 = p, q1 = q0 + step, q2 = q1 + step, q3 = q2 + step;
                const int i0 = indexAt (q0), i1 = indexAt (q1), i2 = indexAt (q2), i3 = indexAt (q3);
                if (std::min ({ i0, i1, i2, i3 }) < 0)
                    break;
                const simd::Float4 frac { static_cast<float> (q0 - static_cast<double> (i0)),
                                          static_cast<float> (q1 - static_cast<double> (i1)),
                                          static_cast<float> (q2 - static_cast<double> (i2)),
                                          static_cast<float> (q3 - static_cast<double> (i3)) };
                const simd::Float4 l0 { srcL[i0], srcL[i1], srcL[i2], srcL[i3] };
                const simd::Float4 l1 { srcL[i0 + 1], srcL[i1 + 1], srcL[i2 + 1], srcL[i3 + 1] };
                const simd::Float4 r0 { srcR[i0], srcR[i1], srcR[i2], srcR[i3] };
                const simd::Float4 r1 { srcR[i0 + 1], srcR[i1 + 1], srcR[i2 + 1], srcR[i3 + 1] };
                const simd::Float4 l = l0 + (l1 - l0) * frac;
                const simd::Float4 r = r0 + (r1 - r0) * frac;
                float* const outL = left + s + done;
                float* const outR = right + s + done;
                simd::store (outL, simd::load (outL) + l * g * gl);
                simd::store (outR, simd::load (outR) + r * g * gr);
                p = q3 + step;
            }
            for (; done < stretch; ++done)
            {
                const int i = indexAt (p);
                if (i < 0)
                {
                    isActive = false;
                    break;
                }
                const auto frac = static_cast<float> (p - static_cast<double> (i));
                const float l = srcL[i] + (srcL[i + 1] - srcL[i]) * frac;
                const float r = srcR[i] + (srcR[i + 1] - srcR[i]) * frac;
                left[s + done] += l * g * gl;
                right[s + done] += r * g * gr;
                p += step;
            }
            played += done;
            if (holdLeft > 0)
                holdLeft -= done;
            s += done;
            continue;
        }

        const int i = indexAt (p);
        if (i < 0)
        {
            isActive = false;
            break;
        }

        float e = g;
        if (! isReleasing)
        {
            // The sample on which the hold runs out still plays at full level.
            if (holdLeft > 0 && --holdLeft == 0)
            {
                isReleasing = true;
                releaseLeft = SliceVoicePool::kRelease;
            }
        }
        else
        {
            const int32_t r = releaseLeft--;
            if (r < 2)
            {
                isActive = false;
                break;
            }
            e = e * static_cast<float> (r) / static_cast<float> (SliceVoicePool::kRelease);
        }

        if (played < kFadeIn)
            e = e * static_cast<float> (played) / static_cast<float> (kFadeIn);
        ++played;

        const auto frac = static_cast<float> (p - static_cast<double> (i));
        const float l = srcL[i] + (srcL[i + 1] - srcL[i]) * frac;
        const float r = srcR[i] + (srcR[i + 1] - srcR[i]) * frac;
        left[s] += l * e * gl;
        right[s] += r * e * gr;

        p += step;
        ++s;
    }

    pos = p;
    hold = holdLeft;
    release = releaseLeft;
    age = played;
    releasing = isReleasing;
    active = isActive;
}

void SliceVoicePool::start (const Flis& slice, double rate, float gain, int32_t hold, bool reverse,
                            float gainL, float gainR) noexcept
{
    SliceVoice* voice = nullptr;
    for (auto& v : pool)
    {
        if (! v.active)
        {
            voice = &v;
            break;
        }
    }

    if (voice == nullptr)
    {
        // Strictly larger, so the first of equally old voices is the one taken.
        voice = &pool[0];
        for (auto& v : pool)
            if (v.age > voice->age)
                voice = &v;
    }

    voice->flis = &slice;
    voice->rate = rate;
    voice->gain = gain;
    voice->gainL = gainL;
    voice->gainR = gainR;
    voice->hold = hold;
    voice->reverse = reverse;
    voice->age = 0;
    voice->release = 0;
    voice->active = true;
    voice->releasing = false;
    // Backwards from the last position that still has a following sample to interpolate towards.
    voice->pos = reverse ? static_cast<double> (slice.length() - 2) : 0.0;
}

void SliceVoicePool::render (float* left, float* right, int n) noexcept
{
    for (auto& v : pool)
        v.render (left, right, n);
}

bool SliceVoicePool::anyActive() const noexcept
{
    for (const auto& v : pool)
        if (v.active)
            return true;
    return false;
}

} // namespace fl
