// The state a host's project keeps, and what a state from outside may and may not do.
#include "support/ProcessorHarness.h"

#include "processor/RollBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace
{

// Returns the processor's state as the host would receive it.
juce::MemoryBlock saved (fl::FlisProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Passes the block to the processor as a host would when restoring a project.
void load (fl::FlisProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

// Unwraps the block with the framework's own binary XML reader. It returns null if the block is
// not valid.
std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
}

// Reads the length from the 4-byte field at offset 4 and decodes that many bytes of UTF-8 starting
// at offset 8.
juce::String textOf (const juce::MemoryBlock& block)
{
    uint32_t length;
    std::memcpy (&length, static_cast<const char*> (block.getData()) + 4, 4);
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, static_cast<int> (length));
}

// Reads the parameter's raw value from the parameter tree.
float valueOf (fl::FlisProcessor& p, const char* id) { return p.parameters.getRawParameterValue (id)->load(); }

TEST (State, AFreshInstance)
{
    fl::FlisProcessor p;
    const auto block = saved (p);
    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    // The first four bytes are the wrapper's fixed magic number.
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    uint32_t length;
    std::memcpy (&length, bytes + 4, 4);
    // The 8-byte header, the text and one trailing NUL: 1000 bytes of text give a 1009-byte block
    // with a length of 1000.
    EXPECT_EQ (length, block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = textOf (block);
    // The whole state is written on one line, with no line feeds.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <FLIS "));
    EXPECT_FALSE (text.containsChar ('\n'));
    const int preset = text.indexOf ("preset=\""), library = text.indexOf ("bibliotek=\""), roll = text.indexOf ("rulle=\"");
    EXPECT_TRUE (preset > 0 && preset < library && library < roll) << "in this order";
    EXPECT_FALSE (text.contains ("egen=")) << "no custom groove yet";

    const auto xml = xmlOf (block);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("preset"), 0);
    EXPECT_EQ (xml->getStringAttribute ("bibliotek"), "");
    // There is exactly one child element per parameter.
    EXPECT_EQ (xml->getNumChildElements(), fl::kNumParams);
    juce::MemoryBlock roll64;
    ASSERT_TRUE (roll64.fromBase64Encoding (xml->getStringAttribute ("rulle")));
    // The rulle attribute is base64 of a 2248-byte roll block. Before any audio it matches the
    // encoding of a default RollState.
    EXPECT_EQ (roll64.getSize(), 2248u);
    const auto initial = fl::encodeRollBlock (fl::RollState {});
    EXPECT_EQ (std::memcmp (roll64.getData(), initial.data(), initial.size()), 0) << "before any audio: the initial mirror";
}

TEST (State, LibraryIsJoinedByLineFeeds)
{
    fl::FlisProcessor p;
    // One path holds a non-ASCII character, to check that UTF-8 survives being saved and loaded.
    p.library.set ({ "/a/one.wav", juce::String (juce::CharPointer_UTF8 ("/b/två.flac")), "/c/three.mp3" });
    const auto xml = xmlOf (saved (p));
    EXPECT_EQ (xml->getStringAttribute ("bibliotek"), juce::String (juce::CharPointer_UTF8 ("/a/one.wav\n/b/två.flac\n/c/three.mp3")));

    fl::FlisProcessor q;
    load (q, saved (p));
    EXPECT_EQ (q.library.paths(), p.library.paths());
}

TEST (State, ALengthThatCountsTheTerminatorIsRead)
{
    // Presets written by hand or by other tools may count the NUL after the text, as the framework's reader allows.
    fl::FlisProcessor p;
    p.parameters.getParameter ("svang")->setValueNotifyingHost (1.0f);
    auto block = saved (p);
    uint32_t length;
    std::memcpy (&length, static_cast<const char*> (block.getData()) + 4, 4);
    // The stored length now counts the terminating NUL as well.
    ++length;
    std::memcpy (static_cast<char*> (block.getData()) + 4, &length, 4);

    fl::FlisProcessor q;
    // The two values must differ first, so that the equality checked afterwards proves the load
    // took effect.
    ASSERT_NE (valueOf (q, "svang"), valueOf (p, "svang"));
    EXPECT_TRUE (q.loadState (block.getData(), static_cast<int> (block.getSize())));
    EXPECT_EQ (valueOf (q, "svang"), valueOf (p, "svang"));
}

TEST (State, RoundTripAfterPlaying)
{
    flis_test::Host host;
    auto& p = *host.processor;
    // The pending preset-0 command is sent before preset 12 is applied, so 12 is the last one
    // sent.
    p.session.sendPendingPresetCommand();
    p.session.applyPreset (12);
    p.session.sendPendingPresetCommand();
    std::array<float, 48> groove {};
    for (size_t i = 0; i < groove.size(); ++i)
        groove[i] = static_cast<float> (i % 16) / 20.0f;
    p.setCustomGroove (groove);
    p.parameters.getParameter ("l4_frys")->setValueNotifyingHost (1.0f);
    p.library.set ({ "/x/y.wav" });
    for (int i = 0; i < 60; ++i)
        host.block (4096);
    // These commands come after the first 60 blocks, so the saved roll carries changes made during
    // playback.
    p.sendCommand ({ fl::Command::next, 0, 4242u, 0 });
    p.sendCommand ({ fl::Command::nextLane, 6, 99u, 0 });
    for (int i = 0; i < 60; ++i)
        host.block (4096);

    const auto first = saved (p);
    EXPECT_TRUE (textOf (first).contains ("egen=\""));

    fl::FlisProcessor q;
    load (q, first);
    EXPECT_EQ (q.session.currentPreset(), 12);
    const auto second = saved (q);
    // Loading into a new processor and saving again must give back the exact same bytes.
    EXPECT_EQ (first, second) << "save, load into a new processor, save: the same bytes";
    EXPECT_EQ (q.customGrooveValues(), p.customGrooveValues());

    fl::FlisProcessor fresh;
    // A state without the egen attribute must clear a groove that was loaded earlier.
    load (q, saved (fresh));
    EXPECT_FALSE (q.customGrooveValues().has_value()) << "a project without a groove of its own leaves none behind";
    EXPECT_FALSE (textOf (saved (q)).contains ("egen="));
}

TEST (State, AFrozenLaneReopensAsItWasFrozen)
{
    // Lane 3 drifts away from the pattern it was made as, until it plays other steps, then freezes on what it has
    // become.
    constexpr size_t lane = 3;
    const auto rollLane = [] (flis_test::Host& h) -> const fl::RollLane& { return h.processor->engine.roll().lanes[lane]; };
    // Compares only the length and the on flags, because drift that changes other step fields does
    // not count as playing other steps.
    const auto otherSteps = [] (const fl::Pattern& x, const fl::Pattern& y) {
        bool differ = x.length != y.length;
        for (size_t i = 0; i < x.steps.size(); ++i)
            differ = differ || x.steps[i].on != y.steps[i].on;
        return differ;
    };
    flis_test::Host a;
    auto& p = *a.processor;
    p.session.sendPendingPresetCommand();
    p.parameters.getParameter ("l3_drift")->setValueNotifyingHost (1.0f);
    // Plays at most 1000 blocks, stopping as soon as the live pattern's steps differ from home.
    for (int i = 0; i < 1000 && ! otherSteps (rollLane (a).live, rollLane (a).home); ++i)
        a.block (4096);
    ASSERT_TRUE (otherSteps (rollLane (a).live, rollLane (a).home)) << "the lane drifted";
    p.parameters.getParameter ("l3_frys")->setValueNotifyingHost (1.0f);
    for (int i = 0; i < 100; ++i) // four bars more, frozen
        a.block (4096);
    const auto frozen = rollLane (a).live;
    ASSERT_NE (frozen, rollLane (a).home);

    const auto text = textOf (saved (p));
    // Extracts the base64 value of the frusen attribute.
    const auto frusen = text.fromFirstOccurrenceOf ("frusen=\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
    ASSERT_TRUE (frusen.isNotEmpty());
    juce::MemoryBlock block;
    ASSERT_TRUE (block.fromBase64Encoding (frusen));
    // Returns the base64 of a copy of the decoded block with one byte changed.
    const auto changed = [&block] (size_t at, char value) {
        auto b = block;
        b[at] = value;
        return b.toBase64Encoding();
    };

    // Without the addition is how older builds save, and how they read one that has it: they take only the
    // properties they know. Damaged, it is dropped the same way, and the rest of the state applies.
    const auto stripped = text.replace (" frusen=\"" + frusen + "\"", "");
    ASSERT_NE (stripped, text);
    struct Case
    {
        const char* what;
        juce::String state;
        bool frozenPlays;
    };
    // Only the intact addition brings back the frozen pattern. Each damaged or missing form leaves
    // the lane playing its home pattern.
    const Case cases[] {
        { "as saved", text, true },
        { "without the addition", stripped, false },
        { "a flag other than 0 or 1", text.replace (frusen, changed (lane, 2)), false },
        { "a pattern on a lane that is not frozen", text.replace (frusen, changed (8 + 264 * 5 + 9, 1)), false },
        { "cut short", text.replace (frusen, juce::MemoryBlock (block.getData(), 2000).toBase64Encoding()), false },
        { "not base 64", text.replace (frusen, frusen.replaceSection (50, 1, "*")), false },
    };
    for (const auto& c : cases)
    {
        flis_test::Host b;
        load (*b.processor, flis_test::wrapState (c.state));
        // The play position is aligned with the original, so one block puts the loaded roll in the
        // engine.
        b.playHead.ppq = a.playHead.ppq;
        b.block (512);
        EXPECT_EQ (rollLane (b).home, rollLane (a).home) << c.what;
        EXPECT_EQ (rollLane (b).live, c.frozenPlays ? frozen : rollLane (a).home) << c.what;
        // In every case the home patterns, the engine seed and the frozen parameter load as saved.
        // Only the live pattern depends on the addition.
        EXPECT_EQ (b.processor->engine.seed(), a.processor->engine.seed()) << c.what;
        EXPECT_EQ (valueOf (*b.processor, "l3_frys"), 1.0f) << c.what;
    }

    // And it plays the same: over the next two bars the reopened instance logs the lane's notes as the one that
    // froze it does, at the same places, with the same velocities and lengths.
    {
        flis_test::Host d;
        load (*d.processor, flis_test::wrapState (text));
        d.playHead.ppq = a.playHead.ppq;
        const auto mark = [] (flis_test::Host& h) {
            // Records the event count and write position, so later events can be compared relative
            // to this point.
            return std::pair { h.processor->engine.guld.eventCount.load(), h.processor->engine.guld.writePosition.load() };
        };
        const auto notes = [] (flis_test::Host& h, std::pair<uint64_t, uint64_t> from) {
            const auto& guld = h.processor->engine.guld;
            std::vector<std::array<uint64_t, 4>> out;
            // The event log is a ring buffer, so indices are reduced modulo its size. Frames are
            // taken relative to the recorded write position.
            for (uint64_t i = from.first; i < guld.eventCount.load(); ++i)
                if (const auto& e = guld.events[i % guld.events.size()]; e.lane == lane)
                    out.push_back ({ e.frame - from.second, e.note, e.velocity, e.length });
            return out;
        };
        const auto fromA = mark (a), fromD = mark (d);
        // Both instances play the same 48 blocks of 4096 samples side by side.
        for (int i = 0; i < 48; ++i)
        {
            a.block (4096);
            d.block (4096);
        }
        const auto played = notes (a, fromA);
        EXPECT_GT (played.size(), 4u);
        EXPECT_EQ (notes (d, fromD), played);
    }

    // The addition holds a lane only while the lane is frozen: unfrozen in the state, it drifts from its home
    // pattern as it would without the addition.
    const auto unfreeze = [] (juce::String state) {
        // Rewrites the l3_frys element so that its value is 0.
        const auto at = state.indexOf ("<PARAM id=\"l3_frys\"");
        return state.replaceSection (at, state.indexOf (at, "/>") - at, "<PARAM id=\"l3_frys\" value=\"0\"");
    };
    flis_test::Host with, without;
    for (auto* h : { &with, &without })
    {
        load (*h->processor, flis_test::wrapState (unfreeze (h == &with ? text : stripped)));
        h->playHead.ppq = a.playHead.ppq;
        h->block (512);
    }
    EXPECT_EQ (valueOf (*with.processor, "l3_frys"), 0.0f);
    // With the lane unfrozen, the addition makes no difference: both hosts drift to the same live
    // pattern.
    EXPECT_EQ (rollLane (with).live, rollLane (without).live);
    EXPECT_NE (rollLane (with).live, frozen);
}

TEST (State, LoadingReplaysTheRollAndWinsOverThePendingPreset)
{
    flis_test::Host a;
    a.processor->session.sendPendingPresetCommand();
    for (int i = 0; i < 30; ++i)
        a.block (4096);
    const auto state = saved (*a.processor);

    flis_test::Host b;          // a fresh instance: preset 0's variation still waits to be sent
    load (*b.processor, state); // ... and the loaded patterns win
    b.processor->session.sendPendingPresetCommand();
    // The position is matched so that the single block plays from the same point as the saved
    // instance.
    b.playHead.ppq = a.playHead.ppq;
    b.block (512);
    for (size_t k = 0; k < 8; ++k)
        EXPECT_EQ (b.processor->engine.roll().lanes[k].home, a.processor->engine.roll().lanes[k].home) << k;
    EXPECT_EQ (b.processor->engine.seed(), a.processor->engine.seed());
}

TEST (State, AProgramChosenAroundARestoreLeavesTheProjectAsSaved)
{
    flis_test::Host a;
    a.processor->setCurrentProgram (12);
    a.processor->session.sendPendingPresetCommand();
    a.processor->parameters.getParameter ("svang")->setValueNotifyingHost (0.1f);
    for (int i = 0; i < 30; ++i)
        a.block (4096);
    const auto state = saved (*a.processor);

    // Hosts set a program before restoring a project, or set the one the project names after it.
    flis_test::Host b;
    // Programs are chosen both before and after the restore, which covers both orders hosts use.
    b.processor->setCurrentProgram (5);
    load (*b.processor, state);
    b.processor->setCurrentProgram (12);
    EXPECT_EQ (b.processor->getCurrentProgram(), 12);
    // Setting the program the project names leaves the restored state byte for byte as saved.
    EXPECT_EQ (saved (*b.processor), state);
    b.processor->session.sendPendingPresetCommand();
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
    // This is saved before any block has run, so the roll holds the initial mirror.
    const auto state = saved (*saver.processor);

    flis_test::Host restored, untouched;
    load (*restored.processor, state);
    // Both instances get the same preset command and the same four blocks, so loading the empty
    // roll must change nothing.
    for (auto* host : { &restored, &untouched })
    {
        host->processor->session.sendPendingPresetCommand();
        for (int i = 0; i < 4; ++i)
            host->block (4096);
    }
    const auto& kick = restored.processor->engine.roll().lanes[0].live;
    // The kick lane must still have steps: the initial mirror is not loaded as empty patterns.
    EXPECT_TRUE (std::any_of (kick.steps.begin(), kick.steps.end(), [] (const fl::Step& s) { return s.on; }));
    for (size_t k = 0; k < 8; ++k)
        EXPECT_EQ (restored.processor->engine.roll().lanes[k].home, untouched.processor->engine.roll().lanes[k].home) << k;
    EXPECT_EQ (restored.processor->engine.seed(), untouched.processor->engine.seed());
}

TEST (State, FailedChecksChangeNothingAtAll)
{
    fl::FlisProcessor p;
    p.library.set ({ "/keep.wav" });
    const auto before = saved (p);
    auto text = textOf (before);

    std::vector<juce::MemoryBlock> bad;
    // Short garbage and an empty block fail before the header can even be read.
    bad.push_back (juce::MemoryBlock ("garbage", 7));
    bad.push_back (juce::MemoryBlock());
    auto wrongMagic = before;
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    bad.push_back (wrongMagic);
    auto tooLong = before;
    // The length field claims far more text than the block holds.
    const uint32_t huge = 0x7FFFFFFF;
    std::memcpy (static_cast<char*> (tooLong.getData()) + 4, &huge, 4);
    bad.push_back (tooLong);
    bad.push_back (flis_test::wrapState ("this is not xml"));
    // Valid XML with another root element.
    bad.push_back (flis_test::wrapState (text.replace ("<FLIS ", "<OTHER ").replace ("</FLIS>", "</OTHER>")));
    // 100000 unclosed elements, to test the nesting limit.
    juce::String deep = "<FLIS>";
    for (int i = 0; i < 100000; ++i)
        deep << "<a>";
    bad.push_back (flis_test::wrapState (deep));
    // Entities that expand into themselves or into deep nesting (the nesting check cannot see inside them).
    bad.push_back (flis_test::wrapState ("<!DOCTYPE FLIS [<!ENTITY b \"x\"> <!ENTITY a \"&xxxxa;\">]>" + text.fromFirstOccurrenceOf ("?>", false, false).replace ("/>", ">&a;</PARAM>", false)));
    bad.push_back (flis_test::wrapState ("<!doctype FLIS [<!ENTITY e \"" + juce::String::repeatedString ("<a>", 100000) + "\">]><FLIS>&e;</FLIS>"));
    // Nesting hidden from a depth count by quotes inside a comment, CDATA, a processing instruction or a closing
    // tag, and the things a state FLIS writes never holds.
    const auto deeper = juce::String::repeatedString ("<a>", 30000);
    for (const char* hide : { "<!-- \" -->", "<![CDATA[ \" ]]>", "<? \" ?>", "</a \">" })
        bad.push_back (flis_test::wrapState ("<FLIS>" + juce::String (hide) + deeper + juce::String (hide) + "</FLIS>"));
    const auto body = text.fromFirstOccurrenceOf ("?>", false, false);
    for (const char* odd : { "<!-- a note -->", "<![CDATA[x]]>", "<?pi x?>", "text", "< PARAM id=\"ut\" value=\"1\"/>", "<PARAM id=\"ut\" value=\"1\"\0/>",
                             "<PARAM id=\"ut\" value=\"&unknown;\"/>" })
        bad.push_back (flis_test::wrapState (body.replace ("<PARAM ", juce::String (odd) + "<PARAM ", false)));
    // A second root element after the document.
    bad.push_back (flis_test::wrapState (body + "<FLIS/>"));

    for (const auto& block : bad)
    {
        load (p, block);
        // Each bad input is rejected whole, so the saved bytes stay identical.
        EXPECT_EQ (saved (p), before);
    }
    // A null pointer with a nonzero size must also be rejected.
    p.setStateInformation (nullptr, 100);
    EXPECT_EQ (saved (p), before);
}

TEST (State, ABadPieceKeepsWhatItWouldHaveReplaced)
{
    fl::FlisProcessor p;
    p.library.set ({ "/keep.wav" });
    const auto original = textOf (saved (p));

    // A roll of the wrong size, a groove of the wrong size, a preset out of range, an unknown id, values out of
    // range and not a number: the rest of the state applies.
    auto text = original;
    const auto rulle = text.fromFirstOccurrenceOf ("rulle=\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
    // Replaces the roll with base64 of only 5 bytes.
    text = text.replace (rulle, juce::MemoryBlock ("short", 5).toBase64Encoding());
    // Preset 99 is out of range, and the inserted egen attribute holds only 2 bytes.
    text = text.replace ("preset=\"0\"", "preset=\"99\" egen=\"" + juce::MemoryBlock ("xx", 2).toBase64Encoding() + "\"");
    // The library piece is valid and must still be applied.
    text = text.replace ("bibliotek=\"/keep.wav\"", "bibliotek=\"/new.wav\"");
    text = text.replace ("<PARAM id=\"tonart\"", "<PARAM id=\"nosuch\" value=\"3\"/><PARAM id=\"tonart\"");
    const auto setValue = [&text] (const char* id, const juce::String& value) {
        const auto start = text.indexOf ("<PARAM id=\"" + juce::String (id) + "\"");
        const auto end = text.indexOf (start, "/>");
        text = text.replaceSection (start, end - start, "<PARAM id=\"" + juce::String (id) + "\" value=\"" + value + "\"");
    };
    // 99 is above the range of ut and is clamped to 6. Likewise -5 for svang is clamped to 0.
    setValue ("ut", "99");
    setValue ("svang", "-5");
    setValue ("l3_niva", "nan");
    // This is set after the text was taken, so the NaN in the state must leave 0.25 in place
    // rather than restore the saved value.
    p.parameters.getParameter ("l3_niva")->setValueNotifyingHost (0.25f);
    const auto level = valueOf (p, "l3_niva");
    {
        // No value at all: the default, as the parameters' own reader has it.
        const auto start = text.indexOf ("<PARAM id=\"l0_niva\"");
        // The element loses its value attribute, and the live value is set to 0.1 so that a return
        // to the default can be seen.
        text = text.replaceSection (start, text.indexOf (start, "/>") - start, "<PARAM id=\"l0_niva\"");
        p.parameters.getParameter ("l0_niva")->setValueNotifyingHost (0.1f);
    }
    setValue ("tonart", "2");
    // The roll being played now, which the short roll in the state must not replace.
    const auto rollBefore = p.engine.mirror.read();

    load (p, flis_test::wrapState (text));
    EXPECT_EQ (p.library.paths(), juce::StringArray ("/new.wav"));
    EXPECT_EQ (p.session.currentPreset(), 0);
    EXPECT_FALSE (p.customGrooveValues().has_value());
    EXPECT_EQ (valueOf (p, "tonart"), 2.0f);
    EXPECT_EQ (valueOf (p, "ut"), 6.0f) << "clamped";
    EXPECT_EQ (valueOf (p, "svang"), 0.0f) << "clamped";
    EXPECT_EQ (valueOf (p, "l3_niva"), level) << "not a number: left as it was";
    fl::FlisProcessor fresh;
    EXPECT_EQ (valueOf (p, "l0_niva"), valueOf (fresh, "l0_niva"));
    EXPECT_EQ (fl::encodeRollBlock (p.engine.mirror.read()), fl::encodeRollBlock (rollBefore)) << "the playing patterns stay";
}

TEST (State, ADamagedRollOrGrooveIsABadBlockThatChangesNothing)
{
    flis_test::Host host;
    auto& p = *host.processor;
    p.session.sendPendingPresetCommand();
    std::array<float, 48> groove {};
    groove.fill (0.25f);
    p.setCustomGroove (groove);
    for (int i = 0; i < 30; ++i)
        host.block (4096);
    const auto text = textOf (saved (p));

    // Damage of one character or one field: the framework's own reader would skip or pad past it and shift
    // every later bit into patterns that play as near-silence.
    const auto damage = [] (const juce::String& value, int index, const juce::String& with) { return value.replaceSection (index, 1, with); };
    // One-character replacements, deletions and insertions at index 100, a trailing extra
    // character, and a number prefixed to the value.
    const std::vector<std::function<juce::String (const juce::String&)>> damages {
        [&] (const juce::String& v) { return damage (v, 100, "*"); },
        [&] (const juce::String& v) { return damage (v, 100, ","); },
        [&] (const juce::String& v) { return damage (v, 100, ""); },
        [&] (const juce::String& v) { return damage (v, 100, "AA"); },
        [&] (const juce::String& v) { return v + "A"; },
        [&] (const juce::String& v) { return "0" + v; },
        [&] (const juce::String& v) { return "-1" + v.fromFirstOccurrenceOf (".", true, false); },
        [&] (const juce::String& v) { return "99999999999" + v.fromFirstOccurrenceOf (".", true, false); },
    };

    // The roll's last character holds two bits of the block: setting the four above them is damage too.
    const auto pastTheEnd = [] (const juce::String& v) { return v.dropLastCharacters (1) + "+"; };

    // A second instance with its own roll, so a roll that leaked through from a damaged state
    // would be seen.
    flis_test::Host other;
    auto& q = *other.processor;
    q.session.sendPendingPresetCommand();
    other.block (512);
    const auto rollBefore = fl::encodeRollBlock (q.engine.mirror.read());
    const std::array<float, 48> flat {};

    for (const char* attribute : { "rulle", "egen" })
        for (size_t d = 0; d <= damages.size(); ++d)
        {
            // The past-the-end damage is tried only on rulle.
            if (d == damages.size() && juce::String (attribute) != "rulle")
                continue;
            const auto& damaged = d < damages.size() ? damages[d] : pastTheEnd;
            SCOPED_TRACE (juce::String (attribute) + " damage " + juce::String (d));
            const auto name = juce::String (attribute) + "=\"";
            const auto value = text.fromFirstOccurrenceOf (name, false, false).upToFirstOccurrenceOf ("\"", false, false);
            ASSERT_TRUE (value.isNotEmpty());
            ASSERT_NE (damaged (value), value);

            // A flat groove is set before each load, so any groove taken from the state shows up.
            q.setCustomGroove (flat);
            load (q, flis_test::wrapState (text.replace (name + value, name + damaged (value))));
            EXPECT_EQ (fl::encodeRollBlock (q.engine.mirror.read()), rollBefore);
            // A damaged egen keeps the flat groove, while a damaged rulle still lets the saved
            // groove apply. In both cases the roll stays as it was.
            EXPECT_EQ (q.customGrooveValues(), juce::String (attribute) == "egen" ? flat : groove);
        }

    // The undamaged text takes both.
    load (q, flis_test::wrapState (text));
    // The undamaged text replaces q's roll with p's.
    EXPECT_EQ (fl::encodeRollBlock (q.engine.mirror.read()), fl::encodeRollBlock (p.engine.mirror.read()));
    EXPECT_EQ (q.customGrooveValues(), groove);
}

TEST (State, UnknownContentIsDroppedAndALargeLibraryLoadsAtOnce)
{
    fl::FlisProcessor p;
    juce::StringArray library;
    for (int i = 0; i < 100000; ++i)
        library.add (juce::String (juce::CharPointer_UTF8 ("/musik/låda ")) + juce::String (i) + " & \"x\" <y>.wav");
    p.library.set (library);
    auto text = textOf (saved (p));

    // Extras of every kind beside what FLIS knows, and a path with a control character other than the separator.
    text = text.replace ("<FLIS ", "<FLIS okand=\"1\" ").replace ("bibliotek=\"", "bibliotek=\"/tab&#9;bed.wav&#10;");
    // Adds an unknown element with a child, a PARAM with an unknown id, and an unknown attribute
    // on a known PARAM.
    text = text.replace ("<PARAM id=\"ut\"", "<EXTRA a=\"b\"><EXTRA/></EXTRA><PARAM id=\"nosuch\" value=\"1\"/><PARAM id=\"ut\" okand=\"2\"");

    fl::FlisProcessor q;
    const auto started = std::chrono::steady_clock::now();
    // loadState returns true: the unknown pieces and the tab path are dropped, and the rest is
    // accepted.
    ASSERT_TRUE (q.loadState (flis_test::wrapState (text).getData(), static_cast<int> (flis_test::wrapState (text).getSize())));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ (q.library.paths(), library) << "the path holding a tab is dropped";
    const auto again = textOf (saved (q));
    for (const char* extra : { "okand", "EXTRA", "nosuch" })
        EXPECT_FALSE (again.contains (extra)) << extra;
    // Saving again gives the same text as the original instance, with every extra gone.
    EXPECT_EQ (again, textOf (saved (p)));
    // Not a timed check, a guard against going back to a quadratic decode: that took minutes here.
    EXPECT_LT (std::chrono::duration<double> (took).count(), 30.0);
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
    // The raw values are written again, so the block holds 0 and 500 whatever the encoder does
    // with them.
    std::memcpy (block.data() + 280 * 2, &zero, 4);
    std::memcpy (block.data() + 280 * 5, &big, 4);

    auto text = textOf (saved (p));
    const auto rulle = text.fromFirstOccurrenceOf ("rulle=\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
    load (p, flis_test::wrapState (text.replace (rulle, juce::MemoryBlock (block.data(), block.size()).toBase64Encoding())));
    // One block puts the loaded roll into the engine.
    host.block (512);
    // 0 is clamped up to 1 and 500 down to 32.
    EXPECT_EQ (p.engine.roll().lanes[2].home.length, 1);
    EXPECT_EQ (p.engine.roll().lanes[5].home.length, 32);
}

} // namespace
