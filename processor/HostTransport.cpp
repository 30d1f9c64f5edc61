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

std::optional<double> HostTransport::beatPosition (const Position& report, double sampleRate) noexcept
{
    if (report.ppq)
        return report.ppq;
    if (! report.bar)
        return std::nullopt;

    const bool signatureOk = report.numerator > 0 && report.denominator > 0;
    const double barLength = signatureOk ? 4.0 * report.numerator / report.denominator : 4.0;
    const double barStart = (double)*report.bar * barLength;
    if (! std::isfinite (barStart) || std::abs (barStart) > kMaxPpq)
        return std::nullopt;

    const auto bpm = sane (report.bpm, 1.0e6);
    if (! report.timeInSamples || ! bpm || *bpm <= 0.0 || ! (sampleRate > 0.0))
        return barStart;

    const double beatsPerSample = *bpm / 60.0 / sampleRate;
    const double within = (double)*report.timeInSamples * beatsPerSample - barStart;
    // A host rounds its bar boundaries to whole samples: allow a couple of them at either edge.
    const double slack = 2.0 * beatsPerSample;
    if (! (within >= -slack && within <= barLength + slack))
        return barStart;
    return barStart + std::clamp (within, 0.0, barLength);
}

std::int64_t HostTransport::waitSamples (double sampleRate) noexcept
{
    return sampleRate > 0.0 && sampleRate < 1.0e7 ? std::llround (0.5 * sampleRate) : 0;
}

HostTransport::Block HostTransport::begin (const Report& report, int numSamples, double sampleRate) noexcept
{
    Block block;
    block.ppq = runningPpq;

    if (report.answer == Answer::position)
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
    else if (report.answer == Answer::nothing)
    {
        const auto left = std::max<std::int64_t> (0, waitSamples (sampleRate) - waited);
        block.waiting = static_cast<int> (std::min<std::int64_t> (left, std::max (0, numSamples)));
    }

    return block;
}

void HostTransport::end (const Block& block, int numSamples, double sampleRate) noexcept
{
    waited += block.waiting;

    // Only while playing: a host that reports tempo and a stop but no position resumes where it stopped
    // instead of jumping ahead by the time it stood still. The clock starts after the samples spent waiting.
    runningPpq = block.ppq;
    if (block.playing)
        runningPpq += block.bpm * (numSamples - block.waiting) / 60.0 / sampleRate;
    runningPpq = std::clamp (runningPpq, -kMaxPpq, kMaxPpq);
}

} // namespace fl
