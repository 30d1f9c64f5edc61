// The MIDI menu of the window's controls: a right-click (or Ctrl-click) offers to learn the next controller (or note,
// for buttons) and to forget the binding, and each control's tooltip names its binding. Message thread.
#pragma once

#include "processor/Actions.h"
#include "processor/PluginProcessor.h"
#include "ui/Controls.h"

#include <vector>

class MidiLearn
{
public:
    explicit MidiLearn (fl::FlisProcessor& owner) : processor (owner) {}

    // A control that moves parameter `id`: controllers only.
    template <typename C>
    void addParameter (Learnable<C>& control, const juce::String& id)
    {
        add (control, control, processor.midiControl.parameterTarget (id), false);
    }

    // A button that performs action `name` with `argument`, or that toggles parameter `id`: controllers or notes.
    template <typename C>
    void addAction (Learnable<C>& control, const char* name, int argument)
    {
        add (control, control, fl::MidiControl::actionTarget (fl::actionIndex (name), argument), true);
    }
    template <typename C>
    void addToggle (Learnable<C>& control, const juce::String& id)
    {
        add (control, control, processor.midiControl.parameterTarget (id), true);
    }

    // Shows the bindings in the tooltips when they have changed since last shown.
    void refresh();

    // How a tooltip names a binding: "MIDI CC 74", "MIDI-ton 60" (translated).
    static juce::String describe (fl::MidiSource source);

    // The menu of the control at `index` in the order added, as a right-click opens it (tests call it directly).
    juce::PopupMenu menuFor (size_t index) const;
    void choose (size_t index, int item);

    enum Item
    {
        learnItem = 1,
        forgetItem
    };

private:
    struct Entry
    {
        juce::Component::SafePointer<juce::Component> component;
        juce::SettableTooltipClient* tooltip = nullptr;
        juce::String base; // the tooltip as written, before translation
        fl::MidiTarget target;
        bool notes = false;
    };

    void add (juce::Component& component, juce::SettableTooltipClient& tooltip, fl::MidiTarget target, bool notes);
    template <typename C>
    void add (Learnable<C>& control, juce::SettableTooltipClient& tooltip, fl::MidiTarget target, bool notes)
    {
        if (target.kind == fl::MidiTarget::Kind::none)
            return;
        const size_t index = entries.size();
        control.menu = [this, index] { open (index); };
        add (static_cast<juce::Component&> (control), tooltip, target, notes);
    }
    void open (size_t index);

    fl::FlisProcessor& processor;
    std::vector<Entry> entries;
    uint32_t shown = ~0u;
};
