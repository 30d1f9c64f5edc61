/*
 * Tests fl::HostTransport, which turns each block's play head Report into the tempo, beat
 * position, playing flag and number of waiting samples for that block. begin takes the report and
 * returns the block, and end advances the transport by the samples played, so a block is always
 * begin followed by end. Without a play head the transport runs its own clock at 124 bpm from beat
 * 0. A play head that has not reported yet is waited for half a second, counted in samples. After
 * a report, silent blocks keep the last known state, and NaN, infinite or huge values are ignored.
 */
#include "processor/HostTransport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace
{

using Report = fl::HostTransport::Report;

constexpr double kRate = 48000.0;

using Answer = fl::HostTransport::Answer;

// No play head at all; a play head that gives no position this block.
const Report kNoPlayHead { Answer::noPlayHead, std::nullopt, std::nullopt, false };
// kNoPlayHead starts the transport's own clock at once, while kNothing means a play head exists
// but gave no position, so the transport waits for it.
const Report kNothing { Answer::nothing, std::nullopt, std::nullopt, false };

Report position (double bpm, double ppq, bool playing) { return { Answer::position, bpm, ppq, playing }; }

TEST (HostTransport, TempoIsClampedTo40Through300)
{
    struct Case
    {
        double host, used;
    };
    for (const auto c : { Case { 20.0, 40.0 }, Case { 500.0, 300.0 }, Case { 133.0, 133.0 } })
    {
        fl::HostTransport transport;
        // Host tempos below 40 and above 300 are clamped to that range, and 133 passes through
        // unchanged.
        EXPECT_EQ (transport.begin (position (c.host, 1.0, true), 512, kRate).bpm, c.used) << c.host;
    }
}

TEST (HostTransport, WithoutAPlayHeadRunsItsOwnClockFromBeatZero)
{
    fl::HostTransport transport;
    for (int i = 0; i < 3; ++i)
    {
        const auto block = transport.begin (kNoPlayHead, 512, kRate);
        EXPECT_EQ (block.bpm, 124.0);
        EXPECT_TRUE (block.playing);
        // Each block adds 512 samples at 124 bpm, about 0.0220 beats at 48 kHz, starting from beat
        // 0.
        EXPECT_DOUBLE_EQ (block.ppq, i * 124.0 * 512 / 60.0 / kRate);
        transport.end (block, 512, kRate);
    }
}

TEST (HostTransport, APlayHeadThatHasNotReportedIsWaitedForHalfASecond)
{
    // Counted in samples at the rate, whatever the blocks: the clock starts at beat 0 inside the block that ends
    // the wait, at the very sample.
    struct Case
    {
        double rate;
        int blockSize;
        std::int64_t wait;
    };
    // The wait is half the rate in samples; 11025 gives 5512.5, which becomes 5513.
    for (const auto c : { Case { 48000.0, 512, 24000 }, Case { 44100.0, 1000, 22050 }, Case { 11025.0, 64, 5513 },
                          Case { 96000.0, 1, 48000 }, Case { 22050.0, 30000, 11025 } })
    {
        fl::HostTransport transport;
        EXPECT_EQ (fl::HostTransport::waitSamples (c.rate), c.wait);
        std::int64_t done = 0;
        while (done < c.wait + 3 * c.blockSize)
        {
            const auto block = transport.begin (kNothing, c.blockSize, c.rate);
            // Each block waits for the part of the wait that still falls inside it: at 48000 with
            // 512-sample blocks, 46 blocks wait 512, the next waits 448, and every later block
            // waits 0.
            const auto expectWaiting = std::clamp<std::int64_t> (c.wait - done, 0, c.blockSize);
            ASSERT_EQ (block.waiting, expectWaiting) << c.rate << " at " << done;
            EXPECT_TRUE (block.playing);
            EXPECT_EQ (block.bpm, 124.0);
            // Beats are counted only from the sample where the wait ends, so the clock starts at
            // beat 0 partway into a block.
            const auto played = std::max<std::int64_t> (0, done - c.wait);
            ASSERT_NEAR (block.ppq, 124.0 * (double)played / 60.0 / c.rate, 1.0e-9) << c.rate << " at " << done;
            transport.end (block, c.blockSize, c.rate);
            done += c.blockSize;
        }
    }
}

TEST (HostTransport, AnyPositionEndsTheWaitAndTheHostsFlagHolds)
{
    for (const bool playing : { false, true })
    {
        fl::HostTransport transport;
        auto block = transport.begin (kNothing, 1024, kRate);
        EXPECT_EQ (block.waiting, 1024);
        transport.end (block, 1024, kRate);

        // A host's first position: stopped at bar 0 (no beat), or rolling.
        block = transport.begin ({ Answer::position, 120.0, 0.0, playing }, 1024, kRate);
        EXPECT_EQ (block.waiting, 0);
        EXPECT_EQ (block.playing, playing);
        transport.end (block, 1024, kRate);

        // Long past the wait, blocks without a report keep what the host said.
        for (int i = 0; i < 100; ++i)
        {
            block = transport.begin (kNothing, 1024, kRate);
            ASSERT_EQ (block.waiting, 0);
            ASSERT_EQ (block.playing, playing);
            transport.end (block, 1024, kRate);
        }
    }
}

TEST (HostTransport, AnswerWithoutTempoOrPositionMeansPlaying)
{
    fl::HostTransport transport;
    // A position answer carrying neither tempo nor beat counts as playing at 124 bpm, whatever its
    // playing flag says.
    const auto block = transport.begin ({ Answer::position, std::nullopt, std::nullopt, false }, 512, kRate);
    EXPECT_TRUE (block.playing);
    EXPECT_EQ (block.bpm, 124.0);
}

TEST (HostTransport, TempoWithoutPositionPlaysFromTheRunningPosition)
{
    fl::HostTransport transport;
    // With a tempo but no beat, the position starts at 0 and advances by what end reports: 4800
    // samples at 100 bpm and 48 kHz is about 0.167 beats.
    auto block = transport.begin ({ Answer::position, 100.0, std::nullopt, true }, 512, kRate);
    EXPECT_EQ (block.ppq, 0.0);
    transport.end (block, 4800, kRate);
    block = transport.begin ({ Answer::position, 100.0, std::nullopt, true }, 512, kRate);
    EXPECT_DOUBLE_EQ (block.ppq, 100.0 * 4800 / 60.0 / kRate);
}

TEST (HostTransport, SilentBlocksAfterAReportKeepTheLastKnownState)
{
    fl::HostTransport transport;

    // Stopped stays stopped, at the same position.
    auto block = transport.begin (position (90.0, 8.0, false), 512, kRate);
    transport.end (block, 512, kRate);
    for (int i = 0; i < 3; ++i)
    {
        block = transport.begin (kNothing, 512, kRate);
        EXPECT_FALSE (block.playing);
        EXPECT_EQ (block.ppq, 8.0);
        EXPECT_EQ (block.bpm, 90.0);
        transport.end (block, 512, kRate);
    }

    // Playing continues from the extrapolated position at the last tempo.
    block = transport.begin (position (90.0, 16.0, true), 512, kRate);
    // 480 samples at 90 bpm is 0.015 beats, so the silent block that follows plays from 16.015.
    transport.end (block, 480, kRate);
    block = transport.begin (kNothing, 512, kRate);
    EXPECT_TRUE (block.playing);
    EXPECT_EQ (block.bpm, 90.0);
    EXPECT_DOUBLE_EQ (block.ppq, 16.0 + 90.0 * 480 / 60.0 / kRate);
}

TEST (HostTransport, BeatPositionFromWhatThePlayHeadCarries)
{
    using Position = fl::HostTransport::Position;
    // Samples at 124 bpm and 48 kHz for a number of quarter notes, rounded the way a host counts them.
    const auto at124 = [] (double beats) { return (std::int64_t)std::llround (beats * 60.0 / 124.0 * kRate); };
    const auto at100 = [] (double beats) { return (std::int64_t)std::llround (beats * 60.0 / 100.0 * kRate); };
    struct Case
    {
        const char* what;
        Position position;
        std::optional<double> beat;
    };
    // Fields are the beat position, bar count, signature numerator and denominator, time in
    // samples and tempo. A time before the bar's start is taken as the bar's start: bar 3 of 4/4
    // gives 12, and so does one sample before bar 4, which gives 16. A time past the bar's end
    // also falls back to the bar's start, and a zero signature is read as 4/4.
    const Case cases[] = {
        { "a beat position is kept as it is", { 13.25, 2, 4, 4, at124 (9.0), 124.0 }, 13.25 },
        { "4/4, bar 3 beat 2.5", { {}, 2, 4, 4, at124 (9.5), 124.0 }, 9.5 },
        { "4/4, at the very start", { {}, 0, 4, 4, 0, 124.0 }, 0.0 },
        { "3/4, bar 6 beat 2.25", { {}, 5, 3, 4, at124 (16.25), 124.0 }, 16.25 },
        { "7/8, the last eighth of bar 5", { {}, 4, 7, 8, at124 (17.0), 124.0 }, 17.0 },
        { "6/8 at 100 bpm", { {}, 1, 6, 8, at100 (4.5), 100.0 }, 4.5 },
        { "a bar boundary rounded to the sample before", { {}, 4, 4, 4, at124 (16.0) - 1, 124.0 }, 16.0 },
        { "the time in samples disagrees with the bar (an earlier tempo change)", { {}, 3, 4, 4, at124 (9.5), 124.0 }, 12.0 },
        { "...and lies past the bar", { {}, 1, 4, 4, at124 (9.5), 124.0 }, 4.0 },
        { "no time in samples: the bar's start", { {}, 2, 4, 4, {}, 124.0 }, 8.0 },
        { "no tempo: the bar's start", { {}, 2, 4, 4, at124 (9.5), {} }, 8.0 },
        { "a signature of nothing is taken as 4/4", { {}, 2, 0, 0, at124 (9.5), 124.0 }, 9.5 },
        { "no bar count: nothing", { {}, {}, 4, 4, at124 (9.5), 124.0 }, std::nullopt },
    };
    for (const auto& c : cases)
    {
        const auto beat = fl::HostTransport::beatPosition (c.position, kRate);
        EXPECT_EQ (beat.has_value(), c.beat.has_value()) << c.what;
        if (beat && c.beat)
        {
            EXPECT_NEAR (*beat, *c.beat, 1.0e-4) << c.what;
        }
    }
}

TEST (HostTransport, NonsensePositionsAreIgnored)
{
    fl::HostTransport transport;
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    // A NaN tempo and an infinite beat fall back to 124 bpm and beat 0, and the block still plays.
    auto block = transport.begin (position (nan, inf, true), 512, kRate);
    EXPECT_EQ (block.bpm, 124.0);
    EXPECT_EQ (block.ppq, 0.0);
    EXPECT_TRUE (block.playing);

    // A beat of 1e300 is ignored just like an infinite one, so the position stays at 0.
    block = transport.begin (position (120.0, 1.0e300, true), 512, kRate);
    EXPECT_EQ (block.ppq, 0.0);
}

} // namespace
