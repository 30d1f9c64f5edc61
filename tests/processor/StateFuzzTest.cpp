// Malformed states from a generated corpus: 20,000 mutations of real states, each loaded into a processor that
// keeps playing now and then. Run under AddressSanitizer by the test command; nothing may crash or read astray.
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace
{

struct Mutator
{
    std::mt19937 random { 20261212u };

    int below (int n) { return static_cast<int> (random() % static_cast<unsigned> (std::max (1, n))); }

    // Byte-level damage to the whole block.
    juce::MemoryBlock bytes (juce::MemoryBlock block)
    {
        auto* data = static_cast<uint8_t*> (block.getData());
        const int size = static_cast<int> (block.getSize());
        switch (below (4))
        {
            case 0:
                for (int i = 0; i < 1 + below (8); ++i)
                    data[below (size)] ^= static_cast<uint8_t> (1 << below (8));
                break;
            case 1: block.setSize (static_cast<size_t> (below (size))); break;
            case 2: block.insert ("\xff\x00<>\"", static_cast<size_t> (1 + below (5)), static_cast<size_t> (below (size))); break;
            default: data[below (8)] = static_cast<uint8_t> (random()); break;
        }
        return block;
    }

    // Damage inside the XML that keeps the wrapper valid, so that the parsing and the pieces are exercised.
    juce::String text (juce::String xml)
    {
        const char* pieces[] { "rulle", "egen", "frusen", "preset", "bibliotek", "value", "id", "PARAM", "FLIS" };
        const juce::String junk[] { "", "-1", "1e308", "nan", "inf", "99999999999", "AAAA", "////", "0", "3.5", "\xc3\x28",
                                    juce::String::repeatedString ("A", 4000) };
        switch (below (6))
        {
            case 0: // replace an attribute value
            {
                const auto name = juce::String (pieces[below (6)]) + "=\"";
                int at = xml.indexOf (name);
                for (int skip = below (20); skip > 0 && at >= 0; --skip)
                    at = xml.indexOf (at + 1, name);
                if (at >= 0)
                {
                    const int start = at + name.length();
                    const int end = xml.indexOf (start, "\"");
                    xml = xml.replaceSection (start, end - start, junk[below (12)]);
                }
                break;
            }
            case 1: // damage base64 inside the roll or the frozen lanes
            {
                const juce::String name = below (2) == 0 ? "rulle=\"" : "frusen=\"";
                const int at = xml.indexOf (name);
                if (at >= 0)
                    for (int i = 0; i < 1 + below (10); ++i)
                    {
                        const int p = at + name.length() + below (3000);
                        if (p < xml.length())
                            xml = xml.replaceSection (p, 1, juce::String::charToString (static_cast<juce::juce_wchar> ("A/+=*\"<"[below (7)])));
                    }
                break;
            }
            case 2: xml = xml.replaceSection (below (xml.length()), below (200), {}); break;
            case 3: xml = xml.replace (pieces[below (9)], pieces[below (9)]); break;
            case 4: xml = xml.replaceSection (below (xml.length()), 0, "<PARAM id=\"l" + juce::String (below (12)) + "_steg\" value=\"" + junk[below (12)] + "\"/>"); break;
            default: // a roll block, or a block of frozen lanes, of the right size with random bytes: patterns of any shape
            {
                const bool roll = below (2) == 0;
                juce::MemoryBlock block (roll ? 2248 : 2120);
                for (size_t i = 0; i < block.getSize(); ++i)
                    block[i] = static_cast<char> (random());
                if (! roll) // flags of 0 and 1 and nothing on the lanes they leave out, so that it is taken
                    for (size_t k = 0; k < 8; ++k)
                        if ((block[k] = static_cast<char> (below (2))) == 0)
                            std::memset (static_cast<char*> (block.getData()) + 8 + 264 * k, 0, 264);
                const juce::String name = roll ? "rulle=\"" : "frusen=\"";
                const int at = xml.indexOf (name);
                if (at >= 0)
                {
                    const int start = at + name.length();
                    xml = xml.replaceSection (start, xml.indexOf (start, "\"") - start, block.toBase64Encoding());
                }
                break;
            }
        }
        return xml;
    }
};

TEST (StateFuzz, TwentyThousandMalformedStates)
{
    flis_test::Host host (2, 512);
    auto& p = *host.processor;
    p.library.set ({ "/a.wav", "/b.wav" });
    std::array<float, 48> groove {};
    groove.fill (0.3f);
    p.setCustomGroove (groove);
    p.parameters.getParameter ("l2_frys")->setValueNotifyingHost (1.0f); // the state then holds frozen lanes
    host.block (512);

    juce::MemoryBlock seedState;
    p.getStateInformation (seedState);
    uint32_t length;
    std::memcpy (&length, static_cast<const char*> (seedState.getData()) + 4, 4);
    const auto seedText = juce::String::fromUTF8 (static_cast<const char*> (seedState.getData()) + 8, static_cast<int> (length));
    ASSERT_TRUE (seedText.contains ("frusen=\""));

    Mutator mutate;
    for (int i = 0; i < 20000; ++i)
    {
        const auto input = mutate.below (4) == 0 ? mutate.bytes (seedState) : flis_test::wrapState (mutate.text (mutate.below (3) == 0 ? mutate.text (seedText) : seedText));
        p.setStateInformation (input.getData(), static_cast<int> (input.getSize()));
        if (i % 50 == 0)
        {
            host.block (512);
            for (int c = 0; c < 2; ++c)
                for (int s = 0; s < 512; ++s)
                    ASSERT_TRUE (std::isfinite (host.buffer.getSample (c, s))) << "input " << i;
        }
    }

    juce::MemoryBlock after;
    p.getStateInformation (after); // still answers
    EXPECT_GT (after.getSize(), 100u);
}

} // namespace
