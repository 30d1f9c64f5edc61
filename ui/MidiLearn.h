// The MIDI menu of the window's controls: a right-click (or Ctrl-click) offers to learn the next controller (or note,
// for buttons) and to forget the binding, and each control's tooltip names its binding. Message thread.
#pragma once

#include "processor/Actions.h"
#include "processor/PluginProcessor.h"
#include "ui/Controls.h"

#include <functional>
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

    // A control whose parameter changes while the window is open (the workshop's, with its lane): `id` names it
    // each time the menu opens or the tooltip is written, empty while the control moves none.
    template <typename C>
    void addParameter (Learnable<C>& control, std::function<juce::String()> id, bool notes = false)
    {
        const size_t index = entries.size();
        control.menu = [this, index] { open (index); };
        entries.push_back ({ &control, &control, control.getTooltip(), {}, notes, std::move (id) });
        shown = ~0u;
    }

    // Writes the tooltips anew at the next refresh, as when a control was given another parameter.
    void invalidate() noexcept { shown = ~0u; }

    // Shows the bindings in the tooltips when they have changed since last shown.
    void refresh();

    // How a tooltip names a binding: "MIDI CC 74", "MIDI-ton 60" (translated).
    static juce::String describe (fl::MidiSource source);

    // Where `control` stands in the order added (the size when it was never added).
    size_t indexOf (const juce::Component& control) const;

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
        fl::MidiTarget fixed;
        bool notes = false;
        std::function<juce::String()> parameter; // when set, names the target's parameter instead of `fixed`
    };

    fl::MidiTarget targetOf (const Entry& entry) const;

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
