// The state text check against the framework's parser, on texts built from the pieces that confuse a nesting count
// (comments, CDATA, instructions, quotes, entities, stray brackets). Whatever the check lets through, the parser
// must read with the same nesting, the same elements and the same library. Runs for a few seconds at most.
#include "processor/StateText.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>

namespace
{

int depthOf (const juce::XmlElement& e)
{
    int deepest = 0;
    for (const auto* child : e.getChildIterator())
        deepest = std::max (deepest, depthOf (*child));
    return deepest + 1;
}

TEST (StateTextFuzz, WhatPassesTheCheckParsesTheSameWay)
{
    static const char* pieces[] { "<a>", "</a>", "<a/>", "<b x=\"1\">", "</b>", "<PARAM id=\"ut\" value=\"0.5\"/>", " bibliotek=\"",
                                  "/p&#10;q", "&amp;", "&#229;", "&#x41;", "&bad;", "&#0;", "\"", "'", "<!--", "-->", "<![CDATA[",
                                  "]]>", "<?", "?>", "<!DOCTYPE", "<", ">", "/", " ", "\n", "=", "x", "<FLIS", "</FLIS>", "/>" };
    std::mt19937 random (20261213u);
    const auto pick = [&] (size_t n) { return static_cast<size_t> (random() % n); };

    int accepted = 0, iterations = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (3);
    for (; iterations < 400000 && std::chrono::steady_clock::now() < until; ++iterations)
    {
        // Mostly well-formed texts with a little damage, so that both sides of the check are reached.
        std::string text = pick (2) == 0 ? "<?xml version=\"1.0\"?> " : "";
        text += "<FLIS preset=\"1\"" + std::string (pick (2) == 0 ? " bibliotek=\"/x&#10;/y\"" : "") + ">";
        for (size_t i = 0, n = pick (24); i < n; ++i)
            text += pieces[pick (4) == 0 ? pick (std::size (pieces)) : pick (6)];
        text += "</FLIS>";

        const auto checked = fl::readStateText (text, 8, "bibliotek");
        if (! checked)
            continue;
        ++accepted;

        SCOPED_TRACE (text);
        const auto original = juce::parseXML (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
        const auto stripped = juce::parseXML (juce::String::fromUTF8 (checked->xml.data(), static_cast<int> (checked->xml.size())));
        ASSERT_NE (original, nullptr);
        ASSERT_NE (stripped, nullptr);
        EXPECT_LE (depthOf (*original), 8);
        EXPECT_EQ (checked->library.has_value(), original->hasAttribute ("bibliotek"));
        if (checked->library)
        {
            EXPECT_EQ (juce::String::fromUTF8 (checked->library->data(), static_cast<int> (checked->library->size())), original->getStringAttribute ("bibliotek"));
        }
        original->removeAttribute ("bibliotek");
        ASSERT_TRUE (stripped->isEquivalentTo (original.get(), false));
    }
    EXPECT_GT (accepted, iterations / 20) << "the texts reach the accepting side too";
}

} // namespace
