// The language layer: the interface is written in Swedish and, when the user's language is English, translated
// text by text from a fixed word list. Message thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <unordered_map>

namespace sprak
{

// The word list: 143 pairs of UTF-8 texts, Swedish key then English value, as one flat array.
inline constexpr int kPar = 143;
extern const char* const kOrdlista[2 * kPar];

// The interface language has been decided. While false, tr returns every text unchanged.
bool& laddat();

// The interface language is English.
bool& lage();

// Whether the user's language is Swedish: LC_ALL, LC_MESSAGES, LANG, then the first entry of LANGUAGE.
bool svenskDator();

// The per-user settings file GJUTERIET.settings in $XDG_CONFIG_HOME/Brusverk (default ~/.config).
juce::PropertiesFile::Options installningar();

// Decides the language as a new editor does: the saved "sprak" value, else the operating system's language.
void bestam();

// Flips the language as the switch does and saves the choice.
void vaxla();

// Key to value, built once from the word list.
const std::unordered_map<std::string, const char*>& karta();

// The English text for a Swedish one (a whole key, or a key with blanks around it), else the text unchanged.
juce::String tr (const juce::String& text);

// The English text for a Swedish one as tr gives it in English, whatever language the interface has.
juce::String english (const juce::String& text);

// Translates every button text, label, combo box item and tooltip in a freshly built tree.
void oversattAllt (juce::Component& root);

// The "SV | EN" switch.
class Knapp : public juce::Button
{
public:
    Knapp();

    juce::Colour accent { 0xffe07a3c };
    juce::Colour muted { 0xff8b8e91 };
    juce::Colour outline { 0xff34383b };

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};

} // namespace sprak
