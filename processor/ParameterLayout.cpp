/*
 * Turns the parameter tables into the host's parameter layout. Each table entry becomes a float,
 * bool or choice parameter by its kind, and a float one gets a value-to-text function chosen by
 * its ParamText. Globals are added first, then every lane entry once per lane, under an id from
 * lid and a name prefixed with the lane's name, then the appended entries. The order of adding is
 * the order the host lists them in.
 */
#include "processor/ParameterLayout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>

namespace fl
{

namespace
{
    using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
    using ToText = std::function<juce::String (float, int)>;

    // Table texts are read as UTF-8, so letters outside ASCII in captions and choices come
    // through.
    juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

    // Nearest integer, halves to the even neighbour.
    long nearest (double x) { return std::lrint (x); }
    // Widened to double so that both overloads round alike.
    long nearest (float x) { return std::lrint (static_cast<double> (x)); }
    // 0.125 becomes 12.5, which rounds to the even 12.
    long hundredths (float v) { return nearest (static_cast<double> (v) * 100.0); }

    // Only the plus is added. A negative number already carries its minus from juce::String, and
    // zero gets no sign.
    juce::String signedPrefix (float v) { return v > 0.0f ? "+" : ""; }

    const ToText percent = [] (float v, int) { return juce::String (hundredths (v)) + " %"; };
    const ToText signedPercent = [] (float v, int) { return signedPrefix (v) + juce::String (hundredths (v)); };
    const ToText integer = [] (float v, int) { return juce::String (nearest (v)); };
    const ToText hertz = [] (float v, int) { return juce::String (nearest (v)) + " Hz"; };
    // Anything under 0.5 shows as AUTO, so 0 reads AUTO and 3.0 reads "3".
    const ToText steps = [] (float v, int) { return v < 0.5f ? juce::String ("AUTO") : juce::String (nearest (v)); };
    const ToText signedInteger = [] (float v, int) { return signedPrefix (v) + juce::String (nearest (v)); };
    const ToText decibel = [] (float v, int) {
        // A point whatever locale the host has set, which printf would follow.
        char text[32];
        // Fixed notation with one decimal: -6.0 prints as "-6.0".
        const auto end = std::to_chars (text, text + sizeof (text), static_cast<double> (v), std::chars_format::fixed, 1).ptr;
        const auto s = juce::String (text, static_cast<size_t> (end - text));
        // A small negative value such as -0.04 rounds to "-0.0", which is shown as "0.0".
        return (s == "-0.0" ? juce::String ("0.0") : s) + " dB";
    };

    // percent, none and any other value all end at the plain percent text.
    const ToText& toText (ParamText text)
    {
        switch (text)
        {
            case ParamText::signedPercent: return signedPercent;
            case ParamText::integer: return integer;
            case ParamText::hertz: return hertz;
            case ParamText::steps: return steps;
            case ParamText::signedInteger: return signedInteger;
            case ParamText::decibel: return decibel;
            case ParamText::percent:
            case ParamText::none: break;
        }
        return percent;
    }

    void add (Layout& layout, const juce::String& id, const juce::String& name, const ParamEntry& entry, float defaultValue)
    {
        // Every parameter carries version hint 1.
        const juce::ParameterID parameterId { id, 1 };
        switch (entry.kind)
        {
            case ParamKind::real:
                // A skew of 1.0 keeps the range linear, and the interval sets the step between
                // values.
                layout.add (std::make_unique<juce::AudioParameterFloat> (
                    parameterId, name, juce::NormalisableRange<float> (entry.start, entry.end, entry.interval, 1.0f), defaultValue,
                    juce::AudioParameterFloatAttributes().withStringFromValueFunction (toText (entry.text))));
                return;
            case ParamKind::toggle:
                // A toggle starts on when its default value is above 0.5.
                layout.add (std::make_unique<juce::AudioParameterBool> (parameterId, name, defaultValue > 0.5f));
                return;
            case ParamKind::choice:
            {
                juce::StringArray texts;
                // Only the entry's first choiceCount texts are used, and the default value is
                // truncated to a choice index.
                for (int i = 0; i < entry.choiceCount(); ++i)
                    texts.add (utf8 (entry.choices[static_cast<size_t> (i)]));
                layout.add (
                    std::make_unique<juce::AudioParameterChoice> (parameterId, name, texts, static_cast<int> (defaultValue)));
                return;
            }
        }
    }

} // namespace

juce::String lid (int lane, const char* suffix) { return "l" + juce::String (lane) + "_" + suffix; }

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    Layout layout;

    for (const auto& entry : globalParams)
        add (layout, entry.id, utf8 (entry.caption), entry, entry.defaultValue());

    for (int lane = 0; lane < kLanes; ++lane)
        for (const auto& entry : laneParams)
            add (layout, lid (lane, entry.id), utf8 (laneName (lane)) + " " + utf8 (entry.caption), entry, entry.defaultValue (lane));

    for (const auto& entry : appendedParams)
        add (layout, entry.id, utf8 (entry.caption), entry, entry.defaultValue());

    return layout;
}

} // namespace fl
