#include "Script.h"

#include "BoundedFile.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <charconv>

namespace fl::render
{

namespace
{
    constexpr int64_t kMaxScriptBytes = 16 * 1024 * 1024;

    // A number or a text, as the option takes it.
    std::string text (const juce::var& v)
    {
        if (v.isDouble() || v.isInt() || v.isInt64())
        {
            char number[32];
            const auto end = std::to_chars (number, number + sizeof (number), static_cast<double> (v)).ptr;
            return std::string (number, end);
        }
        return v.toString().toStdString();
    }
} // namespace

std::variant<std::vector<std::string>, std::string> scriptArguments (const std::string& path)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (juce::CharPointer_UTF8 (path.c_str())));
    juce::MemoryBlock bytes;
    if (const auto problem = readBoundedFile (file, kMaxScriptBytes, bytes))
        return *problem;
    const auto* utf8 = static_cast<const char*> (bytes.getData());
    if (! juce::CharPointer_UTF8::isValidString (utf8, static_cast<int> (bytes.getSize())))
        return std::string ("not UTF-8 text");

    juce::var root;
    if (const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (utf8, static_cast<int> (bytes.getSize())), root); parsed.failed() || root.getDynamicObject() == nullptr)
        return std::string ("not a JSON object");

    const auto folder = file.getParentDirectory();
    const auto pathOf = [&folder] (const juce::var& v) { return folder.getChildFile (v.toString()).getFullPathName().toStdString(); };

    // Each key with the option it stands for; paths count from the script's folder.
    struct Key
    {
        const char* key;
        const char* option;
        bool path;
    };
    static constexpr Key scalars[] {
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
    static constexpr const char* known[] { "seconds", "bars", "bpm", "sampleRate", "block", "startBar", "randomSeed", "preset",
                                           "output", "report", "midi", "guldWav", "guldMidi", "loadState", "saveState", "stems", "midiIn",
                                           "playhead", "set", "library", "automate", "commands" };

    std::vector<std::string> args;
    auto* object = root.getDynamicObject();
    for (const auto& property : object->getProperties())
    {
        const auto name = property.name.toString();
        if (std::none_of (std::begin (known), std::end (known), [&] (const char* k) { return name == k; }))
            return "unknown key " + name.toStdString();
    }

    for (const auto& k : scalars)
        if (const auto& v = object->getProperty (k.key); ! v.isVoid())
        {
            if (v.isArray() || v.isObject())
                return std::string ("bad value for ") + k.key;
            args.push_back (k.option);
            args.push_back (k.path ? pathOf (v) : text (v));
        }

    if (const auto& v = object->getProperty ("playhead"); ! v.isVoid())
    {
        if (! v.isBool())
            return std::string ("bad value for playhead (expected true or false)");
        if (! static_cast<bool> (v))
            args.push_back ("--no-playhead");
    }

    if (const auto& v = object->getProperty ("set"); ! v.isVoid())
    {
        auto* settings = v.getDynamicObject();
        if (settings == nullptr)
            return std::string ("bad value for set (expected an object of id: value)");
        for (const auto& setting : settings->getProperties())
        {
            args.push_back ("--set");
            args.push_back (setting.name.toString().toStdString() + "=" + text (setting.value));
        }
    }

    if (const auto& v = object->getProperty ("library"); ! v.isVoid())
    {
        if (! v.isArray())
            return std::string ("bad value for library (expected a list of files or folders)");
        for (const auto& entry : *v.getArray())
        {
            args.push_back ("--library");
            args.push_back (pathOf (entry));
        }
    }

    if (const auto& v = object->getProperty ("automate"); ! v.isVoid())
    {
        auto* automations = v.getDynamicObject();
        if (automations == nullptr)
            return std::string ("bad value for automate (expected an object of id: [[time, value], ...])");
        for (const auto& automation : automations->getProperties())
        {
            if (! automation.value.isArray())
                return "bad value for automate: " + automation.name.toString().toStdString();
            std::string points;
            for (const auto& point : *automation.value.getArray())
            {
                if (! point.isArray() || point.getArray()->size() != 2)
                    return "bad value for automate: " + automation.name.toString().toStdString() + " (expected [time, value] pairs)";
                if (! points.empty())
                    points += ',';
                points += text (point[0]);
                points += ':';
                points += text (point[1]);
            }
            args.push_back ("--automate");
            args.push_back (automation.name.toString().toStdString() + "=" + points);
        }
    }

    if (const auto& v = object->getProperty ("commands"); ! v.isVoid())
    {
        if (! v.isArray())
            return std::string ("bad value for commands (expected [[time, what], ...])");
        for (const auto& command : *v.getArray())
        {
            if (! command.isArray() || command.getArray()->size() != 2)
                return std::string ("bad value for commands (expected [time, what] pairs)");
            args.push_back ("--command");
            args.push_back (text (command[0]) + ":" + text (command[1]));
        }
    }
    return args;
}

std::variant<std::vector<std::string>, std::string> expandScripts (int argc, const char* const* argv)
{
    std::vector<std::string> fromScripts, rest;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg != "--script")
        {
            rest.push_back (arg);
            continue;
        }
        if (i + 1 >= argc)
            return std::string ("--script needs a value");
        const std::string path = argv[++i];
        auto expanded = scriptArguments (path);
        if (const auto* problem = std::get_if<std::string> (&expanded))
            return "bad value for --script: " + path + ": " + *problem;
        for (auto& a : std::get<0> (expanded))
            fromScripts.push_back (std::move (a));
    }
    fromScripts.insert (fromScripts.end(), rest.begin(), rest.end());
    return fromScripts;
}

} // namespace fl::render
