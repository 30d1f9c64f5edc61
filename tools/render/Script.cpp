/*
 * Reads a JSON script from disk and turns it into the command-line arguments it stands for.
 * scriptArguments reads the file with a size cap and checks that it is UTF-8. It then parses it
 * with depth and size limits, requires an object and rejects any unknown key. After that it adds
 * arguments in a fixed order: the scalars in table order, playhead, set, library, automate and
 * commands. The first problem found stops the work and comes back as the string alternative of the
 * variant. expandScripts expands each --script in argv and places the arguments of every script
 * before all the remaining command-line arguments.
 */
#include "Script.h"

#include "BoundedFile.h"
#include "Json.h"
#include "RenderOptions.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace fl::render
{

namespace
{
    // The cap passed to readBoundedFile is 16 MiB.
    constexpr int64_t kMaxScriptBytes = 16 * 1024 * 1024;

    // Far deeper than a script goes (four levels), far shallower than a recursive reader could be taken.
    constexpr JsonLimits kScriptLimits { 64, 1000000 };

    // A value as the option takes it on the command line: a number as written, or a text. Nothing else is one.
    std::optional<std::string> optionText (const Json& v)
    {
        if (v.kind == Json::Kind::number || v.kind == Json::Kind::text)
            return v.text;
        return std::nullopt;
    }

    // A setting's value: a switch may be given as true or false too.
    std::optional<std::string> settingText (const Json& v)
    {
        // For example, {"set": {"x": true}} later becomes "--set x=on".
        if (v.kind == Json::Kind::boolean)
            return std::string (v.boolean ? "on" : "off");
        return optionText (v);
    }

    // [time, value] or [time, what]: a pair of option texts.
    std::optional<std::pair<std::string, std::string>> pair (const Json& v)
    {
        // It must be exactly two items, so [0, 1, 2] and [0] are both rejected.
        if (v.kind != Json::Kind::array || v.items.size() != 2)
            return std::nullopt;
        // Both items must pass optionText, so [0, true] is rejected.
        const auto first = optionText (v.items[0]), second = optionText (v.items[1]);
        if (! first || ! second)
            return std::nullopt;
        return std::pair { *first, *second };
    }

    using Arguments = std::vector<std::string>;
    using Problem = std::optional<std::string>;

    // Each key with the option it stands for; paths count from the script's folder.
    struct Key
    {
        // The JSON key as it is spelled in the script; comparison is exact and case-sensitive.
        const char* key;
        // The command-line option emitted in its place.
        const char* option;
        // When true, the value must be non-empty text, and it is resolved against the script's
        // folder.
        bool path;
    };
    // Arguments come out in the order of this table, not in the order the keys appear in the JSON.
    constexpr Key scalars[] {
        { "seconds", "--seconds", false },
        { "bars", "--bars", false },
        { "bpm", "--bpm", false },
        { "sampleRate", "--sample-rate", false },
        { "block", "--block", false },
        { "startBar", "--start-bar", false },
        { "randomSeed", "--random-seed", false },
        { "preset", "--preset", false },
        { "output", "-o", true },
        { "report", "--report", true },
        { "midi", "--midi", true },
        { "guldWav", "--guld-wav", true },
        { "guldMidi", "--guld-midi", true },
        { "loadState", "--load-state", true },
        { "saveState", "--save-state", true },
        { "stems", "--stems", true },
        { "midiIn", "--midi-in", true },
    };
    // Allowed keys that have their own add functions below rather than a row in the scalars table.
    constexpr const char* others[] { "playhead", "set", "library", "automate", "commands" };

    Problem unknownKeys (const Json& root)
    {
        // Keys are checked in document order, so only the first unknown key is reported.
        for (const auto& name : root.keys)
            if (std::none_of (std::begin (scalars), std::end (scalars), [&] (const Key& k) { return name == k.key; })
                && std::none_of (std::begin (others), std::end (others), [&] (const char* k) { return name == k; }))
                return "unknown key " + name;
        return std::nullopt;
    }

    Problem addScalars (const Json& root, const std::function<std::string (const std::string&)>& pathOf, Arguments& args)
    {
        for (const auto& k : scalars)
            if (const auto* v = root.find (k.key))
            {
                // A path key accepts only non-empty text, so "output": 5 fails with "bad value for
                // output (expected a path)". Other keys accept a number or text.
                const auto text = k.path ? (v->kind == Json::Kind::text && ! v->text.empty() ? std::optional (v->text) : std::nullopt) : optionText (*v);
                if (! text)
                    return std::string ("bad value for ") + k.key + (k.path ? " (expected a path)" : " (expected a number or a text)");
                args.push_back (k.option);
                // pathOf turns a relative path into a full path under the script's folder.
                args.push_back (k.path ? pathOf (*text) : *text);
            }
        if (const auto* v = root.find ("playhead"))
        {
            // Only false has an effect, adding --no-playhead. true adds nothing and any other kind
            // is an error.
            if (v->kind != Json::Kind::boolean)
                return std::string ("bad value for playhead (expected true or false)");
            if (! v->boolean)
                args.push_back ("--no-playhead");
        }
        return std::nullopt;
    }

    Problem addSettings (const Json& root, Arguments& args)
    {
        const auto* v = root.find ("set");
        if (v == nullptr)
            return std::nullopt;
        if (v->kind != Json::Kind::object)
            return std::string ("bad value for set (expected an object of id: value)");
        // keys and items are indexed together here, relying on an object's key at position i
        // naming its item at position i. For example, {"swing": 0.3} gives "--set" "swing=0.3".
        for (size_t i = 0; i < v->items.size(); ++i)
        {
            const auto value = settingText (v->items[i]);
            if (! value)
                return "bad value for set: " + v->keys[i] + " (expected a number, a text, true or false)";
            args.push_back ("--set");
            args.push_back (v->keys[i] + "=" + *value);
        }
        return std::nullopt;
    }

    Problem addLibrary (const Json& root, const std::function<std::string (const std::string&)>& pathOf, Arguments& args)
    {
        const auto* v = root.find ("library");
        if (v == nullptr)
            return std::nullopt;
        // An empty list passes this check and adds no --library arguments.
        if (v->kind != Json::Kind::array || std::any_of (v->items.begin(), v->items.end(), [] (const Json& e) { return e.kind != Json::Kind::text || e.text.empty(); }))
            return std::string ("bad value for library (expected a list of files or folders)");
        for (const auto& entry : v->items)
        {
            args.push_back ("--library");
            args.push_back (pathOf (entry.text));
        }
        return std::nullopt;
    }

    Problem addAutomation (const Json& root, Arguments& args)
    {
        const auto* v = root.find ("automate");
        if (v == nullptr)
            return std::nullopt;
        if (v->kind != Json::Kind::object)
            return std::string ("bad value for automate (expected an object of id: [[time, value], ...])");
        // The points of every id are counted before any argument is built. A script over
        // kMaxAutomationPoints therefore fails no matter which id pushes it over.
        size_t count = 0;
        for (const auto& automation : v->items)
            count += automation.items.size();
        if (count > Options::kMaxAutomationPoints)
            return "more than " + std::to_string (Options::kMaxAutomationPoints) + " automation points in all";
        for (size_t i = 0; i < v->items.size(); ++i)
        {
            const auto& id = v->keys[i];
            if (v->items[i].kind != Json::Kind::array)
                return "bad value for automate: " + id;
            std::string points;
            for (const auto& point : v->items[i].items)
            {
                const auto p = pair (point);
                if (! p)
                    return "bad value for automate: " + id + " (expected [time, value] pairs)";
                // The points are joined as time:value with commas. [[0, 0.5], [4, 1]] becomes
                // "0:0.5,4:1", and an empty list gives "id=" with no points.
                points += (points.empty() ? "" : ",") + p->first + ":" + p->second;
            }
            args.push_back ("--automate");
            args.push_back (id + "=" + points);
        }
        return std::nullopt;
    }

    Problem addCommands (const Json& root, Arguments& args)
    {
        const auto* v = root.find ("commands");
        if (v == nullptr)
            return std::nullopt;
        if (v->kind != Json::Kind::array)
            return std::string ("bad value for commands (expected [[time, what], ...])");
        // The count is checked before any command is examined.
        if (v->items.size() > Options::kMaxCommands)
            return "more than " + std::to_string (Options::kMaxCommands) + " commands";
        for (const auto& command : v->items)
        {
            const auto p = pair (command);
            // pair also accepts a number as the second item, so this extra test requires the
            // "what" part to be text. [8, 3] is rejected and [8, "x"] is accepted.
            if (! p || command.items[1].kind != Json::Kind::text)
                return std::string ("bad value for commands (expected [time, what] pairs)");
            args.push_back ("--command");
            args.push_back (p->first + ":" + p->second);
        }
        return std::nullopt;
    }
} // namespace

std::variant<std::vector<std::string>, std::string> scriptArguments (const std::string& path)
{
    // The script path itself is resolved against the current working directory, unlike the paths
    // inside the script.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (juce::CharPointer_UTF8 (path.c_str())));
    juce::MemoryBlock bytes;
    if (const auto problem = readBoundedFile (file, kMaxScriptBytes, bytes))
        return *problem;
    const auto* utf8 = static_cast<const char*> (bytes.getData());
    // Validation covers exactly the bytes read, so the parser never sees text that is not UTF-8.
    if (! juce::CharPointer_UTF8::isValidString (utf8, static_cast<int> (bytes.getSize())))
        return std::string ("not UTF-8 text");

    // The parser gets the pointer and the byte count, so it does not depend on a terminating zero.
    auto parsed = parseJson ({ utf8, bytes.getSize() }, kScriptLimits);
    if (const auto* problem = std::get_if<std::string> (&parsed))
        return *problem;
    const auto& root = std::get<Json> (parsed);
    if (root.kind != Json::Kind::object)
        return std::string ("not a JSON object");

    // pathOf captures folder by reference. It is only used during this call, while folder is still
    // alive.
    const auto folder = file.getParentDirectory();
    const auto pathOf = [&folder] (const std::string& p) {
        return folder.getChildFile (juce::String (juce::CharPointer_UTF8 (p.c_str()))).getFullPathName().toStdString();
    };
    if (const auto problem = unknownKeys (root))
        return *problem;
    Arguments args;
    if (const auto problem = addScalars (root, pathOf, args))
        return *problem;
    if (const auto problem = addSettings (root, args))
        return *problem;
    if (const auto problem = addLibrary (root, pathOf, args))
        return *problem;
    if (const auto problem = addAutomation (root, args))
        return *problem;
    if (const auto problem = addCommands (root, args))
        return *problem;
    // The arguments from a script are in a fixed order, and none are added when the script has no
    // known keys.
    return args;
}

std::variant<std::vector<std::string>, std::string> expandScripts (int argc, const char* const* argv)
{
    std::vector<std::string> fromScripts, rest;
    // argv[0] is skipped. Every other argument that is not --script goes to rest unchanged, in its
    // original order.
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg != "--script")
        {
            rest.push_back (arg);
            continue;
        }
        // A trailing --script with no value is an error, not an argument that gets ignored.
        if (i + 1 >= argc)
            return std::string ("--script needs a value");
        const std::string path = argv[++i];
        auto expanded = scriptArguments (path);
        if (const auto* problem = std::get_if<std::string> (&expanded))
            return "bad value for --script: " + path + ": " + *problem;
        for (auto& a : std::get<0> (expanded))
            fromScripts.push_back (std::move (a));
    }
    // The command-line arguments follow all script arguments. Several scripts are expanded in the
    // order they were given.
    fromScripts.insert (fromScripts.end(), rest.begin(), rest.end());
    return fromScripts;
}

} // namespace fl::render
