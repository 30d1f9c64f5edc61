// What the window repaints: nothing for a view that changes nothing it shows, and for a change at least every
// pixel that the change alters (seen by drawing the component before and after), but not the whole component;
// and timers that do not run for a window that is not on screen.
#include "support/EditorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

// Put on a component as its cached image, it records the areas repainted in it or in its children (in its
// coordinates) and stops them there; it paints the component as usual.
struct RepaintLog : juce::CachedComponentImage
{
    explicit RepaintLog (juce::Component& c) : owner (c) {}
    void paint (juce::Graphics& g) override { owner.paintEntireComponent (g, false); }
    bool invalidateAll() override
    {
        areas.add (owner.getLocalBounds());
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return false;
    }
    void releaseResources() override {}

    juce::Component& owner;
    juce::RectangleList<int> areas;
};

RepaintLog& watch (juce::Component& c)
{
    auto* log = new RepaintLog (c);
    c.setCachedComponentImage (log);
    return *log;
}

// The pixels in which two pictures of a component differ.
std::vector<juce::Point<int>> differences (const juce::Image& a, const juce::Image& b)
{
    std::vector<juce::Point<int>> found;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                found.push_back ({ x, y });
    return found;
}

// Draws `c`, runs `change`, draws it again: every pixel that changed must lie in an area repainted by the change.
// Returns the repainted areas.
template <typename Change>
juce::RectangleList<int> repaintedBy (juce::Component& c, Change&& change)
{
    auto& log = watch (c);
    const auto before = c.createComponentSnapshot (c.getLocalBounds());
    log.areas.clear();
    change();
    const auto after = c.createComponentSnapshot (c.getLocalBounds());
    const auto areas = log.areas;
    int outside = 0;
    for (const auto& p : differences (before, after))
        if (! areas.containsPoint (p))
            ++outside;
    EXPECT_EQ (outside, 0) << "pixels changed outside the repainted areas";
    c.setCachedComponentImage (nullptr);
    return areas;
}

struct Repaint : flis_test::EditorFixture
{
    void SetUp() override { open (false); }

    LaneStrip& strip (int lane) { return *panel().strips[static_cast<size_t> (lane)]; }
};

// Lane 3 plays a pattern with hits, accents, a ghost and a reversed step, at step 32.
fl::View playing()
{
    fl::View v;
    auto& p = v.patterns[3];
    p.length = 12;
    for (const int s : { 0, 2, 5, 7, 9 })
        p.steps[static_cast<size_t> (s)].on = true;
    p.steps[2].accent = true;
    p.steps[5].ghost = true;
    p.steps[7].rev = true;
    p.steps[9].nudge = 30;
    v.position = 32.0f;
    v.stepPos[3] = 8.0f;
    v.laneGain.fill (1.0f);
    v.meter[3] = 0.3f;
    return v;
}

TEST_F (Repaint, AnUnchangedViewRepaintsNothingAndEachChangeOnlyWhatItAlters)
{
    struct Case
    {
        const char* what;
        void (*change) (fl::View&);
        bool repaints, whole;
    };
    const Case cases[] {
        { "the same view", [] (fl::View&) {}, false, false },
        { "another lane's change", [] (fl::View& v) { v.meter[5] = 0.9f; v.patterns[6].length = 5; }, false, false },
        { "a meter move under a pixel", [] (fl::View& v) { v.meter[3] += 0.0005f; }, false, false },
        { "a meter move", [] (fl::View& v) { v.meter[3] = 0.5f; }, true, false },
        { "the meter falling to nothing", [] (fl::View& v) { v.meter[3] = 0.0f; }, true, false },
        { "a flash", [] (fl::View& v) { v.flash[3] = 1.0f; }, true, false },
        { "a scroll", [] (fl::View& v) { v.position += 0.3f; v.stepPos[3] += 0.3f; }, true, false },
        { "a new step", [] (fl::View& v) { v.position += 1.0f; v.stepPos[3] += 1.0f; }, true, false },
        { "a step turned on", [] (fl::View& v) { v.patterns[3].steps[11].on = true; }, true, false },
        { "a new length", [] (fl::View& v) { v.patterns[3].length = 7; }, true, true },
        { "the Arc resting the lane", [] (fl::View& v) { v.laneGain[3] = 0.2f; }, true, true },
    };
    for (const auto& c : cases)
    {
        auto v = playing();
        strip (3).setView (v);
        c.change (v);
        const auto areas = repaintedBy (strip (3), [&] { strip (3).setView (v); });
        EXPECT_EQ (! areas.isEmpty(), c.repaints) << c.what;
        const auto pattern = strip (3).patternArea();
        EXPECT_TRUE (pattern.expanded (1).contains (areas.getBounds()) || areas.isEmpty()) << c.what;
        if (c.repaints)
        {
            EXPECT_EQ (areas.getBounds().contains (pattern), c.whole) << c.what;
        }
    }
}

TEST_F (Repaint, FreezingFramesTheWholePatternArea)
{
    strip (3).setView (playing());
    const auto areas = repaintedBy (strip (3), [&] {
        strip (3).toggle.setToggleState (true, juce::sendNotificationSync);
        strip (3).setView (playing());
    });
    EXPECT_TRUE (areas.containsRectangle (strip (3).patternArea()));
}

TEST_F (Repaint, TheDrawersRepaintARowWhenItsCountChanges)
{
    auto v = playing();
    v.drawerSize = { 10, 20, 30, 40, 50, 60 };
    panel().boxes.setView (v);
    const auto same = repaintedBy (panel().boxes, [&] { panel().boxes.setView (v); });
    EXPECT_TRUE (same.isEmpty());

    v.drawerSize[2] = 31; // a count, not a tick
    v.drawerSize[4] = 95; // a count and five ticks
    const auto areas = repaintedBy (panel().boxes, [&] { panel().boxes.setView (v); });
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ (areas.intersectsRectangle ({ 10, 30 + 26 * row, 174, 26 }), row == 2 || row == 4) << "row " << row;
}

TEST_F (Repaint, TheTimelineRepaintsOnlyWhereNewAudioArrived)
{
    auto& timeline = panel().timeline;
    auto& recorder = processor->engine.guld;
    recorder.size (48000.0, 1);
    timeline.tick();
    std::vector<float> sound (48000);
    for (size_t i = 0; i < sound.size(); ++i)
        sound[i] = 0.5f * static_cast<float> (std::sin (0.05 * static_cast<double> (i)));
    recorder.capture (sound.data(), sound.data(), 48000, true);
    timeline.tick();

    const auto still = repaintedBy (timeline, [&] { timeline.tick(); });
    EXPECT_TRUE (still.isEmpty()) << "no new audio, nothing moved";

    const auto areas = repaintedBy (timeline, [&] {
        recorder.capture (sound.data(), sound.data(), 4800, true);
        timeline.tick();
    });
    EXPECT_FALSE (areas.isEmpty());
    int repainted = 0;
    for (const auto& r : areas)
        repainted += r.getWidth() * r.getHeight();
    const auto wave = timeline.waveformArea();
    EXPECT_LT (repainted, wave.getWidth() * wave.getHeight() / 4) << "a tenth of a second of a minute, and the edges";
}

// Painted alone, a part of a component shows what a paint of the whole shows there: the short cuts that a small
// repaint takes (plain fills away from rounded corners, text copied from an image) draw the same pixels, up to a
// few steps of rounding (the renderer's own antialiased edges vary that much with the clip).
void expectPartsPaintAsTheWhole (juce::Component& c, std::initializer_list<juce::Rectangle<int>> parts)
{
    const auto paint = [&c] (juce::Rectangle<int> clip) {
        juce::Image image (juce::Image::RGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::magenta);
        g.reduceClipRegion (clip);
        c.paintEntireComponent (g, false);
        return image;
    };
    const auto whole = paint (c.getLocalBounds());
    for (const auto& part : parts)
    {
        const auto alone = paint (part);
        int off = 0;
        for (int y = part.getY(); y < part.getBottom(); ++y)
            for (int x = part.getX(); x < part.getRight(); ++x)
            {
                const auto a = whole.getPixelAt (x, y), b = alone.getPixelAt (x, y);
                if (std::abs (a.getRed() - b.getRed()) > 3 || std::abs (a.getGreen() - b.getGreen()) > 3 || std::abs (a.getBlue() - b.getBlue()) > 3)
                    ++off;
            }
        EXPECT_EQ (off, 0) << "pixels unlike the whole paint in " << part.toString();
    }
}

TEST_F (Repaint, APartPaintedAloneLooksAsInTheWhole)
{
    auto v = playing();
    v.laneGain[3] = 0.2f; // resting: both texts
    strip (3).setView (v);
    const auto pattern = strip (3).patternArea();
    expectPartsPaintAsTheWhole (strip (3), { pattern.reduced (40, 6), pattern.withTrimmedLeft (pattern.getWidth() - 120), pattern.withSize (30, 20),
                                             pattern.withTrimmedLeft (pattern.getWidth() - 9).withTrimmedTop (pattern.getHeight() - 9).expanded (1) });

    auto& timeline = panel().timeline;
    auto& recorder = processor->engine.guld;
    recorder.size (48000.0, 1);
    std::vector<float> sound (48000 * 3 / 2);
    for (size_t i = 0; i < sound.size(); ++i)
        sound[i] = 0.5f * static_cast<float> (std::sin (0.05 * static_cast<double> (i)));
    recorder.capture (sound.data(), sound.data(), static_cast<int> (sound.size()), true); // round the ring and on
    timeline.tick();
    const auto wave = timeline.waveformArea();
    const auto bounds = timeline.getLocalBounds();
    expectPartsPaintAsTheWhole (timeline, { wave.reduced (60, 10), wave.withSize (40, 30).translated (-3, -3),
                                            wave.withTrimmedLeft (wave.getWidth() - 20).withTrimmedTop (wave.getHeight() - 20).expanded (2),
                                            bounds.withSize (30, 30), bounds.withTrimmedLeft (bounds.getWidth() - 9).withTrimmedTop (bounds.getHeight() - 9),
                                            bounds.reduced (1).withTrimmedBottom (bounds.getHeight() - 20) });
}

// (On a virtual display without a window manager, putting the editor on the desktop fails: what follows the
// window's showing is checked by bench/standalone_idle_cpu.sh and bench/plugin_closed_cpu.sh.)
TEST_F (Repaint, TimersDoNotRunForAWindowThatIsNotOnScreen)
{
    EXPECT_FALSE (panel().ticking());
    EXPECT_FALSE (panel().timeline.ticking());
    editor->byggPanel(); // a language switch builds a new panel: it starts only when it shows
    EXPECT_FALSE (panel().ticking());
    EXPECT_FALSE (panel().timeline.ticking());
}

} // namespace
