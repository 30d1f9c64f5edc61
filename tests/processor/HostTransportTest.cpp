#include "processor/HostTransport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace
{

using Report = fl::HostTransport::Report;

constexpr double kRate = 48000.0;

Report position (double bpm, double ppq, bool playing) { return { true, bpm, ppq, playing }; }

TEST (HostTransport, TempoIsClampedTo40Through300)
{
    struct Case
    {
        double host, used;
    };
    for (const auto c : { Case { 20.0, 40.0 }, Case { 500.0, 300.0 }, Case { 133.0, 133.0 } })
    {
        fl::HostTransport transport;
        EXPECT_EQ (transport.begin (position (c.host, 1.0, true)).bpm, c.used) << c.host;
    }
}

TEST (HostTransport, WithoutAPlayHeadRunsItsOwnClockFromBeatZero)
{
    fl::HostTransport transport;
    for (int i = 0; i < 3; ++i)
    {
        const auto block = transport.begin ({});
        EXPECT_EQ (block.bpm, 124.0);
        EXPECT_TRUE (block.playing);
        EXPECT_DOUBLE_EQ (block.ppq, i * 124.0 * 512 / 60.0 / kRate);
        transport.end (block, 512, kRate);
    }
}

TEST (HostTransport, AnswerWithoutTempoOrPositionMeansPlaying)
{
    fl::HostTransport transport;
    const auto block = transport.begin ({ true, std::nullopt, std::nullopt, false });
    EXPECT_TRUE (block.playing);
    EXPECT_EQ (block.bpm, 124.0);
}

TEST (HostTransport, TempoWithoutPositionPlaysFromTheRunningPosition)
{
    fl::HostTransport transport;
    auto block = transport.begin ({ true, 100.0, std::nullopt, true });
    EXPECT_EQ (block.ppq, 0.0);
    transport.end (block, 4800, kRate);
    block = transport.begin ({ true, 100.0, std::nullopt, true });
    EXPECT_DOUBLE_EQ (block.ppq, 100.0 * 4800 / 60.0 / kRate);
}

TEST (HostTransport, SilentBlocksAfterAReportKeepTheLastKnownState)
{
    fl::HostTransport transport;

    // Stopped stays stopped, at the same position.
    auto block = transport.begin (position (90.0, 8.0, false));
    transport.end (block, 512, kRate);
    for (int i = 0; i < 3; ++i)
    {
        block = transport.begin ({});
        EXPECT_FALSE (block.playing);
        EXPECT_EQ (block.ppq, 8.0);
        EXPECT_EQ (block.bpm, 90.0);
        transport.end (block, 512, kRate);
    }

    // Playing continues from the extrapolated position at the last tempo.
    block = transport.begin (position (90.0, 16.0, true));
    transport.end (block, 480, kRate);
    block = transport.begin ({});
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

    auto block = transport.begin (position (nan, inf, true));
    EXPECT_EQ (block.bpm, 124.0);
    EXPECT_EQ (block.ppq, 0.0);
    EXPECT_TRUE (block.playing);

    block = transport.begin (position (120.0, 1.0e300, true));
    EXPECT_EQ (block.ppq, 0.0);
}

} // namespace
