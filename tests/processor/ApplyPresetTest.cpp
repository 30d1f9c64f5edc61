/*
 * Tests how the session applies presets to a processor: what a new instance starts with, which
 * indices are refused, which parameters a preset leaves alone, the 24-entry undo history, and host
 * program changes that take the same path as the window's menu. valuesOf reads every ranged
 * parameter in its own units, set writes one from those units, and pendingCommands drains the
 * engine's command queue to see which variation seed a preset sent. A preset's variation is queued
 * only once sendPendingPresetCommand runs.
 */
#include "processor/ParameterLayout.h"
#include "processor/PluginProcessor.h"
#include "processor/Presets.h"

#include <gtest/gtest.h>

#include <map>

namespace
{

// Non-ranged parameters are skipped; each value is converted from 0..1 to the parameter's own
// range, so checks compare against preset values such as 49.7.
std::map<juce::String, float> valuesOf (fl::FlisProcessor& p)
{
    std::map<juce::String, float> values;
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            values[ranged->getParameterID()] = ranged->convertFrom0to1 (ranged->getValue());
    return values;
}

void set (fl::FlisProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter (id);
    // setValueNotifyingHost takes a normalised value, so the real-unit value is converted first.
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// The commands waiting for the engine, drained by one silent chunk.
std::vector<fl::Command> pendingCommands (fl::FlisProcessor& p)
{
    std::vector<fl::Command> commands;
    // Draining empties the queue, so a second call sees only commands sent after the first.
    p.engine.commands.drain ([&] (const fl::Command& c) { commands.push_back (c); });
    return commands;
}

TEST (ApplyPreset, ANewInstancePlaysPresetZeroWithNothingToUndo)
{
    fl::FlisProcessor p;
    EXPECT_EQ (p.session.currentPreset(), 0);
    EXPECT_TRUE (p.session.undoHistory().empty());
    auto v = valuesOf (p);
    EXPECT_NEAR (v["svang"], 0.93756f, 1e-5f);
    EXPECT_NEAR (v["k_ton"], 49.7f, 1e-4f) << "snapped to the parameter's tenths";
    EXPECT_EQ (v["dna"], 3.0f);

    // The constructor leaves preset 0's variation pending; sending it queues exactly one next
    // command carrying that preset's seed, and a second send queues nothing.
    p.session.sendPendingPresetCommand();
    const auto commands = pendingCommands (p);
    ASSERT_EQ (commands.size(), 1u);
    const fl::Command sent = commands[0];
    EXPECT_EQ (sent.kind, fl::Command::next);
    EXPECT_EQ (sent.seed, fl::presets()[0].seed);
    p.session.sendPendingPresetCommand();
    EXPECT_TRUE (pendingCommands (p).empty()) << "sent once";
}

TEST (ApplyPreset, OutOfRangeChangesNothing)
{
    fl::FlisProcessor p;
    set (p, "svang", 0.2f);
    const auto before = valuesOf (p);
    // Both indices lie outside the 64 presets, so neither one may change a value, add an undo
    // entry or move the current preset.
    p.session.applyPreset (-1);
    p.session.applyPreset (64);
    EXPECT_EQ (valuesOf (p), before);
    EXPECT_TRUE (p.session.undoHistory().empty());
    EXPECT_EQ (p.session.currentPreset(), 0);
}

TEST (ApplyPreset, KeepListDefaultsAndRepeatability)
{
    fl::FlisProcessor p;
    // These parameters are set away from their defaults, and applying preset 17 must leave each of
    // them as it was.
    const std::map<const char*, float> kept { { "ut", -7.5f }, { "radio", 1.0f }, { "radiotakt", 3.0f }, { "spokekalla", 2.0f }, { "kretskanal", 4.0f }, { "guldmin", 2.0f }, { "foljmidi", 0.0f }, { "midiut", 1.0f } };
    for (const auto& [id, value] : kept)
        set (p, id, value);
    // These are not on the keep list, so preset 17 overwrites them: k_driv becomes 0.30, l3_steg 0
    // and ettan 1.
    set (p, "k_driv", 0.9f);
    set (p, "l3_steg", 12.0f);
    set (p, "ettan", 3.0f);

    p.session.applyPreset (17);
    auto v = valuesOf (p);
    for (const auto& [id, value] : kept)
        EXPECT_NEAR (v[id], value, 1e-5f) << id;
    EXPECT_NEAR (v["k_driv"], 0.30f, 1e-6f);
    EXPECT_EQ (v["l3_steg"], 0.0f);
    EXPECT_EQ (v["ettan"], 1.0f);
    EXPECT_EQ (p.session.currentPreset(), 17);

    // Applying the same preset again gives the same values but still adds a second undo entry,
    // unlike setCurrentProgram below, which ignores the program already chosen.
    p.session.applyPreset (17);
    EXPECT_EQ (valuesOf (p), v);
    EXPECT_EQ (p.session.undoHistory().size(), 2u);
    p.session.sendPendingPresetCommand();
    const auto commands = pendingCommands (p);
    ASSERT_EQ (commands.size(), 1u);
    EXPECT_EQ (commands[0].seed, fl::presets()[17].seed);
}

TEST (ApplyPreset, UndoHistoryHoldsTwentyFour)
{
    fl::FlisProcessor p;
    set (p, "svang", 0.123f);
    p.session.applyPreset (1);
    const auto first = p.session.undoHistory().front();
    // With the first call that makes 25 applies, so the history stops at 24 and the snapshot taken
    // before preset 1 is dropped.
    for (int i = 0; i < 24; ++i)
        p.session.applyPreset (i % 64);
    EXPECT_EQ (p.session.undoHistory().size(), 24u);
    EXPECT_FALSE (p.session.undoHistory().front().isEquivalentTo (first)) << "the oldest is gone";
}

TEST (ApplyPreset, TheHostsProgramsAreThePresets)
{
    fl::FlisProcessor p;
    ASSERT_EQ (p.getNumPrograms(), 64);
    EXPECT_EQ (p.getProgramName (0), juce::String::fromUTF8 ("SNETT: Fuktig Källare"));
    EXPECT_EQ (p.getProgramName (63), juce::String::fromUTF8 ("GJUTERIET: Varvsporten"));
    juce::StringArray names;
    for (int i = 0; i < 64; ++i)
        names.addIfNotAlreadyThere (p.getProgramName (i));
    // All 64 names must differ, since addIfNotAlreadyThere counts only names not already in the
    // list.
    EXPECT_EQ (names.size(), 64) << "every name differs";
    EXPECT_TRUE (p.getProgramName (-1).isEmpty() && p.getProgramName (64).isEmpty());

    // Choosing program 5 is choosing preset 5 in the window's menu: the same values, the same snapshot to undo,
    // the same variation sent.
    fl::FlisProcessor window;
    for (auto* q : { &p, &window })
        set (*q, "svang", 0.2f);
    // Program 5 through the host and preset 5 through the session, on processors that were
    // otherwise equal, must agree in values, in the undo snapshot and in the seed sent.
    p.setCurrentProgram (5);
    window.session.applyPreset (5);
    EXPECT_EQ (valuesOf (p), valuesOf (window));
    EXPECT_EQ (p.getCurrentProgram(), 5);
    EXPECT_EQ (p.session.undoHistory().size(), 1u);
    EXPECT_TRUE (p.session.undoHistory().back().isEquivalentTo (window.session.undoHistory().back()));
    pendingCommands (p); // preset 0's variation from the constructor
    p.session.sendPendingPresetCommand();
    const auto commands = pendingCommands (p);
    ASSERT_EQ (commands.size(), 1u);
    EXPECT_EQ (commands[0].seed, fl::presets()[5].seed);

    // As in the menu, the program already chosen changes nothing when chosen again; out of range neither.
    set (p, "svang", 0.3f);
    const auto changed = valuesOf (p);
    // 5 is the current program and -1 and 64 are out of range, so none of the three calls changes
    // a value, adds an undo entry or queues a command.
    for (const int program : { 5, -1, 64 })
        p.setCurrentProgram (program);
    EXPECT_EQ (valuesOf (p), changed);
    EXPECT_EQ (p.session.undoHistory().size(), 1u);
    p.session.sendPendingPresetCommand();
    EXPECT_TRUE (pendingCommands (p).empty());
}

} // namespace
