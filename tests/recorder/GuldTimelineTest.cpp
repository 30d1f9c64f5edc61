// The GULD strip: its selection, bookmarks, layout and the drag-out buttons' click.
#include "support/ProcessorHarness.h"

#include "recorder/GuldTimeline.h"
#include "ui/ArmColours.h"
#include "ui/Sprak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace
{

// Builds a juce::String from UTF-8 bytes, because the expected Swedish captions contain non-ASCII
// letters.
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

// Each test calls make to size the recorder and build a fresh timeline on it. reveal is replaced,
// so saved files are collected in revealed instead of being shown.
struct Timeline : ::testing::Test
{
    gj::GuldRecorder recorder;
    std::unique_ptr<gj::GuldTimeline> timeline;
    std::vector<juce::File> revealed;

    void make (int minutes = 10, double rate = 48000.0)
    {
        recorder.size (rate, minutes);
        timeline = std::make_unique<gj::GuldTimeline> (recorder, gj::GuldPalette {});
        timeline->productName = "FLIS";
        timeline->reveal = [this] (const juce::File& file) { revealed.push_back (file); };
        // 984 × 104 puts the waveform area at (10, 36, 964, 60), and the layout and pixel checks
        // below depend on that.
        timeline->setBounds (0, 0, 984, 104);
    }

    // Records `seconds` of a quiet sine while playing.
    void record (double seconds)
    {
        // The frame count is truncated, and the same buffer feeds both channels.
        const int n = static_cast<int> (seconds * recorder.sampleRate);
        std::vector<float> sound (static_cast<size_t> (n));
        for (int i = 0; i < n; ++i)
            sound[static_cast<size_t> (i)] = 0.3f * static_cast<float> (std::sin (i * 0.05));
        recorder.capture (sound.data(), sound.data(), n, true);
        timeline->followRecording();
    }

    juce::MouseEvent mouse (juce::Component& c, juce::Point<float> down, juce::Point<float> at)
    {
        // Mouse-down is at down and the current position at at, with one click. mouseWasDragged is
        // true whenever they differ, even for the 5-pixel move that still counts as a click below.
        return { juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(), down, juce::Time::getCurrentTime(), 1, down != at };
    }

    // Tests switch the language, and resetting lage keeps later tests' captions in the default
    // one.
    void TearDown() override { sprak::lage() = false; }
};

TEST_F (Timeline, AutomaticSelectionIsTheLast32Bars)
{
    struct Case
    {
        double tempo;
        int minutes;
        uint64_t written, start;
    };
    // 7680 = 32 bars × 4 beats × 60 s. Dividing by the tempo in bpm and multiplying by 48000 gives
    // the selection's length in frames.
    const Case cases[] {
        { 0.0, 10, 20'000'000, 20'000'000 - 9'216'000 },   // no tempo yet: 40 bpm, 192 s
        { 124.0, 10, 20'000'000, 20'000'000 - 2'972'903 }, // 7680 / 124 × 48000, truncated
        { 124.0, 10, 1'000'000, 0 },                       // less recorded: all of it
        { 40.0, 1, 10'000'000, 10'000'000 - 2'879'488 },   // never older than the ring holds (1 min of whole blocks)
    };
    for (const auto& c : cases)
    {
        make (c.minutes);
        recorder.tempo = c.tempo;
        // Setting writePosition directly, with no audio, is enough to move the selection once
        // followRecording runs.
        recorder.writePosition = c.written;
        timeline->followRecording();
        EXPECT_EQ (timeline->selectionStart(), c.start) << c.tempo << " bpm, " << c.written;
        EXPECT_EQ (timeline->selectionEnd(), c.written);
    }
}

TEST_F (Timeline, MouseSelectsAndDoubleClickFollowsAgain)
{
    make();
    recorder.tempo = 124.0;
    // With twice the capacity written, the oldest frame held is capacity and the newest is 2 ×
    // capacity.
    recorder.writePosition = recorder.capacity * 2; // full and scrolled
    timeline->followRecording();
    const auto area = timeline->waveformArea();
    ASSERT_EQ (area, juce::Rectangle<int> (10, 36, 964, 60));

    const juce::Point<float> from (area.getX() + 700.0f, 60.0f), to (area.getX() + 300.0f, 60.0f);
    timeline->mouseDown (mouse (*timeline, from, from));
    // The drag runs right to left, yet the start is the left pixel's frame, so the two ends are
    // ordered.
    timeline->mouseDrag (mouse (*timeline, from, to));
    EXPECT_TRUE (timeline->hasUserSelection());
    EXPECT_EQ (timeline->selectionStart(), timeline->frameAt (to.x));
    EXPECT_EQ (timeline->selectionEnd(), timeline->frameAt (from.x));
    // frameAt clamps pixels outside the area to the range the ring still holds.
    EXPECT_EQ (timeline->frameAt (area.getX() - 50.0f), recorder.capacity) << "the oldest frame still held";
    EXPECT_EQ (timeline->frameAt (area.getRight() + 50.0f), recorder.capacity * 2);

    // One more second is recorded and the view scrolls: the same pixel now maps 48000 frames
    // later, while the selection keeps its frames.
    recorder.writePosition = recorder.capacity * 2 + 48000;
    timeline->followRecording();
    EXPECT_EQ (timeline->selectionEnd(), timeline->frameAt (from.x) - 48000) << "a user selection stays in recorded frames";

    timeline->mouseDoubleClick (mouse (*timeline, from, from));
    EXPECT_FALSE (timeline->hasUserSelection());
    EXPECT_EQ (timeline->selectionEnd(), recorder.capacity * 2 + 48000);

    // A press outside the waveform changes nothing.
    timeline->mouseDown (mouse (*timeline, { 5.0f, 5.0f }, { 5.0f, 5.0f }));
    EXPECT_FALSE (timeline->hasUserSelection());
}

TEST_F (Timeline, RecallPrefersTheNewestBookmarkInTheSelection)
{
    make();
    recorder.tempo = 124.0;
    recorder.writePosition = 10'000'000;
    timeline->followRecording(); // 7027097 .. 10000000

    struct Case
    {
        std::vector<std::pair<uint64_t, bool>> slots;
        int recalled;
    };
    // Case 1: slots 1 and 3 tie at 9000000 inside the selection, and slot 2 is newer but invalid,
    // so slot 1 wins. Case 2: none is inside, and slot 1's 5000000 is the newest. Case 3: recall
    // is never called.
    const Case cases[] {
        { { { 8'000'000, true }, { 9'000'000, true }, { 9'500'000, false }, { 9'000'000, true } }, 1 }, // newest inside, lower slot on a tie
        { { { 1'000'000, true }, { 5'000'000, true }, { 3'000'000, true } }, 1 },                       // none inside: newest anywhere
        { { { 9'000'000, false } }, -1 },                                                               // nothing valid
    };
    for (const auto& c : cases)
    {
        int recalled = -1;
        // The bookmarks reach the timeline through these three members, swapped for each case.
        // bookmarkAt yields a frame and a valid flag.
        timeline->bookmarkCount = static_cast<int> (c.slots.size());
        timeline->bookmarkAt = [&] (int slot) { return c.slots[static_cast<size_t> (slot)]; };
        timeline->recall = [&] (int slot) { recalled = slot; };
        timeline->recallBookmark();
        EXPECT_EQ (recalled, c.recalled);
    }
    EXPECT_EQ (timeline->status(), utf8 ("Återkallat bokmärke"));
}

TEST_F (Timeline, ButtonsAreRightAlignedInSlotsOf90)
{
    make();
    // Buttons are 86 wide in 90-pixel slots. guld sits three slots before midi: 616 + 270 = 886.
    EXPECT_EQ (timeline->guld.getBounds(), juce::Rectangle<int> (616, 8, 86, 22));
    EXPECT_EQ (timeline->midi.getBounds(), juce::Rectangle<int> (886, 8, 86, 22));

    timeline->setShowMidi (false);
    EXPECT_FALSE (timeline->midi.isVisible());
    // With midi hidden, the remaining buttons move right, and wav ends two slots plus one width
    // after guld's left edge.
    EXPECT_EQ (timeline->guld.getX(), 964 - 280 + 12);
    EXPECT_EQ (timeline->wav.getRight(), 964 - 280 + 12 + 180 + 86);
}

TEST_F (Timeline, LengthTextInBothLanguages)
{
    make();
    recorder.tempo = 120.0;
    recorder.writePosition = 384000;
    timeline->followRecording();
    // 384000 / 48000 = 8.0 s. At 120 bpm a 4-beat bar lasts 2 s, which gives 4.0 bars.
    EXPECT_EQ (timeline->lengthText(), utf8 ("8.0 s  ·  4.0 takter"));
    sprak::laddat() = true;
    sprak::lage() = true;
    EXPECT_EQ (timeline->lengthText(), utf8 ("8.0 s  ·  4.0 bars"));
}

// WCAG's contrast ratio of two opaque colours: 1 (none) to 21 (black on white).
double contrast (juce::Colour a, juce::Colour b)
{
    const auto luminance = [] (juce::Colour c) {
        const auto channel = [] (juce::uint8 v) {
            const double s = v / 255.0;
            // Linearises the sRGB channel. The Rec. 709 weights below then give relative
            // luminance.
            return s <= 0.03928 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
    };
    const double la = luminance (a), lb = luminance (b);
    // The 0.05 terms keep black on black at 1 instead of dividing by zero.
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}

TEST_F (Timeline, LengthStaysLegibleOverALoudRecording)
{
    // The main panel's palette, and a full ring of full-scale peaks: the waveform fills the text's rows.
    using namespace ArmColours;
    const gj::GuldPalette palette { panel, line, sodium.withAlpha (static_cast<juce::uint8> (0xcc)),
                                    cold, concrete, text, muted, cold };
    recorder.size (48000.0, 1);
    timeline = std::make_unique<gj::GuldTimeline> (recorder, palette);
    timeline->setBounds (0, 0, 984, 104);
    recorder.tempo = 124.0;
    // 255 in every peak byte draws full-scale blocks across the whole area. writePosition =
    // capacity fills the ring without wrapping.
    std::fill (recorder.peaks.begin(), recorder.peaks.end(), static_cast<uint8_t> (255));
    recorder.writePosition = recorder.capacity.load();
    timeline->followRecording();

    const auto image = timeline->createComponentSnapshot (timeline->getLocalBounds());
    const auto area = timeline->waveformArea();
    // Row 8 of the area is taken as waveform and row 1 as bare background. The first assertion
    // checks that these really differ.
    const auto waveform = image.getPixelAt (area.getRight() - 40, area.getY() + 8);
    const auto empty = image.getPixelAt (area.getRight() - 40, area.getY() + 1);
    ASSERT_GT (contrast (waveform, empty), 2.0) << "the waveform reaches into the text's rows";
    // These two assertions are preconditions: they show the text would be hard to read on the
    // waveform alone.
    ASSERT_LT (contrast (waveform, palette.text), 3.0) << "and the text alone would hardly stand out from it";

    // The text's own box, top left in the waveform area: its commonest colour is what the text stands on.
    const juce::Font font (9.5f);
    // The text box is the length text's width at 9.5 px, placed at the area's top left and inset
    // by 6 and 4 pixels.
    const auto box = juce::Rectangle<float> (font.getStringWidthFloat (timeline->lengthText()), font.getHeight())
                         .withPosition (area.reduced (6, 4).getPosition().toFloat())
                         .getSmallestIntegerContainer();
    std::map<juce::uint32, int> counts;
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
            ++counts[image.getPixelAt (x, y).getARGB()];
    // The most frequent ARGB value in the box is taken as the backing, since letters cover only
    // part of its pixels.
    const auto commonest = std::max_element (counts.begin(), counts.end(),
                                             [] (const auto& a, const auto& b) { return a.second < b.second; });
    const juce::Colour behind (commonest->first);
    EXPECT_NE (behind, waveform) << "a backing between the text and the waveform";
    // 4.5 is WCAG's minimum contrast for normal text.
    EXPECT_GE (contrast (behind, palette.text), 4.5) << "the text stands out from its backing";

    int lettering = 0;
    for (const auto& [argb, n] : counts)
        lettering += contrast (juce::Colour (argb), behind) >= 3.0 ? n : 0;
    EXPECT_GT (lettering, 20) << "the text is drawn on top of the backing";
}

TEST_F (Timeline, AClickSavesAndADragOfSixPixelsDoesNot)
{
    make();
    auto& wav = timeline->wav;
    const juce::Point<float> down (40.0f, 10.0f);

    wav.mouseUp (mouse (wav, down, down));
    EXPECT_TRUE (timeline->status().isEmpty()) << "nothing recorded: no file, no message";
    EXPECT_TRUE (revealed.empty());

    record (2.0);
    // Gives the MIDI button an event one second before the end, inside the selection.
    recorder.log ({ recorder.writePosition.load() - 48000, 0, 60, 100, 1 });
    wav.mouseUp (mouse (wav, down, down + juce::Point<float> (6.0f, 0.0f)));
    EXPECT_TRUE (revealed.empty()) << "six pixels is a drag";

    // (3, 4) is 5 pixels from the press and (6, 0) is 6, so the click limit lies between them.
    wav.mouseUp (mouse (wav, down, down + juce::Point<float> (3.0f, 4.0f)));
    ASSERT_EQ (revealed.size(), 1u) << "five pixels is still a click";
    EXPECT_TRUE (revealed[0].existsAsFile());
    EXPECT_EQ (revealed[0].getFileExtension(), ".wav");
    EXPECT_EQ (timeline->status(), "Sparad: " + revealed[0].getFileName());
    EXPECT_TRUE (revealed[0].isAChildOf (juce::File::getSpecialLocation (juce::File::userMusicDirectory)));

    timeline->midi.mouseUp (mouse (timeline->midi, down, down));
    ASSERT_EQ (revealed.size(), 2u);
    EXPECT_EQ (revealed[1].getFileExtension(), ".mid");
}

TEST_F (Timeline, AFailedSaveSaysSoInsteadOfSaved)
{
    make();
    record (2.0);
    recorder.log ({ recorder.writePosition.load() - 48000, 0, 60, 100, 1 });

    // A file where the export folder belongs: nothing can be saved.
    const auto folder = gj::guldFolder ("FLIS");
    ASSERT_TRUE (folder.deleteRecursively());
    ASSERT_TRUE (folder.replaceWithText ("in the way"));

    // Each step switches the language, so each status is the step's own: a click on each button, then a drag.
    const juce::Point<float> down (40.0f, 10.0f);
    const auto reason = [this] (const juce::String& caption) {
        EXPECT_TRUE (timeline->status().startsWith (caption)) << timeline->status();
        EXPECT_GT (timeline->status().length(), caption.length()) << "says why";
    };
    sprak::laddat() = true;
    sprak::lage() = false;
    timeline->wav.mouseUp (mouse (timeline->wav, down, down));
    reason ("Kunde inte spara: ");
    sprak::lage() = true;
    timeline->midi.mouseUp (mouse (timeline->midi, down, down));
    reason ("Could not save: ");
    sprak::lage() = false;
    // The drag itself attempts a save, which fails too. The mouseUp that follows a 20-pixel drag
    // is not a click.
    timeline->wav.mouseDrag (mouse (timeline->wav, down, down + juce::Point<float> (20.0f, 0.0f)));
    reason ("Kunde inte spara: ");
    timeline->wav.mouseUp (mouse (timeline->wav, down, down + juce::Point<float> (20.0f, 0.0f)));

    EXPECT_TRUE (revealed.empty());
    // No failed save removes or replaces the file in the way.
    EXPECT_TRUE (folder.existsAsFile()) << "left as it was";
    folder.deleteFile();
}

TEST (Bookmarks, The33rdOverwritesSlot0)
{
    // Each press is applied at the start of the next block, so it marks where the recording stood then.
    flis_test::Host host;
    // at[i] is the write position before press i. There are 33 presses against 32 slots.
    std::array<int64_t, 33> at {};
    for (size_t i = 0; i < at.size(); ++i)
    {
        at[i] = static_cast<int64_t> (host.processor->engine.guld.writePosition.load());
        host.processor->session.markBookmark();
        // Each mark is applied at the start of the following 512-frame block, where the position
        // is still at[i].
        host.block (512);
    }
    const auto& engine = host.processor->engine;
    EXPECT_EQ (host.processor->session.bookmarksMarked(), 33);
    // Press 32 wraps around to slot 0, so slot 0 holds the last press, not the first.
    EXPECT_EQ (engine.bookmarkPosition[0].load(), at[32]);
    for (size_t slot = 1; slot < 32; ++slot)
    {
        EXPECT_EQ (engine.bookmarkPosition[slot].load(), at[slot]);
        EXPECT_EQ (engine.bookmarkValid[slot].load(), 1);
    }
    // Positions advance between presses, so slot 0 really was overwritten with a later frame.
    EXPECT_GT (at[32], at[31]);
}

} // namespace
