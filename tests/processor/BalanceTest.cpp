// The slice lanes are heard: at the default sound each sits where a drum mix puts its hats and percussion against
// the kick, and together they add to the mix. (bench/lane_balance.sh measures the presets and the ghosts as well.)
#include "processor/ParameterLayout.h"
#include "support/Loudness.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace
{

class LaneMeters final : public fl::StemTap
{
public:
    LaneMeters()
    {
        for (int k = 0; k < fl::kLanes; ++k)
            meters.emplace_back (48000.0, false);
    }

    void take (const fl::LaneBuses& buses, int n) noexcept override
    {
        for (size_t k = 0; k < buses.size(); ++k)
            meters[k].add (buses[k][0].data(), buses[k][1].data(), n);
    }

    std::vector<flis_test::LoudnessMeter> meters;
};

struct Measured
{
    double mix = 0.0;
    std::array<double, fl::kLanes> lanes {};
};

// A minute of the default sound at 124 bpm (the ghost drawer stays empty: no jobs run here).
Measured play (bool slicesMuted)
{
    flis_test::Host host (2, 512);
    auto& p = *host.processor;
    p.session.sendPendingPresetCommand();
    if (slicesMuted)
        for (int k = fl::kFirstSliceLane; k < fl::kLanes; ++k)
            p.parameters.getParameter (fl::lid (k, fl::pid::lane::tyst))->setValueNotifyingHost (1.0f);
    LaneMeters lanes;
    p.engine.setStemTap (&lanes);
    flis_test::LoudnessMeter mix (48000.0, false);
    for (int b = 0; b < static_cast<int> (60.0 * 48000.0 / 512); ++b)
    {
        host.block (512);
        mix.add (host.buffer.getReadPointer (0), host.buffer.getReadPointer (1), 512);
    }
    p.engine.setStemTap (nullptr);

    Measured m { mix.integrated(), {} };
    for (size_t k = 0; k < m.lanes.size(); ++k)
        m.lanes[k] = lanes.meters[k].integrated();
    return m;
}

TEST (Balance, TheSliceLanesSitUnderTheKickAndAddToTheMix)
{
    const auto all = play (false);
    const double kick = all.lanes[fl::kKickLane];
    for (int k = fl::kFirstSliceLane; k < fl::kLanes - 1; ++k)
    {
        const double below = kick - all.lanes[static_cast<size_t> (k)];
        EXPECT_GE (below, 5.0) << fl::laneName (k);
        EXPECT_LE (below, k <= fl::kTickLane ? 12.0 : 16.0) << fl::laneName (k) << " (KLICK and TICK, the hats, at most 12)";
    }
    EXPECT_GT (all.mix, -14.0);
    EXPECT_LT (all.mix, -9.0);
    EXPECT_GT (all.mix - play (true).mix, 0.8) << "the mix without its slice lanes is that much quieter";
}

} // namespace
