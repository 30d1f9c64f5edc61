// The lane strips, the drawers panel, the workshop and the about card, inside a real window.
#include "support/EditorHarness.h"

#include "material/Factory.h"
#include "material/Kretsen.h"
#include "processor/ParameterLayout.h"

namespace
{

// Reads the bytes as UTF-8 so that expected texts with å, ä, ö, · or … compare equal to the
// strings the interface builds.
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

// Adds lane-strip access, parameter writes in real units and command draining to the editor
// fixture; a test calls open (false) for Swedish or open (true) for English before it touches
// panel().
struct Panels : flis_test::EditorFixture
{
    // Indexes panel().strips without a bounds check, so lane must be a valid strip index; the
    // reference stays valid only until open() builds a new window.
    LaneStrip& strip (int lane) { return *panel().strips[static_cast<size_t> (lane)]; }

    void setParameter (const juce::String& id, float value)
    {
        // Assumes the id exists: an unknown id leaves p null and the next line dereferences it.
        auto* p = processor->parameters.getParameter (id);
        // Converts from the parameter's own range to 0..1 first, so callers pass real values such
        // as 61 for k_ton or 3 for a lane's lada choice; going through the host path lets the
        // strip and workshop attachments see the change.
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    std::vector<fl::Command> commands()
    {
        std::vector<fl::Command> sent;
        // Draining empties the queue, so a call made only to discard earlier commands (as before a
        // button press) leaves the next call with just what that press sent.
        processor->engine.commands.drain ([&] (const fl::Command& c) { sent.push_back (c); });
        return sent;
    }
};

// A view whose lane 3 plays `pattern` at step position `at`.
fl::View viewWith (const fl::Pattern& pattern, float at)
{
    fl::View v;
    v.patterns[3] = pattern;
    v.position = at;
    // stepPos is set to the same value as position, so the lane's own cycle and the global step
    // agree and the expected x values below need only one offset.
    v.stepPos[3] = at;
    // Full gain keeps lane 3 from resting, so hits keep their full alpha; the accent test lowers
    // it on purpose.
    v.laneGain.fill (1.0f);
    return v;
}

// The pattern area starts at x 368 and is 412 wide, and 26 step widths span it, so kStepW is about
// 15.85; the playing step sits at 27% of the area, kX0 = 368 + 111.24 = 479.24. The expected
// positions below are computed from these values.
constexpr float kAx = 368.0f, kAw = 412.0f, kStepW = kAw / 26.0f, kX0 = kAx + 0.27f * kAw;

TEST (LaneStripHits, WrapByTheLanesOwnLengthWithLengthZeroAsOne)
{
    for (const int length : { 0, 1, 5, 16 })
    {
        fl::Pattern p;
        p.length = length;
        p.steps[0].on = true;
        // At step 32 with length 5, the hits are where (32 + j) % 5 == 0: j = -7, -2, 3, 8, 13,
        // 18. j = -7 gives x 368.3, left of the 370 limit, so five hits are expected. With length
        // 16 only j = 0 and 16 survive.
        const auto hits = LaneStrip::hitsFor (viewWith (p, 32.0f), 3, kAx, kAw);
        // A length of 0 wraps like a length of 1, so every step of the area shows a hit.
        const int every = std::max (1, length);

        // Wherever the lane's own cycle is at its step 0, as far as the area reaches (x from ax + 2 to ax + aw - 4).
        std::vector<float> expected;
        // j runs from 7 steps before the playing step to 19 after; the bounds test then drops the
        // ends that fall outside the drawable range.
        for (int j = -7; j <= 19; ++j)
            if ((32 + j) % every == 0)
                if (const float x = kX0 + static_cast<float> (j) * kStepW; x >= kAx + 2.0f && x <= kAx + kAw - 4.0f)
                    expected.push_back (x);
        // ASSERT rather than EXPECT, because the loop below indexes hit[i] up to the expected
        // count.
        ASSERT_EQ (hits.count, static_cast<int> (expected.size())) << "length " << length;
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR (hits.hit[i].x, expected[i], 1e-3f);
    }
}

TEST (LaneStripHits, NudgeCanPushAHitOutOfTheArea)
{
    // At step position 0 of a 32-step cycle, step 25 sits 7 steps back (just left of the area) and step 18 near
    // the right edge.
    struct Case
    {
        int step, nudge;
        bool drawn;
    };
    // Unnudged, step 25 is 7 steps back at x about 368.3, just left of the 370 limit, and step 18
    // is at about 764.5, inside the 776 limit. A positive nudge moves a hit right: 50 brings step
    // 25 in, and 90 pushes step 18 past the right limit.
    for (const auto& c : { Case { 25, 0, false }, Case { 25, 50, true }, Case { 18, 0, true }, Case { 18, 90, false } })
    {
        fl::Pattern p;
        p.length = 32;
        p.steps[static_cast<size_t> (c.step)].on = true;
        // The nudge is stored as int8_t, so test values must stay within -128..127.
        p.steps[static_cast<size_t> (c.step)].nudge = static_cast<int8_t> (c.nudge);
        EXPECT_EQ (LaneStrip::hitsFor (viewWith (p, 0.0f), 3, kAx, kAw).count, c.drawn ? 1 : 0)
            << "step " << c.step << " nudged " << c.nudge;
    }
}

TEST (LaneStripHits, AccentsStandTallAndPastHitsFade)
{
    fl::Pattern p;
    p.length = 4;
    p.steps[0].on = p.steps[0].accent = true;
    p.steps[2].on = p.steps[2].ghost = true;
    // Position 0.5 shifts every hit half a step to the left of its whole-step x, which the
    // expected x below subtracts.
    auto v = viewWith (p, 0.5f);
    v.laneGain[3] = 0.0f; // resting: g = 0.35

    std::vector<LaneStrip::Hit> expected;
    // The double modulo keeps s non-negative for negative j: j = -3 gives ((-3 % 4) + 4) % 4 = 1,
    // step 1, which is off.
    for (int j = -7; j <= 19; ++j)
        if (const int s = ((j % 4) + 4) % 4; s == 0 || s == 2)
            if (const float x = kX0 + (static_cast<float> (j) - 0.5f) * kStepW; x >= kAx + 2.0f && x <= kAx + kAw - 4.0f)
                expected.push_back ({ x, s == 0 ? 0.86f : 0.36f, j >= 0 ? 0.35f : 0.35f * 0.35f });

    const auto hits = LaneStrip::hitsFor (v, 3, kAx, kAw);
    ASSERT_EQ (hits.count, static_cast<int> (expected.size()));
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_NEAR (hits.hit[i].x, expected[i].x, 1e-3f);
        EXPECT_FLOAT_EQ (hits.hit[i].height, expected[i].height);
        EXPECT_FLOAT_EQ (hits.hit[i].alpha, expected[i].alpha);
    }
}

TEST_F (Panels, CaptionsInBothLanguages)
{
    fl::Pattern dark;
    dark.colour = -0.3f;
    fl::Pattern bright;
    bright.length = 7;
    bright.colour = 0.06f;
    fl::Pattern none;
    none.length = 0;

    // caption is static yet reads the current language, so the language must be chosen by open()
    // before the captions are compared.
    open (false);
    EXPECT_EQ (LaneStrip::caption (dark), utf8 ("16 steg · mörkare"));
    EXPECT_EQ (LaneStrip::caption (bright), utf8 ("7 steg · ljusare"));
    // A length of 0 reads as 1 step, matching how the hits wrap; the default colour adds no
    // suffix.
    EXPECT_EQ (LaneStrip::caption (none), "1 steg");
    open (true);
    EXPECT_EQ (LaneStrip::caption (dark), utf8 ("16 steps · darker"));
    EXPECT_EQ (LaneStrip::caption (bright), utf8 ("7 steps · brighter"));
}

TEST_F (Panels, TheKickStripIsTheAnchor)
{
    open (true);
    auto& kick = strip (0);
    // The kick's NÄSTA button is never given a parent, while lane 4's is visible.
    EXPECT_EQ (kick.nasta.getParentComponent(), nullptr) << "no NÄSTA for the kick";
    EXPECT_EQ (kick.toggle.getButtonText(), "MUTE");
    EXPECT_EQ (strip (4).toggle.getButtonText(), "FREEZE");
    EXPECT_TRUE (strip (4).nasta.isVisible());

    // The tree walk translates the knobs' tooltips: the kick's TON and KLICK read TONE and CLICK.
    EXPECT_EQ (kick.knobs[1].slider.getTooltip(), "TONE");
    EXPECT_EQ (kick.knobs[3].slider.getTooltip(), "CLICK");
    EXPECT_EQ (strip (4).name.getTooltip(), "Open the workshop for VOICE");

    fl::View v;
    v.laneGain.fill (0.2f);
    // Lane 0 never reads as resting even at gain 0.2, while lane 4 rests at 0.2 and stops resting
    // at 0.5.
    EXPECT_FALSE (LaneStrip::resting (v, 0));
    EXPECT_TRUE (LaneStrip::resting (v, 4));
    v.laneGain[4] = 0.5f;
    EXPECT_FALSE (LaneStrip::resting (v, 4));
}

TEST_F (Panels, FrozenLanesAreOutlinedButAMutedKickIsNot)
{
    open (false);
    const auto outline = [&] (int lane) {
        auto& s = strip (lane);
        const auto image = s.createComponentSnapshot (s.getLocalBounds());
        // Samples the top edge of the pattern area at its centre, where a frozen lane's outline is
        // drawn.
        return image.getPixelAt (s.patternArea().getCentreX(), s.patternArea().getY());
    };
    const auto quiet = outline (3);
    EXPECT_LT (quiet.getBlue(), 0x40);

    // A synchronous notification makes the button attachment write the parameter before the next
    // line reads it.
    strip (3).toggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (processor->parameters.getRawParameterValue (fl::lid (3, "frys"))->load(), 1.0f);
    EXPECT_GT (outline (3).getBlue(), 0x80) << "concrete along the frozen lane's pattern area";

    strip (0).toggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (processor->parameters.getRawParameterValue ("l0_tyst")->load(), 1.0f);
    // A muted kick draws exactly the unfrozen pixel, so the outline belongs to freezing alone.
    EXPECT_EQ (outline (0), quiet);
}

TEST_F (Panels, StripButtonsReachTheEngine)
{
    open (false);
    // Discards commands queued while the window opened.
    commands();
    strip (5).nasta.onClick();
    auto sent = commands();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].kind, fl::Command::nextLane);
    EXPECT_EQ (sent[0].lane, 5);

    // The dice: new settings and a new pattern, undoable.
    const auto before = processor->parameters.copyState();
    const size_t history = processor->session.undoHistory().size();
    strip (5).dice.onClick();
    sent = commands();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].kind, fl::Command::nextLane);
    EXPECT_EQ (sent[0].lane, 5);
    EXPECT_EQ (processor->session.undoHistory().size(), history + 1);
    // The dice is expected to move each of these five lane-5 parameters away from its old value;
    // before is a ValueTree whose children carry id and value properties.
    for (const char* suffix : { "niva", "tathet", "farg", "langd", "pan" })
        EXPECT_NE (processor->parameters.getRawParameterValue (fl::lid (5, suffix))->load(),
                   before.getChildWithProperty ("id", fl::lid (5, suffix)).getProperty ("value").operator float())
            << suffix;
    // ÅNGRA restores the whole parameter state, using the one history entry the dice added.
    panel().angra.onClick();
    EXPECT_TRUE (processor->parameters.copyState().isEquivalentTo (before));

    // The kick's dice changes its sound but asks for no pattern.
    const float tone = processor->parameters.getRawParameterValue ("k_ton")->load();
    // The kick's dice changes k_ton, sends no pattern command and leaves l0_tyst at 0.
    strip (0).dice.onClick();
    EXPECT_TRUE (commands().empty());
    EXPECT_NE (processor->parameters.getRawParameterValue ("k_ton")->load(), tone);
    EXPECT_EQ (processor->parameters.getRawParameterValue ("l0_tyst")->load(), 0.0f) << "never muted by a dice";
}

TEST_F (Panels, ViewsReachTheStripsAndTheDrawers)
{
    open (false);
    fl::View v;
    v.patterns[2].length = 9;
    v.drawerSize = { 1, 2, 3, 4, 5, 6 };
    // Publishing alone does not reach the panel: tick() pulls the latest view, after which strips
    // and drawers read it.
    processor->engine.view.publish (v);
    panel().tick();
    EXPECT_EQ (panel().view().patterns[2].length, 9);
    EXPECT_EQ (panel().view().drawerSize[5], 6);
}

TEST (DrawerTicks, OneTickPerTenSlicesBegunFortyAtMost)
{
    // ticks = slices / 10 rounded up, clamped to 0..40: 11 gives 2, 395 gives 40 (39.5 rounded
    // up), and -3 gives 0.
    for (const auto& [slices, ticks] : { std::pair { 0, 0 }, { 1, 1 }, { 10, 1 }, { 11, 2 }, { 395, 40 }, { 400, 40 }, { -3, 0 } })
        EXPECT_EQ (BoxesPanel::ticks (slices), ticks) << slices;
}

TEST_F (Panels, FactoryKeepsTheGhostsAndClearingKeepsTheBank)
{
    auto bank = fl::factory::build();
    auto ghost = std::make_shared<fl::Flis>();
    ghost->left.assign (2000, 0.1f);
    ghost->right = ghost->left;
    ghost->drawer = 5;
    // Drawer 5 holds non-factory material, and with fromFactory all false the FABRIK button has to
    // decide from the drawers themselves what to rebuild.
    bank->drawers[5] = { ghost, ghost };
    bank->fromFactory.fill (false);
    processor->jobs.install (bank);

    open (false);
    panel().boxes.fabrik.onClick();
    const auto now = processor->currentBank();
    ASSERT_NE (now, bank);
    // The same shared Flis objects are kept in drawer 5, while drawers 0 to 4 are rebuilt from
    // factory material and flagged as such.
    EXPECT_EQ (now->drawers[5], bank->drawers[5]);
    for (int d = 0; d < 5; ++d)
    {
        EXPECT_TRUE (now->fromFactory[static_cast<size_t> (d)]);
        EXPECT_FALSE (now->drawers[static_cast<size_t> (d)].empty());
    }

    processor->library.set ({ "/music/a.wav", "/music/b.wav" });
    // RENSA empties the library paths but does not install a bank.
    panel().boxes.rensa.onClick();
    EXPECT_TRUE (processor->library.paths().isEmpty());
    EXPECT_EQ (processor->currentBank(), now) << "the bank stays until another one is installed";

    // With an empty library the drawers' dice computes new factory material.
    panel().boxes.dice.onClick();
    // The dice installs a fresh bank and still carries drawer 5's material over.
    EXPECT_NE (processor->currentBank(), now);
    EXPECT_EQ (processor->currentBank()->drawers[5], bank->drawers[5]);
}

TEST_F (Panels, LibraryStatus)
{
    // A non-zero first argument shows the chopping text whatever the file count; 2 does the same
    // in English below.
    EXPECT_EQ (BoxesPanel::statusText (1, 12, false), utf8 ("hackar…"));
    EXPECT_EQ (BoxesPanel::statusText (1, 12, false, 345), utf8 ("345 filer…")) << "folders being walked, the files found so far";
    EXPECT_EQ (BoxesPanel::statusText (0, 0, true), utf8 ("fabriksljud  ·  KOLVEN ✓"));

    open (false);
    auto& boxes = panel().boxes;
    EXPECT_EQ (boxes.statusText(), "fabriksljud");
    processor->library.set ({ "/music/a.wav", "/music/b.wav" });
    // The radio parameter starts at 0 in the fixture, so a non-empty library adds the hint line.
    EXPECT_EQ (boxes.statusText(), "2 filer\nRADIO spelar dem") << "the radio, which plays the library, is off";
    setParameter ("radio", 1.0f);
    EXPECT_EQ (boxes.statusText(), "2 filer");
    EXPECT_EQ (BoxesPanel::statusText (0, 2, false, std::nullopt, false), "2 filer\nRADIO spelar dem");
    EXPECT_EQ (BoxesPanel::statusText (0, 0, false, std::nullopt, false), "fabriksljud") << "nothing for the radio to play";

    // The sibling writes to channel 3: the mark shows on that channel only, and goes 3 s after the last write.
    auto sibling = gj::Kretsen::open (gj::Kretsen::defaultPath());
    ASSERT_NE (sibling, nullptr);
    ASSERT_NE (processor->ring(), nullptr);
    const std::vector<float> sound (480, 0.25f);
    sibling->write (3, sound.data(), sound.data(), 480, gj::Kretsen::nowMs());
    // The write lands on channel 3 while the processor listens on another channel, so no mark yet.
    EXPECT_EQ (boxes.statusText(), "2 filer");
    setParameter ("kretskanal", 3.0f);
    EXPECT_EQ (boxes.statusText(), utf8 ("2 filer  ·  KOLVEN ✓"));
    // A write stamped 3000 ms in the past is already older than the mark's window by the time
    // statusText runs, so the mark goes.
    sibling->write (3, sound.data(), sound.data(), 480, gj::Kretsen::nowMs() - 3000);
    EXPECT_EQ (boxes.statusText(), "2 filer");

    // Reopening builds a new window over the same processor, so the library and the radio setting
    // carry over.
    open (true);
    EXPECT_EQ (panel().boxes.statusText(), "2 files");
    setParameter ("radio", 0.0f);
    EXPECT_EQ (panel().boxes.statusText(), "2 files\nRADIO plays them");
    EXPECT_EQ (BoxesPanel::statusText (2, 0, false), utf8 ("chopping…"));
    EXPECT_EQ (panel().boxes.ladda.getButtonText(), utf8 ("LOAD SOUNDS…"));
}

TEST_F (Panels, WorkshopBindsToTheLaneItIsOpenedFor)
{
    open (false);
    auto& workshop = panel().workshop;
    EXPECT_FALSE (workshop.isVisible());

    // Set before the workshop opens, so the knob has to take its value from the bound parameter.
    setParameter ("k_ton", 61.0f);
    strip (0).name.onClick();
    EXPECT_TRUE (workshop.isVisible());
    EXPECT_EQ (workshop.lane(), 0);
    EXPECT_DOUBLE_EQ (workshop.knobs[0].slider.getValue(), 61.0) << "TON is the global kick tone";
    for (size_t k = 0; k < 6; ++k)
        EXPECT_EQ (workshop.knobs[k].isVisible(), k < 4) << k;
    EXPECT_FALSE (workshop.alder.isVisible());
    EXPECT_FALSE (workshop.lada.isVisible());
    EXPECT_EQ (Workshop::helpText (0), utf8 ("Kicken är ankaret: maskinen tystar den aldrig av sig själv, och den ligger alltid i fas med basen. Allt under 120 Hz blir mono."));

    // The kick's TYST is one parameter, shown in the strip and in the workshop.
    workshop.tyst.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (processor->parameters.getRawParameterValue ("l0_tyst")->load(), 1.0f);
    EXPECT_TRUE (strip (0).toggle.getToggleState());

    setParameter ("glid", 0.4f);
    // Reopening for lane 1 rebinds the knobs; knob 5 then follows the global glid parameter.
    workshop.open (1);
    EXPECT_NEAR (workshop.knobs[5].slider.getValue(), 0.4, 1e-6) << "GLID is global, not the bass lane's";

    // Written before open (2) so that the LÅDA box starts on item index 3.
    setParameter (fl::lid (2, "lada"), 3.0f);
    workshop.open (2);
    for (auto& knob : workshop.knobs)
        EXPECT_TRUE (knob.isVisible());
    EXPECT_TRUE (workshop.alder.isVisible());
    EXPECT_EQ (workshop.lada.getSelectedItemIndex(), 3);
    workshop.tyst.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (processor->parameters.getRawParameterValue (fl::lid (2, "tyst"))->load(), 1.0f);
    // Toggling TYST after open (2) writes only lane 2's parameter; l0_tyst keeps the 1 set earlier
    // in this test.
    EXPECT_EQ (processor->parameters.getRawParameterValue ("l0_tyst")->load(), 1.0f) << "the kick's binding was replaced";

    workshop.stang.onClick();
    EXPECT_FALSE (workshop.isVisible());
}

TEST_F (Panels, WorkshopInEnglish)
{
    open (true);
    EXPECT_EQ (Workshop::title (1), utf8 ("WORKSHOP  ·  BASS"));
    panel().workshop.open (4);
    // Item indices of the LÅDA box: 0 is AUTO, 3 is VOICE, 6 is GHOST.
    EXPECT_EQ (panel().workshop.lada.getItemText (0), "AUTO");
    EXPECT_EQ (panel().workshop.lada.getItemText (6), "GHOST");
    EXPECT_EQ (panel().workshop.lada.getItemText (3), "VOICE");

    setParameter (fl::lid (4, "lada"), 3.0f);
    panel().workshop.open (4);
    EXPECT_EQ (panel().workshop.lada.getText(), "VOICE");
    EXPECT_EQ (panel().workshop.stang.getButtonText(), "CLOSE");
}

TEST_F (Panels, TheAboutCardOpensFromTheLogoAndClosesOnAnyClick)
{
    open (true);
    // At 1000 by 640, the point (500, 320) is the window's centre, on the card.
    editor->setSize (1000, 640);
    auto& about = panel().about;
    EXPECT_FALSE (about.isVisible());
    panel().logo.onClick();
    EXPECT_TRUE (about.isVisible());

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    for (const auto at : { juce::Point<float> { 500.0f, 320.0f }, juce::Point<float> { 5.0f, 5.0f } }) // on the card, outside it
    {
        // Made visible again before each press, because the previous press hid it.
        about.setVisible (true);
        // The event names the card as both its component and its originator, and mouseDown is
        // called directly, so no real mouse dispatch is needed.
        const juce::MouseEvent press (source, at, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &about, &about, juce::Time::getCurrentTime(), at,
                                      juce::Time::getCurrentTime(), 1, false);
        about.mouseDown (press);
        EXPECT_FALSE (about.isVisible());
    }

    EXPECT_EQ (about.footer(), utf8 ("FLIS  ·  the lathe in the Gjuteriet · v1.1"));
    // story is static and follows the current language, as the Swedish check after open (false)
    // shows.
    const auto story = AboutOverlay::story();
    ASSERT_EQ (story.size(), 3);
    EXPECT_TRUE (story[2].startsWith ("FLIS "));
    EXPECT_TRUE (story[0].startsWith ("It was at"));

    open (false);
    EXPECT_TRUE (panel().about.footer().endsWith (utf8 (" · v1.1")));
    EXPECT_TRUE (AboutOverlay::story()[0].startsWith ("Det var"));
}

} // namespace
