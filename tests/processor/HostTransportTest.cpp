#include "processor/HostTransport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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
