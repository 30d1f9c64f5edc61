/*
 * Builds and draws the drawers panel. The constructor wires each button to a processor job or a
 * library call and binds the toggle, the combo boxes and the knob to parameters. setView keeps the
 * engine's drawer counts and repaints only the rows whose count changed. refreshStatus reduces
 * everything the status line depends on to a tuple and rebuilds the text only when that tuple
 * changes. paint draws the frame, the title, one tick bar per drawer and the stored status text,
 * so painting itself never asks the processor anything.
 */
#include "ui/BoxesPanel.h"

#include "material/Bank.h"
#include "material/Kretsen.h"
#include "ui/ArmColours.h"
#include "ui/Sprak.h"

#include <cmath>

namespace
{
// juce::String's plain char* constructor expects ASCII, so literals with non-ASCII characters are
// read through CharPointer_UTF8.
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }
} // namespace

// processor is kept as a reference, so the panel must not outlive the processor it was built with.
BoxesPanel::BoxesPanel (fl::FlisProcessor& p)
    : dice (utf8 ("Nya flis: hackar en slumpad fil ur ditt bibliotek, eller räknar fram nytt fabriksmaterial.")), processor (p)
{
    auto& state = processor.parameters;

    ladda.setTooltip (utf8 ("Välj filer eller hela mappar. Du kan också dra in dem var som helst i fönstret."));
    fabrik.setTooltip (utf8 ("Tillbaka till det inbyggda råmaterialet."));
    rensa.setTooltip (utf8 ("Töm biblioteket."));
    kolven.setTooltip (utf8 ("Läs in KOLVENs senast sparade ljud som spöken (om KRETSEN inte når fram direkt)."));

    ladda.onClick = [this] { chooseSounds(); };
    fabrik.onClick = [this] { processor.jobs.restoreFactory(); };
    // Clearing refreshes the status at once; the factory button does not, and its effect reaches
    // the status line through the next setView.
    rensa.onClick = [this] {
        processor.library.clear();
        refreshStatus();
    };
    kolven.onClick = [this] { processor.jobs.queueKolvenLoad(); };

    dice.accent = ArmColours::cold;
    // The status is refreshed right after newChips so any change it makes to the loads in flight
    // or the library shows now rather than at the next setView.
    dice.onClick = [this] {
        processor.jobs.newChips();
        refreshStatus();
    };

    radio.setButtonText ("RADIO");
    radio.setTooltip (utf8 ("Radiosökaren vrider själv: byter källfil ur ditt bibliotek med jämna mellanrum."));
    radio.setClickingTogglesState (true);
    radio.attach (state, fl::pid::radio);

    radiotakt.attach (state, fl::pid::radiotakt);
    spokekalla.attach (state, fl::pid::spokekalla);
    spokekalla.setTooltip (utf8 ("Var spöket hämtar sina flis: ditt eget utljud, KOLVEN via KRETSEN, eller båda."));

    // MiniKnob::attach also uses this caption as the knob's tooltip.
    kanal.attach (state, fl::pid::kretskanal, "KANAL");
    kanal.slider.setColour (juce::Slider::rotarySliderFillColourId, ArmColours::box (5));

    for (auto* c : std::initializer_list<juce::Component*> { &ladda, &fabrik, &rensa, &kolven, &dice, &radio, &radiotakt,
                                                             &spokekalla, &kanal })
        addAndMakeVisible (*c);
    // Seeded here so the first paint has text before any view arrives.
    status = statusText();
}

void BoxesPanel::setView (const fl::View& v)
{
    for (int i = 0; i < fl::kDrawers; ++i)
    {
        const auto d = static_cast<size_t> (i);
        // Only changed rows are invalidated; the count is stored either way so the next paint
        // draws what the engine reported.
        if (v.drawerSize[d] != drawerSize[d])
            repaint (rowArea (i));
        drawerSize[d] = v.drawerSize[d];
    }
    refreshStatus();
}

// The text is made again only when what it says changes.
void BoxesPanel::refreshStatus()
{
    const auto& library = processor.library;
    // Loading is reduced to a bool, so going from one load in flight to two does not rebuild the
    // text; a walk that is not running is stored as -1 found.
    const std::tuple from { processor.jobs.loadsInFlight() > 0, library.size(), kolvenAlive(), library.searching() ? library.found() : -1,
                            radioOn() };
    if (from == statusFrom)
        return;
    statusFrom = from;
    // The -1 stored for no walk maps back to nullopt here.
    const auto searching = std::get<3> (from) >= 0 ? std::optional<int> (std::get<3> (from)) : std::nullopt;
    // The loads are passed as 1 or 0 because statusText only tests whether they exceed zero.
    if (auto text = statusText (std::get<0> (from) ? 1 : 0, std::get<1> (from), std::get<2> (from), searching, std::get<4> (from));
        text != status)
    {
        status = text;
        // The two-pixel margin covers the edges of the fitted text.
        repaint (statusArea.expanded (2));
    }
}

// Six rows of 26 in (10, 30, 174, 156); rows that would be 6 high or less are not drawn.
juce::Rectangle<int> BoxesPanel::rowArea (int drawer)
{
    const juce::Rectangle<int> rows { 10, 30, 174, 156 };
    const int y = rows.getY() + 26 * drawer;
    // For example, drawer 0 gives y 30 and height 26, and drawer 5 gives y 160 and height min(26,
    // 186 − 160) = 26. Drawer 6 would give y 186 and height 0, which paint skips.
    return { rows.getX(), y, rows.getWidth(), std::min (26, rows.getBottom() - y) };
}

void BoxesPanel::resized()
{
    // Positions are absolute: the panel's own size does not move them, and they line up with the
    // rows, which span x 10 to 184.
    dice.setBounds (160, 6, 22, 22);
    ladda.setBounds (12, 192, 103, 24);
    fabrik.setBounds (119, 192, 63, 24);
    radio.setBounds (12, 220, 66, 24);
    radiotakt.setBounds (82, 220, 100, 24);
    rensa.setBounds (12, 248, 66, 24);
    kanal.setBounds (138, 294, 46, 44);
    spokekalla.setBounds (12, 304, 124, 24);
    kolven.setBounds (12, 342, 170, 24);
}

void BoxesPanel::chooseSounds()
{
    // The chooser is held in a member because launchAsync returns at once and the dialog must
    // outlive this call; a second click replaces it.
    chooser = std::make_unique<juce::FileChooser> (sprak::tr (utf8 ("Välj ljudfiler eller mappar")),
                                                   juce::File::getSpecialLocation (juce::File::userMusicDirectory),
                                                   "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.ogg");
    const int mode = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                     | juce::FileBrowserComponent::canSelectDirectories | juce::FileBrowserComponent::canSelectMultipleItems;
    // The callback runs after the dialog closes. A cancelled dialog has no results, so only the
    // status is refreshed.
    chooser->launchAsync (mode, [this] (const juce::FileChooser& c) {
        juce::StringArray paths;
        for (const auto& file : c.getResults())
            paths.add (file.getFullPathName());
        if (! paths.isEmpty())
            processor.library.addLater (paths);
        refreshStatus();
    });
}

bool BoxesPanel::kolvenAlive() const
{
    const auto* ring = processor.ring();
    if (ring == nullptr)
        return false;
    // The channel parameter is a float rounded to the nearest channel: 2.6 asks about channel 3.
    const float channel = processor.parameters.getRawParameterValue (fl::pid::kretskanal)->load();
    return ring->alive (static_cast<int> (std::lround (channel)), gj::Kretsen::nowMs());
}

bool BoxesPanel::radioOn() const
{
    // The toggle's bool is stored as a 0 or 1 float, so 0.5 splits the two.
    return processor.parameters.getRawParameterValue (fl::pid::radio)->load() >= 0.5f;
}

juce::String BoxesPanel::statusText (int loadsInFlight, int files, bool kolvenAlive, std::optional<int> searching, bool radioOn)
{
    juce::String text;
    // The first line follows a priority: a running walk, then loading, then an empty library, then
    // the file count. For example, (0, 12, true, nullopt, false) gives "12 filer  ·  KOLVEN ✓"
    // plus the radio line.
    if (searching)
        text = juce::String (*searching) + " " + sprak::tr ("filer") + utf8 ("…");
    else if (loadsInFlight > 0)
        text = sprak::tr (utf8 ("hackar…"));
    else if (files == 0)
        text = "fabriksljud";
    else
        text = juce::String (files) + " " + sprak::tr ("filer");
    if (kolvenAlive)
        text += utf8 ("  ·  KOLVEN ✓");
    // The radio hint appears only while nothing is walking or loading.
    if (files > 0 && ! radioOn && ! searching && loadsInFlight == 0)
        text += "\n" + sprak::tr ("RADIO spelar dem");
    return text;
}

void BoxesPanel::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (ArmColours::panel);
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (ArmColours::line);
    g.drawRoundedRectangle (bounds.reduced (0.5f), 6.0f, 1.0f);

    g.setColour (ArmColours::text);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText (sprak::tr (utf8 ("LÅDOR")), 12, 8, getWidth() - 24, std::min (16, getHeight() - 16),
                juce::Justification::centredLeft, true);

    // A tick for every ten slices, in a fixed pattern of heights.
    for (int i = 0; i < fl::kDrawers; ++i)
    {
        const auto row = rowArea (i);
        const int y = row.getY(), rowH = row.getHeight();
        // Row heights never grow with the drawer index, so once one row is too short, every later
        // row is too.
        if (rowH <= 6)
            break;
        // inner is the row minus 3 px above and 3 px below.
        const int inner = rowH - 6;
        const auto colour = ArmColours::box (i);
        const int n = drawerSize[static_cast<size_t> (i)];

        label (g, { 10, y + 3, 58, inner }, utf8 (gj::boxName (i)), colour, 10.0f, juce::Justification::centredLeft);
        label (g, { 150, y + 3, 34, inner }, juce::String (n), ArmColours::text, 10.0f, juce::Justification::centredRight);

        g.setColour (ArmColours::ground);
        g.fillRoundedRectangle (68.0f, static_cast<float> (y + 3), 82.0f, static_cast<float> (inner), 3.0f);

        g.setColour (colour.withAlpha (static_cast<juce::uint8> (0xbf)));
        // The 82 px bar holds 40 ticks at a pitch of 2.05 px, matching the 40-tick cap of ticks();
        // each tick is 1.05 px wide.
        const float tickW = std::max (1.0f, 82.0f / 40.0f - 1.0f);
        const float bottom = static_cast<float> (y + 3 + inner);
        for (int j = 0; j < ticks (n); ++j)
        {
            // The heights depend only on j, so a repaint does not flicker: j = 0 gives 0.35 of
            // inner, j = 1 gives (37 mod 11 = 4) 0.59, and j = 2 gives (74 mod 11 = 8) 0.83.
            const float height = (0.35f + 0.06f * static_cast<float> ((37 * j) % 11)) * static_cast<float> (inner);
            // The last tick, j = 39, starts at 68.5 + 79.95 = 148.45 and ends inside the bar's
            // right edge at 150.
            g.fillRect (68.5f + static_cast<float> (j) * 82.0f / 40.0f, bottom - height, tickW, height);
        }
    }

    label (g, { 10, 280, 174, 14 }, utf8 ("SPÖKETS KÄLLA · KRETSEN"), ArmColours::muted, 9.0f, juce::Justification::centredLeft);
    g.setColour (ArmColours::muted);
    g.setFont (juce::Font (9.5f, juce::Font::bold));
    // At most two lines, and a scale of 1.0 means the text is never squeezed horizontally.
    g.drawFittedText (status, statusArea, juce::Justification::centredRight, 2, 1.0f);
}
