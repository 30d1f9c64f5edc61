// The renderer's MIDI blocks, filled in one pass, against the framework's own way of filling them.
#include "tools/render/MidiBlock.h"

#include <gtest/gtest.h>

namespace
{

TEST (MidiBlockTest, AppendingInTimeOrderMakesWhatAddEventMakes)
{
    const uint8_t events[][3] { { 0x90, 62, 100 }, { 0x90, 40, 90 }, { 0x80, 40, 0 }, { 0xb0, 123, 0 }, { 0x80, 62, 0 } };
    const int32_t samples[] { 0, 0, 0, 17, 511 };
    juce::MidiBuffer appended, added;
    for (size_t i = 0; i < std::size (events); ++i)
    {
        fl::render::appendMidi (appended, events[i], 3, samples[i]);
        added.addEvent (events[i], 3, samples[i]);
    }
    ASSERT_EQ (appended.data.size(), added.data.size());
    EXPECT_EQ (0, std::memcmp (appended.data.begin(), added.data.begin(), static_cast<size_t> (added.data.size())));
    EXPECT_EQ (appended.getNumEvents(), 5);
    EXPECT_EQ (appended.getLastEventTime(), 511);
}

} // namespace
