#include "processor/ParameterLayout.h"
#include "support/EngineProbe.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{

using flis_test::Host;

TEST (Processor, FixedAnswersToTheHost)
{
    fl::FlisProcessor p;
    EXPECT_EQ (p.getName(), "FLIS");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (std::isinf (p.getTailLengthSeconds()));
    EXPECT_EQ (p.getNumPrograms(), 64); // the factory presets
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getBypassParameter(), nullptr);
    EXPECT_EQ (p.getTotalNumInputChannels(), 0);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
}

TEST (Processor, AcceptsStereoOrMonoOutputOnly)
{
    fl::FlisProcessor p;
    using Set = juce::AudioChannelSet;
    const auto layout = [] (std::initializer_list<Set> outputs, std::initializer_list<Set> inputs = {}) {
        juce::AudioProcessor::BusesLayout l;
        l.outputBuses.addArray (outputs);
        l.inputBuses.addArray (inputs);
        return l;
    };
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout ({ Set::stereo() })));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout ({ Set::mono() })));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout ({ Set::create5point1() })));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout ({})));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout ({ Set::disabled() })));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout ({ Set::stereo() }, { Set::stereo() })));
}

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

TEST (Processor, WithoutAPlayHeadPlaysAt124FromTheDownbeat)
{
    Host host (2, 8192, 48000.0, false);
    host.block (64);
    EXPECT_EQ (host.processor->engine.guld.tempo.load(), 124.0);
    EXPECT_TRUE (host.processor->engine.playingFlag.load());
    EXPECT_EQ (fl::EngineProbe::nextStep (host.processor->engine), 1);
    EXPECT_EQ (host.processor->engine.notesFired (0), 1u) << "the kick on beat 0";

    // One bar at 124 bpm later the engine has scheduled into bar 1 on its own clock.
    const int bar = static_cast<int> (std::ceil (48000.0 * 4 * 60 / 124.0));
    for (int done = 64; done < bar; done += 512)
        host.block (512);
    EXPECT_EQ (host.processor->engine.currentBar.load(), 1);
}

TEST (Processor, HeldNotesSetTheLowestNote)
{
    Host host;
    const auto send = [&host] (std::initializer_list<juce::MidiMessage> messages) {
        host.midi.clear();
        int t = 0;
        for (const auto& m : messages)
            host.midi.addEvent (m, t++);
        host.block (128);
        EXPECT_TRUE (host.midi.isEmpty()) << "nothing is passed on";
        return host.processor->engine.heldNote.load();
    };

    EXPECT_EQ (send ({}), -1);
    EXPECT_EQ (send ({ juce::MidiMessage::noteOn (1, 50, 0.8f), juce::MidiMessage::noteOn (1, 45, 0.8f) }), 45);
    EXPECT_EQ (send ({ juce::MidiMessage::noteOff (1, 45) }), 50);
    EXPECT_EQ (send ({ juce::MidiMessage::noteOn (3, 50, 0.5f) }), 50) << "no duplicates";
    EXPECT_EQ (send ({ juce::MidiMessage::noteOn (1, 40, (juce::uint8)0) }), 50) << "velocity 0 is a note-off";
    EXPECT_EQ (send ({ juce::MidiMessage::noteOn (2, 60, 0.5f), juce::MidiMessage::controllerEvent (16, 123, 0) }), -1);
    EXPECT_EQ (send ({ juce::MidiMessage::noteOn (2, 60, 0.5f), juce::MidiMessage::controllerEvent (5, 120, 0) }), -1);
    EXPECT_EQ (send ({ juce::MidiMessage::noteOn (2, 61, 0.5f), juce::MidiMessage::controllerEvent (5, 7, 100),
                       juce::MidiMessage::pitchWheel (1, 100) }),
               61)
        << "other messages are ignored";
}

TEST (Processor, MonoOutputRendersEveryBlockSize)
{
    Host host (1);
    for (const int n : { 1, 17, 256, 2047, 2049, 8192 })
    {
        host.block (n);
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE (std::isfinite (host.buffer.getSample (0, i)));
    }
    EXPECT_EQ (fl::EngineProbe::sampleClock (host.processor->engine), 1 + 17 + 256 + 2047 + 2049 + 8192);
}

TEST (Processor, JumpsAndStopsResynchronise)
{
    Host host;
    host.block (512);
    host.playHead.ppq = 4000.0; // bar 1000
    host.block (512);
    EXPECT_EQ (fl::EngineProbe::nextStep (host.processor->engine), 16001);
    EXPECT_EQ (host.processor->engine.currentBar.load(), 1000);

    host.playHead.playing = false;
    host.block (512);
    EXPECT_FALSE (host.processor->engine.playingFlag.load());

    host.playHead.playing = true;
    host.playHead.ppq = 8.0;
    host.block (512);
    EXPECT_EQ (fl::EngineProbe::nextStep (host.processor->engine), 33);
    EXPECT_EQ (host.processor->engine.currentBar.load(), 2);
}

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
    EXPECT_TRUE (silentAfter ([] (Host& host) {
        for (int lane = 0; lane < fl::kLanes; ++lane)
            host.processor->parameters.getParameter (fl::lid (lane, "niva"))->setValueNotifyingHost (0.0f);
        host.processor->parameters.getParameter ("skiva")->setValueNotifyingHost (0.0f); // its surface noise plays on
    })) << "5 s after every level went to 0, still playing";
}

} // namespace
