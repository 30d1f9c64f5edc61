/*
 * Tests the recorder's fixed-size stereo ring: how many frames a rate and length give, which
 * frames capture keeps, 16-bit interleaved storage, 1024-frame peak blocks, copyOut near the
 * ring's edges, when size keeps or clears a recording, and the 65536-slot event ring. An unsized
 * recorder ignores capture and log, and size is also called while another thread reads.
 */
#include "recorder/GuldRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

// Feeds exactly one stereo frame, so each call can move writePosition by at most one.
void capture (gj::GuldRecorder& r, float left, float right, bool playing) { r.capture (&left, &right, 1, playing); }

TEST (GuldRecorder, CapacityTable)
{
    struct Case
    {
        double rate;
        int minutes;
        uint64_t frames;
    };
    // Capacity is rounded down to whole 1024-frame blocks: 44100 Hz × 300 s = 13230000 frames,
    // which is 12919 blocks or 13229056 frames.
    for (const auto& c : { Case { 44100, 5, 13229056 }, Case { 44100, 10, 26459136 }, Case { 44100, 20, 52919296 },
                           Case { 48000, 5, 14399488 }, Case { 48000, 10, 28800000 }, Case { 48000, 20, 57600000 },
                           Case { 96000, 5, 28800000 }, Case { 96000, 20, 115200000 } })
        EXPECT_EQ (gj::GuldRecorder::framesFor (c.rate, c.minutes), c.frames) << c.rate << " Hz, " << c.minutes << " min";

    gj::GuldRecorder r;
    r.size (48000.0, gj::guldMinutes[1]);
    EXPECT_EQ (r.capacity, 28800000u);
    // One peak byte per 1024-frame block: 28800000 / 1024 = 28125.
    EXPECT_EQ (r.peaks.size(), 28125u);
    EXPECT_EQ (r.events.size(), 65536u);
    // Two samples per frame, left then right.
    EXPECT_EQ (r.audio.size(), 2u * 28800000u);
}

// A one-minute ring at 1024 Hz: 61440 frames, small enough to wrap in a test.
struct SmallRing : ::testing::Test
{
    gj::GuldRecorder r;
    void SetUp() override { r.size (1024.0, 1); }
};

TEST_F (SmallRing, SilenceWhileStoppedIsNotRecorded)
{
    capture (r, 0.0f, 0.0f, false);
    capture (r, 0.000004f, -0.000004f, false); // 0.000008 is not above the threshold
    EXPECT_EQ (r.writePosition.load(), 0u);
    capture (r, 0.000006f, 0.000006f, false); // a tail after the stop is recorded
    capture (r, 0.0f, 0.0f, true);            // a playing transport records even silence
    EXPECT_EQ (r.writePosition.load(), 2u);
}

TEST_F (SmallRing, SixteenBitsWithClamping)
{
    for (const float x : { 1.5f, -1.5f, 0.5f, 1.0f, -1.0f })
        capture (r, x, -x, true);
    std::vector<float> left, right;
    ASSERT_EQ (r.copyOut (0, 5, left, right), 5u);
    // audio[2] is the second frame's left sample, so storage is interleaved. Both overloads clamp
    // to ±32767, the negative one too.
    EXPECT_EQ (r.audio[0], 32767);
    EXPECT_EQ (r.audio[2], -32767);
    EXPECT_EQ (left[0], 1.0f);
    EXPECT_EQ (left[1], -1.0f);
    EXPECT_EQ (right[0], -1.0f);
    EXPECT_NEAR (left[2], 0.5f, 1.0f / 32767.0f);
}

TEST_F (SmallRing, PeaksPerBlockOf1024)
{
    for (int i = 0; i < 2048; ++i)
        capture (r, i == 100 ? 0.5f : 0.1f, 0.0f, true);
    // Peaks map 0..1 to 0..255 and truncate. Block 0 holds the 0.5 at frame 100: 127.5 becomes
    // 127. Block 1 holds only 0.1: 25.5 becomes 25.
    EXPECT_EQ (r.peaks[0], 127);
    EXPECT_EQ (r.peaks[1], 25);
}

TEST_F (SmallRing, CopyOutEdges)
{
    const uint64_t cap = r.capacity;
    ASSERT_EQ (cap, 61440u);
    // cap + 1000 frames wrap the ring by 1000, so the oldest frame held is 1000, and the repeating
    // ramp ties each value to its frame index.
    for (uint64_t i = 0; i < cap + 1000; ++i)
        capture (r, static_cast<float> (i % 1000) / 1000.0f, 0.0f, true);
    const uint64_t w = r.writePosition.load();

    std::vector<float> left { 9.0f }, right { 9.0f };
    // Empty and reversed ranges give nothing, and 0..500 lies wholly before frame 1000.
    EXPECT_EQ (r.copyOut (10, 10, left, right), 0u);
    EXPECT_EQ (r.copyOut (20, 10, left, right), 0u);
    EXPECT_EQ (r.copyOut (0, 500, left, right), 0u) << "entirely older than the ring";
    EXPECT_EQ (left.size(), 1u) << "vectors are left alone when nothing is copied";

    ASSERT_EQ (r.copyOut (0, w, left, right), cap);
    EXPECT_NEAR (left[0], static_cast<float> ((w - cap) % 1000) / 1000.0f, 1e-4f) << "starts at the oldest frame";
    size_t wrong = 0; // across the ring's end too
    for (uint64_t k = 0; k < cap; ++k)
        wrong += std::abs (left[k] - static_cast<float> ((w - cap + k) % 1000) / 1000.0f) > 1e-4f;
    EXPECT_EQ (wrong, 0u);
    // The end is clamped to w, so only the last 10 frames come back.
    EXPECT_EQ (r.copyOut (w - 10, w + 100, left, right), 10u) << "nothing beyond the write position";
}

TEST_F (SmallRing, PrepareKeepsOrClears)
{
    capture (r, 0.2f, 0.2f, true);
    r.log ({ 0, 1, 40, 100, 2 });
    r.size (1024.0, 1);
    EXPECT_EQ (r.writePosition.load(), 1u) << "same rate and length: the recording survives";
    EXPECT_EQ (r.eventCount.load(), 1u);
    r.size (1024.0, 2);
    EXPECT_EQ (r.writePosition.load(), 0u);
    EXPECT_EQ (r.eventCount.load(), 0u);
    EXPECT_EQ (r.capacity, 122880u);

    capture (r, 0.2f, 0.2f, true);
    // 2048 Hz for one minute gives the same 122880 frames, yet the recording is cleared and the
    // new rate is stored.
    r.size (2048.0, 1);
    EXPECT_EQ (r.capacity, 122880u);
    EXPECT_EQ (r.writePosition.load(), 0u) << "the same length at another rate starts afresh";
    EXPECT_EQ (r.sampleRate.load(), 2048.0);
}

TEST_F (SmallRing, ResizingWaitsForReaders)
{
    // Nothing is asserted: the test fails only if copyOut touches a ring that size has released,
    // for example by crashing.
    std::atomic<bool> done { false };
    std::thread reader ([&] {
        std::vector<float> left, right;
        while (! done.load())
            r.copyOut (0, ~uint64_t { 0 }, left, right); // reads whatever ring is there, never a freed one
    });
    for (int i = 0; i < 200; ++i)
    {
        capture (r, 0.1f, -0.1f, true);
        // Cycles through 1, 2 and 3 minutes, so every call except the first changes capacity.
        r.size (1024.0, 1 + i % 3);
    }
    done = true;
    reader.join();
}

TEST_F (SmallRing, EventsRingOf65536)
{
    for (uint64_t i = 0; i < 70000; ++i)
        r.log ({ i, static_cast<uint8_t> (i % 8), 60, 100, 1 });
    EXPECT_EQ (r.eventCount.load(), 70000u);
    // Event i goes to slot i % 65536: 69999 lands in slot 4463, while slot 4464 still holds event
    // 4464, the oldest one kept.
    EXPECT_EQ (r.events[69999 % 65536].frame, 69999u);
    EXPECT_EQ (r.events[70000 % 65536].frame, 70000u - 65536u);
}

TEST (GuldRecorder, NothingBeforeSizing)
{
    gj::GuldRecorder r;
    capture (r, 0.5f, 0.5f, true);
    r.log ({ 0, 0, 36, 100, 1 });
    std::vector<float> left, right;
    EXPECT_EQ (r.copyOut (0, 10, left, right), 0u);
    EXPECT_EQ (r.writePosition.load(), 0u);
    EXPECT_EQ (r.eventCount.load(), 0u);
}

} // namespace
