#include "processor/ParameterLayout.h"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <functional>

namespace fl
{

namespace
{
    using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
    using ToText = std::function<juce::String (float, int)>;

    juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

    // Nearest integer, halves to the even neighbour.
    long nearest (double x) { return std::lrint (x); }
    long nearest (float x) { return std::lrint (static_cast<double> (x)); }
    long hundredths (float v) { return nearest (static_cast<double> (v) * 100.0); }

    juce::String signedPrefix (float v) { return v > 0.0f ? "+" : ""; }

    const ToText percent = [] (float v, int) { return juce::String (hundredths (v)) + " %"; };
    const ToText signedPercent = [] (float v, int) { return signedPrefix (v) + juce::String (hundredths (v)); };
    const ToText integer = [] (float v, int) { return juce::String (nearest (v)); };
    const ToText hertz = [] (float v, int) { return juce::String (nearest (v)) + " Hz"; };
    const ToText steps = [] (float v, int) { return v < 0.5f ? juce::String ("AUTO") : juce::String (nearest (v)); };
    const ToText signedInteger = [] (float v, int) { return signedPrefix (v) + juce::String (nearest (v)); };
    const ToText decibel = [] (float v, int)
    {
        // A point whatever locale the host has set, which printf would follow.
        char text[32];
        const auto end = std::to_chars (text, text + sizeof (text), static_cast<double> (v), std::chars_format::fixed, 1).ptr;
        const auto s = juce::String (text, static_cast<size_t> (end - text));
        return (s == "-0.0" ? juce::String ("0.0") : s) + " dB";
    };

    void addChoice (Layout& layout, const juce::String& id, const juce::String& name,
                    std::initializer_list<const char*> choices, int defaultIndex)
    {
        juce::StringArray texts;
        for (auto* c : choices)
            texts.add (utf8 (c));
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, texts, defaultIndex));
    }

    void addFloat (Layout& layout, const juce::String& id, const juce::String& name,
                   float start, float end, float interval, float defaultValue, const ToText& toText)
    {
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { id, 1 }, name, juce::NormalisableRange<float> (start, end, interval, 1.0f), defaultValue,
            juce::AudioParameterFloatAttributes().withStringFromValueFunction (toText)));
    }

    void addBool (Layout& layout, const juce::String& id, const juce::String& name, bool defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue));
    }

    constexpr std::array<const char*, 8> laneNames { "KICK", "BAS", "KLICK", "TICK", "RÖST", "TON", "LUFT", "SPÖKE" };

} // namespace

juce::String lid (int lane, const char* suffix) { return "l" + juce::String (lane) + "_" + suffix; }

const char* laneName (int lane) noexcept { return lane >= 0 && lane < 8 ? laneNames[static_cast<size_t> (lane)] : ""; }

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    Layout layout;

    addChoice (layout, "tonart", "Tonart", { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }, 9);
    addChoice (layout, "skala", "Skala", { "MOLL", "DORISK", "FRYGISK", "MOLLPENTA", "KVINT" }, 0);
    addChoice (layout, "dna", "Groove-DNA",
               { "909 RAK", "909 SHUFFLE", "SLAPP SAMPLER", "BERUSAD GUNG", "MIKROHUS", "ROMINIMAL", "DETROIT", "EGEN" }, 3);
    addFloat (layout, "svang", utf8 ("Sväng"), 0.0f, 1.2f, 0.0f, 0.7f, percent);
    addFloat (layout, "bage", utf8 ("Båge"), 0.0f, 1.0f, 0.0f, 0.0f, percent);
    addChoice (layout, "bagelangd", utf8 ("Bågens längd"), { "6 MIN", "10 MIN", "20 MIN", "45 MIN" }, 1);
    addChoice (layout, "ettan", "Ettan", { "4 TAKTER", "8 TAKTER", "16 TAKTER", "AV" }, 1);
    addChoice (layout, "alder", utf8 ("Ålder"), { "NY", "MJUK 12", "GRUS 12", "VARM" }, 1);
    addFloat (layout, "skiva", "Skiva", 0.0f, 1.0f, 0.0f, 0.15f, percent);
    addFloat (layout, "band", "Band", 0.0f, 1.0f, 0.0f, 0.25f, percent);
    addFloat (layout, "glid", "Glid", 0.0f, 1.0f, 0.0f, 0.35f, percent);
    addFloat (layout, "ut", "Ut", -24.0f, 6.0f, 0.1f, 0.0f, decibel);
    addBool (layout, "radio", "Radio", false);
    addChoice (layout, "radiotakt", "Radio-takt", { "4 TAKTER", "8 TAKTER", "16 TAKTER", "32 TAKTER" }, 2);
    addChoice (layout, "spokekalla", utf8 ("Spökets källa"), { "EGET", "KOLVEN", "BÅDA" }, 0);
    addFloat (layout, "kretskanal", "Krets-kanal", 1.0f, 4.0f, 1.0f, 1.0f, integer);
    addBool (layout, "foljmidi", utf8 ("Följ MIDI"), true);
    addChoice (layout, "guldmin", "GULD-minuter", { "5 MIN", "10 MIN", "20 MIN" }, 1);
    addFloat (layout, "k_ton", "Kick ton", 38.0f, 72.0f, 0.1f, 50.0f, hertz);
    addFloat (layout, "k_langd", utf8 ("Kick längd"), 0.0f, 1.0f, 0.0f, 0.32f, percent);
    addFloat (layout, "k_klick", "Kick klick", 0.0f, 1.0f, 0.0f, 0.35f, percent);
    addFloat (layout, "k_driv", "Kick driv", 0.0f, 1.0f, 0.0f, 0.30f, percent);

    for (int lane = 0; lane < 8; ++lane)
    {
        const auto d = laneDefaults (lane);
        const auto name = [lane] (const char* word) { return utf8 (laneName (lane)) + " " + utf8 (word); };

        addFloat (layout, lid (lane, "niva"), name ("nivå"), 0.0f, 1.0f, 0.0f, d[0], percent);
        addFloat (layout, lid (lane, "drift"), name ("drift"), 0.0f, 1.0f, 0.0f, d[1], percent);
        addFloat (layout, lid (lane, "tathet"), name ("täthet"), 0.0f, 1.0f, 0.0f, d[2], percent);
        addFloat (layout, lid (lane, "farg"), name ("färg"), -1.0f, 1.0f, 0.0f, d[3], signedPercent);
        addBool (layout, lid (lane, "frys"), name ("frys"), false);
        addBool (layout, lid (lane, "tyst"), name ("tyst"), false);
        addFloat (layout, lid (lane, "steg"), name ("steg"), 0.0f, 32.0f, 1.0f, 0.0f, steps);
        addFloat (layout, lid (lane, "ton"), name ("ton"), -24.0f, 24.0f, 1.0f, 0.0f, signedInteger);
        addFloat (layout, lid (lane, "langd"), name ("längd"), 0.0f, 1.0f, 0.0f, d[5], percent);
        addFloat (layout, lid (lane, "bakl"), name ("baklänges"), 0.0f, 1.0f, 0.0f, lane == 7 ? 0.5f : 0.0f, percent);
        addFloat (layout, lid (lane, "pan"), name ("spridning"), 0.0f, 1.0f, 0.0f, d[4], percent);
        addChoice (layout, lid (lane, "alder"), name ("ålder"), { "GLOBAL", "NY", "MJUK 12", "GRUS 12", "VARM" }, 0);
        addChoice (layout, lid (lane, "lada"), name ("låda"), { "AUTO", "KLICK", "TICK", "RÖST", "TON", "BRUS", "SPÖKE" }, 0);
    }

    return layout;
}

} // namespace fl
