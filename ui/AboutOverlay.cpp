/*
 * Paints the about card over the panel: a dimmed background, then a fixed-size card with a title,
 * a label, a heading, the story paragraphs and a footer. story translates each source paragraph
 * through sprak::tr. paint joins those paragraphs with blank lines into one AttributedString, and
 * appendHighlighted colours the marked names in it. The component starts hidden; something else
 * shows it, and a click hides it again.
 */
#include "ui/AboutOverlay.h"

#include "ui/ArmColours.h"
#include "ui/Sprak.h"

namespace
{
// Reads the literal as UTF-8, since the texts here contain non-ASCII letters that a plain char*
// conversion would not handle.
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

// These are untranslated source texts; story passes each one through sprak::tr before it is shown.
const char* const paragraphs[] {
    "Det var på Kölsvinet, en källarklubb under ett gammalt riggloft i varvsstaden Nitervik, som jag lärde mig hur "
    "techno ska kännas: samma fyra slag hela natten, och ändå aldrig samma natt två gånger.",
    "Ute på varvet slog nithamrarna i takt med skiftet, och inne på klubben flyttade sig allt bara en aning från takt "
    "till takt. Där förstod jag att det är de små förskjutningarna som håller en kvar på golvet tills det ljusnar.",
    "FLIS hackar allt du matar den med till flis, små spån av ljud, sorterar dem i lådor och bygger upp dem igen till "
    "minimal techno som hela tiden ändrar sig lite grann.",
};

// The club and the product stand out in the story.
void appendHighlighted (juce::AttributedString& text, const juce::String& paragraph, const juce::Font& font)
{
    const juce::String marks[] { utf8 ("Kölsvinet"), "FLIS" };
    juce::String rest = paragraph;
    // Each pass finds the earliest mark left in the text. If two marks start at the same index,
    // the one listed first wins because the comparison is strict. With a mark at index 10, the
    // first ten characters are added in text colour and the mark in sodium, and the search
    // continues right after the mark.
    while (rest.isNotEmpty())
    {
        int at = -1;
        juce::String found;
        for (const auto& mark : marks)
            if (const int i = rest.indexOf (mark); i >= 0 && (at < 0 || i < at))
            {
                at = i;
                found = mark;
            }
        if (at < 0)
        {
            text.append (rest, font, ArmColours::text);
            break;
        }
        text.append (rest.substring (0, at), font, ArmColours::text);
        text.append (found, font, ArmColours::sodium);
        rest = rest.substring (at + found.length());
    }
}
} // namespace

// The card starts hidden, so adding it to a parent does not cover the panel.
AboutOverlay::AboutOverlay (juce::String titleIn, juce::String subtitleIn) : title (std::move (titleIn)), subtitle (std::move (subtitleIn))
{
    setVisible (false);
}

juce::StringArray AboutOverlay::story()
{
    juce::StringArray texts;
    for (const auto* paragraph : paragraphs)
        texts.add (sprak::tr (utf8 (paragraph)));
    return texts;
}

void AboutOverlay::paint (juce::Graphics& g)
{
    // The dim fill covers the whole component, not just the card.
    g.fillAll (ArmColours::ground.withAlpha (static_cast<juce::uint8> (0xe6)));

    // The card is a fixed 680 by 520 and is centred, so it does not scale with the component.
    const auto card = juce::Rectangle<float> (680.0f, 520.0f).withCentre (getLocalBounds().toFloat().getCentre());
    g.setColour (ArmColours::panel);
    g.fillRoundedRectangle (card, 8.0f);
    g.setColour (ArmColours::sodium);
    g.drawRoundedRectangle (card, 8.0f, 1.2f);

    // A short sodium bar with a square at its end, tucked into the top left corner.
    g.fillRoundedRectangle (card.getX() + 18.0f, card.getY() + 16.0f, 34.0f, 3.0f, 1.5f);
    g.fillRect (card.getX() + 56.0f, card.getY() + 14.0f, 7.0f, 7.0f);

    // Each removeFromTop below takes the next band down from this inner area, so the order of the
    // calls sets the vertical layout.
    auto area = card.reduced (44.0f, 30.0f);
    g.setFont (juce::Font (46.0f, juce::Font::bold).withHorizontalScale (0.8f));
    g.drawText (sprak::tr ("GJUTERIET"), area.removeFromTop (56.0f), juce::Justification::centredLeft, false);

    g.setColour (ArmColours::muted);
    g.setFont (juce::Font (10.5f));
    g.drawText ("BRUSVERK AUDIO", area.removeFromTop (16.0f), juce::Justification::centredLeft, false);
    area.removeFromTop (14.0f);

    g.setColour (ArmColours::text);
    g.setFont (juce::Font (24.0f));
    g.drawText (sprak::tr (utf8 ("Byggt i ett båtvarv.")), area.removeFromTop (34.0f), juce::Justification::centredLeft, false);
    area.removeFromTop (12.0f);

    const juce::Font body (14.5f);
    juce::AttributedString text;
    text.setWordWrap (juce::AttributedString::byWord);
    text.setLineSpacing (3.0f);
    const auto paragraphsShown = story();
    for (int i = 0; i < paragraphsShown.size(); ++i)
    {
        if (i > 0)
            text.append ("\n\n", body, ArmColours::text);
        appendHighlighted (text, paragraphsShown[i], body);
    }
    juce::TextLayout layout;
    // 592 is the card width of 680 minus the 44-pixel margin on each side.
    layout.createLayout (text, 592.0f);
    // The text is drawn at the top of what is left of the area, with the height the layout
    // measured.
    layout.draw (g, area.withWidth (592.0f).withHeight (layout.getHeight()));

    // The footer sits 40 pixels above the card's bottom edge, with the same 44-pixel side margins.
    // Both footer texts share this rectangle, one justified left and one justified right.
    const auto footerArea = juce::Rectangle<float> (card.getX() + 44.0f, card.getBottom() - 40.0f, card.getWidth() - 88.0f, 16.0f);
    g.setColour (ArmColours::muted);
    g.setFont (juce::Font (10.5f));
    g.drawText (footer(), footerArea, juce::Justification::centredLeft, false);
    g.drawText (sprak::tr (utf8 ("Klicka för att stänga")), footerArea, juce::Justification::centredRight, false);
}
