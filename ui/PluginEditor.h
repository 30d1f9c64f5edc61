// FlisEditor: the plug-in's window. One main panel designed at 1000 × 640 and scaled as a whole, the language
// switch above it, and a tooltip window; in the standalone app the transport strip under the panel. Message thread.
#pragma once

#include "processor/PluginProcessor.h"
#include "ui/ArmLnF.h"
#include "ui/FlisContent.h"
#include "ui/ShowingWatcher.h"
#include "ui/Sprak.h"
#include "ui/TransportStrip.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class FlisEditor : public juce::AudioProcessorEditor, public juce::FileDragAndDropTarget, public juce::DragAndDropContainer
{
public:
    static constexpr int kDesignWidth = 1000;
    static constexpr int kDesignHeight = 640;

    explicit FlisEditor (fl::FlisProcessor& processor);
    ~FlisEditor() override;

    // Throws the main panel away and builds it again from its Swedish sources (translated when English).
    void byggPanel();

    void resized() override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    FlisContent* panel() const noexcept { return content.get(); }
    sprak::Knapp& languageSwitch() noexcept { return knapp; }
    TransportStrip* transportStrip() const noexcept { return strip.get(); }
    float scale() const noexcept { return static_cast<float> (getWidth()) / kDesignWidth; }

    // The design height of the whole window: the panel, and the strip under it in the standalone app.
    int designHeight() const noexcept { return kDesignHeight + (processor.standaloneTransport() != nullptr ? TransportStrip::kHeight : 0); }

    // How the strip reaches the app's audio device; the standalone wrapper's unless a test says otherwise. Takes
    // effect when the panel is built next.
    TransportStrip::Device device = TransportStrip::wrapperDevice();

private:
    fl::FlisProcessor& processor;
    ArmLnF lnf;
    std::unique_ptr<FlisContent> content;
    std::unique_ptr<TransportStrip> strip;
    sprak::Knapp knapp;
    // The tooltip window polls the mouse on two timers: it exists only while the editor shows and the mouse has
    // moved over it in the last kTooltipRestMs, so that a window nobody touches polls nothing.
    static constexpr juce::uint32 kTooltipRestMs = 10000;
    std::unique_ptr<juce::TooltipWindow> tooltips;
    juce::uint32 lastMouseMs = 0;
    struct Rest : juce::Timer
    {
        explicit Rest (FlisEditor& e) : editor (e) {}
        void timerCallback() override;
        FlisEditor& editor;
    } rest { *this };
    ShowingWatcher watcher { *this, [this] (bool showing) {
                                if (! showing)
                                {
                                    tooltips.reset();
                                    rest.stopTimer();
                                }
                            } };

    void mouseMove (const juce::MouseEvent&) override { mouseMoved(); }
    void mouseDrag (const juce::MouseEvent&) override { mouseMoved(); }
    void mouseDown (const juce::MouseEvent&) override { mouseMoved(); }
    void mouseMoved();
};
