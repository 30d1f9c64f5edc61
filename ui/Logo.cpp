/*
 * Paints the logo as three left-aligned lines stacked from the top, each passed through the
 * language layer first: the product name, large and narrowed, then two small lines under it.
 */
#include "ui/Logo.h"

#include "ui/ArmColours.h"
#include "ui/Sprak.h"

void Logo::paint (juce::Graphics& g)
{
    auto area = getLocalBounds();

    // The name takes 48 pixels, or the whole height when less; the two lines below then get what
    // remains, possibly empty rectangles.
    const auto product = area.removeFromTop (std::min (48, area.getHeight()));
    g.setColour (ArmColours::sodium);
    g.setFont (juce::Font (44.0f, juce::Font::bold).withHorizontalScale (0.85f));
    g.drawText (sprak::tr ("FLIS"), product, juce::Justification::centredLeft, false);

    g.setFont (juce::Font (9.5f, juce::Font::bold));
    g.drawText (sprak::tr ("GJUTERIET"), area.removeFromTop (12), juce::Justification::centredLeft, false);

    g.setColour (ArmColours::muted);
    g.setFont (juce::Font (9.0f));
    g.drawText (sprak::tr ("Brusverk AUDIO"), area.removeFromTop (12), juce::Justification::centredLeft, false);
}
