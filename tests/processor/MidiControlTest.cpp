// MIDI control on the processor: learning, forgetting and pick-up, driven through processBlock as a host's MIDI
// arrives, with the message thread's share (deliver) run after each block.
#include "processor/Actions.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using fl::MidiSource;
using fl::MidiTarget;

struct Midi
{
    uint8_t status, number, value;
};

// One block per message, each followed by the message thread's turn.
void play (flis_test::Host& host, std::initializer_list<Midi> messages)
{
    for (const auto& m : messages)
    {
        host.midi.clear();
        if ((m.status & 0xf0) == 0xc0)
            host.midi.addEvent (juce::MidiMessage::programChange (1 + (m.status & 15), m.number), 0);
        else
            host.midi.addEvent (juce::MidiMessage (m.status, m.number, m.value), 0);
        host.block (256);
        host.processor->midiControl.deliver();
    }
    host.midi.clear();
}

float normalised (fl::FlisProcessor& p, const char* id) { return p.parameters.getParameter (id)->getValue(); }

MidiTarget actionTarget (const char* name, int argument = 0) { return fl::MidiControl::actionTarget (fl::actionIndex (name), argument); }

// Learning takes the first controller after it was asked for (a note only for buttons and actions), and the
// target keeps one binding; forgetting frees it, and learning anew moves it.
TEST (MidiControl, LearnAndForget)
{
    struct Case
    {
        const char* what;
        bool action;                   // learn NÄSTA (notes too) rather than "ut" (controllers only)
        std::vector<Midi> before;      // played before the learn
        bool forgetAfter;              // forget once learnt
        std::vector<Midi> during;      // played after the learn
        std::optional<MidiSource> got; // what the target is bound to at the end
    };
    const std::vector<Case> cases {
        { "a knob takes the next controller", false, {}, false, { { 0xb0, 74, 10 }, { 0xb0, 75, 10 } }, MidiSource { false, 74 } },
        { "a knob lets notes pass", false, {}, false, { { 0x90, 60, 100 }, { 0xb3, 20, 1 } }, MidiSource { false, 20 } },
        { "an action takes a note", true, {}, false, { { 0x91, 60, 100 }, { 0xb0, 20, 1 } }, MidiSource { true, 60 } },
        { "an action takes a controller", true, {}, false, { { 0xb0, 21, 127 } }, MidiSource { false, 21 } },
        { "note off is no answer", true, {}, false, { { 0x80, 61, 0 }, { 0x90, 62, 0 }, { 0x90, 63, 1 } }, MidiSource { true, 63 } },
        { "mode messages are no answer", false, {}, false, { { 0xb0, 123, 0 }, { 0xb0, 7, 0 } }, MidiSource { false, 7 } },
        { "nothing before the learn binds", false, { { 0xb0, 74, 10 } }, false, {}, std::nullopt },
        { "forget frees it", false, {}, true, { { 0xb0, 74, 10 } }, std::nullopt },
    };
    for (const auto& c : cases)
    {
        flis_test::Host host;
        auto& midi = host.processor->midiControl;
        const auto target = c.action ? actionTarget ("next") : midi.parameterTarget ("ut");
        play (host, {});
        for (const auto& m : c.before)
            play (host, { m });
        midi.learn (target, c.action);
        EXPECT_TRUE (midi.learning (target)) << c.what;
        if (c.forgetAfter)
        {
            play (host, { c.during.front() });
            midi.forget (target);
        }
        for (const auto& m : c.during)
            play (host, { m });
        EXPECT_EQ (midi.sourceOf (target), c.got) << c.what;
        EXPECT_FALSE (midi.learning (target) && c.got) << c.what;
    }

    // Learning anew moves the binding; the controller it left no longer moves the parameter.
    flis_test::Host host;
    auto& midi = host.processor->midiControl;
    const auto ut = midi.parameterTarget ("ut");
    midi.bind ({ false, 74 }, ut);
    midi.learn (ut, false);
    play (host, { { 0xb0, 75, 0 } });
    EXPECT_EQ (midi.sourceOf (ut), (MidiSource { false, 75 }));
    EXPECT_EQ (midi.targetOf ({ false, 74 }).kind, MidiTarget::Kind::none);
    const float before = normalised (*host.processor, "ut");
    play (host, { { 0xb0, 74, 0 }, { 0xb0, 74, 127 } });
    EXPECT_EQ (normalised (*host.processor, "ut"), before);
}

// A controller takes hold of a knob only when it reaches or passes the knob's value, and lets go when something else
// moves the knob. "ut" starts at 0 dB, 0.8 of its range (101.6 of 127).
TEST (MidiControl, PickUp)
{
    struct Case
    {
        const char* what;
        std::vector<int> values;
        float expected; // normalised, at the end; < 0 for "unmoved"
    };
    const std::vector<Case> cases {
        { "below, not reaching", { 20, 60, 90 }, -1.0f },
        { "above, not reaching", { 127, 110 }, -1.0f },
        { "a first value on the spot", { 102 }, 102.0f / 127.0f },
        { "passing upwards, then following", { 60, 110, 40 }, 40.0f / 127.0f },
        { "passing downwards", { 127, 90 }, 90.0f / 127.0f },
        { "a jump from afar crosses", { 0, 127 }, 1.0f },
    };
    for (const auto& c : cases)
    {
        flis_test::Host host;
        auto& midi = host.processor->midiControl;
        midi.bind ({ false, 74 }, midi.parameterTarget ("ut"));
        const float start = normalised (*host.processor, "ut");
        ASSERT_NEAR (start, 0.8f, 1e-6f);
        for (const int v : c.values)
            play (host, { { 0xb0, 74, static_cast<uint8_t> (v) } });
        EXPECT_NEAR (normalised (*host.processor, "ut"), c.expected < 0.0f ? start : c.expected, 0.002f) << c.what;
    }

    // Held, then the window moves the knob: the controller lets go until it passes the new value.
    flis_test::Host host;
    auto& midi = host.processor->midiControl;
    midi.bind ({ false, 74 }, midi.parameterTarget ("ut"));
    play (host, { { 0xb0, 74, 102 } });
    auto* ut = host.processor->parameters.getParameter ("ut");
    ut->setValueNotifyingHost (0.2f);
    play (host, { { 0xb0, 74, 110 }, { 0xb0, 74, 60 } });
    EXPECT_NEAR (ut->getValue(), 0.2f, 0.002f);
    play (host, { { 0xb0, 74, 10 }, { 0xb0, 74, 30 } });
    EXPECT_NEAR (ut->getValue(), 30.0f / 127.0f, 0.002f);
}

// Bound notes and controllers above the middle perform; a bound note is not heard as a held note; program changes
// choose a preset, the one already chosen doing nothing.
TEST (MidiControl, ActionsTogglesAndPrograms)
{
    flis_test::Host host;
    auto& p = *host.processor;
    auto& midi = p.midiControl;
    midi.bind ({ true, 40 }, actionTarget ("mark"));
    play (host, { { 0x90, 40, 100 }, { 0x80, 40, 0 } });
    EXPECT_EQ (p.session.bookmarksMarked(), 1);
    EXPECT_EQ (p.engine.heldNote.load(), -1) << "a bound note is not the key's";
    midi.bind ({ false, 20 }, actionTarget ("mark"));
    EXPECT_EQ (midi.sourceOf (actionTarget ("mark")), (MidiSource { false, 20 })) << "one binding per target";
    play (host, { { 0xb0, 20, 10 }, { 0xb0, 20, 100 }, { 0xb0, 20, 120 }, { 0xb0, 20, 64 }, { 0xb0, 20, 65 } });
    EXPECT_EQ (p.session.bookmarksMarked(), 3) << "each rise past the middle performs once";

    midi.bind ({ true, 50 }, midi.parameterTarget ("l3_frys"));
    play (host, { { 0x90, 50, 1 } });
    EXPECT_EQ (normalised (p, "l3_frys"), 1.0f);
    play (host, { { 0x90, 50, 1 } });
    EXPECT_EQ (normalised (p, "l3_frys"), 0.0f);

    play (host, { { 0xc0, 5, 0 } });
    EXPECT_EQ (p.session.currentPreset(), 5);
    const auto undoSteps = p.session.undoHistory().size();
    play (host, { { 0xc0, 5, 0 }, { 0xc0, 100, 0 } });
    EXPECT_EQ (p.session.currentPreset(), 5);
    EXPECT_EQ (p.session.undoHistory().size(), undoSteps);

    play (host, { { 0x90, 62, 100 } });
    EXPECT_EQ (p.engine.heldNote.load(), 62) << "an unbound note is heard as before";
}

// The bindings go with the project; a state without them (one from before they were kept) leaves none, and lines
// that name nothing known are dropped.
TEST (MidiControl, BindingsInTheState)
{
    fl::FlisProcessor a;
    a.midiControl.bind ({ false, 74 }, a.midiControl.parameterTarget ("ut"));
    a.midiControl.bind ({ true, 60 }, actionTarget ("next"));
    a.midiControl.bind ({ true, 61 }, actionTarget ("next-lane", 4));
    juce::MemoryBlock saved;
    a.getStateInformation (saved);

    fl::FlisProcessor b;
    ASSERT_TRUE (b.loadState (saved.getData(), static_cast<int> (saved.getSize())));
    EXPECT_EQ (b.midiControl.save(), a.midiControl.save());
    EXPECT_EQ (b.midiControl.targetOf ({ true, 61 }), actionTarget ("next-lane", 4));

    fl::FlisProcessor plain;
    juce::MemoryBlock old;
    plain.getStateInformation (old);
    EXPECT_FALSE (juce::String::fromUTF8 (static_cast<const char*> (old.getData()) + 8).contains ("midi="))
        << "a state without bindings saves as before";
    ASSERT_TRUE (b.loadState (old.getData(), static_cast<int> (old.getSize())));
    EXPECT_TRUE (b.midiControl.save().isEmpty());

    b.midiControl.restore ("cc 74 param ut\ncc 120 param ut\nnote 128 action next\ncc 7 param nonesuch\nnote 5 action jump\n"
                           "cc 9 action recall:40\nnote 3 action preset:2 extra\ncc x param ut\nnote 9 action undo");
    EXPECT_EQ (b.midiControl.save(), "cc 74 param ut\nnote 9 action undo");
}

} // namespace
