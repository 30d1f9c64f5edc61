// A recursive descent over the text, its depth bounded before each level is entered.
#include "Json.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <set>

namespace fl::render
{

namespace
{
    // Reader walks the text once with a single cursor, pos, filling a Json tree in place; depth,
    // values and why hold across the whole walk, so each Reader serves exactly one parse.
    class Reader
    {
    public:
        Reader (std::string_view textIn, const JsonLimits& limitsIn) : in (textIn), limits (limitsIn) {}

        // Succeeds only when one value, with surrounding whitespace, uses up the whole text: "1 2"
        // fails at the 2.
        bool document (Json& out)
        {
            if (in.starts_with ("\xef\xbb\xbf")) // a byte order mark, as some editors write one
                pos = 3;
            if (! value (out))
                return false;
            space();
            // fail returns false, so this line yields true only when pos has reached the end.
            return pos == in.size() || fail ("more after the value");
        }

        std::string problem() const { return why; }

    private:
        std::string_view in;
        // Held by value, so the limits stay fixed for the whole parse whatever the caller does
        // later.
        JsonLimits limits;
        size_t pos = 0;
        int depth = 0;
        // Counts every value entered, nested ones included, across the whole document, so
        // [[1,2],3] counts five.
        size_t values = 0;
        std::string why;

        bool fail (const std::string& what)
        {
            if (why.empty())
                why = what + " at line " + std::to_string (1 + std::count (in.begin(), in.begin() + static_cast<std::ptrdiff_t> (std::min (pos, in.size())), '\n'));
            return false;
        }

        // The bounds check lets callers test for a character at the end of the text without
        // reading past it.
        bool at (char c) const { return pos < in.size() && in[pos] == c; }

        void space()
        {
            while (pos < in.size() && (in[pos] == ' ' || in[pos] == '\t' || in[pos] == '\n' || in[pos] == '\r'))
                ++pos;
        }

        // The count rises before anything else, so a failing value still counts toward the limit.
        // The first character picks the branch, and each branch leaves pos just past what it read.
        bool value (Json& out)
        {
            if (++values > limits.values)
                return fail ("more than " + std::to_string (limits.values) + " values");
            space();
            if (pos >= in.size())
                return fail ("a value missing");
            switch (in[pos])
            {
                case '{': return container (out, Json::Kind::object);
                case '[': return container (out, Json::Kind::array);
                case '"': out.kind = Json::Kind::text; return text (out.text);
                case 't': return literal (out, "true");
                case 'f': return literal (out, "false");
                case 'n': return literal (out, "null");
                default: break;
            }
            if (in[pos] == '-' || (in[pos] >= '0' && in[pos] <= '9'))
                return number (out);
            return fail ("a value missing");
        }

        // true, false or null.
        bool literal (Json& out, std::string_view word)
        {
            // substr stops at the end of the text, so a cut-off word such as "nul" fails this
            // comparison instead of reading past the end.
            if (in.substr (pos, word.size()) != word)
                return fail ("a value missing");
            pos += word.size();
            out.kind = word == "null" ? Json::Kind::null : Json::Kind::boolean;
            // For null this is also false, so boolean is only meaningful when kind is boolean.
            out.boolean = word == "true";
            return true;
        }

        // An array or an object, one level deeper: refused before it is entered when that is too deep.
        bool container (Json& out, Json::Kind kind)
        {
            // The depth is raised before any child is read, so with a limit of 2, [[[ ]]] fails on
            // the third bracket.
            if (++depth > limits.depth)
                return fail ("nested deeper than " + std::to_string (limits.depth) + " levels");
            out.kind = kind;
            // Steps past the opening bracket or brace.
            ++pos;
            const bool read = kind == Json::Kind::array ? arrayItems (out) : objectMembers (out);
            // The depth drops on failure as well as success, so it always mirrors the containers
            // still open.
            --depth;
            return read;
        }

        bool arrayItems (Json& out)
        {
            space();
            // An empty array is handled first, so a comma must always be followed by a value and
            // [1,] fails.
            if (at (']'))
            {
                ++pos;
                return true;
            }
            for (;;)
            {
                // Each item is appended first and then filled in place, so a failed item still
                // stays in the vector.
                if (! value (out.items.emplace_back()))
                    return false;
                space();
                if (at (']'))
                {
                    ++pos;
                    return true;
                }
                if (! at (','))
                    return fail ("a , or ] missing");
                ++pos;
            }
        }

        bool objectMembers (Json& out)
        {
            space();
            if (at ('}'))
            {
                ++pos;
                return true;
            }
            // Keys are held only for this object, so the same key can appear in sibling or nested
            // objects.
            std::set<std::string> seen;
            for (;;)
            {
                space();
                if (! at ('"'))
                    return fail ("a key missing");
                std::string key;
                if (! text (key))
                    return false;
                if (! seen.insert (key).second)
                    return fail ("the key \"" + key + "\" given twice");
                space();
                if (! at (':'))
                    return fail ("a : missing");
                ++pos;
                // The key is pushed just before its value, so keys[i] always names items[i] and
                // Json::find depends on that pairing.
                out.keys.push_back (std::move (key));
                if (! value (out.items.emplace_back()))
                    return false;
                space();
                if (at ('}'))
                {
                    ++pos;
                    return true;
                }
                if (! at (','))
                    return fail ("a , or } missing");
                ++pos;
            }
        }

        bool hex4 (uint32_t& out)
        {
            // pos never passes the end, so this subtraction cannot wrap. It ensures four
            // characters exist before from_chars reads them.
            if (in.size() - pos < 4)
                return fail ("a bad \\u escape");
            const auto [end, error] = std::from_chars (in.data() + pos, in.data() + pos + 4, out, 16);
            // Comparing end also refuses input like "12g4", where from_chars stops early with no
            // error.
            if (error != std::errc() || end != in.data() + pos + 4)
                return fail ("a bad \\u escape");
            pos += 4;
            return true;
        }

        static void appendUtf8 (std::string& out, uint32_t c)
        {
            // Encodes one code point as UTF-8 using one to four bytes by range: 0xE9 becomes 0xC3
            // 0xA9.
            if (c < 0x80)
                out += static_cast<char> (c);
            else if (c < 0x800)
                out += { static_cast<char> (0xc0 | c >> 6), static_cast<char> (0x80 | (c & 0x3f)) };
            else if (c < 0x10000)
                out += { static_cast<char> (0xe0 | c >> 12), static_cast<char> (0x80 | (c >> 6 & 0x3f)), static_cast<char> (0x80 | (c & 0x3f)) };
            else
                out += { static_cast<char> (0xf0 | c >> 18), static_cast<char> (0x80 | (c >> 12 & 0x3f)), static_cast<char> (0x80 | (c >> 6 & 0x3f)),
                         static_cast<char> (0x80 | (c & 0x3f)) };
        }

        // A \u escape, with the second half of a surrogate pair when the first asks for one. A NUL is refused: no
        // option holds one, and a path would end there.
        bool unicodeEscape (std::string& out)
        {
            uint32_t c = 0;
            if (! hex4 (c))
                return false;
            if (c >= 0xd800 && c < 0xdc00)
            {
                if (in.substr (pos, 2) != "\\u")
                    return fail ("half a surrogate pair");
                pos += 2;
                uint32_t low = 0;
                if (! hex4 (low))
                    return false;
                if (low < 0xdc00 || low >= 0xe000)
                    return fail ("half a surrogate pair");
                c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
            }
            else if (c >= 0xdc00 && c < 0xe000)
                return fail ("half a surrogate pair");
            if (c == 0)
                return fail ("a NUL in a text");
            appendUtf8 (out, c);
            return true;
        }

        bool text (std::string& out)
        {
            // Callers have already checked that pos is on the quote. Keys and strings share this
            // reader.
            ++pos; // the opening quote
            for (;;)
            {
                if (pos >= in.size())
                    return fail ("a text without its closing quote");
                const auto c = static_cast<unsigned char> (in[pos++]);
                if (c == '"')
                    return true;
                // JSON requires control characters in a string to be escaped. Bytes at 0x80 and
                // above are copied as they are, with no UTF-8 check.
                if (c < 0x20)
                    return fail ("a control character in a text");
                if (c != '\\')
                {
                    out += static_cast<char> (c);
                    continue;
                }
                if (pos >= in.size())
                    return fail ("a text without its closing quote");
                switch (in[pos++])
                {
                    case '"': out += '"'; break;
                    case '\\': out += '\\'; break;
                    case '/': out += '/'; break;
                    case 'b': out += '\b'; break;
                    case 'f': out += '\f'; break;
                    case 'n': out += '\n'; break;
                    case 'r': out += '\r'; break;
                    case 't': out += '\t'; break;
                    case 'u':
                        if (! unicodeEscape (out))
                            return false;
                        break;
                    // Moves back so the reported line is the one holding the bad escape character.
                    default: --pos; return fail ("a bad escape in a text");
                }
            }
        }

        // Returns how many digits it moved past, leaving pos on the first non-digit.
        size_t digits()
        {
            const auto start = pos;
            while (pos < in.size() && in[pos] >= '0' && in[pos] <= '9')
                ++pos;
            return pos - start;
        }

        bool number (Json& out)
        {
            const auto start = pos;
            if (at ('-'))
                ++pos;
            const auto whole = pos;
            const auto wholeDigits = digits();
            // A leading zero may only stand alone, so 0 and -0.5 pass while 01 and - fail.
            if (wholeDigits == 0 || (wholeDigits > 1 && in[whole] == '0'))
                return fail ("a bad number");
            bool integer = true;
            if (at ('.'))
            {
                ++pos;
                integer = false;
                if (digits() == 0)
                    return fail ("a bad number");
            }
            if (at ('e') || at ('E'))
            {
                ++pos;
                integer = false;
                if (at ('+') || at ('-'))
                    ++pos;
                if (digits() == 0)
                    return fail ("a bad number");
            }
            out.kind = Json::Kind::number;
            // The number is kept as its source text, sign and exponent included, so it converts
            // later without loss.
            out.text = std::string (in.substr (start, pos - start));
            if (integer)
            {
                // Whole numbers are only accepted up to 2^53, the range a double holds exactly.
                // 9007199254740992 passes, while 9007199254740993 fails, and so does any value
                // that overflows uint64_t.
                constexpr uint64_t exact = uint64_t { 1 } << 53;
                uint64_t magnitude = 0;
                // The parse starts after any minus sign, so only the magnitude is checked.
                const auto [end, error] = std::from_chars (in.data() + whole, in.data() + pos, magnitude);
                if (error != std::errc() || magnitude > exact)
                    return fail ("the whole number " + out.text + ", beyond 2^53 (write it as a text)");
            }
            return true;
        }
    };
} // namespace

// A linear scan that returns the first match. It finds nothing in arrays or scalars, since the
// parser fills keys only for objects.
const Json* Json::find (std::string_view key) const
{
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key)
            return &items[i];
    return nullptr;
}

// Returns the root on success, or else the reader's first failure message with its line number.
std::variant<Json, std::string> parseJson (std::string_view text, const JsonLimits& limits)
{
    Reader reader (text, limits);
    Json root;
    if (! reader.document (root))
        return reader.problem();
    return root;
}

} // namespace fl::render
