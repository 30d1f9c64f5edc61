// What a host's project keeps of FLIS: the parameters, the preset, the library, the playing patterns (frozen lanes as
// they play) and the custom groove, in the framework's binary XML wrapper. A state comes from outside and is checked
// piece by piece.
#include "processor/PluginProcessor.h"

#include "material/SoundFile.h"
#include "processor/RollBlock.h"
#include "processor/StateText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

namespace fl
{

namespace
{
    constexpr uint32_t kMagic = 0x21324356; // "VC2!"
    constexpr int kMaxDepth = 16;           // a saved state nests two levels deep

    constexpr std::string_view kLibrary = "bibliotek";
    const juce::Identifier presetId ("preset"), libraryId (kLibrary.data()), rollId ("rulle"), grooveId ("egen"),
        frozenId ("frusen"), midiId ("midi");

    struct ParsedState
    {
        std::unique_ptr<juce::XmlElement> xml;
        std::optional<std::string> library; // kept out of the parser: it decodes long values in quadratic time
    };

    std::optional<ParsedState> parseState (const void* data, int size)
    {
        if (data == nullptr || size < 9)
            return std::nullopt;
        const auto* bytes = static_cast<const uint8_t*> (data);
        uint32_t magic, length;
        std::memcpy (&magic, bytes, 4);
        std::memcpy (&length, bytes + 4, 4);
        if (juce::ByteOrder::swapIfBigEndian (magic) != kMagic)
            return std::nullopt;
        length = juce::ByteOrder::swapIfBigEndian (length);
        if (length == 0 || static_cast<uint64_t> (length) + 8 > static_cast<uint64_t> (size))
            return std::nullopt;

        // Text that is not valid UTF-8 would send the string's character walk past its end.
        const auto* xmlBytes = reinterpret_cast<const char*> (bytes + 8);
        if (! juce::CharPointer_UTF8::isValidString (xmlBytes, static_cast<int> (length)))
            return std::nullopt;
        // The text ends at a NUL, as the framework's own reader takes it: some writers count the terminator in.
        auto utf8 = std::string_view (xmlBytes, length);
        utf8 = utf8.substr (0, utf8.find ('\0'));
        auto text = readStateText (utf8, kMaxDepth, kLibrary);
        if (! text)
            return std::nullopt;

        ParsedState state { juce::parseXML (juce::String::fromUTF8 (text->xml.data(), static_cast<int> (text->xml.size()))),
                            std::move (text->library) };
        if (state.xml == nullptr)
            return std::nullopt;
        return state;
    }

    // The framework's own text form of a block, read strictly: "<size>.<characters>" with exactly the size
    // expected, exactly as many characters as that size needs, each from the alphabet, and the bits past the end
    // zero. The framework's reader would skip a stray character and shift every bit after it.
    std::optional<juce::MemoryBlock> fromBase64 (const juce::var& value, size_t expectedSize)
    {
        static constexpr std::string_view alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
        if (! value.isString())
            return std::nullopt;
        const auto utf8 = value.toString().toStdString();
        const auto prefix = std::to_string (expectedSize) + ".";
        const size_t characters = (expectedSize * 8 + 5) / 6;
        if (! std::string_view (utf8).starts_with (prefix) || utf8.size() != prefix.size() + characters)
            return std::nullopt;

        const auto body = std::string_view (utf8).substr (prefix.size());
        for (const char c : body)
            if (alphabet.find (c) == std::string_view::npos)
                return std::nullopt;
        if (characters > 0)
        {
            const auto lastBits = expectedSize * 8 - (characters - 1) * 6; // 1..6 bits of the last character are data
            if ((alphabet.find (body.back()) >> lastBits) != 0)
                return std::nullopt;
        }

        juce::MemoryBlock block;
        if (! block.fromBase64Encoding (utf8) || block.getSize() != expectedSize)
            return std::nullopt;
        return block;
    }
} // namespace

void FlisProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    for (const auto& id : { presetId, libraryId, rollId, grooveId, frozenId, midiId })
        state.removeProperty (id, nullptr);

    state.setProperty (presetId, session.currentPreset(), nullptr);
    state.setProperty (libraryId, library.paths().joinIntoString ("\n"), nullptr);

    const auto mirrored = engine.mirror.read();
    const auto roll = encodeRollBlock (mirrored);
    state.setProperty (rollId, juce::MemoryBlock (roll.data(), roll.size()).toBase64Encoding(), nullptr);

    if (const auto groove = customGrooveValues())
        state.setProperty (grooveId, juce::MemoryBlock (groove->data(), sizeof (*groove)).toBase64Encoding(), nullptr);

    // Only while a lane is frozen, so that a project without one saves as it always has.
    if (std::find (mirrored.frozen.begin(), mirrored.frozen.end(), true) != mirrored.frozen.end())
    {
        const auto frozen = encodeFrozenBlock (mirrored);
        state.setProperty (frozenId, juce::MemoryBlock (frozen.data(), frozen.size()).toBase64Encoding(), nullptr);
    }

    // Only while something is bound, for the same reason.
    if (const auto bindings = midiControl.save(); bindings.isNotEmpty())
        state.setProperty (midiId, bindings, nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void FlisProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    loadState (data, sizeInBytes);
}

bool FlisProcessor::loadState (const void* data, int sizeInBytes)
{
    const auto parsed = parseState (data, sizeInBytes);
    if (! parsed || ! parsed->xml->hasTagName (parameters.state.getType()))
        return false; // nothing at all changes

    const auto loaded = juce::ValueTree::fromXml (*parsed->xml);
    if (! loaded.isValid())
        return false;

    const auto preset = loaded.getProperty (presetId);
    const auto roll = loaded.getProperty (rollId);
    const auto groove = loaded.getProperty (grooveId);
    const auto frozen = loaded.getProperty (frozenId);
    const auto bindings = loaded.getProperty (midiId);

    // Only what FLIS knows is taken: anything else in a state would be written back on every save, for ever. A
    // value that is not a number leaves its parameter as it is; others clamp into range.
    juce::ValueTree tree (loaded.getType());
    for (const auto& child : loaded)
    {
        const auto id = child.getProperty ("id").toString();
        const auto* value = child.hasType ("PARAM") ? parameters.getRawParameterValue (id) : nullptr;
        if (value == nullptr || tree.getChildWithProperty ("id", id).isValid())
            continue;
        // One without a value takes its default, as the parameters' own reader has it.
        juce::ValueTree param ("PARAM", { { "id", id } });
        if (child.hasProperty ("value"))
        {
            const auto number = static_cast<double> (child.getProperty ("value"));
            param.setProperty ("value", std::isfinite (number) ? number : static_cast<double> (value->load()), nullptr);
        }
        tree.appendChild (param, nullptr);
    }
    // A parameter added after the lanes' is missing from states saved before it was there: it takes its default,
    // which is what those builds did, rather than keeping whatever this instance had.
    for (const auto& entry : appendedParams)
        if (! tree.getChildWithProperty ("id", entry.id).isValid())
            tree.appendChild (juce::ValueTree ("PARAM", { { "id", entry.id }, { "value", entry.defaultValue() } }), nullptr);
    parameters.replaceState (tree);

    // Properties come back from XML as text.
    if (const auto text = preset.toString().trim(); text.isNotEmpty() && text.containsOnly ("0123456789") && text.length() <= 2)
        session.restorePreset (text.getIntValue());

    // One path per line; a path that holds any other control character is no path FLIS would have kept.
    if (parsed->library)
    {
        juce::StringArray paths;
        if (! parsed->library->empty())
            paths.addTokens (juce::String::fromUTF8 (parsed->library->data(), static_cast<int> (parsed->library->size())), "\n", "");
        for (int i = paths.size(); --i >= 0;)
            if (hasControlCharacters (paths[i]))
                paths.remove (i);
        library.set (paths);
    }

    // A state without bindings (also one from before they were kept) leaves none behind.
    midiControl.restore (bindings.isString() ? bindings.toString() : juce::String());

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
        if (auto state = decodeRollBlock ({ static_cast<const uint8_t*> (block->getData()), block->getSize() });
            state && ! state->isInitial())
        {
            // A damaged or missing account of the frozen lanes leaves them on their home patterns, as a build that
            // does not read it has them.
            if (const auto frozenBlock = fromBase64 (frozen, kFrozenBlockSize))
                decodeFrozenBlock ({ static_cast<const uint8_t*> (frozenBlock->getData()), frozenBlock->getSize() }, *state);
            // The loaded patterns win over a preset variation still waiting to be sent.
            session.dropPendingPresetCommand();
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
