// JSON read to the letter, for files named on the command line: one value and nothing after it, no trailing commas,
// no key twice in an object, no nesting or size beyond the caller's bounds (a deep file would otherwise take the
// stack), and numbers kept as they were written, so that they are read as the same text on a command line would be.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace fl::render
{

struct Json
{
    enum class Kind
    {
        null,
        boolean,
        number,
        text,
        array,
        object
    };

    Kind kind = Kind::null;
    bool boolean = false;
    std::string text;              // a number as written, or a text's characters in UTF-8
    std::vector<Json> items;       // an array's values, or an object's in the order written
    std::vector<std::string> keys; // an object's keys, one for each of its values

    // An object's value for a key, or nullptr.
    const Json* find (std::string_view key) const;
};

struct JsonLimits
{
    int depth = 64;          // arrays and objects inside each other
    size_t values = 1000000; // values of every kind in the whole text
};

// The value `text` holds, or the reason it holds none, with the line where it was found. The text is taken to be
// valid UTF-8. A whole number beyond 2^53 is refused: a double, which many writers and readers of JSON hold numbers
// in, cannot hold every one of them exactly.
std::variant<Json, std::string> parseJson (std::string_view text, const JsonLimits& limits = {});

} // namespace fl::render
