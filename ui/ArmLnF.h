// The look-and-feel: the palette on JUCE's colour ids, and the shapes of buttons, combo boxes and knobs.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ArmLnF : public juce::LookAndFeel_V4
{
public:
    ArmLnF();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& background, bool highlighted,
                               bool down) override;
    // The caption's face: bold, half the button's height and 13 px at most. A caption wider than its area is first
    // narrowed, as far as JUCE squeezes any fitted text, then made smaller until it fits: it is never cut short.
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    // Where a text button's caption goes: the button less the margins JUCE keeps around the unfitted face.
    static juce::Rectangle<int> captionArea (const juce::TextButton& button);
    juce::Font getPopupMenuFont() override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position, float startAngle,
                           float endAngle, juce::Slider&) override;
};
