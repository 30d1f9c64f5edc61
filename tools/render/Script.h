// --script FILE.json: a whole set kept in one file (settings, preset, automation, commands, MIDI in, outputs),
// turned into the options it stands for. Options on the command line come after it and so win.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace fl::render
{

// The arguments a script stands for, or the reason it stands for none. Relative paths in the script count from
// the script's folder.
std::variant<std::vector<std::string>, std::string> scriptArguments (const std::string& path);

// argv[1..] with every --script FILE replaced by what FILE stands for, placed first; or the reason it cannot be.
std::variant<std::vector<std::string>, std::string> expandScripts (int argc, const char* const* argv);

} // namespace fl::render
