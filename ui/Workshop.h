// The workshop: every control of one lane, over the lane strips. One workshop serves all lanes; opening it for
// a lane binds its controls to that lane's parameters. Message thread.
#pragma once

#include "processor/PluginProcessor.h"
#include "ui/Controls.h"

#include <array>

class Workshop : public juce::Component
{
public:
    explicit Workshop (fl::FlisProcessor& processor);

    // Binds the controls to lane 0..7 and shows the workshop in front.
    void open (int lane);

    int lane() const noexcept { return shown; }

    // The parameters the controls move for the lane shown: knob 0..5 (empty for a knob the lane does not show), the
    // ÅLDER and LÅDA menus (empty for KICK and BAS, which have none) and TYST.
    juce::String knobParameter (size_t knob) const;
    juce::String alderParameter() const;
    juce::String ladaParameter() const;
    juce::String tystParameter() const;

    // The lane's help text, translated.
    static juce::String helpText (int lane);

    // The title: "VERKSTAD  ·  " and the lane's name, translated.
    static juce::String title (int lane);

    void paint (juce::Graphics& g) override;
    void resized() override;

    std::array<Knob, 6> knobs;
    ParamCombo alder, lada;
    ParamToggle tyst;
    juce::TextButton stang;

private:
    fl::FlisProcessor& processor;
    int shown = 0;
};
