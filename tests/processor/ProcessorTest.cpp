/*
 * Tests FlisProcessor as a host sees it, through the test Host harness, which runs blocks against
 * a scriptable play head that can stop, jump, stay silent or be absent. Covered are the fixed host
 * answers and bus layouts, tempo clamping, starting without a play head or with one that never
 * reports, silence while stopped, held MIDI notes, block sizes, resynchronising after jumps and
 * stops, state round trips, and exact-zero silence. The helpers render blocks and measure peaks
 * and first crossings of the left channel; EngineProbe reads engine internals such as the next
 * step and the sample clock.
 */
#include "processor/ParameterLayout.h"
#include "support/EngineProbe.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace
{

using flis_test::Host;

// Answers a host reads without processing anything.
TEST (Processor, FixedAnswersToTheHost)
{
    fl::FlisProcessor p;
    EXPECT_EQ (p.getName(), "FLIS");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_TRUE (p.producesMidi()); // the lanes' notes, while "midiut" is on
    EXPECT_FALSE (p.isMidiEffect());
    // An infinite tail, since the plug-in keeps producing output while the host is stopped.
    EXPECT_TRUE (std::isinf (p.getTailLengthSeconds()));
    EXPECT_EQ (p.getNumPrograms(), 64); // the factory presets
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getBypassParameter(), nullptr);
    EXPECT_EQ (p.getTotalNumInputChannels(), 0);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    // Each lane has a stereo output of its own after the mix, off until the host enables it.
    ASSERT_EQ (p.getBusCount (false), 1 + fl::kLanes);
    // The lane buses follow the mix in lane order and are named after the lanes.
    for (int k = 0; k < fl::kLanes; ++k)
    {
        const auto* bus = p.getBus (false, 1 + k);
        EXPECT_EQ (bus->getName(), juce::String (juce::CharPointer_UTF8 (fl::laneName (k))));
        EXPECT_FALSE (bus->isEnabled());
        EXPECT_FALSE (bus->isEnabledByDefault());
        EXPECT_EQ (bus->getDefaultLayout(), juce::AudioChannelSet::stereo());
    }
}

// The mix may be mono or stereo; each lane output is stereo or disabled; the mix cannot be
// disabled, and no inputs are allowed.
TEST (Processor, AcceptsAStereoOrMonoMixAndAnyStereoLaneOutputs)
{
    fl::FlisProcessor p;
    using Set = juce::AudioChannelSet;
    // The mix, then the lane outputs from KICK on: those not given are disabled.
    const auto layout = [] (Set mix, std::initializer_list<Set> lanes = {}, std::initializer_list<Set> inputs = {}) {
        // The layout helper pads to every output bus with disabled ones, since the processor is
        // asked about complete layouts.
        juce::AudioProcessor::BusesLayout l;
        l.outputBuses.add (mix);
        l.outputBuses.addArray (lanes);
        while (l.outputBuses.size() < 1 + fl::kLanes)
            l.outputBuses.add (Set::disabled());
        l.inputBuses.addArray (inputs);
        return l;
    };
    const auto stereo = Set::stereo();
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (stereo)));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::mono())));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (stereo, { stereo, stereo, stereo, stereo, stereo, stereo, stereo, stereo })));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::mono(), { Set::disabled(), stereo })));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::create5point1())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::disabled(), { stereo })));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (stereo, { Set::mono() })));
    // An input bus alone makes the layout unsupported.
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (stereo, {}, { stereo })));
    juce::AudioProcessor::BusesLayout mixAlone;
    mixAlone.outputBuses.add (stereo);
    EXPECT_FALSE (p.checkBusesLayoutSupported (mixAlone)) << "the framework asks with every bus";
}

// The host's tempo is held between 40 and 300 bpm: 20 gives 40, 500 gives 300, and 128 stays at
// 128.
TEST (Processor, HostTempoIsClamped)
{
    Host host;
    for (const auto& [asked, used] : { std::pair { 20.0, 40.0 }, std::pair { 500.0, 300.0 }, std::pair { 128.0, 128.0 } })
    {
        host.playHead.bpm = asked;
        host.block (256);
        EXPECT_EQ (host.processor->engine.guld.tempo.load(), used);
    }
}

// With no play head the engine runs at 124 bpm from the downbeat, already playing in the first
// block.
TEST (Processor, WithoutAPlayHeadPlaysAt124FromTheDownbeat)
{
    Host host (2, 8192, 48000.0, false);
    host.block (64);
    EXPECT_EQ (host.processor->engine.guld.tempo.load(), 124.0);
    EXPECT_TRUE (host.processor->engine.playingFlag.load());
    // After one block step 0, with the kick, has fired and step 1 is next.
    EXPECT_EQ (fl::EngineProbe::nextStep (host.processor->engine), 1);
    EXPECT_EQ (host.processor->engine.notesFired (0), 1u) << "the kick on beat 0";

    // One bar at 124 bpm later the engine has scheduled into bar 1 on its own clock.
    const int bar = static_cast<int> (std::ceil (48000.0 * 4 * 60 / 124.0));
    // One bar is ceil(48000 × 240 / 124) = 92904 samples; blocks of 512 after the first 64 reach
    // past it.
    for (int done = 64; done < bar; done += 512)
        host.block (512);
    EXPECT_EQ (host.processor->engine.currentBar.load(), 1);
}

// Renders n samples in blocks of `blockSize` and returns the left channel.
std::vector<float> renderLeft (Host& host, int n, int blockSize)
{
    std::vector<float> out;
    for (int done = 0; done < n; done += blockSize)
    {
        // The last block is shorter when n is not a multiple of blockSize.
        const int size = std::min (blockSize, n - done);
        host.block (size);
        out.insert (out.end(), host.buffer.getReadPointer (0), host.buffer.getReadPointer (0) + size);
    }
    return out;
}

float peakOf (const std::vector<float>& samples, size_t from = 0)
{
    float peak = 0.0f;
    for (size_t i = from; i < samples.size(); ++i)
        peak = std::max (peak, std::abs (samples[i]));
    return peak;
}

// nullopt when no sample exceeds the level.
std::optional<size_t> firstAbove (const std::vector<float>& samples, float level)
{
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::abs (samples[i]) > level)
            return i;
    return std::nullopt;
}

TEST (Processor, AHostThatRunsBlocksBeforeItsFirstPositionHearsNothingWhileStopped)
{
    // A DAW inserting the plug-in while stopped: a block or two without a position (its latency probe, a state
    // loaded), then its first position: stopped at bar 0.
    constexpr float minus90dB = 3.1623e-5f;
    // One or two blocks without a position come before the play head first answers, stopped.
    for (const int emptyBlocks : { 1, 2 })
    {
        Host host;
        host.playHead.answers = false;
        auto out = renderLeft (host, emptyBlocks * 1024, 1024);
        host.playHead.answers = true;
        host.playHead.playing = false;
        // The stopped position gives no ppq, only a tempo of 120.
        host.playHead.givePpq = false;
        host.playHead.bpm = 120.0;
        const auto stopped = renderLeft (host, 2 * 48000, 1024);
        out.insert (out.end(), stopped.begin(), stopped.end());

        // 3.1623e-5 is 10^(-90/20); everything rendered must stay below it, and no lane may fire a
        // note.
        EXPECT_LT (peakOf (out), minus90dB) << emptyBlocks;
        EXPECT_FALSE (host.processor->engine.playingFlag.load());
        for (int k = 0; k < fl::kLanes; ++k)
            EXPECT_EQ (host.processor->engine.notesFired (k), 0u) << emptyBlocks << " lane " << k;
    }
}

// A play head that never answers is waited on for half a second, then the engine plays as if it
// had none.
TEST (Processor, APlayHeadThatNeverReportsPlaysHalfASecondLater)
{
    // Where the kick comes in without a play head at all, and after the wait with one that never says anything.
    struct Case
    {
        int channels;
        double rate;
        int blockSize;
    };
    for (const auto c : { Case { 2, 48000.0, 512 }, Case { 1, 44100.0, 1000 } })
    {
        // 0.5 s is 24000 samples at 48 kHz and 22050 at 44.1 kHz.
        const auto wait = static_cast<size_t> (std::llround (0.5 * c.rate));
        const int total = static_cast<int> (c.rate);

        Host bare (c.channels, 8192, c.rate, false);
        // Where the kick first exceeds 0.01 with no play head, to compare against after the wait.
        const auto atOnce = firstAbove (renderLeft (bare, total, c.blockSize), 0.01f);
        ASSERT_TRUE (atOnce.has_value());

        Host quiet (c.channels, 8192, c.rate, true);
        quiet.playHead.answers = false;
        // Whole blocks inside the wait: 24000 / 512 gives 46 blocks, or 23552 samples; 22050 /
        // 1000 gives 22000.
        const int before = static_cast<int> (wait) / c.blockSize * c.blockSize; // the blocks wholly waited
        auto out = renderLeft (quiet, before, c.blockSize);
        EXPECT_FALSE (quiet.processor->engine.playingFlag.load()) << "stands stopped while it waits";
        EXPECT_EQ (quiet.processor->engine.notesFired (0), 0u);
        const auto rest = renderLeft (quiet, total - before, c.blockSize);
        out.insert (out.end(), rest.begin(), rest.end());

        // Every sample of the wait is exactly zero.
        EXPECT_EQ (peakOf ({ out.begin(), out.begin() + static_cast<std::ptrdiff_t> (wait) }), 0.0f) << c.rate;
        // The same kick, its attack a sample apart at most where the engine's chunks fall differently.
        const auto kick = firstAbove (out, 0.01f);
        ASSERT_TRUE (kick.has_value());
        // The kick comes exactly one wait later than with no play head, within one sample.
        EXPECT_NEAR (static_cast<double> (*kick), static_cast<double> (wait + *atOnce), 1.0) << c.rate;
        EXPECT_TRUE (quiet.processor->engine.playingFlag.load());
        EXPECT_GT (quiet.processor->engine.notesFired (0), 0u);
    }
}

// 300 blocks of 480, three seconds, with the bit pattern of every sample of both channels folded
// into one 64-bit hash, so any change of even one bit in any sample changes the result compared
// against the fixed value.
TEST (Processor, WithoutAPlayHeadTheOutputIsAsItWas)
{
    // The free-running clock from the first sample, bit for bit: a host without a play head and the renderer's
    // --no-playhead hear no wait.
    Host host (2, 8192, 48000.0, false);
    uint64_t hash = 0xCBF29CE484222325ull;
    for (int i = 0; i < 3 * 48000 / 480; ++i)
    {
        host.block (480);
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < 480; ++s)
                hash = (hash ^ std::bit_cast<uint32_t> (host.buffer.getSample (ch, s))) * 0x100000001B3ull;
    }
    EXPECT_EQ (hash, 0x54282F75489B9040ull);
}

// heldNote is -1 with no notes held, otherwise the lowest note still held on any channel.
TEST (Processor, HeldNotesSetTheLowestNote)
{
    Host host;
    const auto send = [&host] (std::initializer_list<juce::MidiMessage> messages) {
        host.midi.clear();
        int t = 0;
        for (const auto& m : messages)
            host.midi.addEvent (m, t++);
        host.block (128);
        // The incoming notes are consumed and not passed on to the output MIDI buffer.
        EXPECT_TRUE (host.midi.isEmpty()) << "nothing is passed on";
        return host.processor->engine.heldNote.load();
    };

    EXPECT_EQ (send ({}), -1);
    EXPECT_EQ (send ({ juce::MidiMessage::noteOn (1, 50, 0.8f), juce::MidiMessage::noteOn (1, 45, 0.8f) }), 45);
    EXPECT_EQ (send ({ juce::MidiMessage::noteOff (1, 45) }), 50);
    // Note 50 on another channel does not add a second 50, so one note-off later nothing of it
    // should remain.
    EXPECT_EQ (send ({ juce::MidiMessage::noteOn (3, 50, 0.5f) }), 50) << "no duplicates";
    EXPECT_EQ (send ({ juce::MidiMessage::noteOn (1, 40, (juce::uint8)0) }), 50) << "velocity 0 is a note-off";
    // Controller 123 (all notes off), even on another channel, clears every held note, including
    // one begun in the same block.
    EXPECT_EQ (send ({ juce::MidiMessage::noteOn (2, 60, 0.5f), juce::MidiMessage::controllerEvent (16, 123, 0) }), -1);
    // Controller 120 (all sound off) clears the held notes too.
    EXPECT_EQ (send ({ juce::MidiMessage::noteOn (2, 60, 0.5f), juce::MidiMessage::controllerEvent (5, 120, 0) }), -1);
    // Controller 7 and pitch wheel change nothing; only note 61 remains held.
    EXPECT_EQ (send ({ juce::MidiMessage::noteOn (2, 61, 0.5f), juce::MidiMessage::controllerEvent (5, 7, 100),
                       juce::MidiMessage::pitchWheel (1, 100) }),
               61)
        << "other messages are ignored";
}

// Mono output across odd sizes and the largest prepared block, with every sample finite.
TEST (Processor, MonoOutputRendersEveryBlockSize)
{
    Host host (1);
    for (const int n : { 1, 17, 256, 2047, 2049, 8192 })
    {
        host.block (n);
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE (std::isfinite (host.buffer.getSample (0, i)));
    }
    // The engine's sample clock counts every sample whatever the block split: 12562 in all.
    EXPECT_EQ (fl::EngineProbe::sampleClock (host.processor->engine), 1 + 17 + 256 + 2047 + 2049 + 8192);
}

TEST (Processor, JumpsAndStopsResynchronise)
{
    Host host;
    host.block (512);
    // With 4 beats per bar, ppq 4000 is bar 1000.
    host.playHead.ppq = 4000.0; // bar 1000
    host.block (512);
    // 16 steps per bar: bar 1000 starts at step 16000, which this block has scheduled, so 16001 is
    // next.
    EXPECT_EQ (fl::EngineProbe::nextStep (host.processor->engine), 16001);
    EXPECT_EQ (host.processor->engine.currentBar.load(), 1000);

    host.playHead.playing = false;
    host.block (512);
    EXPECT_FALSE (host.processor->engine.playingFlag.load());

    host.playHead.playing = true;
    host.playHead.ppq = 8.0;
    host.block (512);
    // ppq 8 is bar 2, step 32, so 33 is next.
    EXPECT_EQ (fl::EngineProbe::nextStep (host.processor->engine), 33);
    EXPECT_EQ (host.processor->engine.currentBar.load(), 2);
}

// A valid state restores "tonart" 2, while unparsable bytes leave it at its default of 9.
TEST (Processor, StateRoundTripsParametersAndIgnoresGarbage)
{
    fl::FlisProcessor a;
    *dynamic_cast<juce::AudioParameterChoice*> (a.parameters.getParameter ("tonart")) = 2;
    juce::MemoryBlock state;
    a.getStateInformation (state);

    fl::FlisProcessor b;
    const char garbage[] = "not a state";
    b.setStateInformation (garbage, sizeof (garbage));
    EXPECT_EQ (b.parameters.getRawParameterValue ("tonart")->load(), 9.0f);
    b.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_EQ (b.parameters.getRawParameterValue ("tonart")->load(), 2.0f);
}

// Hosts tell silence by exact zeros: the filters must come to rest, not settle on a tiny constant.
TEST (Processor, SilenceIsExactlyZero)
{
    // Three seconds of play, the change made by quieten, five more seconds, then only the last
    // block is checked for exact zeros.
    const auto silentAfter = [] (const std::function<void (Host&)>& quieten) {
        Host host;
        for (int done = 0; done < 48000 * 3; done += 512)
            host.block (512);
        quieten (host);
        for (int done = 0; done < 48000 * 5; done += 512)
            host.block (512);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 512; ++i)
                if (host.buffer.getSample (channel, i) != 0.0f)
                    return false;
        return true;
    };

    EXPECT_TRUE (silentAfter ([] (Host& host) { host.playHead.playing = false; })) << "5 s after a stop";
    // Every lane level and "skiva" set to 0 while the transport keeps playing.
    EXPECT_TRUE (silentAfter ([] (Host& host) {
        for (int lane = 0; lane < fl::kLanes; ++lane)
            host.processor->parameters.getParameter (fl::lid (lane, "niva"))->setValueNotifyingHost (0.0f);
        host.processor->parameters.getParameter ("skiva")->setValueNotifyingHost (0.0f); // its surface noise plays on
    })) << "5 s after every level went to 0, still playing";
}

} // namespace
