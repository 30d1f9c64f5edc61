/*
 * Builds and drives the standalone app's transport strip. The constructor wires each control to
 * the processor's own transport, and a 100 ms timer calls refresh, which pulls the play state,
 * tempo, position, JACK choice and output state back into the controls. While JACK is followed,
 * play, tap and tempo are disabled, and the play state and tempo are read from the engine instead
 * of the transport. The space bar reaches toggle through a key listener that the strip moves onto
 * its top-level component whenever its parent chain changes. Position and notice texts are cached,
 * so only their areas repaint when they change.
 */
#include "ui/TransportStrip.h"

#include "ui/ArmColours.h"
#include "ui/Controls.h"
#include "ui/Sprak.h"

#include <cmath>

namespace
{
// Swedish literals here are UTF-8 bytes. Reading them as UTF-8 keeps characters such as Ö intact,
// so the text still matches its word-list key when it is translated.
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }
} // namespace

// standaloneTransport is dereferenced without a check, so the processor must have one. The Swedish
// tooltips are written exactly as their word-list keys, so they can be translated by key.
TransportStrip::TransportStrip (fl::FlisProcessor& p, Device d)
    : processor (p), transport (*p.standaloneTransport()), device (std::move (d))
{
    spela.setTooltip (utf8 ("Spela och stoppa (mellanslag). Spelet börjar alltid på en takts etta."));
    spela.onClick = [this] { toggle(); };
    addAndMakeVisible (spela);

    tempo.setSliderStyle (juce::Slider::LinearBar);
    tempo.setRange (fl::StandaloneTransport::kMinBpm, fl::StandaloneTransport::kMaxBpm, 0.1);
    tempo.setTextBoxIsEditable (true);
    // The box shows one decimal, e.g. "120.0 BPM". getDoubleValue reads the leading number and
    // ignores the unit, so typing "128" or "128 BPM" both give 128.
    tempo.textFromValueFunction = [] (double value) { return juce::String (value, 1) + " BPM"; };
    tempo.valueFromTextFunction = [] (const juce::String& text) { return text.getDoubleValue(); };
    tempo.setValue (transport.bpm(), juce::dontSendNotification);
    tempo.onValueChange = [this] { transport.setBpm (tempo.getValue()); };
    tempo.setColour (juce::Slider::trackColourId, ArmColours::cold.withAlpha (static_cast<juce::uint8> (0x4c)));
    tempo.setColour (juce::Slider::textBoxOutlineColourId, ArmColours::line2);
    tempo.setColour (juce::Slider::textBoxTextColourId, ArmColours::text);
    tempo.setTooltip ("Tempo i BPM: dra, eller klicka och skriv.");
    addAndMakeVisible (tempo);

    tapp.setTooltip (utf8 ("Knacka takten: tempot följer knackningarna."));
    tapp.onClick = [this] {
        // Only a positive result is used. It is rounded to the slider's 0.1 step, e.g. 123.456
        // gives 1234.56, rounded to 1235, giving 123.5. It is sent synchronously, so onValueChange
        // hands it to the transport at once.
        if (const double bpm = taps.tap (juce::Time::getMillisecondCounterHiRes()); bpm > 0.0)
            tempo.setValue (std::round (bpm * 10.0) / 10.0, juce::sendNotificationSync);
    };
    addAndMakeVisible (tapp);

    foljJack.setClickingTogglesState (true);
    foljJack.setToggleState (processor.followsJack(), juce::dontSendNotification);
    foljJack.setColour (juce::TextButton::buttonOnColourId, ArmColours::concrete);
    foljJack.setColour (juce::TextButton::textColourOnId, ArmColours::ground);
    foljJack.setTooltip (utf8 ("Följ JACK:s transport: start, stopp, position och tempo från den som leder tiden."));
    foljJack.onClick = [this] {
        processor.setFollowJack (foljJack.getToggleState());
        refresh();
    };
    // Hidden at first; refresh shows it only while JACK is followed or while the device is JACK.
    addChildComponent (foljJack);

    installningar.onClick = [this] {
        // Each Device function is checked before it is called, so an empty one leaves the button
        // doing nothing.
        if (device.openSettings)
            device.openSettings();
    };
    addAndMakeVisible (installningar);

    refresh();
    startTimer (100);
}

TransportStrip::~TransportStrip()
{
    // The SafePointer is null if the top-level component was deleted first, so removal only
    // touches a component that still exists.
    if (listenedTo != nullptr)
        listenedTo->removeKeyListener (this);
}

void TransportStrip::parentHierarchyChanged()
{
    // Keys reach the window's top (the app's window) when nothing in the editor has the focus: listen there.
    auto* top = getTopLevelComponent();
    // Nothing happens when the top is unchanged, or when the strip has no parent yet and is its
    // own top. Otherwise the listener moves from the old top to the new one, so it is never
    // registered twice.
    if (top == listenedTo.getComponent() || top == this)
        return;
    if (listenedTo != nullptr)
        listenedTo->removeKeyListener (this);
    listenedTo = top;
    top->addKeyListener (this);
}

bool TransportStrip::keyPressed (const juce::KeyPress& key)
{
    // Any other key returns false, so it goes on to other listeners.
    if (key != juce::KeyPress (juce::KeyPress::spaceKey))
        return false;
    toggle();
    return true;
}

void TransportStrip::toggle()
{
    if (processor.followsJack())
        return; // JACK's transport starts and stops
    transport.setPlaying (! transport.playing());
    refresh();
}

juce::String TransportStrip::positionText() const
{
    // Negative positions count as the first beat. With four beats to the bar: if barOf gives 11
    // for 45.5 beats, the beat is floor(45.5 − 44) = 1, shown as "TAKT 12.2". The clamp keeps the
    // beat within 0..3 whatever barOf returns.
    const double beats = std::max (transport.position(), 0.0);
    const auto bar = fl::StandaloneTransport::barOf (beats);
    const int beat = std::clamp (static_cast<int> (std::floor (beats - 4.0 * static_cast<double> (bar))), 0, 3);
    // The word-list key is "TAKT"; tr also matches it with the trailing blank, so English gives
    // "BAR 12.2".
    return sprak::tr ("TAKT ") + juce::String (bar + 1) + "." + juce::String (beat + 1);
}

void TransportStrip::timerCallback() { refresh(); }

juce::String TransportStrip::notice() const
{
    // No output takes precedence over the JACK notice; an empty string means nothing is drawn.
    if (noOutput)
        return sprak::tr (utf8 ("Ingen ljudutgång är öppen: FLIS hörs inte."));
    if (processor.followsJack() && ! processor.jackReached())
        return sprak::tr (utf8 ("JACK svarar inte: ingen transport att följa."));
    return {};
}

void TransportStrip::refresh()
{
    const bool following = processor.followsJack();
    foljJack.setVisible (following || (device.isJack && device.isJack()));
    foljJack.setToggleState (following, juce::dontSendNotification);
    spela.setEnabled (! following);
    tapp.setEnabled (! following);

    // While following, playing and tempo come from the engine, not the strip's own transport.
    const bool playing = following ? processor.engine.playingFlag.load() : transport.playing();
    spela.setButtonText (sprak::tr (playing ? "STOPP" : "SPELA"));
    spela.setColour (juce::TextButton::buttonColourId, playing ? ArmColours::sodium : ArmColours::raised);
    spela.setColour (juce::TextButton::textColourOffId, playing ? ArmColours::ground : ArmColours::text);

    // Following JACK, the tempo is the one the engine plays at: the timebase master's, or the app's own when the
    // master tells none; it is set again once JACK is no longer followed.
    tempo.setEnabled (! following);
    const double bpm = following ? processor.engine.guld.tempo.load() : transport.bpm();
    // The slider is left alone while it is being dragged. It is set only on a real change, and
    // without notification, so the value is not written back to the transport.
    if (! tempo.isMouseButtonDown() && std::abs (tempo.getValue() - bpm) > 1.0e-9)
        tempo.setValue (bpm, juce::dontSendNotification);

    // An empty outputOpen counts as an open output. The button colours change only when the state
    // flips.
    const bool missing = device.outputOpen && ! device.outputOpen();
    if (missing != noOutput)
    {
        noOutput = missing;
        installningar.setColour (juce::TextButton::buttonColourId, missing ? ArmColours::sodium : ArmColours::raised);
        installningar.setColour (juce::TextButton::textColourOffId, missing ? ArmColours::ground : ArmColours::text);
    }
    // Only the area whose text changed is repainted, not the whole strip.
    if (auto text = notice(); text != shownNotice)
    {
        shownNotice = text;
        repaint (noticeArea);
    }

    if (auto text = positionText(); text != shownPosition)
    {
        shownPosition = text;
        repaint (positionArea);
    }
}

void TransportStrip::paint (juce::Graphics& g)
{
    g.fillAll (ArmColours::ground);
    g.setColour (ArmColours::line);
    // Draws a one-pixel line across the top edge.
    g.fillRect (0, 0, getWidth(), 1);

    g.setColour (ArmColours::raised);
    g.fillRoundedRectangle (positionArea.toFloat(), 4.0f);
    label (g, positionArea, shownPosition, ArmColours::text, 11.0f, juce::Justification::centred);

    if (shownNotice.isNotEmpty())
        label (g, noticeArea, shownNotice, ArmColours::sodium, 11.0f, juce::Justification::centredRight);
}

void TransportStrip::resized()
{
    // These are fixed positions on the 1000-wide design. positionArea (x 282–374) and noticeArea
    // (x 480–812) are kept clear between these controls.
    spela.setBounds (8, 6, 84, 24);
    tempo.setBounds (100, 6, 112, 24);
    tapp.setBounds (218, 6, 56, 24);
    foljJack.setBounds (382, 6, 90, 24);
    installningar.setBounds (820, 6, 152, 24); // clear of the window's resize corner
}
