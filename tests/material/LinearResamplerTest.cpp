// The streaming resampler on a ramp, where the straight line between two frames is the position itself: whatever the
// piece size and however the output is asked for, frame s is s × ratio, held at the last input frame.
#include "material/LinearResampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{

// A prime, so no piece size above 1 divides it and the last read of the input is always a short
// one.
constexpr int64_t kInput = 10007;

struct Reads
{
    int piece;
    int64_t next = 0; // where the next read must start: the input is read once, in order
    bool inOrder = true;

    fl::LinearResampler::Read reader()
    {
        return [this] (int64_t first, int count, float* left, float* right) {
            // One check per read, and one miss sticks: each read must start where the last ended,
            // ask for 1 to piece frames and stay inside the input.
            inOrder = inOrder && first == next && count >= 1 && count <= piece && first + count <= kInput;
            for (int i = 0; i < count; ++i)
            {
                // A ramp: each frame holds its own index, the right side negated, so a straight
                // line between frames gives back the position itself.
                left[i] = static_cast<float> (first + i);
                right[i] = -static_cast<float> (first + i);
            }
            next = first + count;
            return true;
        };
    }
};

TEST (LinearResampler, EveryFrameLiesOnTheLineAcrossEveryPieceAndPastTheEnd)
{
    const int sizes[] { 1, 7, 4096 };
    const double ratios[] { 1.0, 0.5, 44100.0 / 48000.0, 2.0, 16.0, 1000.0 / 48000.0 };
    const int64_t asks[] { 1, 5, 333, 4096 };
    for (const int piece : sizes)
        for (const double ratio : ratios)
        {
            Reads reads { piece };
            fl::LinearResampler resampler (kInput, ratio, reads.reader(), piece);
            // Enough output to reach the last input frame, plus 20 more to see it held: at ratio
            // 2.0, 10006 / 2 + 20 = 5023 frames.
            const auto frames = static_cast<int64_t> (static_cast<double> (kInput - 1) / ratio) + 20;
            std::vector<float> left (4096), right (4096);
            bool same = true;
            for (int64_t s = 0, round = 0; s < frames && same; ++round)
            {
                // The asks cycle through 1, 5, 333 and 4096 frames, cut to what is left.
                const auto n = std::min (asks[round % 4], frames - s);
                ASSERT_TRUE (resampler.next (left.data(), right.data(), n));
                for (int64_t k = 0; k < n; ++k, ++s)
                {
                    // The position s × ratio, capped at frame 10006: at ratio 0.5, frame 3 wants
                    // 1.5.
                    const auto want = static_cast<float> (std::min (static_cast<double> (s) * ratio, static_cast<double> (kInput - 1)));
                    same = same && left[static_cast<size_t> (k)] == want && right[static_cast<size_t> (k)] == -want;
                }
            }
            EXPECT_TRUE (same) << "piece " << piece << ", ratio " << ratio;
            EXPECT_TRUE (reads.inOrder) << "piece " << piece << ", ratio " << ratio;
            // The whole input was read, to its end.
            EXPECT_EQ (reads.next, kInput) << "piece " << piece << ", ratio " << ratio;
        }
}

TEST (LinearResampler, RestartsFromTheTopAndStopsForGoodAtAFailedRead)
{
    int64_t failAt = -1;
    const auto read = [&] (int64_t first, int count, float* left, float* right) {
        for (int i = 0; i < count; ++i)
            left[i] = right[i] = static_cast<float> (first + i);
        // A read fails once its range reaches past failAt.
        return failAt < 0 || first + count <= failAt;
    };
    fl::LinearResampler resampler (kInput, 44100.0 / 48000.0, read, 100);
    std::vector<float> first (3000), again (3000), right (3000);
    ASSERT_TRUE (resampler.next (first.data(), right.data(), 3000));
    resampler.restart();
    ASSERT_TRUE (resampler.next (again.data(), right.data(), 3000));
    EXPECT_EQ (again, first);

    // At about 0.919 input frames per output frame, frames 3000 to 5999 need input up to about
    // 5512, so the read of 5000 to 5099 fails.
    failAt = 5000;
    EXPECT_FALSE (resampler.next (again.data(), right.data(), 3000));
    failAt = -1;
    // The failure stays even though reads would succeed again.
    EXPECT_FALSE (resampler.next (again.data(), right.data(), 1)) << "nothing after a failed read";
    // Only a restart clears it.
    resampler.restart();
    EXPECT_TRUE (resampler.next (again.data(), right.data(), 3000));
    EXPECT_EQ (again, first);
}

} // namespace
