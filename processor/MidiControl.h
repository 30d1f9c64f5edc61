// MIDI control: controllers and notes bound to parameters and actions ("MIDI learn"), and program changes that choose
// a factory preset. The audio thread reads the bindings (atomics) and hands what the MIDI asks for to the message
// thread through a fixed ring; the message thread learns, forgets, keeps the bindings in the state and performs what
// arrives (`deliver`, on a 10 ms timer, or by the offline renderer before each block).
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace fl
{

class FlisProcessor;

// What a binding works: a parameter (its index among the processor's parameters) or an action with its argument.
struct MidiTarget
{
    enum class Kind : uint8_t
    {
        none,
        parameter,
        action
    };
    Kind kind = Kind::none;
    int index = 0;
    int argument = 0;

    // One int32 for the atomics: 0 for none, the kind in bits 24..25, the index in 8..23 (a parameter's in 0..23),
    // an action's argument in 0..7.
    int32_t packed() const noexcept;
    static MidiTarget unpack (int32_t packed) noexcept;

    friend bool operator== (const MidiTarget&, const MidiTarget&) = default;
};

// A controller (0..119; 120..127 are the channel's mode messages) or a note (0..127), on any channel.
struct MidiSource
{
    bool note = false;
    int number = 0;

    friend bool operator== (const MidiSource&, const MidiSource&) = default;
};

class MidiControl : private juce::Timer
{
public:
    static constexpr int kControllers = 120;
    static constexpr int kNotes = 128;

    explicit MidiControl (FlisProcessor& owner);
    ~MidiControl() override;

    // Audio thread. Takes one MIDI message; true when it was control (a bound or learned controller or note, a
    // program change) and is not to be heard as a note. Never allocates, never waits.
    bool take (const uint8_t* data, int size) noexcept;

    // Message thread from here on.

    // The target of parameter `id` or of an action call; a target of kind none when there is no such thing.
    MidiTarget parameterTarget (const juce::String& id) const;
    static MidiTarget actionTarget (int index, int argument);

    // The next controller (or, when `notesToo`, a note too) binds to `target`, which loses any binding it had.
    void learn (MidiTarget target, bool notesToo);
    bool learning (MidiTarget target) const noexcept;
    void forget (MidiTarget target);
    void bind (MidiSource source, MidiTarget target);
    void clear();

    std::optional<MidiSource> sourceOf (MidiTarget target) const noexcept;
    MidiTarget targetOf (MidiSource source) const noexcept;

    // Counts every change of the bindings, so that a window can tell when to show them anew.
    uint32_t version() const noexcept { return changes.load (std::memory_order_acquire); }

    // The bindings as the saved state keeps them, one a line: "cc 74 param ut", "note 60 action next". Empty for
    // none.
    juce::String save() const;

    // Replaces the bindings with those of a saved state's text; a line that names nothing known is dropped.
    void restore (const juce::String& text);

    // Performs what the audio thread handed over: parameter moves, actions, program changes.
    void deliver();

private:
    void timerCallback() override { deliver(); }

    struct Event
    {
        enum Kind : int32_t
        {
            move,    // a: parameter index, b: controller, value: normalised
            toggle,  // a: parameter index
            perform, // a: packed action target
            program  // a: preset
        };
        int32_t kind = move, a = 0, b = 0;
        float value = 0.0f;
    };
    bool handOver (const Event& event) noexcept;
    void controller (int number, int value) noexcept;
    void bindSlot (std::atomic<int32_t>& slot, int32_t packed) noexcept;

    FlisProcessor& processor;
    juce::Array<juce::AudioProcessorParameter*> parameters; // fixed once made: read by both threads

    std::array<std::atomic<int32_t>, kControllers> controllers {};
    std::array<std::atomic<int32_t>, kNotes> notes {};
    static constexpr int32_t kNotesToo = 1 << 30;
    std::atomic<int32_t> learnTarget { 0 }; // packed, with kNotesToo when a note may answer
    std::atomic<uint32_t> changes { 0 };

    // Pick-up, per controller: the audio thread's own state, the moves still on their way to the message thread and
    // where the last one left its parameter (normalised), which the message thread writes.
    struct PickUp
    {
        int32_t target = 0; // the binding the state below belongs to
        int last = -1;      // the last value heard, -1 for none
        bool held = false;  // the controller has taken hold of its parameter
    };
    std::array<PickUp, kControllers> pickUp {};
    std::array<std::atomic<int32_t>, kControllers> inFlight {};
    std::array<std::atomic<float>, kControllers> landed {};

    // The ring from the audio thread to the message thread: one writer, one reader.
    static constexpr int kRing = 512;
    std::array<Event, kRing> ring {};
    std::atomic<int> writeIndex { 0 }, readIndex { 0 };
};

} // namespace fl
