// The state a host's project keeps, and what a state from outside may and may not do.
#include "support/ProcessorHarness.h"

#include "processor/RollBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace
{

juce::MemoryBlock saved (fl::FlisProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void load (fl::FlisProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
}

juce::String textOf (const juce::MemoryBlock& block)
{
    uint32_t length;
    std::memcpy (&length, static_cast<const char*> (block.getData()) + 4, 4);
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, static_cast<int> (length));
}

float valueOf (fl::FlisProcessor& p, const char* id) { return p.parameters.getRawParameterValue (id)->load(); }

TEST (State, AFreshInstance)
{
    fl::FlisProcessor p;
    const auto block = saved (p);
    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    uint32_t length;
    std::memcpy (&length, bytes + 4, 4);
    EXPECT_EQ (length, block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = textOf (block);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <FLIS "));
    EXPECT_FALSE (text.containsChar ('\n'));
    const int preset = text.indexOf ("preset=\""), library = text.indexOf ("bibliotek=\""), roll = text.indexOf ("rulle=\"");
    EXPECT_TRUE (preset > 0 && preset < library && library < roll) << "in this order";
    EXPECT_FALSE (text.contains ("egen=")) << "no custom groove yet";

    const auto xml = xmlOf (block);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("preset"), 0);
    EXPECT_EQ (xml->getStringAttribute ("bibliotek"), "");
    EXPECT_EQ (xml->getNumChildElements(), 126);
    juce::MemoryBlock roll64;
    ASSERT_TRUE (roll64.fromBase64Encoding (xml->getStringAttribute ("rulle")));
    EXPECT_EQ (roll64.getSize(), 2248u);
    const auto initial = fl::encodeRollBlock (fl::RollState {});
    EXPECT_EQ (std::memcmp (roll64.getData(), initial.data(), initial.size()), 0) << "before any audio: the initial mirror";
}

TEST (State, LibraryIsJoinedByLineFeeds)
{
    fl::FlisProcessor p;
    p.setLibrary ({ "/a/one.wav", juce::String (juce::CharPointer_UTF8 ("/b/två.flac")), "/c/three.mp3" });
    const auto xml = xmlOf (saved (p));
    EXPECT_EQ (xml->getStringAttribute ("bibliotek"), juce::String (juce::CharPointer_UTF8 ("/a/one.wav\n/b/två.flac\n/c/three.mp3")));

    fl::FlisProcessor q;
    load (q, saved (p));
    EXPECT_EQ (q.library(), p.library());
}

TEST (State, RoundTripAfterPlaying)
{
    flis_test::Host host;
    auto& p = *host.processor;
    p.sendPendingPresetCommand();
    p.applyPreset (12);
    p.sendPendingPresetCommand();
    std::array<float, 48> groove {};
    for (size_t i = 0; i < groove.size(); ++i)
        groove[i] = static_cast<float> (i % 16) / 20.0f;
    p.setCustomGroove (groove);
    p.parameters.getParameter ("l4_frys")->setValueNotifyingHost (1.0f);
    p.setLibrary ({ "/x/y.wav" });
    for (int i = 0; i < 60; ++i)
        host.block (4096);
    p.sendCommand ({ fl::Command::next, 0, 4242u, 0 });
    p.sendCommand ({ fl::Command::nextLane, 6, 99u, 0 });
    for (int i = 0; i < 60; ++i)
        host.block (4096);

    const auto first = saved (p);
    EXPECT_TRUE (textOf (first).contains ("egen=\""));

    fl::FlisProcessor q;
    load (q, first);
    EXPECT_EQ (q.currentPreset(), 12);
    const auto second = saved (q);
    EXPECT_EQ (first, second) << "save, load into a new processor, save: the same bytes";
    EXPECT_EQ (q.customGrooveValues(), p.customGrooveValues());

    fl::FlisProcessor fresh;
    load (q, saved (fresh));
    EXPECT_FALSE (q.customGrooveValues().has_value()) << "a project without a groove of its own leaves none behind";
    EXPECT_FALSE (textOf (saved (q)).contains ("egen="));
}

TEST (State, LoadingReplaysTheRollAndWinsOverThePendingPreset)
{
    flis_test::Host a;
    a.processor->sendPendingPresetCommand();
    for (int i = 0; i < 30; ++i)
        a.block (4096);
    const auto state = saved (*a.processor);

    flis_test::Host b;          // a fresh instance: preset 0's variation still waits to be sent
    load (*b.processor, state); // ... and the loaded patterns win
    b.processor->sendPendingPresetCommand();
    b.playHead.ppq = a.playHead.ppq;
    b.block (512);
    for (size_t k = 0; k < 8; ++k)
        EXPECT_EQ (b.processor->engine.roll().lanes[k].home, a.processor->engine.roll().lanes[k].home) << k;
    EXPECT_EQ (b.processor->engine.seed(), a.processor->engine.seed());
}

TEST (State, AProjectSavedBeforeAnyAudioKeepsTheRollOfItsOwn)
{
    // Hosts save before the first block (some inside every prepare): the initial mirror holds no patterns.
    flis_test::Host saver;
    const auto state = saved (*saver.processor);

    flis_test::Host restored, untouched;
    load (*restored.processor, state);
    for (auto* host : { &restored, &untouched })
    {
        host->processor->sendPendingPresetCommand();
        for (int i = 0; i < 4; ++i)
            host->block (4096);
    }
    const auto& kick = restored.processor->engine.roll().lanes[0].live;
    EXPECT_TRUE (std::any_of (kick.steps.begin(), kick.steps.end(), [] (const fl::Step& s) { return s.on; }));
    for (size_t k = 0; k < 8; ++k)
        EXPECT_EQ (restored.processor->engine.roll().lanes[k].home, untouched.processor->engine.roll().lanes[k].home) << k;
    EXPECT_EQ (restored.processor->engine.seed(), untouched.processor->engine.seed());
}

TEST (State, FailedChecksChangeNothingAtAll)
{
    fl::FlisProcessor p;
    p.setLibrary ({ "/keep.wav" });
    const auto before = saved (p);
    auto text = textOf (before);

    std::vector<juce::MemoryBlock> bad;
    bad.push_back (juce::MemoryBlock ("garbage", 7));
    bad.push_back (juce::MemoryBlock());
    auto wrongMagic = before;
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    bad.push_back (wrongMagic);
    auto tooLong = before;
    const uint32_t huge = 0x7FFFFFFF;
    std::memcpy (static_cast<char*> (tooLong.getData()) + 4, &huge, 4);
    bad.push_back (tooLong);
    bad.push_back (flis_test::wrapState ("this is not xml"));
    bad.push_back (flis_test::wrapState (text.replace ("<FLIS ", "<OTHER ").replace ("</FLIS>", "</OTHER>")));
    juce::String deep = "<FLIS>";
    for (int i = 0; i < 100000; ++i)
        deep << "<a>";
    bad.push_back (flis_test::wrapState (deep));
    // Entities that expand into themselves or into deep nesting (the nesting check cannot see inside them).
    bad.push_back (flis_test::wrapState ("<!DOCTYPE FLIS [<!ENTITY b \"x\"> <!ENTITY a \"&xxxxa;\">]>" + text.fromFirstOccurrenceOf ("?>", false, false)
                                  .replace ("/>", ">&a;</PARAM>", false)));
    bad.push_back (flis_test::wrapState ("<!doctype FLIS [<!ENTITY e \"" + juce::String::repeatedString ("<a>", 100000) + "\">]><FLIS>&e;</FLIS>"));

    for (const auto& block : bad)
    {
        load (p, block);
        EXPECT_EQ (saved (p), before);
    }
    p.setStateInformation (nullptr, 100);
    EXPECT_EQ (saved (p), before);
}

TEST (State, ABadPieceKeepsWhatItWouldHaveReplaced)
{
    fl::FlisProcessor p;
    p.setLibrary ({ "/keep.wav" });
    const auto original = textOf (saved (p));

    // A roll of the wrong size, a groove of the wrong size, a preset out of range, an unknown id, values out of
    // range and not a number: the rest of the state applies.
    auto text = original;
    const auto rulle = text.fromFirstOccurrenceOf ("rulle=\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
    text = text.replace (rulle, juce::MemoryBlock ("short", 5).toBase64Encoding());
    text = text.replace ("preset=\"0\"", "preset=\"99\" egen=\"" + juce::MemoryBlock ("xx", 2).toBase64Encoding() + "\"");
    text = text.replace ("bibliotek=\"/keep.wav\"", "bibliotek=\"/new.wav\"");
    text = text.replace ("<PARAM id=\"tonart\"", "<PARAM id=\"nosuch\" value=\"3\"/><PARAM id=\"tonart\"");
    const auto setValue = [&text] (const char* id, const juce::String& value) {
        const auto start = text.indexOf ("<PARAM id=\"" + juce::String (id) + "\"");
        const auto end = text.indexOf (start, "/>");
        text = text.replaceSection (start, end - start, "<PARAM id=\"" + juce::String (id) + "\" value=\"" + value + "\"");
    };
    setValue ("ut", "99");
    setValue ("svang", "-5");
    setValue ("l3_niva", "nan");
    setValue ("tonart", "2");
    const auto rollBefore = p.engine.mirror.read();

    load (p, flis_test::wrapState (text));
    EXPECT_EQ (p.library(), juce::StringArray ("/new.wav"));
    EXPECT_EQ (p.currentPreset(), 0);
    EXPECT_FALSE (p.customGrooveValues().has_value());
    EXPECT_EQ (valueOf (p, "tonart"), 2.0f);
    EXPECT_EQ (valueOf (p, "ut"), 6.0f) << "clamped";
    EXPECT_EQ (valueOf (p, "svang"), 0.0f) << "clamped";
    EXPECT_TRUE (std::isfinite (valueOf (p, "l3_niva")));
    EXPECT_EQ (fl::encodeRollBlock (p.engine.mirror.read()), fl::encodeRollBlock (rollBefore)) << "the playing patterns stay";
}

TEST (State, PatternLengthsFromAStateAreClamped)
{
    flis_test::Host host;
    auto& p = *host.processor;
    auto state = fl::RollState {};
    state.home[2].length = 0;
    state.home[5].length = 500;
    auto block = fl::encodeRollBlock (state);
    const int32_t zero = 0, big = 500;
    std::memcpy (block.data() + 280 * 2, &zero, 4);
    std::memcpy (block.data() + 280 * 5, &big, 4);

    auto text = textOf (saved (p));
    const auto rulle = text.fromFirstOccurrenceOf ("rulle=\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
    load (p, flis_test::wrapState (text.replace (rulle, juce::MemoryBlock (block.data(), block.size()).toBase64Encoding())));
    host.block (512);
    EXPECT_EQ (p.engine.roll().lanes[2].home.length, 1);
    EXPECT_EQ (p.engine.roll().lanes[5].home.length, 32);
}

} // namespace
