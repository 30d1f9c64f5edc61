/*
 * Defines the named actions that drive the processor and turns text such as "freeze:3" into calls.
 * Each table entry holds a name, an argument kind, a label, a help text and a function.
 * parseAction finds the name, checks and converts the argument, and returns an ActionCall or an
 * error message. ActionCall::text writes a call back in the same form. Pattern changes go out
 * through sendCommand, some with a random value taken when the action runs. Bookmarks, presets and
 * randomising call the session directly, and freezing sets the lane parameter.
 */
#include "processor/Actions.h"

#include "processor/ParameterLayout.h"
#include "processor/PluginProcessor.h"
#include "processor/Presets.h"

#include <array>
#include <charconv>
#include <cmath>

namespace fl
{

namespace
{
    void setFrozen (FlisProcessor& p, int lane, float on)
    {
        // When the lane has no such parameter, nothing happens.
        if (auto* frys = p.parameters.getParameter (lid (lane, pid::lane::frys)))
            frys->setValueNotifyingHost (on);
    }

    using A = Action::Argument;

    // Adding an action is adding a line here.
    const std::array<Action, 11> table { {
        { "next", A::none, "NÄSTA", "Ny variant av allt, med samma känsla. Frysta spår står kvar och ger känslan (ARV).",
          [] (FlisProcessor& p, int) { p.sendCommand ({ Command::next, 0, p.session.nextRandom(), 0 }); } },
        { "back", A::none, "TILLBAKA", "Stega bakåt genom de 16 senaste varianterna. Inget går förlorat.",
          [] (FlisProcessor& p, int) { p.sendCommand ({ Command::back, 0, 0, 0 }); } },
        { "mark", A::none, "GULD", "Sätt ett bokmärke här och nu. Mönstret sparas också.",
          [] (FlisProcessor& p, int) { p.session.markBookmark(); } },
        { "recall", A::slot, "ÅTERKALLA", "Spela vidare från bokmärket i markeringen.",
          [] (FlisProcessor& p, int slot) { p.sendCommand ({ Command::recall, 0, 0, slot }); } },
        { "next-lane", A::lane, "NÄSTA", "Ny variant av bara det här spåret, med samma känsla.",
          [] (FlisProcessor& p, int lane) { p.sendCommand ({ Command::nextLane, lane, p.session.nextRandom(), 0 }); } },
        { "freeze", A::lane, "FRYS", "Lås spåret som det är. Håll FRYS och tryck NÄSTA = ARV: nya varianter som ärver det frysta.",
          [] (FlisProcessor& p, int lane) { setFrozen (p, lane, 1.0f); } },
        { "unfreeze", A::lane, "FRYS", "Lås spåret som det är. Håll FRYS och tryck NÄSTA = ARV: nya varianter som ärver det frysta.",
          [] (FlisProcessor& p, int lane) { setFrozen (p, lane, 0.0f); } },
        { "preset", A::preset, "PRESET", "", [] (FlisProcessor& p, int preset) { p.session.applyPreset (preset); } },
        { "randomize", A::none, "SLUMPA ALLT",
          "Slumpa allt: tonart, groove, färg och alla spår, inom gränser som låter bra. ÅNGRA tar tillbaka.",
          [] (FlisProcessor& p, int) { p.session.randomizeAll(); } },
        { "undo", A::none, "ÅNGRA", "Tillbaka till hur det var före senaste slumpen eller presetet.",
          [] (FlisProcessor& p, int) { p.session.undoLast(); } },
        { "randomize-lane", A::lane, "Slumpa", ": nya inställningar inom gränser som passar spåret, och ett nytt mönster.",
          [] (FlisProcessor& p, int lane) { p.session.randomizeLane (lane); } },
    } };

    // A whole number written plainly (as the renderer's numbers are: "3", "3.0", "3e0"), or nothing.
    std::optional<int> wholeNumber (std::string_view text)
    {
        double value = 0.0;
        const auto* end = text.data() + text.size();
        // The whole text must parse as a finite double with no fraction. The 1e6 bound keeps the
        // cast to int in range. Leading spaces or a plus sign fail, since from_chars accepts
        // neither.
        const auto [ptr, error] = std::from_chars (text.data(), end, value);
        if (error != std::errc() || ptr != end || ! std::isfinite (value) || value != std::floor (value) || std::abs (value) > 1e6)
            return std::nullopt;
        return static_cast<int> (value);
    }
} // namespace

std::span<const Action> actions() { return table; }

// Returns the first exact, case-sensitive match, or -1.
int actionIndex (std::string_view name)
{
    for (size_t i = 0; i < table.size(); ++i)
        if (name == table[i].name)
            return static_cast<int> (i);
    return -1;
}

// This does not check index; perform checks the range before calling it.
const Action& ActionCall::action() const { return table[static_cast<size_t> (index)]; }

void ActionCall::perform (FlisProcessor& processor) const
{
    if (index >= 0 && index < static_cast<int> (table.size()))
        action().perform (processor, argument);
}

std::string ActionCall::text() const
{
    const auto& a = action();
    switch (a.argument)
    {
        case A::none: return a.name;
        // Lanes are held from 0 but written from 1, matching parseAction: "next-lane:3" holds 2
        // and prints back as "next-lane:3".
        case A::lane: return std::string (a.name) + ":" + std::to_string (argument + 1);
        case A::slot:
        // Presets print as their index, which presetNamed accepts back.
        case A::preset: return std::string (a.name) + ":" + std::to_string (argument);
    }
    return a.name;
}

int presetNamed (const std::string& text)
{
    // A number in range wins over a name. An out-of-range number is still tried as a name.
    if (const auto n = wholeNumber (text); n && *n >= 0 && *n < kPresets)
        return *n;
    // Names compare without regard to case, decoded as UTF-8. The first matching preset wins.
    const auto wanted = juce::String (juce::CharPointer_UTF8 (text.c_str()));
    const auto& all = presets();
    for (size_t i = 0; i < all.size(); ++i)
        if (juce::String (juce::CharPointer_UTF8 (all[i].name.c_str())).equalsIgnoreCase (wanted))
            return static_cast<int> (i);
    return -1;
}

std::variant<ActionCall, std::string> parseAction (std::string_view text)
{
    // Everything after the first colon is the argument, later colons included.
    const auto colon = text.find (':');
    const auto name = text.substr (0, colon);
    const bool hasArgument = colon != std::string_view::npos;
    const auto argument = hasArgument ? text.substr (colon + 1) : std::string_view();
    const auto whole = std::string (text);

    const int index = actionIndex (name);
    // An argument must be present exactly when the action takes one. "next:1" and "freeze" are
    // both refused. "freeze:" has an empty argument, so it reaches the lane check and fails there.
    if (index < 0 || hasArgument != (table[static_cast<size_t> (index)].argument != A::none))
        return "unknown command " + whole;

    switch (table[static_cast<size_t> (index)].argument)
    {
        case A::none: return ActionCall { index, 0 };
        case A::slot:
        {
            const auto slot = wholeNumber (argument);
            if (! slot || *slot < 0 || *slot >= Engine::kBookmarks)
                return "bad bookmark in " + whole + " (expected 0 to " + std::to_string (Engine::kBookmarks - 1) + ")";
            return ActionCall { index, *slot };
        }
        case A::lane:
        {
            const auto lane = wholeNumber (argument);
            if (! lane || *lane < 1 || *lane > kLanes)
                return "bad lane in " + whole + " (expected 1 to " + std::to_string (kLanes) + ")";
            return ActionCall { index, *lane - 1 };
        }
        case A::preset:
        {
            const int preset = presetNamed (std::string (argument));
            if (preset < 0)
                return "unknown preset in " + whole + " (expected 0 to 63 or a preset name)";
            return ActionCall { index, preset };
        }
    }
    // Reached only for an argument kind outside the enumeration.
    return "unknown command " + whole;
}

} // namespace fl
