// The user's actions on the music, one entry each: what the window's buttons, the renderer's --command and MIDI
// control perform, by the same calls. Message thread (performing); the table itself is constant.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace fl
{

class FlisProcessor;

struct Action
{
    // What the text after the name's colon holds: nothing, a lane 1..8, a bookmark 0..31, a preset 0..63 or name.
    enum class Argument
    {
        none,
        lane,
        slot,
        preset
    };

    const char* name; // as --command and a saved MIDI binding write it
    Argument argument;
    const char* caption; // the window's caption (Swedish; the word list translates it)
    const char* tooltip; // the window's tooltip (Swedish)
    // Performs it on the message thread; `argument` is 0-based (lane 0..7, slot, preset).
    void (*perform) (FlisProcessor& processor, int argument);
};

// Every action, in a fixed order (a MIDI binding keeps its action's index while the processor runs, never saved).
std::span<const Action> actions();

// The index of the action named `name`, or -1.
int actionIndex (std::string_view name);

// One action with its argument.
struct ActionCall
{
    int index = -1; // into actions()
    int argument = 0;

    const Action& action() const;
    void perform (FlisProcessor& processor) const;

    // As parseAction reads it: "next", "next-lane:3", "preset:12".
    std::string text() const;

    friend bool operator== (const ActionCall&, const ActionCall&) = default;
};

// "next", "next-lane:3", "preset:Lekstuga", "recall:0": the action it names, or why it names none.
std::variant<ActionCall, std::string> parseAction (std::string_view text);

// A preset by number (0 to 63) or by name in any case; -1 when there is none.
int presetNamed (const std::string& text);

} // namespace fl
