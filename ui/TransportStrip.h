// The standalone app's transport strip under the main panel: play and stop (also the space bar), the tempo (drag,
// type or tap), the position in bars, with JACK the choice to follow JACK's transport instead, and a word when no
// audio output is open, with the way to the audio settings. Designed at 1000 × kHeight and scaled with the panel.
// Message thread.
#pragma once

#include "processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class TransportStrip : public juce::Component, private juce::Timer, private juce::KeyListener
{
public:
    static constexpr int kHeight = 36;

    // The app's audio device as the strip needs it: whether an output is open, the settings dialog, and whether
    // the device is JACK's.
    struct Device
    {
        std::function<bool()> outputOpen;
        std::function<void()> openSettings;
        std::function<bool()> isJack;
    };

    // The standalone wrapper's device.
    static Device wrapperDevice();

    // The processor must be the standalone app's (it has a transport of its own).
    TransportStrip (fl::FlisProcessor& processor, Device device);
    ~TransportStrip() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;

    // Space starts and stops, wherever the window's focus is (but in a text being typed).
    bool keyPressed (const juce::KeyPress& key) override;

    // The position as the strip shows it: "TAKT 12.3" (bar and beat, from 1).
    juce::String positionText() const;
    bool showsNoOutput() const noexcept { return noOutput; }

    // The notice the strip shows, if any: no output, or JACK followed but not reached.
    juce::String notice() const;

    // One tick of the 100 ms refresh, callable by tests.
    void tick() { timerCallback(); }

    juce::TextButton spela { "SPELA" }, tapp { "TAPP" }, foljJack { juce::CharPointer_UTF8 ("FÖLJ JACK") },
        installningar { juce::CharPointer_UTF8 ("LJUDINSTÄLLNINGAR…") };
    juce::Slider tempo;

private:
    void timerCallback() override;
    bool keyPressed (const juce::KeyPress& key, juce::Component*) override { return keyPressed (key); }
    void toggle();
    void refresh();

    fl::FlisProcessor& processor;
    fl::StandaloneTransport& transport;
    Device device;
    fl::TapTempo taps;
    bool noOutput = false;
    juce::String shownNotice;
    juce::String shownPosition;
    juce::Component::SafePointer<juce::Component> listenedTo;
    juce::Rectangle<int> positionArea { 282, 6, 92, 24 }, noticeArea { 480, 6, 332, 24 };
};
