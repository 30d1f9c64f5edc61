// The outputs a host may add: every lane on an output of its own.
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace
{

using flis_test::Host;

constexpr int kMaxBlock = 8192;

// Records every chunk's lane buses as the master chain receives them.
struct LaneTap final : fl::StemTap
{
    std::array<std::vector<float>, 2 * fl::kLanes> lanes;

    void take (const fl::LaneBuses& buses, int numSamples) noexcept override
    {
        for (size_t ch = 0; ch < lanes.size(); ++ch)
            lanes[ch].insert (lanes[ch].end(), buses[ch / 2][ch % 2].data(), buses[ch / 2][ch % 2].data() + numSamples);
    }
};

// What a host heard: the mix's channels, then each lane's left and right when the lanes are on.
struct Heard
{
    std::vector<std::vector<float>> channels;

    void take (const juce::AudioBuffer<float>& buffer, int n)
    {
        channels.resize (static_cast<size_t> (buffer.getNumChannels()));
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            channels[static_cast<size_t> (ch)].insert (channels[static_cast<size_t> (ch)].end(), buffer.getReadPointer (ch),
                                                       buffer.getReadPointer (ch) + n);
    }
};

// The host enables every lane output and prepares again, as a host does after changing the layout.
void enableLanes (Host& host)
{
    ASSERT_TRUE (host.processor->enableAllBuses());
    host.processor->prepareToPlay (host.sampleRate, kMaxBlock);
    host.buffer.setSize (host.processor->getTotalNumOutputChannels(), kMaxBlock);
}

// Blocks of many sizes over a few bars: rolling from the start, a stop, a jump back into bar 2.
template <typename EachBlock>
void play (Host& host, EachBlock&& each)
{
    static constexpr int sizes[] { 1, 64, 255, 256, 257, 512, 1000, 4096, 3, 2048 };
    const auto seconds = [&] (double s) { return static_cast<int> (s * host.sampleRate); };
    int done = 0;
    for (int i = 0; done < seconds (6.0); ++i)
    {
        if (done >= seconds (3.0) && done < seconds (3.5))
            host.playHead.playing = false;
        else if (! host.playHead.playing)
        {
            host.playHead.playing = true;
            host.playHead.ppq = 8.0;
        }
        const int n = sizes[static_cast<size_t> (i) % std::size (sizes)];
        host.block (n);
        each (n);
        done += n;
    }
}

struct LaneCase
{
    double sampleRate;
    int mixChannels;
};

TEST (LaneOutputs, CarryEachLaneAsTheMasterChainGetsItLinedUpWithAnUnchangedMix)
{
    for (const auto& c : { LaneCase { 48000.0, 2 }, LaneCase { 44100.0, 1 }, LaneCase { 96000.0, 2 } })
    {
        const std::string label = std::to_string (static_cast<int> (c.sampleRate)) + " Hz, mix of " + std::to_string (c.mixChannels);
        Host plain (c.mixChannels, kMaxBlock, c.sampleRate), lanes (c.mixChannels, kMaxBlock, c.sampleRate);
        plain.processor->prepareToPlay (c.sampleRate, kMaxBlock); // prepared as often as the other
        enableLanes (lanes);
        ASSERT_EQ (lanes.buffer.getNumChannels(), c.mixChannels + 2 * fl::kLanes) << label;

        LaneTap tap;
        lanes.processor->engine.setStemTap (&tap);
        Heard withLanes, without;
        play (lanes, [&] (int n) { withLanes.take (lanes.buffer, n); });
        play (plain, [&] (int n) { without.take (plain.buffer, n); });
        lanes.processor->engine.setStemTap (nullptr);

        for (int ch = 0; ch < c.mixChannels; ++ch)
            EXPECT_TRUE (withLanes.channels[static_cast<size_t> (ch)] == without.channels[static_cast<size_t> (ch)])
                << label << ": the mix's channel " << ch << " is as it is without the lane outputs";

        // Each lane output is the lane's bus, the master chain's latency late: bit for bit, so their sum is the
        // chain's input (before the ducking, which stays on the mix).
        const auto latency = static_cast<size_t> (lanes.processor->getLatencySamples());
        ASSERT_GT (latency, 0u);
        for (size_t ch = 0; ch < tap.lanes.size(); ++ch)
        {
            const auto& out = withLanes.channels[static_cast<size_t> (c.mixChannels) + ch];
            const auto& in = tap.lanes[ch];
            ASSERT_EQ (out.size(), in.size());
            size_t wrong = 0, first = out.size();
            for (size_t t = 0; t < out.size(); ++t)
                if (out[t] != (t < latency ? 0.0f : in[t - latency]) && wrong++ == 0)
                    first = t;
            EXPECT_EQ (wrong, 0u) << label << ": lane " << fl::laneName (static_cast<int> (ch / 2)) << " channel " << ch % 2
                                  << ", first at sample " << first;
        }

        float kick = 0.0f;
        for (const float v : withLanes.channels[static_cast<size_t> (c.mixChannels)])
            kick = std::max (kick, std::abs (v));
        EXPECT_GT (kick, 0.1f) << label << ": the kick plays on its output";
    }
}

} // namespace
