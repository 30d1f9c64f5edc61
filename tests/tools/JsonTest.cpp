// The renderer's JSON reader: what a script may hold, read exactly, and what it may not, refused with a reason.
#include "tools/render/Json.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace
{

using fl::render::Json;
using fl::render::parseJson;

TEST (JsonTest, ReadsValuesAsWritten)
{
    const auto parsed = parseJson ("\xef\xbb\xbf { \"a\": [1, -0.5e3, 9007199254740992, \"t\\u00e9\\ud834\\udd1e\\n\"],\r\n\t\"b\": {}, \"c\": [true, false, null] } ");
    ASSERT_TRUE (std::holds_alternative<Json> (parsed)) << std::get<std::string> (parsed);
    const auto& root = std::get<Json> (parsed);
    ASSERT_EQ (root.kind, Json::Kind::object);
    // Object keys come back in the order written.
    EXPECT_EQ (root.keys, (std::vector<std::string> { "a", "b", "c" }));

    const auto& a = *root.find ("a");
    ASSERT_EQ (a.items.size(), 4u);
    EXPECT_EQ (a.items[0].text, "1");
    EXPECT_EQ (a.items[1].text, "-0.5e3");
    EXPECT_EQ (a.items[2].text, "9007199254740992") << "kept as written, not as a double prints it";
    EXPECT_EQ (a.items[3].kind, Json::Kind::text);
    EXPECT_EQ (a.items[3].text, "t\xc3\xa9\xf0\x9d\x84\x9e\n");
    EXPECT_EQ (root.find ("b")->kind, Json::Kind::object);
    const auto& c = root.find ("c")->items;
    EXPECT_TRUE (c[0].kind == Json::Kind::boolean && c[0].boolean);
    EXPECT_TRUE (c[1].kind == Json::Kind::boolean && ! c[1].boolean);
    EXPECT_EQ (c[2].kind, Json::Kind::null);
    // find gives nullptr for a key the object does not hold.
    EXPECT_EQ (root.find ("d"), nullptr);
}

TEST (JsonTest, RefusesWhatIsNotExactlyOneValue)
{
    const struct
    {
        const char* text;
        const char* why;
    } cases[] {
        { "", "a value missing at line 1" },
        { "{\"a\": 1,}", "a key missing" },
        { "[1, 2,]", "a value missing" },
        { "{\"a\": 1} x", "more after the value" },
        { "{\"a\": 1}{}", "more after the value" },
        { "{\"a\": 1, \"a\": 2}", "given twice" },
        { "{\"a\" 1}", "a : missing" },
        { "[1 2]", "a , or ] missing" },
        { "{\"a\": 1\n\n", "a , or } missing at line 3" },
        { "[01]", "a bad number" },
        { "[1.]", "a bad number" },
        { "[.5]", "a value missing" },
        { "[1e]", "a bad number" },
        { "[+1]", "a value missing" },
        { "[NaN]", "a value missing" },
        { "[9007199254740993]", "beyond 2^53" },
        { "[-18446744073709551617]", "beyond 2^53" },
        { "[tru]", "a value missing" },
        { "[\"a", "closing quote" },
        { "[\"a\tb\"]", "control character" },
        { "[\"\\x\"]", "bad escape" },
        { "[\"\\u12\"]", "bad \\u escape" },
        { "[\"\\ud834\"]", "half a surrogate pair" },
        { "[\"\\udd1e\"]", "half a surrogate pair" },
        { "[\"a\\u0000b\"]", "a NUL" },
        { "{'a': 1}", "a key missing" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto parsed = parseJson (c.text);
        ASSERT_TRUE (std::holds_alternative<std::string> (parsed));
        // A substring search, so wording around the fragment may change without breaking the test.
        EXPECT_NE (std::get<std::string> (parsed).find (c.why), std::string::npos) << std::get<std::string> (parsed);
    }
}

TEST (JsonTest, RefusesDepthAndSizeBeyondItsBounds)
{
    // Deep enough to take a recursive reader's stack many times over: refused at the bound, whatever follows.
    const auto deep = std::string (100000, '[');
    // The second argument holds the bounds. With a depth bound of 64, the reader stops at the 65th
    // bracket, long before the 100000th.
    const auto parsed = parseJson (deep, { 64, 1000 });
    ASSERT_TRUE (std::holds_alternative<std::string> (parsed));
    EXPECT_EQ (std::get<std::string> (parsed), "nested deeper than 64 levels at line 1");
    // Exactly 64 levels is accepted, so the depth bound is inclusive.
    EXPECT_TRUE (std::holds_alternative<Json> (parseJson (std::string (64, '[') + std::string (64, ']'), { 64, 1000 })));

    EXPECT_TRUE (std::holds_alternative<Json> (parseJson ("[1, 2, 3]", { 64, 4 })));
    // The same size bound of 4 takes three numbers but refuses four.
    EXPECT_TRUE (std::holds_alternative<std::string> (parseJson ("[1, 2, 3, 4]", { 64, 4 })));
}

} // namespace
