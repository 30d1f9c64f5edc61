/*
 * Checks a saved state's XML text in one forward pass and splits the root's library attribute out
 * of it. Reader moves a cursor `at` and a nesting count `depth` through the text. read skips an
 * optional declaration, then dispatches each tag to element or closingTag. element reads a name
 * and its attributes, and attribute checks quoting and entities and records where the root's
 * library attribute lies. The first deviation yields nothing; otherwise the result is the text
 * minus that attribute, with its value decoded separately.
 */
#include "processor/StateText.h"

#include <cstdint>

namespace fl
{

namespace
{
    bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // The parser's identifier characters, ASCII only: a name with any other character is refused.
    bool isNameChar (char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ':' || c == '.';
    }

    // Encodes a code point as one to four UTF-8 bytes; 0xE9 becomes 0xC3 0xA9. Its caller only
    // passes non-surrogate codes up to 0x10FFFF.
    void appendUtf8 (std::string& out, uint32_t code)
    {
        if (code < 0x80)
            out += static_cast<char> (code);
        else if (code < 0x800)
        {
            out += static_cast<char> (0xC0 | (code >> 6));
            out += static_cast<char> (0x80 | (code & 0x3F));
        }
        else if (code < 0x10000)
        {
            out += static_cast<char> (0xE0 | (code >> 12));
            out += static_cast<char> (0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char> (0x80 | (code & 0x3F));
        }
        else
        {
            out += static_cast<char> (0xF0 | (code >> 18));
            out += static_cast<char> (0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char> (0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char> (0x80 | (code & 0x3F));
        }
    }

    // The entity at the start of `text` (just after its '&'), as the writer makes them: the five named ones and
    // decimal or hexadecimal character references. Returns its length up to and including the ';', or 0.
    size_t readEntity (std::string_view text, std::string* out)
    {
        // Named entities are tried first; "&amp;" yields '&' and length 4.
        static constexpr std::pair<std::string_view, char> named[] { { "amp;", '&' }, { "quot;", '"' }, { "apos;", '\'' }, { "lt;", '<' }, { "gt;", '>' } };
        for (const auto& [name, c] : named)
            if (text.starts_with (name))
            {
                if (out != nullptr)
                    *out += c;
                return name.size();
            }

        if (! text.starts_with ('#'))
            return 0;
        // "#x" or "#X" reads hexadecimal, and a bare "#" reads decimal.
        const bool hex = text.size() > 1 && (text[1] == 'x' || text[1] == 'X');
        uint32_t code = 0;
        size_t i = hex ? 2 : 1, digits = 0;
        // At most eight digits are read, so the code fits in 32 bits. A ninth digit leaves the
        // cursor on a digit rather than ';', and the entity is refused.
        for (; i < text.size() && digits < 8; ++i, ++digits)
        {
            const char c = text[i];
            uint32_t d;
            if (c >= '0' && c <= '9')
                d = static_cast<uint32_t> (c - '0');
            else if (hex && c >= 'a' && c <= 'f')
                d = static_cast<uint32_t> (c - 'a' + 10);
            else if (hex && c >= 'A' && c <= 'F')
                d = static_cast<uint32_t> (c - 'A' + 10);
            else
                break;
            code = code * (hex ? 16u : 10u) + d;
        }
        // For "#65;", digits end at index 3 on the ';', so the code is 65 and the length is 4,
        // giving 'A'. A zero code, a code above 0x10FFFF and a surrogate are refused.
        if (digits == 0 || i >= text.size() || text[i] != ';' || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return 0;
        if (out != nullptr)
            appendUtf8 (*out, code);
        return i + 1;
    }

    // Reads through the text once, refusing at the first thing FLIS would not have written.
    class Reader
    {
    public:
        Reader (std::string_view textIn, int maxDepthIn, std::string_view libraryIn) : text (textIn), maxDepth (maxDepthIn), libraryName (libraryIn) {}

        std::optional<StateText> read()
        {
            skipSpace();
            // The declaration is skipped whole, up to its first "?>", and its content is not
            // checked.
            if (text.substr (at).starts_with ("<?xml"))
            {
                const auto end = text.find ("?>", at);
                if (end == std::string_view::npos)
                    return std::nullopt;
                at = end + 2;
            }

            bool rootSeen = false;
            for (skipSpace(); at < text.size(); skipSpace())
            {
                // Text between tags is refused, and so is a '<' at the very end.
                if (text[at] != '<' || at + 1 >= text.size())
                    return std::nullopt; // character data, or a lone '<'
                if (text[at + 1] == '/')
                {
                    if (depth == 0 || ! closingTag())
                        return std::nullopt;
                }
                else
                {
                    // A second root element is refused.
                    if (depth == 0 && rootSeen)
                        return std::nullopt; // a second root
                    rootSeen = true;
                    if (! element())
                        return std::nullopt;
                }
            }
            // Empty text, or text with an element left open, is refused.
            if (! rootSeen || depth != 0)
                return std::nullopt;

            StateText result;
            if (! libraryFound)
            {
                result.xml = text;
            }
            else
            {
                result.xml.reserve (text.size());
                // The cut runs from the white space before the attribute to just after its closing
                // quote, so `<a x="1" bibliotek="p">` becomes `<a x="1">`.
                result.xml.append (text.substr (0, libraryFrom)).append (text.substr (libraryTo));
                result.library = decode (libraryValue);
            }
            return result;
        }

    private:
        std::string_view text;
        size_t at = 0;
        int depth = 0;
        const int maxDepth;
        std::string_view libraryName, libraryValue;
        bool libraryFound = false;
        size_t libraryFrom = 0, libraryTo = 0; // the attribute with the space before it

        void skipSpace() noexcept
        {
            while (at < text.size() && isSpace (text[at]))
                ++at;
        }

        // The name may come back empty; every caller treats that as a refusal.
        std::string_view name() noexcept
        {
            const auto start = at;
            while (at < text.size() && isNameChar (text[at]))
                ++at;
            return text.substr (start, at - start);
        }

        // "</name>", with white space allowed before the '>'.
        bool closingTag()
        {
            // This skips the "</".
            at += 2;
            if (name().empty())
                return false;
            skipSpace();
            if (at >= text.size() || text[at] != '>')
                return false;
            ++at;
            --depth;
            return true;
        }

        // "<name attributes>" or "<name attributes/>".
        bool element()
        {
            ++at;
            // Depth is counted on entry, so an element nested one level past maxDepth is refused
            // before its attributes are read.
            if (name().empty() || ++depth > maxDepth)
                return false;
            const bool root = depth == 1;
            for (;;)
            {
                // The position before the white space is kept. If nothing was skipped, the
                // attribute was not separated and is refused; otherwise the library span starts
                // with that space.
                const auto before = at;
                skipSpace();
                if (at >= text.size())
                    return false;
                if (text[at] == '>')
                {
                    ++at;
                    return true;
                }
                if (text[at] == '/')
                {
                    if (at + 1 >= text.size() || text[at + 1] != '>')
                        return false;
                    at += 2;
                    // A self-closing element has no closing tag to lower the depth, so it is
                    // lowered here.
                    --depth;
                    return true;
                }
                if (at == before || ! attribute (root, before))
                    return false; // attributes are separated by white space
            }
        }

        // name = "value", the value in either kind of quotes, with no '<', no NUL and only entities the writer makes.
        bool attribute (bool root, size_t start)
        {
            const auto attributeName = name();
            if (attributeName.empty())
                return false;
            skipSpace();
            if (at >= text.size() || text[at] != '=')
                return false;
            ++at;
            skipSpace();
            if (at >= text.size() || (text[at] != '"' && text[at] != '\''))
                return false;
            const char quote = text[at++];
            // The value ends at the next quote of the same kind, so the other kind may appear
            // inside it.
            const auto end = text.find (quote, at);
            if (end == std::string_view::npos)
                return false;
            const auto value = text.substr (at, end - at);
            // Each '&' must start a whole entity that readEntity accepts; it is only checked here,
            // with no output.
            for (size_t i = 0; i < value.size(); ++i)
                if (value[i] == '<' || value[i] == 0 || (value[i] == '&' && readEntity (value.substr (i + 1), nullptr) == 0))
                    return false;
            at = end + 1;

            // Only the root's library attribute is taken out; on deeper elements it passes as an
            // ordinary attribute.
            if (root && attributeName == libraryName)
            {
                if (libraryFound)
                    return false; // named twice
                libraryFound = true;
                // The raw value is kept and decoded only once, at the end of read.
                libraryValue = value;
                libraryFrom = start;
                libraryTo = at;
            }
            return true;
        }

        // Runs in linear time: each entity is expanded once, and the loop's own increment steps
        // past the '&'.
        static std::string decode (std::string_view value)
        {
            std::string out;
            out.reserve (value.size());
            for (size_t i = 0; i < value.size(); ++i)
            {
                if (value[i] == '&')
                    i += readEntity (value.substr (i + 1), &out);
                else
                    out += value[i];
            }
            return out;
        }
    };
} // namespace

std::optional<StateText> readStateText (std::string_view utf8, int maxDepth, std::string_view libraryAttribute)
{
    // A fresh Reader is made for each call, since its cursor and depth only ever move forward.
    return Reader (utf8, maxDepth, libraryAttribute).read();
}

} // namespace fl
