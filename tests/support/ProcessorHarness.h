// Drives a FlisProcessor the way a host does: a play head, blocks, MIDI.
#pragma once

#include "processor/PluginProcessor.h"

#include <cstring>
#include <memory>

namespace flis_test
{

// A host transport under the test's control.
class TestPlayHead : public juce::AudioPlayHead
{
public:
    bool answers = true; // false: the host gives no position this block
    bool giveBpm = true;
    bool givePpq = true;
    double bpm = 124.0;
    double ppq = 0.0;
    bool playing = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! answers)
            return {};
        PositionInfo info;
        if (giveBpm)
            info.setBpm (bpm);
        if (givePpq)
            info.setPpqPosition (ppq);
        info.setIsPlaying (playing);
        return info;
    }

    void advance (int n, double sampleRate)
    {
        if (playing)
            ppq += bpm * n / 60.0 / sampleRate;
    }
};

struct Host
{
    std::unique_ptr<fl::FlisProcessor> processor = std::make_unique<fl::FlisProcessor>();
    TestPlayHead playHead;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    double sampleRate = 48000.0;

    explicit Host (int channels = 2, int maxBlock = 8192, double rate = 48000.0, bool withPlayHead = true)
        : sampleRate (rate)
    {
        processor->setPlayConfigDetails (0, channels, rate, maxBlock);
        if (withPlayHead)
            processor->setPlayHead (&playHead);
        processor->prepareToPlay (rate, maxBlock);
        buffer.setSize (channels, maxBlock);
        midi.ensureSize (4096);
    }

    ~Host() { processor->setPlayHead (nullptr); }

    // One host block of n samples; the play head moves on afterwards.
    void block (int n)
    {
        buffer.setSize (buffer.getNumChannels(), n, false, false, true);
        processor->processBlock (buffer, midi);
        playHead.advance (n, sampleRate);
    }
};

// XML text in the framework's binary state wrapper, as a host would hand it back.
inline juce::MemoryBlock wrapState (const juce::String& xml)
{
    juce::MemoryBlock block;
    const auto utf8 = xml.toUTF8();
    const auto length = static_cast<uint32_t> (std::strlen (utf8));
    block.append ("VC2!", 4);
    block.append (&length, 4);
    block.append (utf8, length + 1);
    return block;
}

} // namespace flis_test
