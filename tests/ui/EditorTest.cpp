// The window: its scale, the header's behaviour and where dropped files go.
#include "support/EditorHarness.h"
#include "support/WavFile.h"

#include "processor/ParameterLayout.h"
#include "ui/ArmColours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{

// Reads the bytes as UTF-8, so captions with characters beyond ASCII, such as the ellipsis in
// "EGEN…", compare equal to the text the buttons hold.
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

// Every text button under a component, shown or not.
std::vector<juce::TextButton*> textButtons (juce::Component& root)
{
    // Gathers depth first, each button before the buttons under it; visibility is never checked,
    // so hidden buttons are included.
    std::vector<juce::TextButton*> found;
    for (auto* child : root.getChildren())
    {
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            found.push_back (button);
        // Every child is searched, buttons included, so a button nested inside another component
        // or button is still found.
        const auto inner = textButtons (*child);
        found.insert (found.end(), inner.begin(), inner.end());
    }
    return found;
}

// Adds show, which lets a test put a transport state in front of the panel without running audio.
struct Editor : flis_test::EditorFixture
{
    // Publishes a view from the engine's side and then ticks the panel, so the panel has read the
    // new view before the test inspects it.
    void show (bool playing, int64_t bar)
    {
        fl::View v;
        v.playing = playing;
        v.bar = bar;
        processor->engine.view.publish (v);
        panel().tick();
    }
};

TEST_F (Editor, ScalesAsAWholeAtTheFixedRatio)
{
    open (false);
    // 750×480 and 1500×960 both keep the 1.5625 width-to-height ratio checked below; their widths
    // against the 1000-wide design give scales of 0.75 and 1.5.
    for (const auto& [width, height, scale] : { std::tuple { 750, 480, 0.75f }, std::tuple { 1500, 960, 1.5f } })
    {
        editor->setSize (width, height);
        EXPECT_FLOAT_EQ (editor->scale(), scale);
        // Maps nasta's own bounds into the editor's space, so the whole-window transform is part
        // of what is measured.
        const auto nasta = editor->getLocalArea (&panel().nasta, panel().nasta.getLocalBounds().toFloat());
        // The design-space rectangle scaled up. At 0.75 the expected x is 812 × 0.75 = 609 and the
        // width is 176 × 0.75 = 132.
        const auto expected = juce::Rectangle<float> (812, 10, 176, 36).transformedBy (juce::AffineTransform::scale (scale));
        EXPECT_NEAR (nasta.getX(), expected.getX(), 1e-3f);
        EXPECT_NEAR (nasta.getY(), expected.getY(), 1e-3f);
        EXPECT_NEAR (nasta.getWidth(), expected.getWidth(), 1e-3f);
        const auto knob = editor->getLocalArea (&editor->languageSwitch(), editor->languageSwitch().getLocalBounds());
        // The switch's bounds are whole pixels, so the expected x is rounded: 132 × 0.75 = 99, and
        // 132 × 1.5 = 198.
        EXPECT_EQ (knob.getX(), juce::roundToInt (132 * scale));
    }
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // 750 / 480 = 1500 / 960 = 1.5625, the ratio both test sizes use.
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1.5625);
    EXPECT_EQ (constrainer->getMinimumWidth(), 750);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1500);
}

TEST_F (Editor, BarCounterInBothLanguages)
{
    for (const bool english : { false, true })
    {
        // Each language gets a freshly opened editor, so the English pass does not inherit the
        // Swedish texts.
        open (english);
        show (false, 0);
        EXPECT_EQ (panel().barText(), english ? "STOP" : "STOPP");
        show (true, 1000);
        // The published bar counts from zero and the display from one, so bar 1000 reads as 1001.
        EXPECT_EQ (panel().barText(), english ? "BAR 1001" : "TAKT 1001");
    }
}

TEST_F (Editor, UndoIsEnabledOnceThereIsSomethingToUndo)
{
    open (false);
    panel().tick();
    EXPECT_FALSE (panel().angra.isEnabled()) << "a fresh instance has nothing to undo";
    // Preset index 3 shows as menu id 4. Ids are the index plus one, as preset 41 and id 42 also
    // show further down.
    processor->session.applyPreset (3);
    panel().tick();
    EXPECT_TRUE (panel().angra.isEnabled());
    EXPECT_EQ (panel().presets.getSelectedId(), 4);

    // The value that preset 3 set, kept so the undo can be seen to change it.
    const auto presetSvang = processor->parameters.getRawParameterValue ("svang")->load();
    panel().angra.onClick(); // back to the state before the preset: preset 0's
    panel().tick();
    EXPECT_NE (processor->parameters.getRawParameterValue ("svang")->load(), presetSvang);
    // The history held one step. Undoing consumes it, so the button greys out again.
    EXPECT_FALSE (panel().angra.isEnabled()) << "the restored snapshot leaves the history";
}

TEST_F (Editor, HeaderButtonsReachTheEngineAndRandomizeAllIsUndoable)
{
    open (false);
    // Empties the engine's command queue and returns the commands in the order they were queued.
    const auto sent = [this] {
        std::vector<fl::Command> commands;
        processor->engine.commands.drain ([&] (const fl::Command& c) { commands.push_back (c); });
        return commands;
    };
    // Whatever opening the editor queued is thrown away, so only the two clicks are counted next.
    sent(); // the initial preset's variation, if still queued
    panel().nasta.onClick();
    panel().tillbaka.onClick();
    const auto buttons = sent();
    // One command for each click, in click order.
    ASSERT_EQ (buttons.size(), 2u);
    EXPECT_EQ (buttons[0].kind, fl::Command::next);
    EXPECT_EQ (buttons[1].kind, fl::Command::back);

    const auto value = [this] (const juce::String& id) { return processor->parameters.getRawParameterValue (id)->load(); };
    // Kept for comparison after the same number of undos as randomise clicks.
    const auto before = processor->parameters.copyState();
    for (int round = 0; round < 20; ++round)
    {
        panel().slumpa.onClick();
        EXPECT_GE (value ("svang"), 0.4f);
        EXPECT_LE (value ("svang"), 1.0f);
        // Every randomised dna value must stay below 7.
        EXPECT_LT (value ("dna"), 7.0f) << "a built-in groove";
        for (int k = 0; k < fl::kLanes; ++k)
        {
            EXPECT_GE (value (fl::lid (k, "tathet")), 0.2f);
            EXPECT_LE (value (fl::lid (k, "tathet")), 0.7f);
        }
        EXPECT_GT (value ("l0_niva"), 0.0f) << "the kick is never silenced";
        EXPECT_GT (value ("l1_niva"), 0.0f) << "nor the bass";
    }
    // After twenty randomisations the state must differ from the one kept, or the undo check below
    // would prove nothing.
    EXPECT_FALSE (processor->parameters.copyState().isEquivalentTo (before));
    // Twenty undos match the twenty randomisations, so each randomise must have left exactly one
    // undo step.
    for (int round = 0; round < 20; ++round)
        panel().angra.onClick();
    EXPECT_TRUE (processor->parameters.copyState().isEquivalentTo (before)) << "each undo goes one step further back";
}

TEST_F (Editor, APresetRestoredFromAStateShowsInTheMenu)
{
    // A separate processor with no editor supplies the saved state.
    fl::FlisProcessor other;
    other.session.applyPreset (41);
    juce::MemoryBlock state;
    other.getStateInformation (state);

    open (false);
    // The state is loaded while the editor is already open, so the menu must follow a restore from
    // outside, not only a choice made in it.
    processor->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    panel().tick();
    EXPECT_EQ (panel().presets.getSelectedId(), 42);
}

TEST_F (Editor, EnglishPresetMenuTranslatesNamesNotHeadings)
{
    open (true);
    auto* menu = panel().presets.getRootMenu();
    bool square = false, fyrkant = false, heading = false;
    // The three flags accumulate over every item the iterator visits.
    for (juce::PopupMenu::MenuItemIterator it (*menu); it.next();)
    {
        const auto& item = it.getItem();
        square = square || item.text == "Square";
        fyrkant = fyrkant || item.text == "Fyrkant";
        // In English the section heading must stay "PACKAT", while preset names such as "Square"
        // are translated.
        heading = heading || (item.isSectionHeader && item.text == "PACKAT");
    }
    EXPECT_TRUE (square);
    EXPECT_FALSE (fyrkant);
    EXPECT_TRUE (heading);
    EXPECT_EQ (panel().nasta.getButtonText(), "NEXT");
}

// A knob's MIDI menu, in English: learn takes the next controller, the tooltip names it, forget frees it.
TEST_F (Editor, MidiMenuLearnsForgetsAndTheTooltipNamesTheBinding)
{
    open (true);
    auto& learn = panel().midiLearn;
    // Index 5 in the knob order given in this comment.
    constexpr size_t utKnob = 5; // svang, bage, glid, skiva, band, ut
    auto& knob = panel().knobs[utKnob].slider;
    panel().tick();
    // The unbound tooltip, kept so the bound one can be checked as exactly this text plus one
    // line.
    const auto plain = knob.getTooltip();
    EXPECT_FALSE (plain.contains ("MIDI"));

    // Rebuilds the menu on every call, so each call shows the binding as it is at that moment.
    const auto items = [&] {
        std::vector<std::pair<juce::String, bool>> found;
        const auto menu = learn.menuFor (utKnob);
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            found.emplace_back (it.getItem().text, it.getItem().isEnabled);
        return found;
    };
    // With nothing bound, Forget is disabled.
    EXPECT_EQ (items(), (std::vector<std::pair<juce::String, bool>> { { "MIDI learn", true }, { "Forget", false } }));

    learn.choose (utKnob, MidiLearn::learnItem);
    // MIDI status 0x90 is a note-on and 0xb0 is a control change, both on channel 1. The second
    // message is controller 74 with value 10.
    const uint8_t note[] { 0x90, 60, 100 }, controller[] { 0xb0, 74, 10 };
    // While learning, the note is refused and learning stays armed for the controller that
    // follows.
    EXPECT_FALSE (processor->midiControl.take (note, 3)) << "a knob learns no note";
    EXPECT_TRUE (processor->midiControl.take (controller, 3));
    panel().tick();
    EXPECT_EQ (knob.getTooltip(), plain + "\nMIDI CC 74");
    EXPECT_EQ (items()[1], (std::pair<juce::String, bool> { "Forget", true }));

    // Forgetting must bring back the exact unbound tooltip, not a leftover binding line.
    learn.choose (utKnob, MidiLearn::forgetItem);
    panel().tick();
    EXPECT_EQ (knob.getTooltip(), plain);
}

// The workshop's controls learn for the lane it shows; the switches beside the drawers and GULD learn too, and
// MIDI UT switches the notes out.
TEST_F (Editor, WorkshopLearnsForItsLaneAndEverySwitchLearns)
{
    open (false);
    auto& learn = panel().midiLearn;
    auto& workshop = panel().workshop;
    auto& steg = workshop.knobs[0].slider;
    // Sends controller number with value 10 on channel 1 and returns whether it was taken.
    const auto cc = [this] (uint8_t number) {
        const uint8_t controller[] { 0xb0, number, 10 };
        return processor->midiControl.take (controller, 3);
    };

    workshop.open (3); // TICK: its first knob is STEG
    learn.choose (learn.indexOf (steg), MidiLearn::learnItem);
    EXPECT_TRUE (cc (20));
    // The binding is found through lane 3's steg parameter, so it belongs to the lane and not to
    // the shared slider.
    const auto source = processor->midiControl.sourceOf (processor->midiControl.parameterTarget (fl::lid (3, fl::pid::lane::steg)));
    ASSERT_TRUE (source.has_value());
    EXPECT_EQ (source->number, 20);
    panel().tick();
    EXPECT_TRUE (steg.getTooltip().contains ("CC 20"));

    // The same slider now shows lane 5, which has no binding, so its tooltip loses the CC line.
    panel().strips[5]->name.onClick(); // the workshop of TON, whose STEG is not bound
    panel().tick();
    EXPECT_EQ (workshop.lane(), 5);
    EXPECT_FALSE (steg.getTooltip().contains ("CC 20"));
    workshop.open (0); // KICK has no LÅDA: its menu learns nothing
    learn.choose (learn.indexOf (workshop.lada), MidiLearn::learnItem);
    // With nothing armed for lane 0's LÅDA, CC 21 is refused.
    EXPECT_FALSE (cc (21));

    // A component never registered with learn gives the index for "unknown"; each listed control
    // must give a different one.
    const juce::Component stranger;
    const auto unknown = learn.indexOf (stranger);
    for (const juce::Component* control : std::initializer_list<const juce::Component*> {
             &panel().boxes.radio, &panel().boxes.radiotakt, &panel().boxes.spokekalla, &panel().boxes.kanal.slider, &panel().midiUt, &workshop.tyst })
        EXPECT_NE (learn.indexOf (*control), unknown);

    const auto midiut = processor->parameters.getRawParameterValue (fl::pid::midiut);
    EXPECT_EQ (midiut->load(), 0.0f);
    // Synchronous notification makes the switch's handler run before the parameter is read on the
    // next line.
    panel().midiUt.setToggleState (true, juce::sendNotificationSync); // as a click on the switch
    EXPECT_EQ (midiut->load(), 1.0f);
}

TEST_F (Editor, DroppedFilesGoToTheGrooveOrTheLibrary)
{
    open (false);
    // At the design size, window coordinates equal design coordinates, so the drop points below
    // need no scaling.
    editor->setSize (1000, 640);
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("flis-drop", "");
    folder.createDirectory();
    const auto loop = folder.getChildFile ("loop.wav");
    // One second of stereo audio at 44.1 kHz.
    flis_test::writeWav (loop, 44100.0, 2, 44100, [] (int c, int i) { return flis_test::musicalSample (c, i, 44100.0); });
    const auto other = folder.getChildFile ("other.wav");
    // A second file with the same audio under another name, which must count separately in the
    // library.
    loop.copyFileTo (other);
    const auto inner = folder.getChildFile ("inner");
    inner.createDirectory();
    inner.getChildFile ("back").createSymbolicLink (folder, true); // a link back up must not make the search endless

    EXPECT_TRUE (editor->isInterestedInFileDrag ({ loop.getFullPathName() }));
    EXPECT_TRUE (editor->isInterestedInFileDrag ({ folder.getFullPathName() }));
    EXPECT_FALSE (editor->isInterestedInFileDrag ({ folder.getChildFile ("notes.txt").getFullPathName() }));

    // Points in window coordinates at the 1000×640 size set above.
    EXPECT_TRUE (panel().isGrooveDropArea ({ 600.0f, 20.0f })) << "on the dna combo";
    EXPECT_TRUE (panel().isGrooveDropArea ({ 727.0f, 20.0f })) << "just beside EGEN…";
    EXPECT_FALSE (panel().isGrooveDropArea ({ 300.0f, 300.0f }));

    editor->filesDropped ({ loop.getFullPathName(), other.getFullPathName() }, 600, 20); // two files on the groove
    editor->filesDropped ({ folder.getFullPathName() }, 600, 20);                        // a folder on the groove
    // Neither the two files nor the folder dropped on the groove reach the library.
    EXPECT_TRUE (processor->library.paths().isEmpty()) << "nothing happens there";

    // Anywhere else: the library, folders searched away from the window.
    const auto walked = [this] {
        // Polls every 10 ms for up to 3000 rounds, about 30 seconds, and reports whether the
        // search has finished.
        for (int i = 0; i < 3000 && processor->library.searching(); ++i)
            juce::Thread::sleep (10);
        return ! processor->library.searching();
    };
    editor->filesDropped ({ folder.getFullPathName() }, 300, 300);
    ASSERT_TRUE (walked());
    // Two files are expected: loop.wav and other.wav. notes.txt is never created, and the link
    // back up is not walked into a loop.
    EXPECT_EQ (processor->library.paths().size(), 2) << "the folder's sound files";
    editor->filesDropped ({ loop.getFullPathName() }, 500, 500);
    ASSERT_TRUE (walked());
    // Dropping loop.wav again after the folder added it leaves the count at 2.
    EXPECT_EQ (processor->library.paths().size(), 2) << "duplicates skipped";
    // The link is deleted on its own first, so the recursive delete meets no link back to its
    // root.
    inner.getChildFile ("back").deleteFile();
    folder.deleteRecursively();
}

TEST_F (Editor, EveryButtonCaptionFitsWholeInBothLanguagesAtTheSmallestAndLargestSize)
{
    for (const bool english : { false, true })
    {
        open (english);
        const auto buttons = textButtons (panel());
        // Finding egen shows that the search reaches buttons nested inside the panel.
        ASSERT_NE (std::find (buttons.begin(), buttons.end(), &panel().egen), buttons.end());
        EXPECT_EQ (panel().egen.getButtonText(), utf8 (english ? "CUSTOM…" : "EGEN…"));
        for (const int width : { 750, 1500 })
        {
            // The height follows the design ratio, so the constrainer accepts these sizes
            // unchanged.
            editor->setSize (width, width * FlisEditor::kDesignHeight / FlisEditor::kDesignWidth);
            for (auto* button : buttons)
            {
                // Laid out as the look-and-feel draws it: in its font, fitted on one line into the caption area.
                const auto caption = button->getButtonText().trim();
                const auto font = button->getLookAndFeel().getTextButtonFont (*button, button->getHeight());
                const auto area = ArmLnF::captionArea (*button).toFloat();
                juce::GlyphArrangement drawn;
                // With one line allowed, addFittedText may squeeze the text or replace letters
                // with dots. Reading the glyphs back below shows whether it did.
                drawn.addFittedText (font, caption, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                     juce::Justification::centred, 1);
                juce::String spelt;
                for (const auto& glyph : drawn)
                    spelt += juce::String::charToString (glyph.getCharacter());
                EXPECT_EQ (spelt, caption) << "no letter cut or turned into dots, at " << width;

                // The bounding box over every glyph, whitespace included.
                const auto box = drawn.getBoundingBox (0, -1, true);
                // A box as wide as the string's natural width means the text was not squeezed to
                // fit.
                EXPECT_NEAR (box.getWidth(), font.getStringWidthFloat (caption), 0.01f) << caption << ": squeezed more";
                const auto inWindow = editor->getLocalArea (button, box);
                const auto buttonInWindow = editor->getLocalArea (button, button->getLocalBounds().toFloat());
                // Both rectangles are mapped into window space, so the check also holds after
                // scaling.
                EXPECT_TRUE (buttonInWindow.contains (inWindow)) << caption << " at " << width;
            }
        }
    }
}

TEST_F (Editor, APictureOfTheWindow)
{
    open (false);
    editor->setSize (1000, 640);
    // A snapshot at the design size. The point (5, 600) lies near the bottom-left corner.
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    EXPECT_EQ (image.getWidth(), 1000);
    EXPECT_EQ (image.getPixelAt (5, 600), ArmColours::ground) << "the panel fills the window";
}

} // namespace
