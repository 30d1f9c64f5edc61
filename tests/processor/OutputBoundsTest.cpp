// Whatever the settings, the output never exceeds -0.3 dBTP (its true peak, between the samples included) and is
// never NaN or infinite.
#include "support/Loudness.h"
#include "support/ProcessorHarness.h"

#include "engine/MasterChain.h"
#include "processor/ParameterLayout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Ten minutes of 48 kHz audio in 512-sample blocks, with every parameter given a fresh random
// value every two bars at 124 bpm, checked sample by sample for finiteness and peak, and between
// samples by the true-peak meter.
TEST (OutputBounds, TenMinutesOfRandomSettingsNeverClip)
{
    flis_test::Host host (2, 512);
    // A fixed seed, so a failing run replays the same settings.
    juce::Random random (20261212);
    // 2 bars × 4 beats × 60 / 124 s = 3.871 s, or 185806 samples; divided by 512 that is 362.9,
    // truncated to 362 blocks.
    const int blocksPerTwoBars = static_cast<int> (2 * 4 * 60 / 124.0 * 48000.0 / 512);
    // 600 s × 48000 / 512 = 56250 blocks.
    const int blocks = static_cast<int> (600.0 * 48000.0 / 512);

    float peak = 0.0f;
    flis_test::TruePeakMeter truePeak (fl::MasterChain::kCeiling);
    for (int b = 0; b < blocks; ++b)
    {
        // Block 0 is included, so the first block already plays random settings.
        if (b % blocksPerTwoBars == 0)
            for (auto* p : host.processor->getParameters())
                p->setValueNotifyingHost (random.nextFloat());

        host.block (512);
        truePeak.add (host.buffer.getReadPointer (0), host.buffer.getReadPointer (1), 512);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
            {
                const float x = host.buffer.getSample (c, i);
                // ASSERT ends the test at the first non-finite sample, naming its block.
                ASSERT_TRUE (std::isfinite (x)) << "block " << b;
                peak = std::max (peak, std::abs (x));
            }
    }
    EXPECT_LE (peak, fl::MasterChain::kCeiling);
    // The true peak in dB may exceed -0.3 only by the meter's rounding allowance.
    EXPECT_LE (truePeak.db(), -0.3 + flis_test::kTruePeakRounding);
    // Silence would pass both bounds above, so the output must also reach 0.5.
    EXPECT_GT (peak, 0.5f) << "it did play";
}

TEST (OutputBounds, LoudPresetsStayUnderTheCeilingBetweenSamples)
{
    for (const int preset : { 0, 40, 63 })
    {
        flis_test::Host host (2, 512);
        host.processor->session.applyPreset (preset);
        host.processor->session.sendPendingPresetCommand();
        auto* ut = host.processor->parameters.getParameter (fl::pid::ut);
        // The "ut" parameter is set to +6 dB through its range, pushing each preset into the
        // limiter.
        ut->setValueNotifyingHost (ut->convertTo0to1 (6.0f));

        flis_test::TruePeakMeter truePeak (fl::MasterChain::kCeiling);
        // 60 s at 48 kHz is 5625 blocks of 512.
        for (int b = 0; b < static_cast<int> (60.0 * 48000.0 / 512); ++b)
        {
            host.block (512);
            truePeak.add (host.buffer.getReadPointer (0), host.buffer.getReadPointer (1), 512);
        }
        EXPECT_LE (truePeak.db(), -0.3 + flis_test::kTruePeakRounding) << "preset " << preset;
        // A true peak above -1 dB shows the limiter is reached, not merely that the preset is
        // quiet.
        EXPECT_GT (truePeak.db(), -1.0) << "preset " << preset << " at +6 dB reaches the limiter";
    }
}

} // namespace
