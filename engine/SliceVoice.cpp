// Slice voice playback: interpolated reading in either direction, fade-in, hold, release and voice stealing.
#include "engine/SliceVoice.h"

namespace fl
{

namespace
{
    // Long enough to hide the click of a slice that starts mid-waveform, short enough to keep the attack.
    constexpr int32_t kFadeIn = 32;
} // namespace

void SliceVoice::render (float* left, float* right, int n) noexcept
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

    for (int s = 0; s < n; ++s)
    {
        // A position before the start has left the slice even where truncation would still give index 0.
        if (p < 0.0)
        {
            isActive = false;
            break;
        }

        const int i = static_cast<int> (p);
        if (i >= end)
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
