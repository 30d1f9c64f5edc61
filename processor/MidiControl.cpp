/*
 * Lets MIDI controllers, notes and program changes drive parameters and actions. On the audio
 * thread, take reads each message, looks it up in the per-controller and per-note binding tables
 * and pushes an Event into a ring. On the message thread, deliver drains that ring, moving
 * parameters inside host gestures or performing actions. Each binding is one packed int32 in an
 * atomic slot, so both threads read and write it without locks; learn, bind, forget, clear and
 * restore run on the message thread, while a pending learn completes on the audio thread. save
 * writes one line per binding and restore parses those lines back.
 */
#include "processor/MidiControl.h"

#include "processor/Actions.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace fl
{

// Packs kind into bits 24 and up, so 0 always means unbound. An action with index 5 and argument 3
// packs to 0x02000503, and a parameter with index 7 packs to 0x01000007.
int32_t MidiTarget::packed() const noexcept
{
    switch (kind)
    {
        case Kind::none: return 0;
        case Kind::parameter: return 1 << 24 | (index & 0xffffff);
        case Kind::action: return 2 << 24 | (index & 0xffff) << 8 | (argument & 0xff);
    }
    return 0;
}

MidiTarget MidiTarget::unpack (int32_t packed) noexcept
{
    // Only the two kind bits are read, so a learn request's extra flag bit must be masked off
    // before unpacking.
    switch ((packed >> 24) & 3)
    {
        case 1: return { Kind::parameter, packed & 0xffffff, 0 };
        case 2: return { Kind::action, (packed >> 8) & 0xffff, packed & 0xff };
        default: return {};
    }
}

// The timer fires every 10 ms on the message thread.
MidiControl::MidiControl (FlisProcessor& owner) : processor (owner), parameters (owner.getParameters())
{
    startTimer (10);
}

// Stops the timer before the members it reads are destroyed.
MidiControl::~MidiControl() { stopTimer(); }

MidiTarget MidiControl::parameterTarget (const juce::String& id) const
{
    // Linear search by parameter ID; the resulting index is the position in getParameters(), which
    // deliver and save use directly.
    for (int i = 0; i < parameters.size(); ++i)
        if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]); p != nullptr && p->getParameterID() == id)
            return { MidiTarget::Kind::parameter, i, 0 };
    return {};
}

MidiTarget MidiControl::actionTarget (int index, int argument)
{
    // The argument must fit the 8 bits that packed() keeps for it.
    if (index < 0 || index >= static_cast<int> (actions().size()) || argument < 0 || argument > 255)
        return {};
    return { MidiTarget::Kind::action, index, argument };
}

// Audio thread ---------------------------------------------------------------------------------------------------

bool MidiControl::handOver (const Event& event) noexcept
{
    // Single writer (audio thread) and single reader (deliver). One slot is always left empty so
    // that read == write means empty, which gives a capacity of kRing - 1.
    const int w = writeIndex.load (std::memory_order_relaxed);
    const int next = (w + 1) % kRing;
    if (next == readIndex.load (std::memory_order_acquire))
        return false; // full: dropped, as a full command queue drops
    ring[static_cast<size_t> (w)] = event;
    writeIndex.store (next, std::memory_order_release);
    return true;
}

// Returns true when MIDI control consumes the message, false when it is not bound here.
bool MidiControl::take (const uint8_t* data, int size) noexcept
{
    if (size < 2)
        return false;
    const int status = data[0] & 0xf0, number = data[1] & 0x7f, value = size > 2 ? data[2] & 0x7f : 0;

    // Program changes are queued whether or not anything is bound; deliver decides whether they
    // apply.
    if (status == 0xc0)
    {
        handOver ({ Event::program, number, 0, 0.0f });
        return true;
    }
    const bool cc = status == 0xb0 && size > 2 && number < kControllers;
    // A note-on with velocity 0 counts as a note-off.
    const bool noteOn = status == 0x90 && size > 2 && value > 0;
    const bool noteOff = (status == 0x80 || status == 0x90) && size > 2 && ! noteOn;
    if (! cc && ! noteOn && ! noteOff)
        return false;

    // The first controller (or note, when it may) after a learn was asked for binds.
    if (int32_t want = learnTarget.load (std::memory_order_acquire); want != 0 && (cc || (noteOn && (want & kNotesToo) != 0)))
        if (learnTarget.compare_exchange_strong (want, 0, std::memory_order_acq_rel))
        {
            // The compare-exchange lets only one message claim the learn request, so two
            // controllers arriving together cannot both bind.
            bindSlot (cc ? controllers[static_cast<size_t> (number)] : notes[static_cast<size_t> (number)], want & ~kNotesToo);
            return true;
        }

    if (cc)
    {
        if (controllers[static_cast<size_t> (number)].load (std::memory_order_acquire) == 0)
            return false;
        controller (number, value);
        return true;
    }

    // Notes toggle parameters or perform actions on note-on only; a bound note-off is still
    // consumed so its note-on and note-off stay paired.
    const auto target = MidiTarget::unpack (notes[static_cast<size_t> (number)].load (std::memory_order_acquire));
    if (target.kind == MidiTarget::Kind::none)
        return false;
    if (noteOn)
        handOver (target.kind == MidiTarget::Kind::action ? Event { Event::perform, target.packed(), 0, 0.0f }
                                                          : Event { Event::toggle, target.index, 0, 0.0f });
    return true; // its note off too: a bound note is never heard
}

void MidiControl::controller (int number, int value) noexcept
{
    // pickUp is audio-thread state per controller. It resets whenever the slot's binding has
    // changed, so a new binding starts with no previous value and not holding.
    const auto c = static_cast<size_t> (number);
    const int32_t packed = controllers[c].load (std::memory_order_acquire);
    auto& state = pickUp[c];
    if (state.target != packed)
        state = { packed, -1, false };
    const int last = state.last;
    state.last = value;

    const auto target = MidiTarget::unpack (packed);
    if (target.kind == MidiTarget::Kind::action)
    {
        // A controller performs when it rises past the middle.
        if (value > 64 && last <= 64)
            handOver ({ Event::perform, packed, 0, 0.0f });
        return;
    }
    // The index comes from a slot that may have been bound by restore, so it is checked before
    // use.
    if (target.index < 0 || target.index >= parameters.size())
        return;
    auto* parameter = parameters.getUnchecked (target.index);
    const float x = static_cast<float> (value) / 127.0f;

    // A knob does not jump: the controller takes hold once it reaches or passes the parameter's value, and lets go
    // when something else (the window, the host, a preset) moves the parameter from where it put it.
    if (! parameter->isDiscrete())
    {
        // The normalised value the parameter has right now.
        const float now = parameter->getValue();
        constexpr float near = 0.5f / 127.0f;
        // inFlight counts moves queued but not yet delivered. While any are pending, the parameter
        // may not yet have reached what this controller sent, so hold is not released. landed is
        // the value the last delivered move left behind.
        if (state.held && inFlight[c].load (std::memory_order_acquire) == 0
            && std::abs (now - landed[c].load (std::memory_order_acquire)) > near)
            state.held = false;
        if (! state.held)
        {
            const float before = static_cast<float> (last) / 127.0f;
            // Takes hold when the controller is within half a step of the parameter, or when the
            // parameter lies between the previous and current controller values. For example, with
            // the parameter at 0.5, moving from 60 (0.472) to 66 (0.520) gives a negative product
            // and takes hold.
            state.held = std::abs (x - now) <= near || (last >= 0 && (before - now) * (x - now) <= 0.0f);
            if (! state.held)
                return;
        }
    }
    inFlight[c].fetch_add (1, std::memory_order_acq_rel);
    // Undo the count if the ring was full, so the release check above does not wait forever.
    if (! handOver ({ Event::move, target.index, number, x }))
        inFlight[c].fetch_sub (1, std::memory_order_acq_rel);
}

void MidiControl::bindSlot (std::atomic<int32_t>& slot, int32_t packed) noexcept
{
    slot.store (packed, std::memory_order_release);
    // Every binding change increments the counter, so readers can tell that the tables changed.
    changes.fetch_add (1, std::memory_order_acq_rel);
}

// Message thread -------------------------------------------------------------------------------------------------

void MidiControl::learn (MidiTarget target, bool notesToo)
{
    // Forgetting first keeps at most one source per target once learning completes.
    forget (target);
    if (target.kind != MidiTarget::Kind::none)
        learnTarget.store (target.packed() | (notesToo ? kNotesToo : 0), std::memory_order_release);
    changes.fetch_add (1, std::memory_order_acq_rel);
}

bool MidiControl::learning (MidiTarget target) const noexcept
{
    const int32_t want = learnTarget.load (std::memory_order_acquire);
    return want != 0 && (want & ~kNotesToo) == target.packed();
}

void MidiControl::forget (MidiTarget target)
{
    const int32_t packed = target.packed();
    if (learning (target))
        learnTarget.store (0, std::memory_order_release);
    // Removes this target from every controller and note slot that holds it.
    for (auto* slots : { controllers.data(), notes.data() })
        for (int i = 0; i < (slots == notes.data() ? kNotes : kControllers); ++i)
            if (slots[i].load (std::memory_order_acquire) == packed)
                bindSlot (slots[i], 0);
}

void MidiControl::bind (MidiSource source, MidiTarget target)
{
    if (source.number < 0 || source.number >= (source.note ? kNotes : kControllers))
        return;
    // The target loses its old source, and whatever the chosen slot held before is overwritten.
    forget (target);
    bindSlot ((source.note ? notes.data() : controllers.data())[source.number], target.packed());
}

void MidiControl::clear()
{
    // Cancels any pending learn along with all bindings.
    learnTarget.store (0, std::memory_order_release);
    for (auto& slot : controllers)
        bindSlot (slot, 0);
    for (auto& slot : notes)
        bindSlot (slot, 0);
}

std::optional<MidiSource> MidiControl::sourceOf (MidiTarget target) const noexcept
{
    const int32_t packed = target.packed();
    if (packed == 0)
        return std::nullopt;
    // Controllers are searched before notes, and the first match wins.
    for (int i = 0; i < kControllers; ++i)
        if (controllers[static_cast<size_t> (i)].load (std::memory_order_acquire) == packed)
            return MidiSource { false, i };
    for (int i = 0; i < kNotes; ++i)
        if (notes[static_cast<size_t> (i)].load (std::memory_order_acquire) == packed)
            return MidiSource { true, i };
    return std::nullopt;
}

MidiTarget MidiControl::targetOf (MidiSource source) const noexcept
{
    if (source.number < 0 || source.number >= (source.note ? kNotes : kControllers))
        return {};
    return MidiTarget::unpack ((source.note ? notes.data() : controllers.data())[source.number].load (std::memory_order_acquire));
}

juce::String MidiControl::save() const
{
    juce::StringArray lines;
    for (const bool note : { false, true })
        for (int i = 0; i < (note ? kNotes : kControllers); ++i)
        {
            const auto target = targetOf ({ note, i });
            // Lines look like "cc 7 param id" or "note 60 action next-lane:3".
            const auto source = juce::String (note ? "note " : "cc ") + juce::String (i);
            if (target.kind == MidiTarget::Kind::parameter)
            {
                // Parameters that are not RangedAudioParameter have no ID to write, so they are
                // skipped.
                if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameters[target.index]))
                    lines.add (source + " param " + p->getParameterID());
            }
            else if (target.kind == MidiTarget::Kind::action && target.index < static_cast<int> (actions().size()))
                lines.add (source + " action " + juce::String (ActionCall { target.index, target.argument }.text()));
        }
    return lines.joinIntoString ("\n");
}

void MidiControl::restore (const juce::String& text)
{
    // Clearing first means any malformed text leaves no bindings behind rather than old ones.
    clear();
    // A state holds at most one line per controller and note; a longer text is no state FLIS wrote.
    if (text.length() > 64 * 1024)
        return;
    juce::StringArray lines;
    lines.addLines (text);
    for (const auto& line : lines)
    {
        juce::StringArray words;
        words.addTokens (line, " ", "");
        words.removeEmptyStrings();
        // Exactly four tokens are required. The number is limited to at most three digits, so
        // getIntValue cannot overflow before the range check below.
        if (words.size() != 4 || ! words[1].containsOnly ("0123456789") || words[1].length() > 3)
            continue;
        const MidiSource source { words[0] == "note", words[1].getIntValue() };
        // Any first word other than "note" or "cc" is rejected here, because "cc" was not tested
        // when the source was built.
        if ((words[0] != "note" && words[0] != "cc") || source.number >= (source.note ? kNotes : kControllers))
            continue;

        MidiTarget target;
        if (words[2] == "param")
            target = parameterTarget (words[3]);
        else if (words[2] == "action")
            if (const auto call = parseAction (words[3].toStdString()); std::holds_alternative<ActionCall> (call))
                target = actionTarget (std::get<ActionCall> (call).index, std::get<ActionCall> (call).argument);
        if (target.kind != MidiTarget::Kind::none)
            bind (source, target);
    }
}

void MidiControl::deliver()
{
    for (int r = readIndex.load (std::memory_order_relaxed); r != writeIndex.load (std::memory_order_acquire); r = (r + 1) % kRing)
    {
        const Event event = ring[static_cast<size_t> (r)];
        // The slot is freed before the event is handled, which is safe because the event has
        // already been copied, and the audio thread can reuse the slot sooner.
        readIndex.store ((r + 1) % kRing, std::memory_order_release);
        switch (event.kind)
        {
            case Event::move:
                if (auto* p = parameters[event.a])
                {
                    // As the window moves it, so that a host records the move as it records a hand on the knob.
                    p->beginChangeGesture();
                    p->setValueNotifyingHost (event.value);
                    p->endChangeGesture();
                    if (event.b >= 0 && event.b < kControllers)
                        landed[static_cast<size_t> (event.b)].store (p->getValue(), std::memory_order_release);
                }
                // Decremented even when the parameter is missing, so the count for this controller
                // returns to zero.
                if (event.b >= 0 && event.b < kControllers)
                    inFlight[static_cast<size_t> (event.b)].fetch_sub (1, std::memory_order_acq_rel);
                break;
            case Event::toggle:
                if (auto* p = parameters[event.a])
                {
                    p->beginChangeGesture();
                    // Flips the normalised value around the midpoint: below 0.5 becomes 1,
                    // otherwise 0.
                    p->setValueNotifyingHost (p->getValue() < 0.5f ? 1.0f : 0.0f);
                    p->endChangeGesture();
                }
                break;
            case Event::perform:
                // Re-checks the action index, since the bindings may have been restored from text
                // written against a different list of actions.
                if (const auto target = MidiTarget::unpack (event.a); target.index < static_cast<int> (actions().size()))
                    ActionCall { target.index, target.argument }.perform (processor);
                break;
            case Event::program:
                // As the host's program list: the preset already chosen stays as it is.
                if (event.a < kPresets && event.a != processor.session.currentPreset())
                    processor.session.applyPreset (event.a);
                break;
            default: break;
        }
    }
}

} // namespace fl
