// One latency, told to the host from the start and kept whatever the vinyl does: every kick comes out exactly that
// late against the host's grid.
#include "processor/ParameterLayout.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using flis_test::Host;

void setUnits (fl::FlisProcessor& p, const juce::String& id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

TEST (Latency, ReportedFromTheStartAtEveryRate)
{
    fl::FlisProcessor p;
    EXPECT_EQ (p.getLatencySamples(), 255) << "before any prepare: 48 kHz, the rate the engine starts at";
    // The vinyl's line at rest (4 ms less the sample it reads ahead) and the limiter's 64 samples of look-ahead.
    for (const auto& [rate, latency] : { std::pair { 44100.0, 175 + 64 }, std::pair { 48000.0, 191 + 64 }, std::pair { 96000.0, 383 + 64 } })
    {
        p.setPlayConfigDetails (0, 2, rate, 512);
        p.prepareToPlay (rate, 512);
        EXPECT_EQ (p.getLatencySamples(), latency) << rate << " Hz";
    }
}

// The kick alone, short and slow enough to die away between beats, from beat 0 for 10 beats at 60 bpm; the vinyl
// off, on, or switched on and off every two beats. A faint vinyl: its wow moves the music by less than a sample
// either way, and its noise stays below where a kick is found.
TEST (Latency, KicksLandTheReportedLatencyAfterTheGrid)
{
    constexpr float skiva = 0.002f;
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const int vinyl : { 0, 1, 2 })
        {
            Host host (2, 512, rate);
            host.playHead.bpm = 60.0;
            auto& p = *host.processor;
            for (int k = 1; k < fl::kLanes; ++k)
                setUnits (p, fl::lid (k, fl::pid::lane::tyst), 1.0f);
            setUnits (p, fl::pid::kLangd, 0.0f);
            const int latency = p.getLatencySamples();

            const auto beat = static_cast<int> (rate);
            std::vector<float> out;
            for (int done = 0; done < 10 * beat + latency + 64; done += 512)
            {
                const bool on = vinyl == 1 || (vinyl == 2 && done / beat % 4 >= 2);
                setUnits (p, fl::pid::skiva, on ? skiva : 0.0f);
                host.block (512);
                out.insert (out.end(), host.buffer.getReadPointer (0), host.buffer.getReadPointer (0) + 512);
            }

            // Without the vinyl, where the kick's first sample comes out; with it, where the kick rises above the
            // noise, at most a sample later.
            const float silence = vinyl == 0 ? 1.0e-6f : 1.0e-3f;
            for (int b = 0; b < 10; ++b)
            {
                const int grid = b * beat;
                int onset = grid + latency - 40;
                ASSERT_LT (std::abs (out[static_cast<size_t> (onset)]), silence) << "the kick before has died away";
                while (onset < grid + latency + 40 && std::abs (out[static_cast<size_t> (onset)]) < silence)
                    ++onset;
                EXPECT_NEAR (onset - grid, latency, vinyl == 0 ? 0 : 1) << rate << " Hz, vinyl case " << vinyl << ", beat " << b;
            }
        }
}

} // namespace
