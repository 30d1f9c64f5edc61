/*
 * Keeps the window's learnable controls in the order added, each with its tooltip, its
 * untranslated tooltip text and a target that is either fixed or named afresh by a function.
 * Indexes into this list are captured by the controls' menu callbacks, and entries are only ever
 * appended, so an index keeps naming the same control. refresh rewrites the tooltips only when the
 * processor's MIDI bindings report a new version. A right-click calls open, which shows menuFor's
 * menu and sends the answer to learn or forget.
 */
#include "ui/MidiLearn.h"

#include "ui/Sprak.h"

#include <algorithm>

void MidiLearn::add (juce::Component& component, juce::SettableTooltipClient& tooltip, fl::MidiTarget target, bool notes)
{
    // Resetting shown makes the next refresh rewrite every tooltip, the new one included.
    entries.push_back ({ &component, &tooltip, tooltip.getTooltip(), target, notes, {} });
    shown = ~0u;
}

fl::MidiTarget MidiLearn::targetOf (const Entry& entry) const
{
    // With no parameter function the fixed target holds; an empty id means the control moves
    // nothing now, which gives a target of kind none.
    if (! entry.parameter)
        return entry.fixed;
    const auto id = entry.parameter();
    return id.isEmpty() ? fl::MidiTarget {} : processor.midiControl.parameterTarget (id);
}

juce::String MidiLearn::describe (fl::MidiSource source)
{
    return source.note ? sprak::tr ("MIDI-ton") + " " + juce::String (source.number) : "MIDI CC " + juce::String (source.number);
}

void MidiLearn::refresh()
{
    const auto version = processor.midiControl.version();
    if (version == shown)
        return;
    shown = version;
    for (const auto& entry : entries)
    {
        // The SafePointer reads null once the control is deleted, so a control gone since it was
        // added is skipped.
        if (entry.component == nullptr)
            continue;
        auto text = sprak::tr (entry.base);
        // The binding goes on its own line under the translated text, e.g. "MIDI CC 74" under the
        // tooltip; with no tooltip text only the binding shows.
        if (const auto source = processor.midiControl.sourceOf (targetOf (entry)))
            text += (text.isEmpty() ? "" : "\n") + describe (*source);
        entry.tooltip->setTooltip (text);
    }
}

size_t MidiLearn::indexOf (const juce::Component& control) const
{
    const auto found = std::find_if (entries.begin(), entries.end(), [&control] (const Entry& entry) { return entry.component == &control; });
    // A control never added yields entries.size(), which menuFor and choose treat as out of range.
    return static_cast<size_t> (found - entries.begin());
}

juce::PopupMenu MidiLearn::menuFor (size_t index) const
{
    if (index >= entries.size())
        return {};
    const auto target = targetOf (entries[index]);
    const auto& midi = processor.midiControl;
    // The learn item is ticked while learning is pending; forget is enabled while learning or
    // while a source is bound.
    const bool learning = midi.learning (target);
    juce::PopupMenu menu;
    menu.addItem (learnItem, sprak::tr (juce::String (juce::CharPointer_UTF8 ("MIDI-inlärning"))), true, learning);
    menu.addItem (forgetItem, sprak::tr (juce::String (juce::CharPointer_UTF8 ("Glöm"))),
                  learning || midi.sourceOf (target).has_value());
    return menu;
}

void MidiLearn::choose (size_t index, int item)
{
    if (index >= entries.size())
        return;
    const auto& entry = entries[index];
    const auto target = targetOf (entry);
    auto& midi = processor.midiControl;
    // A control that moves no parameter at the moment ignores the choice.
    if (target.kind == fl::MidiTarget::Kind::none)
        return;
    if (item == learnItem)
        midi.learn (target, entry.notes);
    else if (item == forgetItem)
        midi.forget (target);
}

void MidiLearn::open (size_t index)
{
    const auto& entry = entries[index];
    // The menu may outlive the window: the answer reaches the processor, which outlives every window.
    auto& midi = processor.midiControl;
    const auto target = targetOf (entry);
    if (target.kind == fl::MidiTarget::Kind::none)
        return;
    const bool notes = entry.notes;
    // Target and notes are copied when the menu opens, so the answer acts on the parameter named
    // then, even if the control has been given another before the choice.
    menuFor (index).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (entry.component.getComponent()),
                                   [&midi, target, notes] (int item) {
                                       if (item == learnItem)
                                           midi.learn (target, notes);
                                       else if (item == forgetItem)
                                           midi.forget (target);
                                   });
}
