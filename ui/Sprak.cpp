// The language layer: which language the interface speaks, the word-list lookup, the tree walk and the switch.
#include "ui/Sprak.h"

#include <cstdlib>

#if JUCE_MAC
    #include <CoreFoundation/CoreFoundation.h>
#endif

namespace sprak
{

namespace
{
    juce::String utf8 (const char* text) { return text != nullptr ? juce::String (juce::CharPointer_UTF8 (text)) : juce::String(); }

    bool beginsWithSv (const juce::String& code) { return code.startsWithIgnoreCase ("sv"); }

    constexpr const char* kKey = "sprak"; // the one key this layer reads and writes

#if ! JUCE_MAC && ! JUCE_WINDOWS
    juce::String environment (const char* name)
    {
        return utf8 (std::getenv (name));
    }

    // XDG base directories: an unset, empty or relative XDG_CONFIG_HOME means ~/.config.
    juce::File configHome()
    {
        const auto configured = environment ("XDG_CONFIG_HOME");
        if (configured.isNotEmpty() && juce::File::isAbsolutePath (configured))
            return juce::File (configured);
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
    }
#endif

    void translateTree (juce::Component& component)
    {
        if (auto* button = dynamic_cast<juce::Button*> (&component))
        {
            const auto text = tr (button->getButtonText());
            if (text != button->getButtonText())
            {
                button->setButtonText (text);
                button->repaint();
            }
        }

        if (auto* label = dynamic_cast<juce::Label*> (&component))
            label->setText (tr (label->getText()), juce::dontSendNotification);

        if (auto* combo = dynamic_cast<juce::ComboBox*> (&component))
        {
            for (int i = 0; i < combo->getNumItems(); ++i)
                combo->changeItemText (combo->getItemId (i), tr (combo->getItemText (i)));

            const auto nothing = tr (combo->getTextWhenNothingSelected());
            if (nothing != combo->getTextWhenNothingSelected())
            {
                combo->setTextWhenNothingSelected (nothing);
                combo->repaint();
            }
            combo->setTextWhenNoChoicesAvailable (tr (combo->getTextWhenNoChoicesAvailable()));

            // The shown text still holds the old item text; setting the translation re-selects the same item.
            combo->setText (tr (combo->getText()), juce::dontSendNotification);
        }

        if (auto* client = dynamic_cast<juce::SettableTooltipClient*> (&component))
            client->setTooltip (tr (client->getTooltip()));

        for (auto* child : component.getChildren())
            translateTree (*child);
    }
} // namespace

bool& laddat()
{
    static bool decided = false;
    return decided;
}

bool& lage()
{
    static bool english = ! svenskDator();
    return english;
}

bool svenskDator()
{
#if JUCE_MAC
    bool swedish = false;
    if (CFLocaleRef locale = CFLocaleCopyCurrent())
    {
        // A "Get" value belongs to the locale: not released on its own.
        if (const auto code = static_cast<CFStringRef> (CFLocaleGetValue (locale, kCFLocaleLanguageCode)))
            swedish = beginsWithSv (juce::String::fromCFString (code));
        CFRelease (locale);
    }
    if (swedish)
        return true;

    if (CFArrayRef preferred = CFLocaleCopyPreferredLanguages())
    {
        if (CFArrayGetCount (preferred) > 0)
            if (const auto first = static_cast<CFStringRef> (CFArrayGetValueAtIndex (preferred, 0)))
                swedish = beginsWithSv (juce::String::fromCFString (first));
        CFRelease (preferred);
    }
    return swedish;
#elif JUCE_WINDOWS
    return beginsWithSv (juce::SystemStats::getUserLanguage());
#else
    // POSIX precedence: the first of these that is set decides, even when it is "C" or "POSIX" (a locale without a
    // language, in which every other program shows its untranslated texts).
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
    {
        const auto value = environment (name);
        if (value.isNotEmpty())
            return beginsWithSv (value);
    }
    return beginsWithSv (environment ("LANGUAGE").upToFirstOccurrenceOf (":", false, false));
#endif
}

juce::PropertiesFile::Options installningar()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "GJUTERIET";
    options.filenameSuffix = ".settings";
    options.folderName = "Brusverk";
    options.osxLibrarySubFolder = "Application Support";
#if ! JUCE_MAC && ! JUCE_WINDOWS
    // JUCE puts the folder straight under the home folder here; an absolute folder name moves it to the XDG
    // configuration folder, where settings belong.
    options.folderName = configHome().getChildFile ("Brusverk").getFullPathName();
#endif
    return options;
}

void bestam()
{
    const juce::PropertiesFile settings (installningar());
    const auto saved = settings.getValue (kKey, {});
    const bool english = saved.isNotEmpty() ? saved == "en" : ! svenskDator();
    lage() = english;
    laddat() = true;
}

void vaxla()
{
    const bool english = laddat() ? ! lage() : true;
    lage() = english;
    laddat() = true;

    juce::PropertiesFile settings (installningar());
    settings.setValue (kKey, english ? "en" : "sv");
    settings.saveIfNeeded();
}

const std::unordered_map<std::string, const char*>& karta()
{
    static const auto table = [] {
        std::unordered_map<std::string, const char*> map;
        map.reserve (static_cast<size_t> (kPar));
        for (size_t i = 0; i < static_cast<size_t> (kPar); ++i)
            map.emplace (kOrdlista[2 * i], kOrdlista[2 * i + 1]); // emplace keeps the first of equal keys
        return map;
    }();
    return table;
}

juce::String tr (const juce::String& text)
{
    return laddat() && lage() ? english (text) : text;
}

juce::String english (const juce::String& text)
{
    if (text.isEmpty())
        return text;

    const auto& table = karta();
    if (const auto found = table.find (text.toStdString()); found != table.end())
        return utf8 (found->second);

    // Blanks around a key survive: "TAKT " becomes "BAR ".
    const auto trimmed = text.trim();
    if (trimmed.isNotEmpty() && trimmed != text)
    {
        if (const auto found = table.find (trimmed.toStdString()); found != table.end())
        {
            const int at = text.indexOf (trimmed);
            return text.substring (0, at) + utf8 (found->second) + text.substring (at + trimmed.length());
        }
    }
    return text;
}

void oversattAllt (juce::Component& root)
{
    if (! laddat() || ! lage())
        return;
    translateTree (root);
}

Knapp::Knapp()
    : juce::Button ("SV | EN")
{
    setTooltip ("Svenska / English");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void Knapp::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto bounds = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (highlighted ? accent.withAlpha (static_cast<juce::uint8> (0xb2)) : outline);
    g.drawRoundedRectangle (bounds, 3.0f, 1.0f);

    const bool english = laddat() && lage();
    g.setFont (juce::Font (juce::jmin (0.72f * static_cast<float> (getHeight()), 11.0f), juce::Font::bold));

    auto halves = getLocalBounds();
    const auto left = halves.removeFromLeft (getWidth() / 2);
    g.setColour (english ? muted : accent);
    g.drawText ("SV", left, juce::Justification::centred, false);
    g.setColour (english ? accent : muted);
    g.drawText ("EN", halves, juce::Justification::centred, false);
}

} // namespace sprak
