// The about card: the story of the instrument over the whole panel, until it is clicked away. Message thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class AboutOverlay : public juce::Component
{
public:
    AboutOverlay (juce::String title, juce::String subtitle);

    // The three paragraphs of the story, translated.
    static juce::StringArray story();

    // The footer's left part: title and subtitle joined.
    juce::String footer() const { return title + "  \xc2\xb7  " + subtitle; }

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent&) override { setVisible (false); }

private:
    juce::String title, subtitle;
};
