// The table of actions as the renderer's --command and the saved MIDI bindings read it.
#include "processor/Actions.h"
#include "processor/Presets.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace
{

TEST (Actions, EveryActionReadsBackFromItsOwnText)
{
    for (size_t i = 0; i < fl::actions().size(); ++i)
    {
        const auto& action = fl::actions()[i];
        // Actions that take an argument get 2 and the others get 0; the text of each call must
        // parse back to an equal call, so text() and parseAction agree on every entry of the
        // table.
        const fl::ActionCall call { static_cast<int> (i), action.argument == fl::Action::Argument::none ? 0 : 2 };
        const auto read = fl::parseAction (call.text());
        ASSERT_TRUE (std::holds_alternative<fl::ActionCall> (read)) << action.name;
        EXPECT_EQ (std::get<fl::ActionCall> (read), call) << action.name;
    }
}

TEST (Actions, TextsAndTheirArguments)
{
    struct Case
    {
        const char* text;
        const char* name; // nullptr: refused
        int argument;
    };
    // One-based lane text becomes a zero-based argument (next-lane:3 gives 2, randomize-lane:4
    // gives 3), and recall accepts "3.0" as 3. Refused texts include an argument on next, a
    // missing argument, recall 32, lanes 0 and 9, a fractional freeze, preset 64, unknown names
    // and the empty string.
    const Case cases[] {
        { "next", "next", 0 },
        { "next-lane:3", "next-lane", 2 },
        { "next-lane:8", "next-lane", 7 },
        { "freeze:1", "freeze", 0 },
        { "recall:31", "recall", 31 },
        { "recall:3.0", "recall", 3 },
        { "preset:12", "preset", 12 },
        { "preset:lekstuga", "preset", fl::presetNamed ("Lekstuga") },
        { "randomize-lane:4", "randomize-lane", 3 },
        { "next:1", nullptr, 0 },
        { "recall", nullptr, 0 },
        { "recall:32", nullptr, 0 },
        { "next-lane:0", nullptr, 0 },
        { "next-lane:9", nullptr, 0 },
        { "freeze:2.5", nullptr, 0 },
        { "preset:64", nullptr, 0 },
        { "preset:nonesuch", nullptr, 0 },
        { "jump", nullptr, 0 },
        { "", nullptr, 0 },
    };
    // The "preset:lekstuga" row expects whatever presetNamed returns, so the name must resolve to
    // a real preset for that row to test anything.
    ASSERT_GE (fl::presetNamed ("Lekstuga"), 0);
    for (const auto& c : cases)
    {
        const auto read = fl::parseAction (c.text);
        if (c.name == nullptr)
        {
            // A refused text yields the std::string alternative instead of a call, so the loop
            // only checks which alternative came back.
            EXPECT_TRUE (std::holds_alternative<std::string> (read)) << c.text;
            continue;
        }
        ASSERT_TRUE (std::holds_alternative<fl::ActionCall> (read)) << c.text;
        EXPECT_STREQ (std::get<fl::ActionCall> (read).action().name, c.name) << c.text;
        EXPECT_EQ (std::get<fl::ActionCall> (read).argument, c.argument) << c.text;
    }
}

} // namespace
