/*
 * Tests analyseGroove on synthetic loops of two bars at 120 bpm, with sixteenth hits whose
 * offbeats come 0.16 of a step late and softer. As the checks read the result, entries 0 to 15 are
 * timing offsets in steps, entries 16 to 31 a level for each sixteenth, and entries 32 to 47 a
 * value that is higher for the quiet hits. Sixteenths the loop never plays take the softest level
 * heard and zero in the other groups. Silence, a single hit, a buffer too short for any tempo, and
 * a null pointer all give no result.
 */
#include "processor/GrooveImport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// Two bars at 120 bpm of sixteenth hits: every second one 0.16 step late and quieter (or left out).
std::vector<float> swungLoop (double rate, bool offbeats = true)
{
    // One sixteenth at 120 bpm is 0.125 s; 32 of them come to 176400 frames at 44100.
    const double step = 60.0 / 120.0 / 4.0;
    const auto frames = static_cast<int> (2 * 16 * step * rate);
    std::vector<float> x (static_cast<size_t> (frames));
    for (int s = 0; s < 32; ++s)
    {
        const bool off = s % 2 == 1;
        if (off && ! offbeats)
            continue;
        const double start = (s + (off ? 0.16 : 0.0)) * step;
        const float amplitude = off ? 0.35f : 0.9f;
        // Each hit lasts 0.03 s (1323 samples at 44100) and decays with a 0.004 s time constant;
        // the += lets a hit's tail overlap the next hit.
        for (int i = 0; i < static_cast<int> (0.03 * rate); ++i)
        {
            const auto at = static_cast<size_t> (start * rate) + static_cast<size_t> (i);
            if (at < x.size())
                x[at] += amplitude * static_cast<float> (std::exp (-i / (0.004 * rate)) * (std::sin (i * 1.7) + std::sin (i * 0.9)));
        }
    }
    return x;
}

TEST (GrooveImport, HearsTheSwing)
{
    const auto loop = swungLoop (44100.0);
    const auto groove = fl::analyseGroove (loop.data(), static_cast<int> (loop.size()), 44100.0);
    ASSERT_TRUE (groove.has_value());
    for (size_t g = 0; g < 16; ++g)
    {
        const float expected = g % 2 == 1 ? 0.16f : 0.0f;
        EXPECT_NEAR ((*groove)[g], expected, 0.03f) << "sixteenth " << g;
    }
    EXPECT_GT ((*groove)[16], (*groove)[17]) << "the offbeats are quieter";
    EXPECT_GT ((*groove)[33], (*groove)[32]) << "and count as quiet hits";
}

TEST (GrooveImport, SixteenthsTheLoopNeverPlaysTakeItsSoftestLevel)
{
    const auto loop = swungLoop (44100.0, false);
    const auto groove = fl::analyseGroove (loop.data(), static_cast<int> (loop.size()), 44100.0);
    ASSERT_TRUE (groove.has_value());
    float softest = 1.0f;
    for (size_t g = 0; g < 16; g += 2)
        softest = std::min (softest, (*groove)[16 + g]);
    EXPECT_GT (softest, 0.5f);
    for (size_t g = 1; g < 16; g += 2)
    {
        // Each missing offbeat takes exactly that softest level, with zero timing and zero in the
        // third group.
        EXPECT_EQ ((*groove)[16 + g], softest) << "sixteenth " << g;
        EXPECT_EQ ((*groove)[g], 0.0f);
        EXPECT_EQ ((*groove)[32 + g], 0.0f);
    }
}

TEST (GrooveImport, NothingFromSilenceOrTooLittle)
{
    std::vector<float> silence (88200, 0.0f);
    EXPECT_FALSE (fl::analyseGroove (silence.data(), static_cast<int> (silence.size()), 44100.0).has_value());

    std::vector<float> oneHit (88200, 0.0f);
    oneHit[1000] = 0.9f;
    EXPECT_FALSE (fl::analyseGroove (oneHit.data(), static_cast<int> (oneHit.size()), 44100.0).has_value());

    const auto loop = swungLoop (44100.0);
    // 20000 samples is about 0.45 s, under one bar at 120 bpm.
    EXPECT_FALSE (fl::analyseGroove (loop.data(), 20000, 44100.0).has_value()) << "no tempo fits so short a loop";
    EXPECT_FALSE (fl::analyseGroove (nullptr, 100, 44100.0).has_value());
}

} // namespace
