// The parameter-bound controls of the interface and the die.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

using Apvts = juce::AudioProcessorValueTreeState;

// A control whose right-click (or Ctrl-click) opens a menu of its own (MIDI learn) instead of working the control:
// the click neither turns, toggles, opens nor performs.
template <typename Base>
class Learnable : public Base
{
public:
    using Base::Base;

    std::function<void()> menu;

    void mouseDown (const juce::MouseEvent& e) override
    {
        if (! wantsMenu (e))
            Base::mouseDown (e);
        else if (menu)
            menu();
    }
    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (! wantsMenu (e))
            Base::mouseDrag (e);
    }
    void mouseUp (const juce::MouseEvent& e) override
    {
        if (! wantsMenu (e))
            Base::mouseUp (e);
    }
    void mouseDoubleClick (const juce::MouseEvent& e) override
    {
        if (! wantsMenu (e))
            Base::mouseDoubleClick (e);
    }

private:
    bool wantsMenu (const juce::MouseEvent& e) const { return menu && (e.mods.isPopupMenu() || e.mods.isCtrlDown()); }
};

// A button that performs one of the actions.
using ActionButton = Learnable<juce::TextButton>;

// Draws the translated text, bold, shortened with an ellipsis when it does not fit.
void label (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, juce::Colour colour, float size,
            juce::Justification justification);

// A rotary knob with its caption and value underneath.
class Knob : public juce::Component
{
public:
    Knob();
    void attach (Apvts& state, const juce::String& id, const juce::String& caption);

    Learnable<juce::Slider> slider;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    std::unique_ptr<Apvts::SliderAttachment> attachment;
    juce::String caption;
};

// A small knob whose caption turns into the value while it is dragged.
class MiniKnob : public juce::Component
{
public:
    MiniKnob();
    void attach (Apvts& state, const juce::String& id, const juce::String& caption);

    Learnable<juce::Slider> slider;
    bool dragging() const noexcept { return isDragging; }

    // What the band under the knob shows: the value text while dragged, else the caption as given.
    juce::String shownText();

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    std::unique_ptr<Apvts::SliderAttachment> attachment;
    juce::String caption;
    bool isDragging = false;
};

// A combo box bound to a choice parameter.
class ParamCombo : public Learnable<juce::ComboBox>
{
public:
    void attach (Apvts& state, const juce::String& id);

private:
    std::unique_ptr<Apvts::ComboBoxAttachment> attachment;
};

// An on/off button bound to a bool parameter.
class ParamToggle : public Learnable<juce::TextButton>
{
public:
    void attach (Apvts& state, const juce::String& id);

private:
    std::unique_ptr<Apvts::ButtonAttachment> attachment;
};

// A die: a new face on every click, then the owner's action.
class DiceButton : public Learnable<juce::Button>
{
public:
    explicit DiceButton (const juce::String& tooltip);

    juce::Colour accent { 0xffe07a3c };
    int face() const noexcept { return shown; }

    void clicked() override;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    int shown = 5;
};
