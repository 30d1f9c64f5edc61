/*
 * Implements the lane workshop, an overlay that edits one lane at a time. open picks the kick,
 * bass or slice knob table for the lane, attaches each visible knob, the two combo boxes (slice
 * lanes only) and the mute button to that lane's parameters, then shows itself on top; the close
 * button hides it again. The parameter IDs are derived from the shown lane by the knobParameter,
 * alderParameter, ladaParameter and tystParameter methods. paint draws the title, combo captions
 * and help text through sprak::tr.
 */
#include "ui/Workshop.h"

#include "processor/ParameterLayout.h"
#include "ui/ArmColours.h"
#include "ui/Sprak.h"

namespace
{
// Reads the Swedish literals as UTF-8, so å, ä and ö survive and still match their word-list keys.
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

// One knob of a table: a Swedish caption, a parameter suffix, and whether that suffix is already a
// whole parameter ID (global) or must be combined with the lane by fl::lid.
struct KnobRow
{
    const char* caption;
    const char* suffix;
    bool global;
};

namespace pid = fl::pid;

// Knobs 1 to 6 of the kick, the bass and the slice lanes; an empty caption hides the knob.
constexpr KnobRow kickKnobs[6] { { "TON", pid::kTon, true }, { "LÄNGD", pid::kLangd, true }, { "KLICK", pid::kKlick, true }, { "DRIV", pid::kDriv, true }, { "", "", false }, { "", "", false } };
// In the bass table only GLID is global; the other five knobs are per lane.
constexpr KnobRow bassKnobs[6] { { "STEG", pid::lane::steg, false }, { "TON", pid::lane::ton, false }, { "LÄNGD", pid::lane::langd, false }, { "BAKLÄNGES", pid::lane::bakl, false }, { "SPRIDNING", pid::lane::pan, false }, { "GLID", pid::glid, true } };
// Slice lanes get DRIFT in place of GLID, and every entry in this table is per lane.
constexpr KnobRow sliceKnobs[6] { { "STEG", pid::lane::steg, false }, { "TON", pid::lane::ton, false }, { "LÄNGD", pid::lane::langd, false }, { "BAKLÄNGES", pid::lane::bakl, false }, { "SPRIDNING", pid::lane::pan, false }, { "DRIFT", pid::lane::drift, false } };
} // namespace

Workshop::Workshop (fl::FlisProcessor& p) : processor (p)
{
    for (auto& knob : knobs)
        addAndMakeVisible (knob);
    // Both combo boxes stay hidden until open shows them for a slice lane.
    addChildComponent (alder);
    addChildComponent (lada);

    tyst.setButtonText ("TYST");
    tyst.setColour (juce::TextButton::buttonOnColourId, ArmColours::sodium);
    tyst.setClickingTogglesState (true);
    addAndMakeVisible (tyst);

    // The text is translated once here, so the language must be decided before the workshop is
    // built; until then, tr returns the Swedish text.
    stang.setButtonText (sprak::tr (utf8 ("STÄNG")));
    stang.onClick = [this] { setVisible (false); };
    addAndMakeVisible (stang);

    // The workshop starts hidden; only open shows it.
    setVisible (false);
}

namespace
{
// Any lane that is neither the kick nor the bass uses the slice table.
const KnobRow* knobRows (int lane) { return lane == fl::kKickLane ? kickKnobs : lane == fl::kBasLane ? bassKnobs
                                                                                                     : sliceKnobs; }
} // namespace

juce::String Workshop::knobParameter (size_t knob) const
{
    // An index past the six knobs, or a hidden knob with an empty caption, gives an empty ID.
    if (knob >= knobs.size())
        return {};
    const auto& row = knobRows (shown)[knob];
    if (*row.caption == '\0')
        return {};
    return row.global ? juce::String (row.suffix) : fl::lid (shown, row.suffix);
}

// Only slice lanes have the age and drawer parameters; other lanes get an empty ID. Every lane has
// a mute parameter.
juce::String Workshop::alderParameter() const { return shown >= fl::kFirstSliceLane ? fl::lid (shown, fl::pid::lane::alder) : juce::String(); }
juce::String Workshop::ladaParameter() const { return shown >= fl::kFirstSliceLane ? fl::lid (shown, fl::pid::lane::lada) : juce::String(); }
juce::String Workshop::tystParameter() const { return fl::lid (shown, fl::pid::lane::tyst); }

void Workshop::open (int lane)
{
    // A lane out of range is pulled to the nearest valid one, e.g. -1 becomes 0.
    shown = std::clamp (lane, 0, fl::kLanes - 1);
    auto& state = processor.parameters;
    const auto colour = ArmColours::lane (shown);
    const auto* rows = knobRows (shown);

    for (size_t k = 0; k < knobs.size(); ++k)
    {
        const auto& row = rows[k];
        auto& knob = knobs[k];
        knob.slider.setColour (juce::Slider::rotarySliderFillColourId, colour);
        // Each knob is shown again first, because the previous lane may have hidden it. It is then
        // hidden again if this table's entry is empty.
        knob.setVisible (true);
        if (*row.caption == '\0')
        {
            knob.setVisible (false);
            continue;
        }
        knob.attach (state, knobParameter (k), utf8 (row.caption));
    }

    const bool combos = shown >= fl::kFirstSliceLane;
    alder.setVisible (combos);
    lada.setVisible (combos);
    if (combos)
    {
        alder.attach (state, alderParameter());
        lada.attach (state, ladaParameter());
        // Runs after attach and only when the interface is English, translating each item by its
        // Swedish text.
        if (sprak::lage())
            for (auto* combo : { &alder, &lada })
            {
                for (int i = 0; i < combo->getNumItems(); ++i)
                    combo->changeItemText (combo->getItemId (i), sprak::tr (combo->getItemText (i)));
                // Renaming an item leaves the shown text as it was; show the translation of the chosen one too.
                combo->setText (sprak::tr (combo->getText()), juce::dontSendNotification);
            }
    }

    tyst.attach (state, tystParameter());

    setVisible (true);
    // Brings the workshop to the front without taking keyboard focus.
    toFront (false);
    repaint();
}

juce::String Workshop::helpText (int lane)
{
    // Each help text is written exactly as its word-list key, so tr can find the English form.
    if (lane == fl::kKickLane)
        return sprak::tr (utf8 ("Kicken är ankaret: maskinen tystar den aldrig av sig själv, och den ligger alltid i fas med basen. Allt under 120 Hz blir mono."));
    if (lane == fl::kBasLane)
        return sprak::tr (utf8 ("STEG 0 = AUTO (mönster ur rytmbiblioteket). GLID = chansen att basen glider ett halvt tonsteg inför ett "
                                "frasslut. TON flyttar hela basen."));
    return sprak::tr (utf8 ("STEG 0 = AUTO: mönster ur rytmbiblioteket. Välj 3–32 för egen polymeter (allt landar ändå på ettan). LÅDA "
                            "väljer vilka flis spåret spelar. ÅLDER ger 90/00-talets samplarfärg."));
}

juce::String Workshop::title (int lane)
{
    // The key keeps two blanks on each side of the dot. The lane name is translated separately.
    return sprak::tr (utf8 ("VERKSTAD  ·  ")) + sprak::tr (utf8 (fl::laneName (lane)));
}

void Workshop::resized()
{
    stang.setBounds (676, 14, 90, 28);
    for (size_t k = 0; k < knobs.size(); ++k)
        knobs[k].setBounds (22 + 78 * static_cast<int> (k), 58, 70, 84);
    alder.setBounds (78, 160, 130, 26);
    lada.setBounds (278, 160, 140, 26);
    tyst.setBounds (438, 160, 80, 26);
}

void Workshop::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    // Nearly opaque, so the panel underneath shows through only faintly.
    g.setColour (ArmColours::ground.withAlpha (static_cast<juce::uint8> (0xf5)));
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (ArmColours::lane (shown));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 6.0f, 1.2f);

    g.setColour (ArmColours::text);
    g.setFont (juce::Font (18.0f, juce::Font::bold));
    g.drawText (title (shown), 18, 14, 748, 28, juce::Justification::centredLeft, true);

    // The combo captions are drawn only while the combos are visible, that is, for slice lanes.
    if (alder.isVisible())
    {
        g.setColour (ArmColours::muted);
        g.setFont (juce::Font (9.5f));
        g.drawText (sprak::tr (utf8 ("ÅLDER")), 18, 160, 190, 26, juce::Justification::centredLeft, true);
        g.drawText (sprak::tr (utf8 ("LÅDA")), 228, 160, 190, 26, juce::Justification::centredLeft, true);
    }

    g.setColour (ArmColours::muted);
    g.setFont (juce::Font (12.0f));
    // The help text is fitted into at most three lines.
    g.drawFittedText (helpText (shown), 18, 202, 748, 200, juce::Justification::topLeft, 3);
}
