// The palette, the look-and-feel and the parameter-bound controls, on a real processor's parameters.
#include "processor/ParameterLayout.h"
#include "processor/PluginProcessor.h"
#include "ui/ArmColours.h"
#include "ui/ArmLnF.h"
#include "ui/Controls.h"
#include "ui/Sprak.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <set>
#include <utility>

namespace
{

// Builds a juce::String from UTF-8 bytes; the captions and choice names here contain Å, Ä and Ö,
// which a plain const char* would be read as ASCII and mangle.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

// Makes a mouse event at the component's centre that the tests pass straight to a slider's
// mouseDown, mouseUp or mouseDoubleClick, without needing a window. The event component and
// originator are both the component, the press position equals the current position, and the final
// false says no drag happened. So a press and release with this helper is a click without
// movement.
juce::MouseEvent mouseAt (juce::Component& component, juce::ModifierKeys mods, int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> at { 0.5f * static_cast<float> (component.getWidth()),
                                  0.5f * static_cast<float> (component.getHeight()) };
    return { juce::Desktop::getInstance().getMainMouseSource(),
             at,
             mods,
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &component,
             &component,
             now,
             at,
             now,
             clicks,
             false };
}

// The held-button state for press events; release events pass no buttons or only Alt.
const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };

// Each channel may differ by up to the tolerance, and alpha must be over 250. Partly transparent
// antialiased edge pixels therefore never count as a match, even when their colour is close.
bool near (juce::Colour a, juce::Colour b, int tolerance = 6)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance && a.getAlpha() > 250;
}

// Counts pixels within 12 of the colour on each channel. This checks how much of something was
// drawn, such as a knob's arc, without fixing where each pixel lands.
int countNear (const juce::Image& image, juce::Colour colour)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (near (image.getPixelAt (x, y), colour, 12))
                ++n;
    return n;
}

// Exact, pixel-for-pixel equality that stops at the first difference. Images of different sizes
// are unequal before any pixel is read.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// Paints the whole component into an image off-screen, so painting can be checked with no window
// on the display.
juce::Image snapshot (juce::Component& component) { return component.createComponentSnapshot (component.getLocalBounds()); }

// What a mouse click on a toggling button does: flip the state and send the click (clicked(), listeners, onClick).
// A real mouse click needs a window on the display, and windows abort under a bare X server.
void click (juce::Button& button) { button.setToggleState (! button.getToggleState(), juce::sendNotificationSync); }

// One processor for the whole suite: building its factory bank takes a moment.
class Controls : public ::testing::Test
{
protected:
    // Every test in the suite shares this processor and its parameter state, so SetUp must put the
    // parameters back each time.
    static void SetUpTestSuite() { processor = std::make_unique<fl::FlisProcessor>(); }
    static void TearDownTestSuite() { processor.reset(); }

    // Saves both sprak flags, then clears laddat so each test starts with translation off. Tests
    // that turn translation on are undone in TearDown. Every parameter is then reset to its
    // default through the host-notifying call, so attached controls see the reset too. Without
    // this, a value such as lane 2's frys left on by one test would leak into the next.
    void SetUp() override
    {
        flags = { sprak::laddat(), sprak::lage() };
        sprak::laddat() = false;
        for (auto* parameter : processor->getParameters())
            parameter->setValueNotifyingHost (parameter->getDefaultValue());
    }

    // Puts both flags back exactly as SetUp found them, whether or not the test changed them.
    void TearDown() override
    {
        sprak::laddat() = flags.first;
        sprak::lage() = flags.second;
    }

    static Apvts& state() { return processor->parameters; }

    // The id must name a parameter in the processor's layout; the pointer returned by getParameter
    // is dereferenced without a check.
    static juce::RangedAudioParameter& parameter (const juce::String& id) { return *state().getParameter (id); }

    // Reads the plain value, not the 0–1 one; for example -6 for "ut" set to -6 dB.
    static float value (const juce::String& id) { return state().getRawParameterValue (id)->load(); }

    // Takes a plain value and converts it through the parameter's own range before notifying. For
    // example, set ("ut", -6) moves an attached knob to -6.
    static void set (const juce::String& id, float plain)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (plain));
    }

    inline static std::unique_ptr<fl::FlisProcessor> processor;
    ArmLnF lnf; // declared before any control of a test, so it outlives them

private:
    // first holds laddat and second holds lage, as they were when the test began.
    std::pair<bool, bool> flags;
};

// ---------------------------------------------------------------------------------------------------------------------
// Palette and look-and-feel

TEST_F (Controls, LaneAndDrawerColoursClampTheirIndex)
{
    const std::array<juce::uint32, 8> lanes { 0xfff0e6d6, 0xffe07a3c, 0xffe8a05a, 0xffe8c25a,
                                              0xffd77fa1, 0xff7fa6c4, 0xff8fb59a, 0xffb0a4d6 };
    const std::array<juce::uint32, 6> boxes { 0xffe07a3c, 0xffe8c25a, 0xffd77fa1, 0xff7fa6c4, 0xff8fb59a, 0xffb0a4d6 };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (ArmColours::lane (i).getARGB(), lanes[static_cast<size_t> (i)]) << "lane " << i;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (ArmColours::box (i).getARGB(), boxes[static_cast<size_t> (i)]) << "drawer " << i;

    // Out-of-range indices clamp to the nearest end: -1 gives lane 0, 8 and 1000 give lane 7, -5
    // gives drawer 0, and 6 gives drawer 5.
    EXPECT_EQ (ArmColours::lane (-1), ArmColours::lane (0));
    EXPECT_EQ (ArmColours::lane (8), ArmColours::lane (7));
    EXPECT_EQ (ArmColours::lane (1000), ArmColours::lane (7));
    EXPECT_EQ (ArmColours::box (-5), ArmColours::box (0));
    EXPECT_EQ (ArmColours::box (6), ArmColours::box (5));
}

TEST_F (Controls, LookAndFeelPutsThePaletteOnTheColourIds)
{
    using namespace ArmColours;
    // Each colour id paired with the palette entry the look-and-feel must install for it. The
    // check reads findColour on the look-and-feel itself, not on a component.
    const std::pair<int, juce::Colour> table[] {
        { juce::ResizableWindow::backgroundColourId, ground },
        { juce::TextButton::buttonColourId, raised },
        { juce::TextButton::buttonOnColourId, sodium },
        { juce::TextButton::textColourOffId, text },
        { juce::TextButton::textColourOnId, ground },
        { juce::ComboBox::backgroundColourId, raised },
        { juce::ComboBox::textColourId, text },
        { juce::ComboBox::outlineColourId, line2 },
        { juce::ComboBox::arrowColourId, sodium },
        { juce::PopupMenu::backgroundColourId, panel },
        { juce::PopupMenu::textColourId, text },
        { juce::PopupMenu::highlightedBackgroundColourId, sodium },
        { juce::PopupMenu::highlightedTextColourId, ground },
        { juce::PopupMenu::headerTextColourId, muted },
        { juce::Slider::rotarySliderFillColourId, sodium },
        { juce::Slider::textBoxTextColourId, text },
        { juce::Slider::textBoxBackgroundColourId, raised },
        { juce::Slider::textBoxOutlineColourId, line2 },
        { juce::Label::textColourId, text },
        { juce::ListBox::backgroundColourId, panel },
        { juce::ScrollBar::thumbColourId, line2 },
        { juce::ToggleButton::textColourId, text },
        { juce::ToggleButton::tickColourId, sodium },
    };
    // std::hex makes a failing id print in hex, the form JUCE's colour ids are written in.
    for (const auto& [id, colour] : table)
        EXPECT_EQ (lnf.findColour (id), colour) << "colour id 0x" << std::hex << id;

    juce::TextButton button;
    juce::ComboBox combo;
    // The height passed in picks the size, not the button's own size: 20 gives 10 and 36 gives 13.
    EXPECT_FLOAT_EQ (lnf.getTextButtonFont (button, 20).getHeight(), 10.0f);
    EXPECT_FLOAT_EQ (lnf.getTextButtonFont (button, 36).getHeight(), 13.0f);
    EXPECT_TRUE (lnf.getTextButtonFont (button, 36).isBold());
    EXPECT_FLOAT_EQ (lnf.getPopupMenuFont().getHeight(), 14.0f);
    EXPECT_FALSE (lnf.getPopupMenuFont().isBold());
    EXPECT_FLOAT_EQ (lnf.getComboBoxFont (combo).getHeight(), 13.0f);
    EXPECT_TRUE (lnf.getComboBoxFont (combo).isBold());
}

TEST_F (Controls, ButtonFontNarrowsThenShrinksACaptionUntilItFits)
{
    // height0 is the usual font height for a button of this height. narrowed expects a horizontal
    // scale below 1, and smaller expects a height below height0.
    struct Case
    {
        const char* caption;
        int width, height;
        float height0;
        bool narrowed, smaller;
    };
    const Case cases[] {
        { "NEXT", 176, 36, 13.0f, false, false },       // room to spare: the usual face
        { "FREEZE", 48, 22, 11.0f, true, false },       // a little too wide: narrowed only
        { "RANDOMIZE ALL", 58, 26, 13.0f, true, true }, // far too wide: narrowed as far as it goes, then smaller
        { "CUSTOM…", 8, 26, 13.0f, false, false },      // no room at all: nothing is drawn, the usual face
    };
    // JUCE's default lower limit on horizontal scale. The font is never squeezed below it, and its
    // height shrinks only after this limit is reached.
    const float narrowest = juce::Font::getDefaultMinimumHorizontalScaleFactor();
    for (const auto& c : cases)
    {
        juce::TextButton button (utf8 (c.caption));
        button.setSize (c.width, c.height);
        const auto font = lnf.getTextButtonFont (button, c.height);
        // The area the caption must fit in. For the 8-pixel-wide case it has no width, so the fit
        // check below is skipped.
        const auto room = ArmLnF::captionArea (button);
        EXPECT_TRUE (font.isBold());
        EXPECT_EQ (font.getHorizontalScale() < 1.0f, c.narrowed) << c.caption;
        EXPECT_EQ (font.getHeight() < c.height0, c.smaller) << c.caption;
        EXPECT_GE (font.getHorizontalScale(), narrowest) << c.caption;
        // Ties the two steps together: a smaller height is expected exactly when the scale sits at
        // the narrowest value.
        EXPECT_EQ (font.getHorizontalScale() > narrowest, ! c.smaller) << c.caption << ": smaller only once narrowest";
        if (room.getWidth() > 0)
        {
            EXPECT_LE (font.getStringWidthFloat (button.getButtonText()), static_cast<float> (room.getWidth()))
                << c.caption;
        }
    }
}

TEST_F (Controls, ComboBoxAndToggleArePaintedInThePalette)
{
    // The combo is 104 by 26. The probes read the arrow 14 pixels from the right at mid-height,
    // and the body 24 from the right near the top. The outline is read on the top edge at a loose
    // tolerance of 40, since a thin line is antialiased.
    ParamCombo combo;
    combo.setLookAndFeel (&lnf);
    combo.attach (state(), "skala");
    combo.setBounds (0, 0, 104, 26);

    const auto image = snapshot (combo);
    EXPECT_TRUE (near (image.getPixelAt (104 - 14, 13), ArmColours::sodium)) << "arrow";
    EXPECT_TRUE (near (image.getPixelAt (104 - 24, 3), ArmColours::raised)) << "body";
    EXPECT_TRUE (near (image.getPixelAt (52, 0), ArmColours::line2, 40)) << "outline";

    // The first child is the combo's text label. It sits 6 pixels in, 1 pixel off the top and
    // bottom, and is 104 − 24 = 80 wide, which leaves the arrow its own strip.
    auto* text = dynamic_cast<juce::Label*> (combo.getChildComponent (0));
    ASSERT_NE (text, nullptr);
    EXPECT_EQ (text->getBounds(), juce::Rectangle<int> (6, 1, 104 - 24, 26 - 2));
    combo.setLookAndFeel (nullptr);

    ParamToggle toggle;
    toggle.setButtonText ("FRYS");
    toggle.setLookAndFeel (&lnf);
    toggle.attach (state(), fl::lid (2, "frys"));
    // Pixel (3, 11) is inside the toggle's body at mid-height. When off it shows raised. After the
    // owner sets its own on colour and the parameter turns on, it shows concrete, so the owner's
    // colour wins over the look-and-feel's.
    toggle.setBounds (0, 0, 44, 22);
    EXPECT_TRUE (near (snapshot (toggle).getPixelAt (3, 11), ArmColours::raised));
    toggle.setColour (juce::TextButton::buttonOnColourId, ArmColours::concrete);
    set (fl::lid (2, "frys"), 1.0f);
    EXPECT_TRUE (near (snapshot (toggle).getPixelAt (3, 11), ArmColours::concrete)) << "the owner's on colour";
    toggle.setLookAndFeel (nullptr);
}

// ---------------------------------------------------------------------------------------------------------------------
// Knob

TEST_F (Controls, KnobIsARotaryWithTheUsualSweep)
{
    Knob knob;
    const auto rotary = knob.slider.getRotaryParameters();
    // The sweep runs from 1.25π to 2.75π, which is 1.5π of travel, and stops at both ends instead
    // of wrapping.
    EXPECT_FLOAT_EQ (rotary.startAngleRadians, 1.25f * juce::MathConstants<float>::pi);
    EXPECT_FLOAT_EQ (rotary.endAngleRadians, 2.75f * juce::MathConstants<float>::pi);
    EXPECT_TRUE (rotary.stopAtEnd);
    EXPECT_EQ (knob.slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (knob.slider.getTextBoxPosition(), juce::Slider::NoTextBox);

    // The slider takes the bounds minus 26 pixels at the bottom: 58 gives 32. At a height of 20
    // that would be -6, which is held at 0. The mini knob leaves 11 pixels, so 46 gives 35.
    knob.setBounds (0, 0, 52, 58);
    EXPECT_EQ (knob.slider.getBounds(), juce::Rectangle<int> (0, 0, 52, 32));
    knob.setBounds (0, 0, 52, 20);
    EXPECT_EQ (knob.slider.getBounds(), juce::Rectangle<int> (0, 0, 52, 0));

    MiniKnob mini;
    mini.setBounds (0, 0, 40, 46);
    EXPECT_EQ (mini.slider.getBounds(), juce::Rectangle<int> (0, 0, 40, 35));
    EXPECT_EQ (mini.slider.getRotaryParameters().endAngleRadians, rotary.endAngleRadians);
}

TEST_F (Controls, DoubleClickOrAltClickReturnsOutToZeroDecibels)
{
    Knob knob;
    knob.attach (state(), "ut", "UT");
    EXPECT_DOUBLE_EQ (knob.slider.getMinimum(), -24.0);
    EXPECT_DOUBLE_EQ (knob.slider.getMaximum(), 6.0);

    // SetUp has put "ut" at its default, so setting -6 shows the knob following the parameter, not
    // just keeping its starting value.
    set ("ut", -6.0f);
    EXPECT_NEAR (knob.slider.getValue(), -6.0, 1e-4) << "the knob follows its parameter";

    knob.slider.mouseDoubleClick (mouseAt (knob.slider, leftButton, 2));
    EXPECT_NEAR (value ("ut"), 0.0f, 1e-4f);
    EXPECT_EQ (knob.slider.getTextFromValue (knob.slider.getValue()), "0.0 dB");

    set ("ut", 3.5f);
    const juce::ModifierKeys alt { juce::ModifierKeys::altModifier };
    // The press carries Alt together with the left button and the release carries only Alt. That
    // pair alone must bring 3.5 dB back to 0.
    knob.slider.mouseDown (mouseAt (knob.slider, alt.withFlags (juce::ModifierKeys::leftButtonModifier), 1));
    knob.slider.mouseUp (mouseAt (knob.slider, alt, 1));
    EXPECT_NEAR (value ("ut"), 0.0f, 1e-4f) << "Alt-click";
}

TEST_F (Controls, DoubleClickReturnsEveryLaneLevelToItsOwnDefault)
{
    // One knob is reattached lane by lane. For each lane, a write through the slider proves it
    // drives that lane. A double-click must then give that lane's own default, so the default
    // comes from the parameter attached now, not the first one.
    Knob knob;
    for (int lane = 0; lane < fl::kLanes; ++lane)
    {
        const auto id = fl::lid (lane, fl::pid::lane::niva);
        knob.attach (state(), id, utf8 ("NIVÅ"));
        knob.slider.setValue (0.05, juce::sendNotificationSync);
        EXPECT_NEAR (value (id), 0.05f, 1e-4f) << id;

        knob.slider.mouseDoubleClick (mouseAt (knob.slider, leftButton, 2));
        EXPECT_NEAR (value (id), fl::laneParam (fl::pid::lane::niva).defaultValue (lane), 1e-4f) << id;
    }
}

TEST_F (Controls, ReattachingAKnobReleasesTheOldParameter)
{
    // After reattaching, writes go only to drift. glid keeps 0.35, the value SetUp reset it to,
    // and later changes to glid no longer reach the slider.
    Knob knob;
    knob.attach (state(), "glid", "GLID");
    knob.attach (state(), fl::lid (1, "drift"), "DRIFT");
    knob.slider.setValue (0.9, juce::sendNotificationSync);
    EXPECT_NEAR (value (fl::lid (1, "drift")), 0.9f, 1e-4f);
    EXPECT_NEAR (value ("glid"), 0.35f, 1e-4f);

    set ("glid", 0.1f);
    EXPECT_NEAR (knob.slider.getValue(), 0.9, 1e-4) << "the old parameter no longer moves the knob";
}

TEST_F (Controls, KnobCaptionIsTranslatedWhenPainted)
{
    // The same pixels for the Swedish caption in English as for the English caption itself.
    const auto render = [this] (const juce::String& caption) {
        Knob knob;
        knob.setLookAndFeel (&lnf);
        knob.attach (state(), "ut", caption);
        knob.setBounds (0, 0, 52, 58);
        auto image = snapshot (knob);
        knob.setLookAndFeel (nullptr);
        return image;
    };
    EXPECT_FALSE (samePixels (render ("UT"), render ("OUT")));
    sprak::laddat() = true;
    sprak::lage() = true;
    EXPECT_TRUE (samePixels (render ("UT"), render ("OUT")));
}

TEST_F (Controls, KnobArcTakesTheFillColourAndMutedWhenDisabled)
{
    // The parent carries the look-and-feel, and disabling the parent also disables the knob, which
    // is what the muted arc depends on.
    juce::Component parent;
    Knob knob;
    parent.addAndMakeVisible (knob);
    parent.setLookAndFeel (&lnf);
    knob.attach (state(), "svang", utf8 ("SVÄNG"));
    knob.setBounds (0, 0, 52, 58);
    knob.slider.setColour (juce::Slider::rotarySliderFillColourId, ArmColours::cold);

    // More than 20 pixels must carry the slider's own fill colour. Point (26, 16) is the middle of
    // the 52 by 32 slider, where the disc covers the arc.
    const auto enabled = snapshot (knob);
    EXPECT_GT (countNear (enabled, ArmColours::cold), 20);
    EXPECT_TRUE (near (enabled.getPixelAt (26, 16), ArmColours::raised)) << "the centre disc";

    parent.setEnabled (false);
    const auto disabled = snapshot (knob);
    EXPECT_EQ (countNear (disabled, ArmColours::cold), 0);
    EXPECT_GT (countNear (disabled, ArmColours::muted), 20);
    parent.setLookAndFeel (nullptr);
}

// ---------------------------------------------------------------------------------------------------------------------
// MiniKnob

TEST_F (Controls, MiniKnobShowsItsValueOnlyWhileDragged)
{
    // The knob is attached to lane 1's niva, which SetUp reset to 0.72. A press with no movement
    // switches it to dragging, and the text shows "72 %", whole percent with no decimals.
    // Releasing brings back the caption and the exact at-rest pixels.
    MiniKnob knob;
    knob.setLookAndFeel (&lnf);
    knob.setBounds (0, 0, 40, 46);
    knob.attach (state(), fl::lid (1, "niva"), utf8 ("NIVÅ"));
    EXPECT_EQ (knob.slider.getTooltip(), utf8 ("NIVÅ"));
    EXPECT_FALSE (knob.dragging());
    EXPECT_EQ (knob.shownText(), utf8 ("NIVÅ"));
    const auto atRest = snapshot (knob);

    knob.slider.mouseDown (mouseAt (knob.slider, leftButton, 1));
    EXPECT_TRUE (knob.dragging());
    EXPECT_EQ (knob.shownText(), "72 %");
    EXPECT_FALSE (samePixels (snapshot (knob), atRest));

    knob.slider.mouseUp (mouseAt (knob.slider, {}, 1));
    EXPECT_FALSE (knob.dragging());
    EXPECT_EQ (knob.shownText(), utf8 ("NIVÅ"));
    EXPECT_TRUE (samePixels (snapshot (knob), atRest));
    EXPECT_NEAR (value (fl::lid (1, "niva")), 0.72f, 1e-4f) << "a click without movement keeps the value";
    knob.setLookAndFeel (nullptr);
}

TEST_F (Controls, MiniKnobCaptionStaysAsGiven)
{
    // Unlike Knob, a MiniKnob keeps its caption and tooltip untranslated even with both flags set.
    sprak::laddat() = true;
    sprak::lage() = true;
    MiniKnob knob;
    knob.attach (state(), "kretskanal", "KANAL");
    EXPECT_EQ (knob.shownText(), "KANAL");
    EXPECT_EQ (knob.slider.getTooltip(), "KANAL");
}

// ---------------------------------------------------------------------------------------------------------------------
// ParamCombo

TEST_F (Controls, ComboListsTheChoicesWithIdsFromOne)
{
    // Item ids start at 1 because a ComboBox treats id 0 as nothing selected. The default "BERUSAD
    // GUNG" is choice 3, so its id is 4. Selecting id 8 stores choice 7, "EGEN".
    ParamCombo combo;
    combo.attach (state(), "dna");
    const char* expected[] { "909 RAK", "909 SHUFFLE", "SLAPP SAMPLER", "BERUSAD GUNG",
                             "MIKROHUS", "ROMINIMAL", "DETROIT", "EGEN" };
    ASSERT_EQ (combo.getNumItems(), 8);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (combo.getItemId (i), i + 1);
        EXPECT_EQ (combo.getItemText (i), expected[i]);
    }
    EXPECT_EQ (combo.getText(), "BERUSAD GUNG") << "the default choice";

    combo.setSelectedId (8, juce::sendNotificationSync);
    EXPECT_EQ (parameter ("dna").getCurrentValueAsText(), "EGEN");
}

TEST_F (Controls, ComboReattachedToAnotherLaneShowsThatLanesDrawer)
{
    // These are plain choice indices, so their ids are one higher: 3 shows as id 4 and 4 as id 5.
    // Lane 5 lists 7 items, and picking id 7 stores 6.
    set (fl::lid (2, "lada"), 3.0f); // RÖST
    set (fl::lid (5, "lada"), 4.0f); // TON

    ParamCombo combo;
    combo.attach (state(), fl::lid (2, "lada"));
    EXPECT_EQ (combo.getText(), utf8 ("RÖST"));
    EXPECT_EQ (combo.getSelectedId(), 4);

    combo.attach (state(), fl::lid (5, "lada"));
    EXPECT_EQ (combo.getNumItems(), 7);
    EXPECT_EQ (combo.getText(), "TON");
    EXPECT_EQ (combo.getSelectedId(), 5);
    // Refilling the items on reattach must not write anything to the lane the combo was attached
    // to before.
    EXPECT_NEAR (value (fl::lid (2, "lada")), 3.0f, 1e-4f) << "clearing the items left the old lane alone";

    combo.setSelectedId (7, juce::sendNotificationSync);
    EXPECT_NEAR (value (fl::lid (5, "lada")), 6.0f, 1e-4f);
    EXPECT_NEAR (value (fl::lid (2, "lada")), 3.0f, 1e-4f);
}

TEST_F (Controls, ComboRefilledAfterTranslationIsSwedishAgain)
{
    // After translation, item 2 reads "SOFT 12". Reattaching refills the items from the new
    // parameter's own choice names, so they read "MJUK 12" again until the next translation pass.
    // The shown text is lane 4's current choice, "GLOBAL".
    ParamCombo combo;
    combo.attach (state(), fl::lid (3, "alder"));
    sprak::laddat() = true;
    sprak::lage() = true;
    sprak::oversattAllt (combo);
    EXPECT_EQ (combo.getItemText (2), "SOFT 12");

    combo.attach (state(), fl::lid (4, "alder"));
    EXPECT_EQ (combo.getItemText (2), "MJUK 12");
    EXPECT_EQ (combo.getText(), "GLOBAL");
}

// ---------------------------------------------------------------------------------------------------------------------
// ParamToggle

TEST_F (Controls, ToggleFollowsOnlyItsLatestParameter)
{
    // After reattaching from lane 2, which is on, to lane 3, which is off, the state follows lane
    // 3. Both clicks then write lane 3 only, and lane 2 stays at 1 throughout.
    ParamToggle toggle;
    toggle.attach (state(), fl::lid (2, "frys"));
    set (fl::lid (2, "frys"), 1.0f);
    EXPECT_TRUE (toggle.getToggleState());

    toggle.attach (state(), fl::lid (3, "frys"));
    EXPECT_FALSE (toggle.getToggleState());
    EXPECT_TRUE (toggle.getClickingTogglesState());

    click (toggle);
    EXPECT_TRUE (toggle.getToggleState());
    EXPECT_EQ (value (fl::lid (3, "frys")), 1.0f);
    EXPECT_EQ (value (fl::lid (2, "frys")), 1.0f);

    click (toggle);
    EXPECT_EQ (value (fl::lid (3, "frys")), 0.0f);
    EXPECT_EQ (value (fl::lid (2, "frys")), 1.0f);
}

// ---------------------------------------------------------------------------------------------------------------------
// DiceButton

TEST_F (Controls, DiceStartsOnFiveAndRollsBeforeTheOwnersAction)
{
    // The tooltip is the constructor's text, while the name is always "slump"; the face starts at
    // 5.
    DiceButton dice ("Nya flis");
    EXPECT_EQ (dice.getName(), "slump");
    EXPECT_EQ (dice.getTooltip(), "Nya flis");
    EXPECT_EQ (dice.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    EXPECT_EQ (dice.face(), 5);

    std::vector<int> seenByAction;
    // onClick records the face it sees. Each recorded face must equal the face after the click,
    // which shows the roll happens before the owner's action runs.
    dice.onClick = [&] { seenByAction.push_back (dice.face()); };

    std::set<int> faces;
    int repeats = 0;
    int previous = dice.face();
    for (int i = 0; i < 300; ++i)
    {
        click (dice);
        ASSERT_EQ (seenByAction.size(), static_cast<size_t> (i + 1));
        ASSERT_EQ (seenByAction.back(), dice.face()) << "the action sees the new face";
        ASSERT_GE (dice.face(), 1);
        ASSERT_LE (dice.face(), 6);
        faces.insert (dice.face());
        repeats += dice.face() == previous ? 1 : 0;
        previous = dice.face();
    }
    EXPECT_EQ (faces.size(), 6u);
    // At least one repeat in 300 clicks shows a roll is not forced to differ from the face before
    // it.
    EXPECT_GT (repeats, 0) << "a face may come up twice in a row";
}

TEST_F (Controls, DicePaintsTheFaceItShows)
{
    DiceButton dice ("");
    dice.setBounds (0, 0, 102, 102); // square side 100, from (1, 1)
    // Maps a fraction of the 100-pixel square to a pixel 1 + fraction × 100, rounded; for example,
    // 0.27 gives 28 and 0.5 gives 51. A pip is lit when that pixel is the text colour.
    const auto pip = [&] (const juce::Image& image, float gx, float gy) { return near (image.getPixelAt (juce::roundToInt (1.0f + gx * 100.0f), juce::roundToInt (1.0f + gy * 100.0f)),
                                                                                       ArmColours::text); };

    const auto five = snapshot (dice);
    EXPECT_TRUE (pip (five, 0.5f, 0.5f));
    EXPECT_TRUE (pip (five, 0.27f, 0.27f));
    EXPECT_TRUE (pip (five, 0.73f, 0.73f));
    EXPECT_TRUE (pip (five, 0.27f, 0.73f));
    EXPECT_FALSE (pip (five, 0.27f, 0.5f));
    EXPECT_FALSE (pip (five, 0.5f, 0.27f));
    // Point (40, 16) lies on the body between the top pips, away from any pip.
    EXPECT_TRUE (near (five.getPixelAt (40, 16), ArmColours::raised)) << "the body between pips";

    // When pressed, the body takes the accent colour and the centre pip at (51, 51) turns to
    // ground.
    dice.accent = ArmColours::cold;
    dice.setState (juce::Button::buttonDown);
    const auto pressed = snapshot (dice);
    EXPECT_TRUE (near (pressed.getPixelAt (40, 16), ArmColours::cold));
    EXPECT_TRUE (near (pressed.getPixelAt (51, 51), ArmColours::ground)) << "pips turn dark on the accent";
}

// ---------------------------------------------------------------------------------------------------------------------
// label

TEST_F (Controls, LabelDrawsTheTranslatedText)
{
    // Draws the label at 10 points into a transparent 120 by 20 image. More than 10 text-coloured
    // pixels prove something was drawn. The Swedish and English words differ until both flags are
    // set, and then they paint the same.
    const auto render = [] (const juce::String& text) {
        juce::Image image (juce::Image::ARGB, 120, 20, true);
        juce::Graphics g (image);
        label (g, { 0, 0, 120, 20 }, text, ArmColours::text, 10.0f, juce::Justification::centredLeft);
        return image;
    };
    const auto swedish = render (utf8 ("LÅDOR"));
    EXPECT_GT (countNear (swedish, ArmColours::text), 10);
    EXPECT_FALSE (samePixels (swedish, render ("DRAWERS")));

    sprak::laddat() = true;
    sprak::lage() = true;
    EXPECT_TRUE (samePixels (render (utf8 ("LÅDOR")), render ("DRAWERS")));
}

} // namespace
