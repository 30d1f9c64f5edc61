// Every slice at one loudness: the K-weighted energy of the whole slice, whatever its length, shape or balance.
#include "material/SliceLevel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace
{

// Two equal-length channel buffers; make fills them and peakOf reads both.
struct Stereo
{
    std::vector<float> left, right;
};

// Calls sample with channel 0 for left and 1 for right at each index, so a stateful generator
// gives the two channels different values.
Stereo make (int n, const std::function<float (int channel, int i)>& sample)
{
    Stereo s { std::vector<float> (static_cast<size_t> (n)), std::vector<float> (static_cast<size_t> (n)) };
    for (int i = 0; i < n; ++i)
    {
        s.left[static_cast<size_t> (i)] = sample (0, i);
        s.right[static_cast<size_t> (i)] = sample (1, i);
    }
    return s;
}

// Starts from 0, so a silent slice reports a peak of exactly 0.
float peakOf (const Stereo& s)
{
    float peak = 0.0f;
    for (const auto* channel : { &s.left, &s.right })
        for (const float v : *channel)
            peak = std::max (peak, std::abs (v));
    return peak;
}

TEST (SliceLevel, LoudnessIsTheKWeightedEnergy)
{
    // A second of a full-scale 997 Hz tone: its mean square, -3.01 dB, and the weighting's +0.69 dB there.
    const auto tone = make (48000, [] (int, int i) { return std::sin (2.0f * std::numbers::pi_v<float> * 997.0f * static_cast<float> (i) / 48000.0f); });
    EXPECT_NEAR (fl::sliceLoudness (tone.left, tone.right), -3.01 + 0.69, 0.02);

    // A tenth of it is 10 dB less energy; one channel silent, 3 dB less.
    const auto short_ = make (4800, [&tone] (int, int i) { return tone.left[static_cast<size_t> (i)]; });
    EXPECT_NEAR (fl::sliceLoudness (short_.left, short_.right), -13.01 + 0.69, 0.02);
    const auto oneSide = make (48000, [&tone] (int c, int i) { return c == 0 ? tone.left[static_cast<size_t> (i)] : 0.0f; });
    EXPECT_NEAR (fl::sliceLoudness (oneSide.left, oneSide.right), -6.02 + 0.69, 0.02);

    // The weighting's high-pass takes most of a 20 Hz rumble away.
    const auto rumble = make (48000, [] (int, int i) { return std::sin (2.0f * std::numbers::pi_v<float> * 20.0f * static_cast<float> (i) / 48000.0f); });
    // Unweighted, this tone's mean square would be -3.01 dB, so the check needs the weighting to
    // remove more than 10 dB of it.
    EXPECT_LT (fl::sliceLoudness (rumble.left, rumble.right), -3.01 - 10.0);
}

TEST (SliceLevel, EverySliceComesToOneLoudness)
{
    // A fixed seed makes the noise case the same on every run.
    uint32_t state = 5;
    const auto noise = [&state] {
        state = state * 1664525u + 1013904223u;
        // Keeps the top 24 bits of the state, scales them into [0, 1) by 2^24, then maps that onto
        // [-1, 1).
        return static_cast<float> (state >> 8) / 16777216.0f * 2.0f - 1.0f;
    };
    struct Case
    {
        const char* name;
        Stereo slice;
    };
    const Case cases[] {
        { "a long quiet tone", make (24000, [] (int, int i) { return 0.01f * std::sin (0.05f * static_cast<float> (i)); }) },
        { "a loud noise", make (9600, [&noise] (int, int) { return noise(); }) },
        { "a click that rings for 3 ms", make (2400, [] (int, int i) { return 0.8f * std::exp (-static_cast<float> (i) / 144.0f) * std::sin (0.4f * static_cast<float> (i)); }) },
        { "louder on the left", make (4800, [] (int c, int i) { return (c == 0 ? 0.6f : 0.2f) * std::sin (0.1f * static_cast<float> (i)); }) },
    };
    for (const auto& c : cases)
    {
        // Levels a copy, because the cases are const.
        auto s = c.slice;
        // Every case has more than 100 frames, and each one is nonzero in both channels at frame
        // 100, so this ratio shows whether one gain was applied to both sides.
        const float ratio = s.left[100] / s.right[100];
        fl::levelSlice (s.left, s.right);
        EXPECT_NEAR (fl::sliceLoudness (s.left, s.right), fl::kSliceLoudness, 1.0e-3) << c.name;
        EXPECT_FLOAT_EQ (s.left[100] / s.right[100], ratio) << c.name << ": both channels by one gain";
        // Reaching the target loudness must not push any sample above the ceiling.
        EXPECT_LE (peakOf (s), fl::kSliceCeiling) << c.name;
    }
}

TEST (SliceLevel, ASpikeStopsAtTheCeilingAndSilenceStaysSilent)
{
    // A lone 0.001 sample would need an enormous gain to reach the target loudness, so the ceiling
    // limits the gain and the loudness stays below the target.
    auto spike = make (240, [] (int, int i) { return i == 3 ? 0.001f : 0.0f; });
    fl::levelSlice (spike.left, spike.right);
    EXPECT_FLOAT_EQ (peakOf (spike), fl::kSliceCeiling);
    EXPECT_LT (fl::sliceLoudness (spike.left, spike.right), fl::kSliceLoudness);

    // Silence has no energy to scale, and it must come back exactly zero.
    auto silence = make (240, [] (int, int) { return 0.0f; });
    fl::levelSlice (silence.left, silence.right);
    EXPECT_EQ (peakOf (silence), 0.0f);
}

} // namespace
