// Whatever the settings, the output never exceeds -0.3 dBFS and is never NaN or infinite.
#include "support/ProcessorHarness.h"

#include "engine/MasterChain.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

TEST (OutputBounds, TenMinutesOfRandomSettingsNeverClip)
{
    flis_test::Host host (2, 512);
    juce::Random random (20261212);
    const int blocksPerTwoBars = static_cast<int> (2 * 4 * 60 / 124.0 * 48000.0 / 512);
    const int blocks = static_cast<int> (600.0 * 48000.0 / 512);

    float peak = 0.0f;
    for (int b = 0; b < blocks; ++b)
    {
        if (b % blocksPerTwoBars == 0)
            for (auto* p : host.processor->getParameters())
                p->setValueNotifyingHost (random.nextFloat());

        host.block (512);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
            {
                const float x = host.buffer.getSample (c, i);
                ASSERT_TRUE (std::isfinite (x)) << "block " << b;
                peak = std::max (peak, std::abs (x));
            }
    }
    EXPECT_LE (peak, fl::MasterChain::kCeiling);
    EXPECT_GT (peak, 0.5f) << "it did play";
}

} // namespace
