// One lane as a strip of the main panel: its name (opens the workshop), four knobs, freeze or mute, its own
// variation and dice, and a scrolling picture of its pattern around the play position. Message thread.
#pragma once

#include "engine/View.h"
#include "processor/PluginProcessor.h"
#include "ui/ArmColours.h"
#include "ui/Controls.h"
#include "ui/FastDraw.h"

#include <array>
#include <functional>

class LaneStrip : public juce::Component
{
public:
    LaneStrip (fl::FlisProcessor& processor, int lane, std::function<void (int)> openWorkshop);

    // A new engine view. Only what it changes in the pattern area is repainted: the columns of the grid lines and
    // hits when the pattern scrolls or changes, the playhead when its flash fades, the meter when it moves by a
    // pixel or more, the whole area when the caption, the rest note or the freeze frame changes.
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

    // What the pattern area shows of one lane of a view: the strip keeps the look it drew last.
    struct Look
    {
        fl::Pattern pattern {};
        float position = 0.0f, stepPos = 0.0f, meter = 0.0f, gain = 0.0f, flash = 0.0f;
    };
    static Look lookOf (const fl::View& view, int lane);
    static Hits hitsFor (const Look& look, float ax, float aw);

    // The caption at the top right of the pattern area, e.g. "16 steg · mörkare" (translated).
    static juce::String caption (const fl::Pattern& pattern);

    // "vilar (Bågen)" shows: the Arc has turned the lane down, and it is not the kick.
    static bool resting (const fl::View& view, int lane) { return resting (view.laneGain[static_cast<size_t> (lane)], lane); }
    static bool resting (float gain, int lane) { return lane != fl::kKickLane && gain < 0.5f; }

    juce::Rectangle<int> patternArea() const noexcept { return area; }

    juce::TextButton name;
    ActionButton nasta { juce::CharPointer_UTF8 ("NÄSTA") };
    ParamToggle toggle;
    DiceButton dice;
    std::array<MiniKnob, 4> knobs;
    std::array<juce::String, 4> knobIds; // the parameters of the knobs
    juce::String toggleId;               // FRYS's parameter, or the kick's TYST

private:
    // The pattern area as an opaque child, so that its repaints draw neither the panel behind the strip nor the
    // strip itself. It paints in the strip's coordinates.
    struct PatternView : juce::Component
    {
        explicit PatternView (LaneStrip& s) : strip (s)
        {
            setOpaque (true);
            setInterceptsMouseClicks (false, false);
        }
        void paint (juce::Graphics& g) override;
        LaneStrip& strip;
    };

    fl::FlisProcessor& processor;
    const int lane;
    PatternView patternView { *this };
    std::function<void (int)> openWorkshop;
    juce::Rectangle<int> area;
    Look look;               // as drawn
    bool framed = false;     // the freeze frame, as last seen by setView
    float pixelScale = 1.0f; // device pixels per pixel, at the last paint

    TextImage captionText { juce::Font (9.0f, juce::Font::bold), ArmColours::muted };
    TextImage restingText { juce::Font (9.0f, juce::Font::bold), ArmColours::muted.withAlpha (static_cast<juce::uint8> (0xcc)) };
    std::pair<int, int> captionKey { 0, 0 }; // the pattern's length and colour side, for the caption drawn

    juce::Rectangle<float> playhead() const;
    void paintPattern (juce::Graphics& g);
    void paintText (juce::Graphics& g);
    void paintBackground (juce::Graphics& g) const;
    void repaintPattern (juce::Rectangle<float> r);
    juce::Range<float> scrolled (const Look& before, const Look& after) const;
    juce::Range<float> metered (float before, float after) const;
    float meterWidth (float meter) const;
};
