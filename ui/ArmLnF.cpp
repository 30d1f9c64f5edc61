// The look-and-feel: palette colours on JUCE's colour ids, flat rounded buttons and combo boxes, arc knobs.
#include "ui/ArmLnF.h"

#include "ui/ArmColours.h"

#include <cmath>

namespace
{
// One corner radius shared by buttons and combo boxes, so both have matching outlines.
constexpr float kCorner = 4.0f;

// value is an alpha from 0 to 255.
juce::Colour alpha (juce::Colour colour, int value) { return colour.withAlpha (static_cast<juce::uint8> (value)); }

// Half the button height, capped at 13. A 20-pixel button gives 10, and a 30-pixel button gives
// 13.
float captionHeight (int buttonHeight) { return juce::jmin (0.5f * static_cast<float> (buttonHeight), 13.0f); }
} // namespace

// Maps the palette onto JUCE colour ids so stock components pick it up without further code. The
// on-text uses ground so that it stays readable on a sodium on-button.
ArmLnF::ArmLnF()
{
    using namespace ArmColours;

    setColour (juce::ResizableWindow::backgroundColourId, ground);

    setColour (juce::TextButton::buttonColourId, raised);
    setColour (juce::TextButton::buttonOnColourId, sodium);
    setColour (juce::TextButton::textColourOffId, text);
    setColour (juce::TextButton::textColourOnId, ground);

    setColour (juce::ComboBox::backgroundColourId, raised);
    setColour (juce::ComboBox::textColourId, text);
    setColour (juce::ComboBox::outlineColourId, line2);
    setColour (juce::ComboBox::arrowColourId, sodium);

    setColour (juce::PopupMenu::backgroundColourId, panel);
    setColour (juce::PopupMenu::textColourId, text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, sodium);
    setColour (juce::PopupMenu::highlightedTextColourId, ground);
    setColour (juce::PopupMenu::headerTextColourId, muted);

    setColour (juce::Slider::rotarySliderFillColourId, sodium);
    setColour (juce::Slider::textBoxTextColourId, text);
    setColour (juce::Slider::textBoxBackgroundColourId, raised);
    setColour (juce::Slider::textBoxOutlineColourId, line2);

    setColour (juce::Label::textColourId, text);
    setColour (juce::ListBox::backgroundColourId, panel);
    setColour (juce::ScrollBar::thumbColourId, line2);

    setColour (juce::ToggleButton::textColourId, text);
    setColour (juce::ToggleButton::tickColourId, sodium);
}

void ArmLnF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                   bool highlighted, bool down)
{
    // A toggled-on button ignores the background passed in and uses buttonOnColourId. Pressing
    // brightens the base by 0.15 and hovering by 0.06.
    const bool on = button.getToggleState();
    const auto base = on ? button.findColour (juce::TextButton::buttonOnColourId) : background;
    const auto fill = down ? base.brighter (0.15f) : highlighted ? base.brighter (0.06f)
                                                                 : base;
    // Shrinking by half a pixel keeps the one-pixel outline on pixel centres inside the bounds.
    const auto bounds = button.getLocalBounds().toFloat().reduced (0.5f);

    g.setColour (fill);
    g.fillRoundedRectangle (bounds, kCorner);

    // An on button's outline matches its fill, so it shows no separate edge. Hovering gives a
    // translucent sodium outline, and otherwise the outline is line2.
    g.setColour (on ? fill : highlighted ? alpha (ArmColours::sodium, 0x99)
                                         : ArmColours::line2);
    g.drawRoundedRectangle (bounds, kCorner, 1.0f);
}

// The caption is fitted by first squeezing it sideways down to JUCE's minimum horizontal scale,
// then lowering the height for whatever is still too wide. With room 60, natural width 100, height
// 13 and a minimum of 0.7, narrow is 0.7 and smaller is 60 / 70 ≈ 0.857, which gives a height of
// 11.14.
juce::Font ArmLnF::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    juce::Font font { captionHeight (buttonHeight), juce::Font::bold };
    const auto text = button.getButtonText().trim();
    const auto room = static_cast<float> (captionArea (button).getWidth());
    const float natural = font.getStringWidthFloat (text);
    // A caption that already fits keeps the plain font. So does a button with no room, which
    // drawButtonText then leaves without text.
    if (room <= 0.0f || natural <= room)
        return font;

    const float narrow = juce::jmax (room / natural, juce::Font::getDefaultMinimumHorizontalScaleFactor());
    font.setHorizontalScale (narrow);
    // Heights in hundredths of a pixel, rounded down, so that rounding never leaves the caption wider than its room.
    const float smaller = juce::jmin (1.0f, room / (natural * narrow));
    // smaller is at most 1, so this step only ever lowers the height.
    font.setHeight (std::floor (100.0f * font.getHeight() * smaller) / 100.0f);
    return font;
}

// Drawing uses the same font and caption area as the measurement, so what was fitted is what gets
// drawn. Disabled buttons draw the text at half alpha.
void ArmLnF::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                                   : juce::TextButton::textColourOffId);
    g.setColour (colour.withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
    g.setFont (getTextButtonFont (button, button.getHeight()));
    if (const auto area = captionArea (button); area.getWidth() > 0)
        g.drawFittedText (button.getButtonText(), area, juce::Justification::centred, 1);
}

juce::Rectangle<int> ArmLnF::captionArea (const juce::TextButton& button)
{
    // The margins of LookAndFeel_V2's button text, so that a caption that fits sits where it always did.
    const int h = button.getHeight();
    // For an 80 by 24 button, yIndent is 4, cornerSize is 12 and fontIndent is 7. Both side
    // margins are then 7, giving {7, 4, 66, 16}. A side connected to another button uses 2 + 12 /
    // 4 = 5 as its limit instead.
    const int yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    const int cornerSize = juce::jmin (h, button.getWidth()) / 2;
    const int fontIndent = juce::roundToInt (captionHeight (h) * 0.6f);
    const int left = juce::jmin (fontIndent, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int right = juce::jmin (fontIndent, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    return { left, yIndent, button.getWidth() - left - right, h - 2 * yIndent };
}

// Popup menus use a fixed 14-pixel font whatever the size of the owning control.
juce::Font ArmLnF::getPopupMenuFont() { return { 14.0f }; }

// The arrow is drawn in the same colour whether or not the box is pressed. The outline turns
// sodium only while the box has keyboard focus.
void ArmLnF::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);
    const auto bounds = juce::Rectangle<float> (w, h).reduced (0.5f);

    g.setColour (ArmColours::raised);
    g.fillRoundedRectangle (bounds, kCorner);
    g.setColour (box.hasKeyboardFocus (false) ? ArmColours::sodium : ArmColours::line2);
    g.drawRoundedRectangle (bounds, kCorner, 1.0f);

    juce::Path arrow;
    // The arrow is a small downward triangle 10 to 18 pixels in from the right edge. It lies
    // inside the 24 pixels that positionComboBoxText keeps clear of the label.
    arrow.addTriangle (w - 18.0f, h * 0.5f - 2.0f, w - 10.0f, h * 0.5f - 2.0f, w - 14.0f, h * 0.5f + 3.0f);
    g.setColour (ArmColours::sodium);
    g.fillPath (arrow);
}

juce::Font ArmLnF::getComboBoxFont (juce::ComboBox&) { return { 13.0f, juce::Font::bold }; }

void ArmLnF::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label is inset 6 pixels on the left and made 24 pixels narrower, so its text never runs
    // under the arrow.
    label.setBounds (6, 1, box.getWidth() - 24, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

// The full track is drawn in line colour, then the value arc from startAngle to the current angle.
// A hub disc and a pointer are drawn on top.
void ArmLnF::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                               float startAngle, float endAngle, juce::Slider& slider)
{
    const auto area = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (2.0f);
    const float side = juce::jmin (area.getWidth(), area.getHeight());
    const float radius = 0.5f * side;
    const auto centre = area.getCentre();
    // The stroke is 9% of the knob's shorter side, but never below 2.5. A 40-pixel side gives 3.6.
    const float w = juce::jmax (2.5f, 0.09f * side);
    // The angle is linear in position, so a position of 0.5 sits halfway between the start and end
    // angles.
    const float angle = startAngle + position * (endAngle - startAngle);
    const juce::PathStrokeType stroke (w, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, startAngle, endAngle, true);
    g.setColour (ArmColours::line);
    g.strokePath (track, stroke);

    juce::Path value;
    value.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, startAngle, angle, true);
    // A disabled knob draws its value arc in muted instead of the slider's fill colour.
    g.setColour (slider.isEnabled() ? slider.findColour (juce::Slider::rotarySliderFillColourId) : ArmColours::muted);
    g.strokePath (value, stroke);

    // The hub disc is 1.7 times the stroke width across.
    const auto disc = juce::Rectangle<float> (1.7f * w, 1.7f * w).withCentre (centre);
    g.setColour (ArmColours::raised);
    g.fillEllipse (disc);
    g.setColour (ArmColours::line2);
    g.drawEllipse (disc, 1.0f);

    // The pointer ends just inside the track, clear of the stroke.
    const float length = 0.32f * radius;
    // The pointer is built pointing up from the origin, with negative y, at an angle of zero. The
    // rotation then turns it by angle and the translation moves it to the knob's centre.
    const float outer = radius - w;
    juce::Path pointer;
    pointer.addRoundedRectangle (-1.5f, -outer, 3.0f, length, 1.5f);
    g.setColour (juce::Colour (0xfff2efe8));
    g.fillPath (pointer, juce::AffineTransform::rotation (angle).translated (centre));
}
