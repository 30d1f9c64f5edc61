// The XML text of a saved state, checked before the framework's parser sees it. A state comes from outside; the
// parser recurses once per level of nesting and decodes long attribute values in quadratic time, so the text is
// held to the shape FLIS itself writes, and the library, the one long value, is taken out and decoded here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fl
{

struct StateText
{
    std::string xml;                    // the text without the root's library attribute
    std::optional<std::string> library; // that attribute's value, decoded, in UTF-8; nothing when there was none
};

// What FLIS writes: an optional `<?xml ...?>` declaration, then one root element holding elements with quoted
// attributes, white space between them, nothing else. Nothing for any other text: comments, CDATA, processing
// instructions, document types, character data, a gap after `<`, an entity the writer never produces, elements
// nested deeper than maxDepth. The nesting counted here is the nesting the parser sees, because nothing that
// could hide a tag from one of them is let through.
std::optional<StateText> readStateText (std::string_view utf8, int maxDepth, std::string_view libraryAttribute);

} // namespace fl
