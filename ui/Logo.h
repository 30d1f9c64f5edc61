// The logo in the top left corner; a click opens the about card.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class Logo : public juce::Component
{
public:
    std::function<void()> onClick;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent&) override { setMouseCursor (juce::MouseCursor::PointingHandCursor); }
    void mouseUp (const juce::MouseEvent&) override
    {
        if (onClick)
            onClick();
    }
};
