// What a host's project keeps of FLIS: the parameters, the preset, the library, the playing patterns and the
// custom groove, in the framework's binary XML wrapper. A state comes from outside and is checked piece by piece.
#include "processor/PluginProcessor.h"

#include "processor/Presets.h"
#include "processor/RollBlock.h"

#include <cmath>
#include <cstring>

namespace fl
{

namespace
{
    constexpr uint32_t kMagic = 0x21324356; // "VC2!"
    constexpr int kMaxDepth = 16;           // a saved state nests two levels deep

    // Whether elements nest deeper than a state ever does (the parser recurses per level). Quoted attribute
    // values are skipped; comments and declarations do not count.
    bool nestsTooDeep (const juce::String& xml)
    {
        int depth = 0;
        bool inTag = false, tagStart = false, closing = false, special = false;
        juce::juce_wchar quote = 0, previous = 0;
        for (auto p = xml.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;
            if (quote != 0)
            {
                quote = c == quote ? 0 : quote;
            }
            else if (! inTag)
            {
                inTag = tagStart = c == '<';
            }
            else
            {
                if (tagStart)
                {
                    tagStart = false;
                    closing = c == '/';
                    special = c == '?' || c == '!';
                    if (! closing && ! special && ++depth > kMaxDepth)
                        return true;
                }
                if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '>')
                {
                    if (closing || (previous == '/' && ! special))
                        --depth;
                    inTag = closing = special = false;
                }
            }
            previous = c;
        }
        return false;
    }

    std::unique_ptr<juce::XmlElement> parseState (const void* data, int size)
    {
        if (data == nullptr || size < 9)
            return nullptr;
        const auto* bytes = static_cast<const uint8_t*> (data);
        uint32_t magic, length;
        std::memcpy (&magic, bytes, 4);
        std::memcpy (&length, bytes + 4, 4);
        if (juce::ByteOrder::swapIfBigEndian (magic) != kMagic)
            return nullptr;
        length = juce::ByteOrder::swapIfBigEndian (length);
        if (length == 0 || static_cast<uint64_t> (length) + 8 > static_cast<uint64_t> (size))
            return nullptr;

        // Text that is not valid UTF-8 would send the string's character walk past its end.
        const auto* xmlBytes = reinterpret_cast<const char*> (bytes + 8);
        if (! juce::CharPointer_UTF8::isValidString (xmlBytes, static_cast<int> (length)))
            return nullptr;
        const auto text = juce::String::fromUTF8 (xmlBytes, static_cast<int> (length));
        if (nestsTooDeep (text))
            return nullptr;
        // The parser expands entities declared in a document type without limit, and an entity may name
        // itself; our states never declare one.
        if (text.containsIgnoreCase ("<!DOCTYPE") || text.containsIgnoreCase ("<!ENTITY"))
            return nullptr;
        return juce::parseXML (text);
    }

    std::optional<juce::MemoryBlock> fromBase64 (const juce::var& text, size_t expectedSize)
    {
        juce::MemoryBlock block;
        if (! text.isString() || ! block.fromBase64Encoding (text.toString()) || block.getSize() != expectedSize)
            return std::nullopt;
        return block;
    }

    const juce::Identifier presetId ("preset"), libraryId ("bibliotek"), rollId ("rulle"), grooveId ("egen");
} // namespace

void FlisProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    for (const auto& id : { presetId, libraryId, rollId, grooveId })
        state.removeProperty (id, nullptr);

    state.setProperty (presetId, presetIndex.load(), nullptr);
    state.setProperty (libraryId, library().joinIntoString ("\n"), nullptr);

    const auto roll = encodeRollBlock (engine.mirror.read());
    state.setProperty (rollId, juce::MemoryBlock (roll.data(), roll.size()).toBase64Encoding(), nullptr);

    if (const auto groove = customGrooveValues())
        state.setProperty (grooveId, juce::MemoryBlock (groove->data(), sizeof (*groove)).toBase64Encoding(), nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void FlisProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    loadState (data, sizeInBytes);
}

bool FlisProcessor::loadState (const void* data, int sizeInBytes)
{
    const auto xml = parseState (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return false; // nothing at all changes

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return false;

    const auto preset = tree.getProperty (presetId);
    const auto library = tree.getProperty (libraryId);
    const auto roll = tree.getProperty (rollId);
    const auto groove = tree.getProperty (grooveId);
    for (const auto& id : { presetId, libraryId, rollId, grooveId })
        tree.removeProperty (id, nullptr);

    // A value that is not a number leaves its parameter as it is; others clamp into range.
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        const auto child = tree.getChild (i);
        if (child.hasType ("PARAM") && ! std::isfinite (static_cast<double> (child.getProperty ("value"))))
            tree.removeChild (i, nullptr);
    }
    parameters.replaceState (tree);

    // Properties come back from XML as text.
    if (const auto text = preset.toString().trim(); text.isNotEmpty() && text.containsOnly ("0123456789") && text.length() <= 2)
        if (const int index = text.getIntValue(); index < kPresets)
            presetIndex = index;

    if (library.isString())
    {
        juce::StringArray paths;
        if (library.toString().isNotEmpty())
            paths.addTokens (library.toString(), "\n", "");
        setLibrary (paths);
    }

    std::array<float, CustomGrooveBuffer::kValues> values {};
    if (const auto block = fromBase64 (groove, sizeof (values)))
    {
        std::memcpy (values.data(), block->getData(), sizeof (values));
        setCustomGroove (values);
    }
    else if (groove.isVoid())
    {
        // A state saved without a groove of its own: none from an earlier project stays behind.
        const std::lock_guard guard (grooveLock);
        customGroove = values;
        customGroovePresent = false;
        engine.customGroove.publish (customGroove);
    }

    // A project saved before its first audio holds the initial mirror, not patterns: installing its cleared
    // patterns would silence the lanes for good (the kick never mutates back). It keeps the Roll of its own.
    if (const auto block = fromBase64 (roll, kRollBlockSize))
        if (const auto state = decodeRollBlock ({ static_cast<const uint8_t*> (block->getData()), block->getSize() });
            state && ! state->isInitial())
        {
            // The loaded patterns win over a preset variation still waiting to be sent.
            pendingPresetSeed.reset();
            engine.mirror.write (*state);
            const std::lock_guard guard (commandLock);
            engine.stageState (*state);
            engine.commands.push ({ Command::loadState, 0, 0, 0 });
        }
    return true;
}

void FlisProcessor::setCustomGroove (const std::array<float, CustomGrooveBuffer::kValues>& values)
{
    // Timing in steps, velocity and ghost chance 0..1: a value from outside that is not a number counts as 0.
    const std::lock_guard guard (grooveLock);
    for (size_t i = 0; i < values.size(); ++i)
    {
        const float v = std::isfinite (values[i]) ? values[i] : 0.0f;
        customGroove[i] = i < 16 ? std::clamp (v, -1.0f, 1.0f) : std::clamp (v, 0.0f, 1.0f);
    }
    customGroovePresent = true;
    engine.customGroove.publish (customGroove);
}

std::optional<std::array<float, CustomGrooveBuffer::kValues>> FlisProcessor::customGrooveValues() const
{
    const std::lock_guard guard (grooveLock);
    if (! customGroovePresent)
        return std::nullopt;
    return customGroove;
}

} // namespace fl
