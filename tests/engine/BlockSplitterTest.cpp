/*
 * Runs fl::splitBlock over block sizes around and beyond 256, both in stereo and with no right
 * channel. It checks that the callback's chunks tile the block in order, and what the left channel
 * holds afterwards.
 */
#include "engine/BlockSplitter.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

struct Chunk
{
    int offset, length;
};

class BlockSplitter : public ::testing::TestWithParam<int>
{
};

TEST_P (BlockSplitter, ChunksCoverTheBlockInOrderAndNeverExceed256)
{
    const int n = GetParam();
    for (const bool mono : { false, true })
    {
        std::vector<float> left (static_cast<size_t> (n)), right (static_cast<size_t> (n));
        std::vector<Chunk> chunks;

        // The callback writes each sample's index to the left half and 1000 to the right, so what
        // left holds afterwards shows how the two halves were combined.
        fl::splitBlock (left.data(), mono ? nullptr : right.data(), n, [&] (int offset, float* l, float* r, int length) {
            chunks.push_back ({ offset, length });
            for (int i = 0; i < length; ++i)
            {
                l[i] = static_cast<float> (offset + i); // the left half
                r[i] = 1000.0f;                         // the right half
            }
        });

        int expectedOffset = 0;
        for (const auto& c : chunks)
        {
            ASSERT_EQ (c.offset, expectedOffset);
            ASSERT_GE (c.length, 1);
            ASSERT_LE (c.length, 256);
            expectedOffset += c.length;
        }
        EXPECT_EQ (expectedOffset, n);

        for (int i = 0; i < n; ++i)
        {
            const auto x = static_cast<float> (i);
            // With no right channel, the splitter hands the callback a right buffer of its own,
            // and left ends as the mean of both halves, (i + 1000) / 2; in stereo, left keeps the
            // callback's values.
            ASSERT_EQ (left[static_cast<size_t> (i)], mono ? (x + 1000.0f) * 0.5f : x) << "sample " << i;
        }
    }
}

// 255, 256 and 257 straddle the 256 limit; 2047 to 2049 and the larger sizes need many chunks.
INSTANTIATE_TEST_SUITE_P (Sizes, BlockSplitter, ::testing::Values (1, 17, 255, 256, 257, 512, 2047, 2048, 2049, 4096, 8192));

} // namespace
