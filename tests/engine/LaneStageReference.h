// The lane stage run on one lane in plain floats, sample by sample: the reference the joint path (processLanes) is
// held to bit for bit. It shares the stage's per-chunk set-up (level, gain step, silence skip, colour and tone
// coefficients) and does the per-sample work in the scalar order the kernel's elements follow.
#pragma once

#include "engine/LaneStage.h"
#include "engine/SoftClip.h"

#include <algorithm>
#include <cmath>

namespace fl
{

struct LaneStageReference
{
    static void process (LaneStage& s, const LaneStageInput& input, float* left, float* right, int n) noexcept
    {
        if (n <= 0)
            return;

        s.aimLevel (LaneStage::levelOf (input.niva, input.laneMakeUp));
        const float c = s.gainCoefficient (input.samplesPerStep);
        const bool slice = input.sliceLane;
        if (slice && ! s.startSliceChunk (input, c, n))
            return;

        const LaneStage::AgeColour& row = LaneStage::kColours[static_cast<size_t> (std::max (s.colour, 0))];
        const bool coloured = slice && s.colour != 0;
        float peak = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            float* x[2] = { left + i, right + i };
            for (auto& ch : s.channels)
            {
                float& y = *x[&ch - s.channels.data()];
                if (! slice)
                    continue;
                y = ch.highPass.process (ch.lowPass.process (y).low).high;
                if (! coloured)
                    continue;

                ch.pre += (y - ch.pre) * s.preCoefficient;
                ch.holdPhase += s.holdIncrement;
                if (ch.holdPhase >= 1.0f)
                {
                    ch.holdPhase -= 1.0f;
                    ch.held = ch.pre;
                }
                float q = std::min (std::max (ch.held * row.steps, -1.0e9f), 1.0e9f);
                q = static_cast<float> (static_cast<int> (q + std::copysign (0.5f, q))) * (1.0f / row.steps);
                if (row.drive > 0.0f)
                    q = softClip (row.drive * q) * row.makeUp;
                ch.post += (q - ch.post) * s.postCoefficient;
                y = ch.post;
            }

            s.gain += (s.gainTarget - s.gain) * c;
            s.level = std::min (std::max (s.level + s.levelStep, s.levelLow), s.levelHigh);
            const float a = s.gain * s.level;
            left[i] *= a;
            right[i] *= a;

            const float p = std::max (std::abs (left[i]), std::abs (right[i]));
            s.meterValue += (p - s.meterValue) * (p > s.meterValue ? s.attack : s.releaseCoefficient);
            peak = std::max (peak, s.meterValue);
        }

        if (slice)
            s.flushChannels();
        flushTiny (s.gain);
        flushTiny (s.meterValue);
        s.chunkMeter = peak;
        s.settleLevel();
    }
};

} // namespace fl
