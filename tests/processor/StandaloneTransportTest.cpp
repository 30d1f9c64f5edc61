#include "processor/StandaloneTransport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

constexpr double kRate = 48000.0;

// Runs n blocks of 512 samples and gives the last block's state.
fl::StandaloneTransport::Block run (fl::StandaloneTransport& transport, int blocks)
{
    fl::StandaloneTransport::Block block;
    for (int i = 0; i < blocks; ++i)
    {
        block = transport.begin();
        transport.end (block, 512, kRate);
    }
    return block;
}

TEST (StandaloneTransport, PlaysFromTheFirstDownbeatAtItsTempo)
{
    fl::StandaloneTransport transport;
    const auto first = transport.begin();
    EXPECT_TRUE (first.playing);
    EXPECT_EQ (first.bpm, 124.0);
    EXPECT_EQ (first.ppq, 0.0);
    transport.end (first, 512, kRate);
    EXPECT_DOUBLE_EQ (transport.position(), 124.0 * 512 / 60.0 / kRate);
}

TEST (StandaloneTransport, StopHoldsThePositionAndPlayResumesOnTheNextDownbeat)
{
    struct Case
    {
        double stoppedAt, resumesAt;
    };
    // Within a bar: the next one. On a bar line, or a hair past it: that bar.
    for (const auto c : { Case { 13.7, 16.0 }, Case { 16.0, 16.0 }, Case { 4.5, 8.0 }, Case { 16.01, 20.0 },
                          Case { 0.0, 0.0 } })
    {
        fl::StandaloneTransport transport;
        transport.setPlaying (false);
        auto block = transport.begin();
        EXPECT_FALSE (block.playing);
        // Put the stopped position where the case wants it by playing up to it at a tempo that lands there.
        transport.setPlaying (true);
        block = transport.begin();
        const double toGo = c.stoppedAt - block.ppq;
        if (toGo > 0.0)
        {
            transport.setBpm (60.0);
            block = transport.begin();
            transport.end (block, static_cast<int> (std::lround (toGo * kRate)), kRate);
        }
        transport.setPlaying (false);
        const auto stopped = run (transport, 10);
        EXPECT_FALSE (stopped.playing);
        EXPECT_NEAR (stopped.ppq, c.stoppedAt, 1.0e-4) << c.stoppedAt;

        transport.setPlaying (true);
        const auto resumed = transport.begin();
        EXPECT_TRUE (resumed.playing);
        EXPECT_DOUBLE_EQ (resumed.ppq, c.resumesAt) << c.stoppedAt;
    }
}

TEST (StandaloneTransport, TempoIsClampedAndAppliesFromTheNextBlockWithoutAJump)
{
    fl::StandaloneTransport transport;
    const auto before = run (transport, 4);
    for (const auto& [asked, used] : { std::pair { 20.0, 40.0 }, std::pair { 500.0, 300.0 }, std::pair { 90.0, 90.0 },
                                       std::pair { std::numeric_limits<double>::quiet_NaN(), 90.0 } })
    {
        transport.setBpm (asked);
        EXPECT_EQ (transport.bpm(), used) << asked;
    }
    const auto after = transport.begin();
    EXPECT_EQ (after.bpm, 90.0);
    EXPECT_DOUBLE_EQ (after.ppq, before.ppq + 124.0 * 512 / 60.0 / kRate); // continuous: no resynchronisation
    transport.end (after, 512, kRate);
    EXPECT_DOUBLE_EQ (transport.position(), after.ppq + 90.0 * 512 / 60.0 / kRate);
}

TEST (StandaloneTransport, BarsCountFromZero)
{
    EXPECT_EQ (fl::StandaloneTransport::barOf (0.0), 0);
    EXPECT_EQ (fl::StandaloneTransport::barOf (3.99), 0);
    EXPECT_EQ (fl::StandaloneTransport::barOf (4.0), 1);
    EXPECT_EQ (fl::StandaloneTransport::barOf (41.0), 10);
}

TEST (TapTempo, AveragesTheLastTapsAndStartsOverAfterAPause)
{
    fl::TapTempo taps;
    EXPECT_EQ (taps.tap (1000.0), 0.0);
    EXPECT_DOUBLE_EQ (taps.tap (1500.0), 120.0);
    EXPECT_DOUBLE_EQ (taps.tap (2000.0), 120.0);
    // Uneven taps: the average interval over all of them.
    EXPECT_DOUBLE_EQ (taps.tap (2700.0), 60000.0 / (1700.0 / 3.0));

    // Only the last five count: a steady 100 bpm washes out the start.
    double bpm = 0.0;
    for (int i = 1; i <= 4; ++i)
        bpm = taps.tap (2700.0 + 600.0 * i);
    EXPECT_DOUBLE_EQ (bpm, 100.0);

    // A pause longer than two seconds, or a clock that went back, starts over.
    EXPECT_EQ (taps.tap (2700.0 + 2400.0 + 2001.0), 0.0);
    EXPECT_EQ (taps.tap (100.0), 0.0);
    EXPECT_DOUBLE_EQ (taps.tap (200.0), 300.0); // 600 bpm, clamped
}

} // namespace

namespace
{

TEST (StandaloneTransport, AnOutsideTransportIsFollowedAsItStandsAndTheOwnTakesOverFromThere)
{
    fl::StandaloneTransport transport;
    run (transport, 3);
    transport.setBpm (100.0);

    struct Case
    {
        fl::StandaloneTransport::Outside outside;
        fl::StandaloneTransport::Block expected;
    };
    for (const auto& c : { Case { { true, 37.5, 140.0 }, { 140.0, 37.5, true } },
                           Case { { false, 41.0, 0.0 }, { 100.0, 41.0, false } }, // no tempo told: the app's own
                           Case { { true, 2.0, 999.0 }, { 300.0, 2.0, true } } })
    {
        const auto block = transport.begin (&c.outside);
        EXPECT_EQ (block.bpm, c.expected.bpm);
        EXPECT_EQ (block.ppq, c.expected.ppq);
        EXPECT_EQ (block.playing, c.expected.playing);
        transport.end (block, 512, kRate);
    }

    // Back on its own while rolling: on from where the outside left it, without a jump.
    const auto own = transport.begin();
    EXPECT_TRUE (own.playing);
    EXPECT_DOUBLE_EQ (own.ppq, 2.0 + 300.0 * 512 / 60.0 / kRate);
    EXPECT_EQ (own.bpm, 100.0);
}

} // namespace
