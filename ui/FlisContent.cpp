/*
 * Builds and runs the main panel. The constructor fills the preset menu, attaches the combos and
 * knobs from the two tables below, binds the action buttons, creates a LaneStrip per lane and
 * registers the controls with midiLearn. resized then places every child at fixed design-space
 * coordinates. Each tick reads the engine's published view, passes it to the strips and the boxes
 * panel, and repaints the bar counter only when its text or fill visibly changes. Every tick also
 * keeps the preset menu, the undo button and the MIDI bindings in step with the session.
 */
#include "ui/FlisContent.h"

#include "processor/Actions.h"
#include "processor/ParameterLayout.h"
#include "processor/Presets.h"
#include "ui/ArmColours.h"
#include "ui/Sprak.h"

namespace
{
// Reads a literal as UTF-8, because the captions and tooltips hold letters such as Å and Ä.
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

// Row i configures combos[i] by index, so the table's order must match the one noted at combos in
// the header; isGrooveDropArea takes the dna combo as combos[2].
struct ComboRow
{
    const char* id;
    juce::Rectangle<int> bounds;
    const char* tooltip;
};

const ComboRow comboRows[] {
    { fl::pid::tonart, { 418, 12, 58, 26 }, "Tonart. Basen och TON-flisen pitchas in i den. Håll en MIDI-ton för att byta live." },
    { fl::pid::skala, { 482, 12, 104, 26 }, "Skala för TON och BAS." },
    { fl::pid::dna, { 592, 12, 132, 26 }, "Groove-DNA: mikrotiming, betoning och spökslag från 90/00-talets maskiner och skivbolag." },
    { fl::pid::bagelangd, { 512, 66, 88, 24 }, "Hur lång Bågen är. 45 min = det långa läget, för hela kvällar." },
    { fl::pid::ettan, { 606, 66, 88, 24 }, "Hur ofta skeva polymeter-spår nollställs och landar på ettan." },
    { fl::pid::alder, { 700, 66, 86, 24 }, "Samplarfärg: NY, MJUK 12, GRUS 12 eller VARM." },
};

// Row i configures knobs[i], and resized places that knob at x = 182 + 54 × i.
struct KnobRow
{
    const char* id;
    const char* caption;
    juce::Colour colour;
    const char* tooltip;
};

const KnobRow knobRows[] {
    { fl::pid::svang, "SVÄNG", ArmColours::sodium, "0 = rakt, 100 = fullt DNA, 120 = lite förbi för extra fylla." },
    { fl::pid::bage, "BÅGE", ArmColours::cold,
      "0 = statiskt jam. Upp = FLIS kör en lång kurva: intro, topp, break, tillbaka. Tar hellre bort än lägger till." },
    { fl::pid::glid, "GLID", ArmColours::sodium, "Halvstegs-basen: chansen att basen glider ett halvt tonsteg inför ett frasslut." },
    { fl::pid::skiva, "SKIVA", ArmColours::concrete, "Vinylsus och lätt wow, väldigt diskret." },
    { fl::pid::band, "BAND", ArmColours::concrete, "Bandmättnad på summan." },
    { fl::pid::ut, "UT", ArmColours::text, "Utnivå. Golvgarantin håller toppen under -0,3 dBFS." },
};
} // namespace

namespace
{
gj::GuldPalette guldPalette()
{
    using namespace ArmColours;
    return { panel, line, sodium.withAlpha (static_cast<juce::uint8> (0xcc)), cold, concrete, text, muted, cold };
}
} // namespace

FlisContent::FlisContent (fl::FlisProcessor& p)
    : processor (p),
      boxes (p),
      workshop (p),
      timeline (p.engine.guld, guldPalette()),
      about (sprak::tr ("FLIS"), sprak::tr ("svarven i Gjuteriet") + utf8 (" · v1.1"))
{
    auto& state = processor.parameters;
    setOpaque (true); // paint fills it all: what lies behind need not be painted

    logo.onClick = [this] {
        about.setVisible (true);
        about.toFront (false);
    };
    addAndMakeVisible (logo);

    presets.setTextWhenNothingSelected ("PRESET");
    // heading holds the category that was last given a heading. presets() is walked in order, so a
    // heading is added whenever the category differs from the previous preset's, and a category
    // split across the list would get two headings.
    juce::String heading;
    const auto& all = fl::presets();
    for (size_t i = 0; i < all.size(); ++i)
    {
        const auto category = utf8 (all[i].category.c_str());
        if (category != heading)
        {
            presets.addSectionHeading (category);
            heading = category;
        }
        // ComboBox ids must be non-zero, so preset i gets id i + 1, and onChange and timerCallback
        // subtract 1 again: the first preset is id 1 and is performed as preset 0.
        presets.addItem (utf8 (all[i].name.c_str()), static_cast<int> (i) + 1);
    }
    presets.onChange = [this] {
        if (const int id = presets.getSelectedId(); id > 0)
            fl::ActionCall { fl::actionIndex ("preset"), id - 1 }.perform (processor);
    };
    // Set without notification, so opening the panel does not perform the preset again; a negative
    // index leaves the PRESET placeholder showing.
    if (const int current = processor.session.currentPreset(); current >= 0)
        presets.setSelectedId (current + 1, juce::dontSendNotification);
    addAndMakeVisible (presets);

    for (size_t i = 0; i < combos.size(); ++i)
    {
        combos[i].attach (state, comboRows[i].id);
        combos[i].setTooltip (utf8 (comboRows[i].tooltip));
        addAndMakeVisible (combos[i]);
    }

    egen.setTooltip (utf8 ("Dra in eller välj ett trumloop: FLIS plockar ut dess sväng till EGEN."));
    egen.onClick = [this] { chooseGroove(); };

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        knobs[i].attach (state, knobRows[i].id, utf8 (knobRows[i].caption));
        knobs[i].slider.setColour (juce::Slider::rotarySliderFillColourId, knobRows[i].colour);
        knobs[i].slider.setTooltip (utf8 (knobRows[i].tooltip));
        addAndMakeVisible (knobs[i]);
    }

    // The buttons that perform an action take their caption, tooltip and deed from the table of actions.
    const auto bindAction = [this] (juce::Button& button, const char* name, int argument) {
        // call is copied into onClick, so each button keeps its own action and argument after this
        // lambda returns.
        const fl::ActionCall call { fl::actionIndex (name), argument };
        button.setButtonText (utf8 (call.action().caption));
        button.setTooltip (utf8 (call.action().tooltip));
        button.onClick = [this, call] { call.perform (processor); }; // a full queue drops a command: click again
    };
    bindAction (nasta, "next", 0);
    nasta.setColour (juce::TextButton::buttonColourId, ArmColours::sodium);
    nasta.setColour (juce::TextButton::textColourOffId, ArmColours::ground);
    bindAction (tillbaka, "back", 0);
    bindAction (slumpa, "randomize", 0);
    slumpa.setColour (juce::TextButton::buttonColourId, ArmColours::sodium.withAlpha (static_cast<juce::uint8> (0x4c)));
    bindAction (angra, "undo", 0);
    angra.setEnabled (! processor.session.undoHistory().empty());

    for (auto* b : std::initializer_list<juce::Button*> { &egen, &nasta, &tillbaka, &slumpa, &angra })
        addAndMakeVisible (*b);

    for (int lane = 0; lane < fl::kLanes; ++lane)
    {
        auto& strip = strips[static_cast<size_t> (lane)];
        // A click on a strip's name opens the workshop on that lane, and the workshop covers the
        // strips' rows.
        strip = std::make_unique<LaneStrip> (processor, lane, [this] (int l) {
            workshop.open (l);
            midiLearn.invalidate(); // the workshop's controls name the bindings of this lane's parameters
        });
        addAndMakeVisible (*strip);
    }
    addAndMakeVisible (boxes);
    addChildComponent (workshop);

    timeline.productName = sprak::tr ("FLIS");
    timeline.laneCount = fl::kLanes;
    timeline.bookmarkCount = fl::Engine::kBookmarks;
    timeline.laneName = [] (int lane) { return sprak::tr (utf8 (fl::laneName (lane))); };
    // slot must be below bookmarkCount, because it indexes the engine's bookmark arrays directly.
    timeline.bookmarkAt = [this] (int slot) -> std::pair<uint64_t, bool> {
        const auto s = static_cast<size_t> (slot);
        // The flag is stored after the position: read it first, so that a valid mark never shows a stale position.
        const bool valid = processor.engine.bookmarkValid[s].load (std::memory_order_acquire) != 0;
        return { static_cast<uint64_t> (processor.engine.bookmarkPosition[s].load (std::memory_order_acquire)), valid };
    };
    timeline.onBookmark = [this] { fl::ActionCall { fl::actionIndex ("mark"), 0 }.perform (processor); };
    timeline.recall = [this] (int slot) { fl::ActionCall { fl::actionIndex ("recall"), slot }.perform (processor); };
    addAndMakeVisible (timeline);

    midiUt.setButtonText ("MIDI UT");
    midiUt.setTooltip (utf8 ("Skickar notorna som spåren spelar som MIDI, ett spår per kanal: KICK på 1, BAS på 2 och så vidare till SPÖKE på 8."));
    midiUt.setClickingTogglesState (true);
    midiUt.attach (state, fl::pid::midiut);
    addAndMakeVisible (midiUt);
    addChildComponent (about);

    for (size_t i = 0; i < knobs.size(); ++i)
        midiLearn.addParameter (knobs[i].slider, knobRows[i].id);
    for (size_t i = 0; i < combos.size(); ++i)
        midiLearn.addParameter (combos[i], comboRows[i].id);
    midiLearn.addAction (nasta, "next", 0);
    midiLearn.addAction (tillbaka, "back", 0);
    midiLearn.addAction (slumpa, "randomize", 0);
    midiLearn.addAction (angra, "undo", 0);
    for (int lane = 0; lane < fl::kLanes; ++lane)
    {
        auto& strip = *strips[static_cast<size_t> (lane)];
        for (size_t k = 0; k < strip.knobs.size(); ++k)
            midiLearn.addParameter (strip.knobs[k].slider, strip.knobIds[k]);
        midiLearn.addToggle (strip.toggle, strip.toggleId);
        // The kick strip's NÄSTA button is not made visible, so it gets no next-lane binding.
        if (lane != fl::kKickLane)
            midiLearn.addAction (strip.nasta, "next-lane", lane);
        midiLearn.addAction (strip.dice, "randomize-lane", lane);
    }
    midiLearn.addToggle (boxes.radio, fl::pid::radio);
    midiLearn.addParameter (boxes.radiotakt, fl::pid::radiotakt);
    midiLearn.addParameter (boxes.spokekalla, fl::pid::spokekalla);
    midiLearn.addParameter (boxes.kanal.slider, fl::pid::kretskanal);
    midiLearn.addToggle (midiUt, fl::pid::midiut);
    for (size_t k = 0; k < workshop.knobs.size(); ++k)
        midiLearn.addParameter (workshop.knobs[k].slider, [this, k] { return workshop.knobParameter (k); });
    midiLearn.addParameter (workshop.alder, [this] { return workshop.alderParameter(); });
    midiLearn.addParameter (workshop.lada, [this] { return workshop.ladaParameter(); });
    midiLearn.addParameter (
        workshop.tyst, [this] { return workshop.tystParameter(); }, true);

    // Seeds the counter's fill, clamped as every update in timerCallback is. The children are then
    // laid out at once: resized never reads the panel's size, so the layout needs no later resize.
    arcShown = std::clamp (lastView.arc, 0.0f, 1.0f);
    resized();
}

FlisContent::~FlisContent() = default;

void FlisContent::resized()
{
    logo.setBounds (14, 10, 160, 76);
    presets.setBounds (182, 12, 230, 26);
    for (size_t i = 0; i < combos.size(); ++i)
        combos[i].setBounds (comboRows[i].bounds);
    egen.setBounds (728, 12, 58, 26);
    nasta.setBounds (812, 10, 176, 36);
    for (size_t i = 0; i < knobs.size(); ++i)
        knobs[i].setBounds (182 + 54 * static_cast<int> (i), 42, 52, 58);
    slumpa.setBounds (812, 50, 110, 20);
    angra.setBounds (926, 50, 62, 20);
    tillbaka.setBounds (812, 74, 84, 24);
    for (size_t lane = 0; lane < strips.size(); ++lane)
        strips[lane]->setBounds (8, 106 + 52 * static_cast<int> (lane), 784, 52);
    // The workshop takes the strips' column: its height of 416 = 8 × 52 is eight strip rows
    // counted from y 106.
    workshop.setBounds (8, 106, 784, 416);
    boxes.setBounds (798, 106, 194, 416);
    timeline.setBounds (8, 528, 984, 104);
    midiUt.setBounds (534, 536, 86, 22); // left of the strip's own buttons, which start at 624
    about.setBounds (0, 0, 1000, 640);
}

void FlisContent::paint (juce::Graphics& g)
{
    g.fillAll (ArmColours::ground);

    label (g, { 512, 52, 88, 14 }, utf8 ("BÅGENS LÄNGD"), ArmColours::muted, 9.5f, juce::Justification::centredLeft);
    label (g, { 606, 52, 88, 14 }, "ETTAN", ArmColours::muted, 9.5f, juce::Justification::centredLeft);
    label (g, { 700, 52, 86, 14 }, utf8 ("ÅLDER"), ArmColours::muted, 9.5f, juce::Justification::centredLeft);

    // A repaint that does not reach the bar counter ends here.
    if (! g.clipRegionIntersects (barCounter))
        return;
    const auto area = barCounter.toFloat();
    g.setColour (ArmColours::raised);
    g.fillRoundedRectangle (area, 4.0f);
    const float arc = arcShown;
    g.setColour (ArmColours::cold.withAlpha (static_cast<juce::uint8> (0xcc)));
    // The fill sits 3 pixels inside the counter and spans (86 − 6) × arcShown pixels, which gives
    // 40 pixels at an Arc share of 0.5.
    g.fillRoundedRectangle (area.getX() + 3.0f, area.getY() + 3.0f, (area.getWidth() - 6.0f) * arc, area.getHeight() - 6.0f, 3.0f);
    g.setColour (ArmColours::ground);
    g.setFont (juce::Font (10.0f));
    g.drawText (barText(), barCounter.reduced (6, 0), juce::Justification::centred, false);
}

juce::String FlisContent::barText() const
{
    // The view counts bars from zero, so bar 0 reads TAKT 1.
    if (lastView.playing)
        return sprak::tr ("TAKT ") + juce::String (lastView.bar + 1);
    return sprak::tr ("STOPP");
}

void FlisContent::timerCallback()
{
    // When read gives no new view, only the session checks at the end run, and the strips keep the
    // view they already have.
    fl::View v;
    if (processor.engine.view.read (v))
    {
        const bool textChanged = v.playing != lastView.playing || (v.playing && v.bar != lastView.bar); // see barText
        lastView = v;
        for (auto& strip : strips)
            strip->setView (lastView);
        boxes.setView (lastView);

        // The counter repaints when its text changes or the Arc's bar moves by a pixel.
        const float arc = std::clamp (v.arc, 0.0f, 1.0f);
        const float scale = juce::Component::getApproximateScaleFactorForComponent (this);
        // arcShown moves only once the fill would change by a whole device pixel, so small steps
        // add up against the drawn value. At scale 1 the 80-pixel fill repaints at a change of
        // 1/80 = 0.0125 but not at 0.01. Reaching or leaving zero always repaints, because an
        // empty fill looks different from a sliver.
        const bool arcMoved = std::abs (arc - arcShown) * (static_cast<float> (barCounter.getWidth()) - 6.0f) * scale >= 1.0f
                              || ((arc == 0.0f) != (arcShown == 0.0f));
        if (arcMoved)
            arcShown = arc;
        if (arcMoved || textChanged)
            repaint (barCounter);
    }

    // The preset can change elsewhere. The menu follows it without notification, so onChange does
    // not perform it a second time.
    if (const int current = processor.session.currentPreset(); current >= 0 && presets.getSelectedId() != current + 1)
        presets.setSelectedId (current + 1, juce::dontSendNotification);
    angra.setEnabled (! processor.session.undoHistory().empty());
    midiLearn.refresh();
}

void FlisContent::chooseGroove()
{
    // The chooser is kept in a member because launchAsync returns at once and the FileChooser must
    // outlive its dialog; a second call replaces the earlier chooser.
    grooveChooser = std::make_unique<juce::FileChooser> (sprak::tr (utf8 ("Välj ett trumloop")),
                                                         juce::File::getSpecialLocation (juce::File::userMusicDirectory),
                                                         "*.wav;*.aif;*.aiff;*.flac;*.mp3");
    grooveChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                [this] (const juce::FileChooser& chooser) {
                                    const auto file = chooser.getResult();
                                    // A cancelled dialog gives no existing file, so nothing is
                                    // imported.
                                    if (file.existsAsFile())
                                        processor.importGroove (file);
                                });
}

bool FlisContent::isGrooveDropArea (juce::Point<float> at) const
{
    // combos[2] is the dna combo. Both targets are grown by 4 pixels, so a drop just beside them
    // still counts; the point is in the panel's design-space coordinates.
    return combos[2].getBounds().expanded (4).toFloat().contains (at) || egen.getBounds().expanded (4).toFloat().contains (at);
}
