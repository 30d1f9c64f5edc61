// One lane as a strip of the main panel: its name (opens the workshop), four knobs, freeze or mute, its own
// variation and dice, and a scrolling picture of its pattern around the play position. Message thread.
#pragma once

#include "engine/View.h"
#include "processor/PluginProcessor.h"
#include "ui/Controls.h"

#include <array>
#include <functional>

class LaneStrip : public juce::Component
{
public:
    LaneStrip (fl::FlisProcessor& processor, int lane, std::function<void (int)> openWorkshop);

    // A new engine view: only the pattern area is repainted.
    void setView (const fl::View& view);

    void paint (juce::Graphics& g) override;
    void resized() override;

    // A hit as drawn: its x, how tall (share of the area) and how opaque.
    struct Hit
    {
        float x = 0.0f, height = 0.0f, alpha = 0.0f;
        bool rev = false;
    };

    // The hits visible in an area of the given x and width, for lane `lane` of the view; at most 27.
    struct Hits
    {
        std::array<Hit, 27> hit {};
        int count = 0;
    };
    static Hits hitsFor (const fl::View& view, int lane, float ax, float aw);

    // The caption at the top right of the pattern area, e.g. "16 steg · mörkare" (translated).
    static juce::String caption (const fl::Pattern& pattern);

    // "vilar (Bågen)" shows: the Arc has turned the lane down, and it is not the kick.
    static bool resting (const fl::View& view, int lane) { return lane != fl::kKickLane && view.laneGain[static_cast<size_t> (lane)] < 0.5f; }

    juce::Rectangle<int> patternArea() const noexcept { return area; }

    juce::TextButton name;
    juce::TextButton nasta { juce::CharPointer_UTF8 ("NÄSTA") };
    ParamToggle toggle;
    DiceButton dice;
    std::array<MiniKnob, 4> knobs;

private:
    fl::FlisProcessor& processor;
    const int lane;
    std::function<void (int)> openWorkshop;
    juce::Rectangle<int> area;
    fl::View view;
};
