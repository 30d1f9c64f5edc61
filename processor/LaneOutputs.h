// The lanes on outputs of their own: every lane's bus as it enters the master chain, delayed by the chain's latency
// so that it lines up with the mix. prepare sizes the delay lines (prepareToPlay's thread); process runs on the
// audio thread and never allocates.
#pragma once

#include "engine/LaneBus.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

namespace fl
{

class LaneOutputs
{
public:
    static constexpr int kChannels = 2 * kLanes;

    // Where lane k's left and right go (2k and 2k + 1), each from the block's first sample; null where the host
    // has no output for it.
    using Targets = std::array<float*, kChannels>;

    void prepare (int latency)
    {
        delay = static_cast<uint32_t> (std::max (latency, 0));
        const auto size = std::bit_ceil (delay + 1u);
        for (auto& line : lines)
            line.assign (size, 0.0f);
        mask = size - 1u;
        index = 0;
    }

    // Writes n samples of every lane, `delay` samples late, at `offset` into the targets that are there. Every
    // lane goes through its line, wanted or not, so that the lines stay one timeline.
    void process (const LaneBuses& buses, int n, const Targets& targets, int offset) noexcept
    {
        if (lines[0].empty()) // not prepared
            return;
        for (size_t ch = 0; ch < lines.size(); ++ch)
        {
            float* line = lines[ch].data();
            const float* in = buses[ch / 2][ch % 2].data();
            float* out = targets[ch] != nullptr ? targets[ch] + offset : nullptr;
            uint32_t w = index;
            for (int i = 0; i < n; ++i, ++w)
            {
                line[w & mask] = in[i];
                if (out != nullptr)
                    out[i] = line[(w - delay) & mask];
            }
        }
        index += static_cast<uint32_t> (n);
    }

private:
    std::array<std::vector<float>, kChannels> lines;
    uint32_t delay = 0, mask = 0, index = 0;
};

} // namespace fl
