// The window's ticks ride on display frames: they keep their period whatever the frame rate, and a stall does not
// make them catch up in a burst.
#include "ui/FrameTicker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{

// The times of the frames that carry a tick. Frames come every frameMs, each up to 2 ms late as a timer would be.
std::vector<double> ticksOn (FrameCadence& cadence, double frameMs, double fromMs, double toMs)
{
    std::vector<double> ticks;
    uint32_t jitter = 12345;
    for (double frame = fromMs; frame < toMs; frame += frameMs)
    {
        jitter = jitter * 1664525u + 1013904223u;
        const double now = frame + 2.0 * static_cast<double> (jitter >> 8) / static_cast<double> (1u << 24);
        if (cadence.due (now))
            ticks.push_back (now);
    }
    return ticks;
}

TEST (FrameCadence, TicksKeepTheirPeriodOnAnyFrameRate)
{
    for (const double period : { 33.0, 66.0 })
        for (const double frame : { 1000.0 / 100, 1000.0 / 60, 1000.0 / 144, 1000.0 / 75 })
        {
            FrameCadence cadence { period };
            cadence.start (0.0);
            const auto ticks = ticksOn (cadence, frame, 0.0, 60'000.0);
            const double expected = 60'000.0 / period;
            EXPECT_NEAR (static_cast<double> (ticks.size()), expected, 2.0) << period << " ms on " << frame << " ms frames";
            for (size_t i = 1; i < ticks.size(); ++i)
            {
                const double gap = ticks[i] - ticks[i - 1];
                ASSERT_LE (gap, period + frame + 2.0) << period << " ms on " << frame << " ms frames, tick " << i;
                ASSERT_GE (gap, period - frame - FrameCadence::kEarlyMs - 2.0) << period << " ms on " << frame << " ms frames, tick " << i;
            }
        }
}

TEST (FrameCadence, FramesSlowerThanThePeriodTickEveryFrameAndAStallDoesNotCatchUp)
{
    FrameCadence slow { 33.0 };
    slow.start (0.0);
    EXPECT_EQ (ticksOn (slow, 50.0, 50.0, 10'050.0).size(), 200u);

    FrameCadence cadence { 33.0 };
    cadence.start (0.0);
    ticksOn (cadence, 10.0, 0.0, 1000.0);
    // No frames for half a second (the window was dragged, the machine was busy): the first frame after it ticks,
    // and the ticks go on at their period from there.
    const auto after = ticksOn (cadence, 10.0, 1500.0, 1600.0);
    ASSERT_FALSE (after.empty());
    EXPECT_LT (after.front(), 1502.0);
    EXPECT_EQ (after.size(), 3u);
}

} // namespace
