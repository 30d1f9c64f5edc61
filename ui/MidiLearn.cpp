#include "ui/MidiLearn.h"

#include "ui/Sprak.h"

void MidiLearn::add (juce::Component& component, juce::SettableTooltipClient& tooltip, fl::MidiTarget target, bool notes)
{
    entries.push_back ({ &component, &tooltip, tooltip.getTooltip(), target, notes });
    shown = ~0u;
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
        if (entry.component == nullptr)
            continue;
        auto text = sprak::tr (entry.base);
        if (const auto source = processor.midiControl.sourceOf (entry.target))
            text += (text.isEmpty() ? "" : "\n") + describe (*source);
        entry.tooltip->setTooltip (text);
    }
}

juce::PopupMenu MidiLearn::menuFor (size_t index) const
{
    const auto& entry = entries[index];
    const auto& midi = processor.midiControl;
    juce::PopupMenu menu;
    menu.addItem (learnItem, sprak::tr (juce::String (juce::CharPointer_UTF8 ("MIDI-inlärning"))), true, midi.learning (entry.target));
    menu.addItem (forgetItem, sprak::tr (juce::String (juce::CharPointer_UTF8 ("Glöm"))),
                  midi.learning (entry.target) || midi.sourceOf (entry.target).has_value());
    return menu;
}

void MidiLearn::choose (size_t index, int item)
{
    if (index >= entries.size())
        return;
    const auto& entry = entries[index];
    auto& midi = processor.midiControl;
    if (item == learnItem)
        midi.learn (entry.target, entry.notes);
    else if (item == forgetItem)
        midi.forget (entry.target);
}

void MidiLearn::open (size_t index)
{
    const auto& entry = entries[index];
    // The menu may outlive the window: the answer reaches the processor, which outlives every window.
    auto& midi = processor.midiControl;
    const auto target = entry.target;
    const bool notes = entry.notes;
    menuFor (index).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (entry.component.getComponent()),
                                   [&midi, target, notes] (int item) {
                                       if (item == learnItem)
                                           midi.learn (target, notes);
                                       else if (item == forgetItem)
                                           midi.forget (target);
                                   });
}
