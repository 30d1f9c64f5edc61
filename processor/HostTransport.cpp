#include "processor/HostTransport.h"

#include <algorithm>
#include <cmath>

namespace fl
{

namespace
{
    // Beyond this many beats (about 15000 years at 124 bpm) a host position is nonsense, not a place to play from.
    constexpr double kMaxPpq = 1.0e12;

    std::optional<double> sane (std::optional<double> v, double limit) noexcept
    {
        if (v && std::isfinite (*v) && std::abs (*v) <= limit)
            return v;
        return std::nullopt;
    }
} // namespace

HostTransport::Block HostTransport::begin (const Report& report) noexcept
{
    Block block;
    block.ppq = runningPpq;

    if (report.present)
    {
        const auto bpm = sane (report.bpm, 1.0e6);
        const auto ppq = sane (report.ppq, kMaxPpq);

        block.bpm = bpm.value_or (kDefaultBpm);
        block.ppq = ppq.value_or (runningPpq);
        block.playing = bpm || ppq ? report.playing : true;
        block.bpm = std::clamp (block.bpm, 40.0, 300.0);
        heard = true;
        last = block;
    }
    else if (heard)
    {
        block.bpm = last.bpm;
        block.playing = last.playing;
    }

    return block;
}

void HostTransport::end (const Block& block, int numSamples, double sampleRate) noexcept
{
    // Only while playing: a host that reports tempo and a stop but no position resumes where it stopped
    // instead of jumping ahead by the time it stood still.
    runningPpq = block.ppq;
    if (block.playing)
        runningPpq += block.bpm * numSamples / 60.0 / sampleRate;
    runningPpq = std::clamp (runningPpq, -kMaxPpq, kMaxPpq);
}

} // namespace fl
