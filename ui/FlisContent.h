// The main panel: every control of the instrument in a 1000 × 640 design space. It talks to the processor through
// parameter attachments, engine commands and a few direct calls, and learns what the engine does only from the
// published view, polled every 33 ms while the panel shows. Message thread.
#pragma once

#include "engine/View.h"
#include "processor/PluginProcessor.h"
#include "recorder/GuldTimeline.h"
#include "ui/AboutOverlay.h"
#include "ui/BoxesPanel.h"
#include "ui/Controls.h"
#include "ui/FrameTicker.h"
#include "ui/LaneStrip.h"
#include "ui/Logo.h"
#include "ui/MidiLearn.h"
#include "ui/Workshop.h"

#include <array>
#include <memory>

class FlisContent : public juce::Component
{
    fl::FlisProcessor& processor;
    fl::View lastView;

public:
    explicit FlisContent (fl::FlisProcessor& processor);
    ~FlisContent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The "EGEN…" action: choose a drum loop whose swing becomes the custom groove.
    void chooseGroove();

    // Whether a design-space point lies on the groove's drop targets (the "dna" combo or "EGEN…", 4 around).
    bool isGrooveDropArea (juce::Point<float> at) const;

    // The bar counter's text for the current view.
    juce::String barText() const;

    // One 33 ms tick, callable by tests; whether the ticks run (only while the panel shows).
    void tick() { timerCallback(); }
    bool ticking() const { return ticker.running(); }

    const fl::View& view() const noexcept { return lastView; }

    Logo logo;
    juce::ComboBox presets;
    std::array<ParamCombo, 6> combos; // tonart, skala, dna, bagelangd, ettan, alder
    juce::TextButton egen { juce::CharPointer_UTF8 ("EGEN…") };
    ActionButton nasta { juce::CharPointer_UTF8 ("NÄSTA") }, tillbaka { "TILLBAKA" }, slumpa { "SLUMPA ALLT" }, angra { juce::CharPointer_UTF8 ("ÅNGRA") };
    std::array<Knob, 6> knobs; // svang, bage, glid, skiva, band, ut
    std::array<std::unique_ptr<LaneStrip>, fl::kLanes> strips;
    BoxesPanel boxes;
    Workshop workshop;
    gj::GuldTimeline timeline;
    ParamToggle midiUt; // "MIDI UT", in the GULD strip's row of buttons
    AboutOverlay about;

    // The MIDI menu of the knobs, switches and buttons above, and their bindings in the tooltips.
    MidiLearn midiLearn { processor };

private:
    void timerCallback();

    juce::Rectangle<int> barCounter { 902, 74, 86, 24 };
    float arcShown = 0.0f; // the Arc's share as the bar counter draws it
    std::unique_ptr<juce::FileChooser> grooveChooser;
    FrameTicker ticker { *this, 33.0, [this] { timerCallback(); } };
};
