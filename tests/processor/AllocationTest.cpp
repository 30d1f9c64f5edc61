// The audio thread never allocates: every scenario here runs processBlock under an allocation counter.
#include "support/AllocationCounter.h"
#include "support/ProcessorHarness.h"

#include "processor/ParameterLayout.h"

#include <gtest/gtest.h>

namespace
{

using flis_test::AllocationCounter;
using flis_test::Host;

// Allocations are counted only while a block is processed, and the counts are summed across the
// test, so setup, parameter changes and MIDI queued between blocks are not counted.
struct AudioThreadAllocations : ::testing::Test
{
    long counted = 0;

    void block (Host& host, int n)
    {
        // The counter lives only for the duration of host.block, so it sees just the allocations
        // made by that one processBlock call.
        const AllocationCounter counter;
        host.block (n);
        counted += counter.count();
    }

    void setParameter (Host& host, const char* id, float normalised)
    {
        host.processor->parameters.getParameter (id)->setValueNotifyingHost (normalised);
    }
};

TEST_F (AudioThreadAllocations, AcrossBlockSizesParametersMidiAndTransport)
{
    Host host;
    block (host, 512); // the first block after prepareToPlay, too

    // Sizes on either side of 256, plus 1 and 8192, exercise partial chunks, exact chunks and the
    // largest block.
    for (const int n : { 1, 17, 255, 256, 257, 512, 1000, 4096, 8192 })
        block (host, n);

    for (int i = 0; i < 20; ++i)
    {
        // Over 20 blocks "ut" sweeps from 0 to 0.95, "dna" cycles through 8 steps, "l3_steg"
        // through 33 steps, and "l5_frys" toggles on and off.
        setParameter (host, "ut", i / 20.0f);
        setParameter (host, "dna", (i % 8) / 7.0f);
        setParameter (host, "l3_steg", (i % 33) / 32.0f);
        setParameter (host, "l5_frys", static_cast<float> (i % 2));
        block (host, 300);
    }

    // Notes on and off, controller 123 (All Notes Off in the MIDI standard) and a 64-byte SysEx
    // all reach the audio thread in the blocks that follow.
    host.midi.addEvent (juce::MidiMessage::noteOn (1, 50, 0.8f), 0);
    host.midi.addEvent (juce::MidiMessage::noteOn (1, 45, 0.8f), 10);
    block (host, 256);
    host.midi.addEvent (juce::MidiMessage::noteOff (1, 45), 3);
    host.midi.addEvent (juce::MidiMessage::controllerEvent (1, 123, 0), 5);
    const std::array<juce::uint8, 64> sysex {};
    host.midi.addEvent (juce::MidiMessage::createSysExMessage (sysex.data(), static_cast<int> (sysex.size())), 7);
    block (host, 256);

    // Transport changes follow: a jump to beat 4000, a stop, a restart at beat 0, a tempo of 20
    // bpm and a play head that stops answering.
    host.playHead.ppq = 4000.0;
    block (host, 512);
    host.playHead.playing = false;
    block (host, 512);
    host.playHead.playing = true;
    host.playHead.ppq = 0.0;
    block (host, 512);
    host.playHead.bpm = 20.0;
    block (host, 512);
    host.playHead.answers = false;
    block (host, 512);

    EXPECT_EQ (counted, 0);
}

// MIDI control on the audio thread: a learn answered, bound controllers moving a knob and performing, a bound note,
// program changes, and more than the hand-over holds before the message thread takes its share.
TEST_F (AudioThreadAllocations, MidiControl)
{
    Host host;
    auto& midi = host.processor->midiControl;
    // A pending learn for "ut" plus bindings for note 60 and controller 20, matching the note and
    // controller events sent below.
    midi.learn (midi.parameterTarget ("ut"), false);
    midi.bind ({ true, 60 }, fl::MidiControl::actionTarget (0, 0));
    midi.bind ({ false, 20 }, fl::MidiControl::actionTarget (2, 0));
    block (host, 256);
    // Controller 74 arriving while the learn is pending answers the learn.
    host.midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, 0), 0);
    block (host, 256);
    // 700 controller events spread over the first 256 offsets of one block, more than the
    // hand-over holds, so the overflow path runs on the audio thread as well.
    for (int i = 0; i < 700; ++i)
        host.midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, i % 128), i % 256);
    host.midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 100), 3);
    host.midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 4);
    host.midi.addEvent (juce::MidiMessage::noteOff (1, 60), 5);
    host.midi.addEvent (juce::MidiMessage::programChange (1, 7), 6);
    block (host, 256);
    // deliver plays the message thread's part between blocks, and the block after it must not
    // allocate either.
    midi.deliver();
    block (host, 256);

    EXPECT_EQ (counted, 0);
}

TEST_F (AudioThreadAllocations, BarAdvancesAndReplays)
{
    Host host;
    // Full drift on all eight lanes, so every bar boundary mutates patterns.
    for (int k = 0; k < 8; ++k)
        setParameter (host, fl::lid (k, "drift").toRawUTF8(), 1.0f);

    for (int i = 0; i < 120; ++i) // about eight bars
        block (host, 4096);

    // A jump to bar 5000 at four beats a bar forces a long replay inside one block; the jump back
    // to bar 3 forces another.
    host.playHead.ppq = 4.0 * 5000; // a replay of 4096 bars
    block (host, 512);
    host.playHead.ppq = 4.0 * 3; // back, and replayed again
    block (host, 512);
    for (int i = 0; i < 20; ++i)
        block (host, 4096);

    EXPECT_EQ (counted, 0);
}

TEST_F (AudioThreadAllocations, EveryCommandKind)
{
    Host host;
    auto& p = *host.processor;
    // The mirror's current state is staged first, so the loadState command in the list has a state
    // to load.
    host.processor->engine.stageState (host.processor->engine.mirror.read());
    // Recall 7 follows a mark of 7, and recall 8 names a slot that was never marked.
    const fl::Command commands[] {
        { fl::Command::next, 0, 11u, 0 },
        { fl::Command::nextLane, 3, 12u, 0 },
        { fl::Command::mark, 0, 0, 7 },
        { fl::Command::back },
        { fl::Command::recall, 0, 0, 7 },
        { fl::Command::recall, 0, 0, 8 },
        { fl::Command::loadState },
        { fl::Command::next, 0, 13u, 0 },
    };
    block (host, 512);
    for (const auto& c : commands)
    {
        // Each command must be accepted by the queue before its block runs, or the block would not
        // exercise that command kind.
        ASSERT_TRUE (p.sendCommand (c));
        block (host, 512);
    }
    // With lane 4 frozen, the next command takes the inherit path instead of plain generation.
    setParameter (host, "l4_frys", 1.0f); // Next inherits when a lane is frozen
    ASSERT_TRUE (p.sendCommand ({ fl::Command::next, 0, 14u, 0 }));
    block (host, 512);
    EXPECT_EQ (counted, 0);
}

TEST_F (AudioThreadAllocations, NewBanksFromTheJobs)
{
    Host host;
    auto& p = *host.processor;
    // A fixed clock keeps the job timing the same on every run.
    p.jobs.setClock ([] { return 50000u; });
    for (int i = 0; i < 40; ++i)
        block (host, 4096);
    // timerTick and waitForJobs install the new bank between blocks; drawer 5 must hold entries,
    // so the 40 blocks after that play from the new bank.
    p.timerTick(); // a ghost capture from the recorder, installed between blocks as the worker would
    p.jobs.waitForJobs();
    ASSERT_GT (p.currentBank()->drawers[5].size(), 0u);
    for (int i = 0; i < 40; ++i)
        block (host, 4096);
    EXPECT_EQ (counted, 0);
}

TEST_F (AudioThreadAllocations, MonoOutputAndNoPlayHead)
{
    // A mono output without a play head, prepared for blocks up to 8192.
    Host host (1, 8192, 44100.0, false);
    for (const int n : { 1, 2048, 2049, 8192 })
        block (host, n);
    EXPECT_EQ (counted, 0);
}

TEST_F (AudioThreadAllocations, LaneOutputsAndMidiOut)
{
    // Both channel counts with every bus enabled; prepareToPlay and the buffer resize cover the
    // larger output channel count before any block runs.
    for (const int channels : { 2, 1 })
    {
        Host host (channels);
        setParameter (host, "midiut", 1.0f);
        ASSERT_TRUE (host.processor->enableAllBuses());
        host.processor->prepareToPlay (host.sampleRate, 8192);
        host.buffer.setSize (host.processor->getTotalNumOutputChannels(), 8192);
        for (const int n : { 1, 255, 257, 2049, 8192, 512 })
            block (host, n);
        host.playHead.playing = false;
        block (host, 512);
        setParameter (host, "midiut", 0.0f);
        block (host, 512);
    }
    EXPECT_EQ (counted, 0);
}

TEST (AllocationCounter, SeesAllocations)
{
    // The volatile sink keeps the compiler from removing the new and delete pair, so the counter
    // must see exactly one allocation.
    static int* volatile sink = nullptr;
    const AllocationCounter counter;
    sink = new int (3);
    delete sink;
    EXPECT_EQ (counter.count(), 1);
}

} // namespace
