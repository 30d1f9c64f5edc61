// The parameter-bound knobs, combo boxes and toggles, the die, and the text helper they share.
#include "ui/Controls.h"

#include "ui/ArmColours.h"
#include "ui/Sprak.h"

#include <array>
#include <numbers>

namespace
{
// A Knob reserves 26 px at the bottom, 12 for the caption and 14 for the value; the slider gets
// the rest.
constexpr int kKnobBand = 26; // caption and value under a Knob
constexpr int kKnobCaption = 12;
// A MiniKnob reserves 11 px at the bottom for a single line.
constexpr int kMiniBand = 11; // caption or value under a MiniKnob

// The usual 270° sweep with its gap at the bottom.
void formKnobSlider (juce::Slider& slider)
{
    constexpr float pi = std::numbers::pi_v<float>;
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // There is no text box because the owning component paints the value itself.
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The span 2.75π − 1.25π is 1.5π, that is 270°. Passing true stops a drag at either end
    // instead of wrapping it around.
    slider.setRotaryParameters (1.25f * pi, 2.75f * pi, true);
}

// Drops the old attachment before the new one exists, so the slider never drives two parameters. A double-click
// or an Alt-click returns the slider to the parameter's default.
void attachSlider (std::unique_ptr<Apvts::SliderAttachment>& attachment, Apvts& state, const juce::String& id,
                   juce::Slider& slider)
{
    attachment.reset();
    auto* parameter = state.getParameter (id);
    if (parameter == nullptr)
    {
        // With an unknown id the slider stays unbound, and double-click reset is turned off so it
        // cannot jump to a default left over from an earlier id.
        slider.setDoubleClickReturnValue (false, 0.0);
        return;
    }
    attachment = std::make_unique<Apvts::SliderAttachment> (state, id, slider);
    // The default is stored normalised and converted into the slider's range: a normalised 0.5 on
    // a linear 0-to-100 parameter resets to 50.
    slider.setDoubleClickReturnValue (true, parameter->convertFrom0to1 (parameter->getDefaultValue()),
                                      juce::ModifierKeys::altModifier);
}

// The slider's own text function is used, so whatever formatting the slider carries is what gets
// shown.
juce::String valueText (juce::Slider& slider) { return slider.getTextFromValue (slider.getValue()); }
} // namespace

void label (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, juce::Colour colour, float size,
            juce::Justification justification)
{
    g.setColour (colour);
    g.setFont (juce::Font (size, juce::Font::bold));
    // The text is translated at draw time, so a change of language shows on the next repaint. The
    // final true shortens overlong text with an ellipsis.
    g.drawText (sprak::tr (text), area, justification, true);
}

Knob::Knob()
{
    formKnobSlider (slider);
    // Repaints so the value text drawn below follows the slider.
    slider.onValueChange = [this] { repaint(); };
    addAndMakeVisible (slider);
}

void Knob::attach (Apvts& state, const juce::String& id, const juce::String& newCaption)
{
    // The caption is stored untranslated; paint translates it.
    caption = newCaption;
    attachSlider (attachment, state, id, slider);
    repaint();
}

void Knob::paint (juce::Graphics& g)
{
    // The top is clamped at 0, so a component shorter than the band still draws from its top edge.
    const int top = juce::jmax (0, getHeight() - kKnobBand);
    const juce::Rectangle<int> captionArea (0, top, getWidth(), kKnobCaption);
    const juce::Rectangle<int> valueArea (0, top + kKnobCaption, getWidth(), kKnobBand - kKnobCaption);

    g.setColour (ArmColours::muted);
    g.setFont (juce::Font (9.5f));
    g.drawText (sprak::tr (caption), captionArea, juce::Justification::centred, true);

    g.setColour (ArmColours::text);
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText (valueText (slider), valueArea, juce::Justification::centred, true);
}

void Knob::resized() { slider.setBounds (0, 0, getWidth(), juce::jmax (0, getHeight() - kKnobBand)); }

MiniKnob::MiniKnob()
{
    formKnobSlider (slider);
    slider.onValueChange = [this] { repaint(); };
    // Starting a drag switches the band from the caption to the value, and ending it switches
    // back; both repaint.
    slider.onDragStart = [this] {
        isDragging = true;
        repaint();
    };
    slider.onDragEnd = [this] {
        isDragging = false;
        repaint();
    };
    addAndMakeVisible (slider);
}

void MiniKnob::attach (Apvts& state, const juce::String& id, const juce::String& newCaption)
{
    caption = newCaption;
    attachSlider (attachment, state, id, slider);
    slider.setTooltip (caption);
    repaint();
}

// Unlike Knob, this text is drawn without translation.
juce::String MiniKnob::shownText() { return isDragging ? valueText (slider) : caption; }

void MiniKnob::paint (juce::Graphics& g)
{
    const juce::Rectangle<int> area (0, juce::jmax (0, getHeight() - kMiniBand), getWidth(), kMiniBand);
    g.setColour (isDragging ? ArmColours::text : ArmColours::muted);
    g.setFont (juce::Font (9.0f, isDragging ? juce::Font::bold : juce::Font::plain));
    g.drawText (shownText(), area, juce::Justification::centred, true);
}

void MiniKnob::resized() { slider.setBounds (0, 0, getWidth(), juce::jmax (0, getHeight() - kMiniBand)); }

void ParamCombo::attach (Apvts& state, const juce::String& id)
{
    // The old attachment goes first: clearing the items under it would write to its parameter.
    attachment.reset();
    // The items are cleared without notification, so nothing reacts to the momentarily empty box.
    clear (juce::dontSendNotification);

    auto* parameter = state.getParameter (id);
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
    {
        // Item ids start at 1 because a ComboBox reserves id 0 for no selection.
        int itemId = 1;
        for (const auto& text : choice->choices)
            addItem (text, itemId++);
    }
    // A parameter that is not a choice still gets an attachment, but with no items to select.
    if (parameter != nullptr)
        attachment = std::make_unique<Apvts::ComboBoxAttachment> (state, id, *this);
}

void ParamToggle::attach (Apvts& state, const juce::String& id)
{
    attachment.reset();
    // Clicking toggles the state even when the id is unknown, so the button still works as a free
    // toggle.
    setClickingTogglesState (true);
    if (state.getParameter (id) != nullptr)
        attachment = std::make_unique<Apvts::ButtonAttachment> (state, id, *this);
}

DiceButton::DiceButton (const juce::String& tooltip)
    : Learnable<juce::Button> ("slump")
{
    setTooltip (tooltip);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void DiceButton::clicked()
{
    // Not seeded: the face is decoration, and the same face may come up twice in a row.
    shown = juce::Random::getSystemRandom().nextInt (juce::Range<int> (1, 7));
    repaint();
}

void DiceButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The side is the shorter dimension less 2 px: a 22 × 22 die gives a 20 px square.
    const float s = static_cast<float> (juce::jmin (getWidth(), getHeight()) - 2);
    if (s <= 0.0f)
        return;

    const auto square = juce::Rectangle<float> (s, s).withCentre (getLocalBounds().toFloat().getCentre());
    const float corner = 0.22f * s;

    g.setColour (down ? accent : highlighted ? accent.withAlpha (static_cast<juce::uint8> (0x59))
                                             : ArmColours::raised);
    g.fillRoundedRectangle (square, corner);
    g.setColour (down || highlighted ? accent : ArmColours::line2);
    g.drawRoundedRectangle (square.reduced (0.5f), corner, 1.0f);

    // Pip grid columns and rows 0, 1, 2 at 0.27, 0.5 and 0.73 of the square.
    struct Pip
    {
        int column, row;
    };
    // Row k holds the pips of face k + 1. The unused slots stay zero and are never read, because
    // the loop stops at the face count.
    static constexpr std::array<std::array<Pip, 6>, 6> faces { {
        { { { 1, 1 } } },
        { { { 0, 0 }, { 2, 2 } } },
        { { { 0, 0 }, { 1, 1 }, { 2, 2 } } },
        { { { 0, 0 }, { 2, 0 }, { 0, 2 }, { 2, 2 } } },
        { { { 0, 0 }, { 2, 0 }, { 1, 1 }, { 0, 2 }, { 2, 2 } } },
        { { { 0, 0 }, { 0, 1 }, { 0, 2 }, { 2, 0 }, { 2, 1 }, { 2, 2 } } },
    } };
    static constexpr std::array<float, 3> grid { 0.27f, 0.5f, 0.73f };

    // Clamping keeps the table index in range whatever value shown holds.
    const int face = juce::jlimit (1, 6, shown);
    const float diameter = 0.17f * s;
    g.setColour (down ? ArmColours::ground : ArmColours::text);
    for (int i = 0; i < face; ++i)
    {
        const auto& pip = faces[static_cast<size_t> (face - 1)][static_cast<size_t> (i)];
        // On a 20 px square, column 0 is 0.27 × 20 = 5.4 px from the left edge.
        const float cx = square.getX() + grid[static_cast<size_t> (pip.column)] * s;
        const float cy = square.getY() + grid[static_cast<size_t> (pip.row)] * s;
        g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre ({ cx, cy }));
    }
}
