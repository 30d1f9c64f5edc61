/*
 * Draws one lane's row: its knobs and buttons, plus a pattern area where the lane's hits scroll
 * past a fixed playhead 27 % in from the left, over the 16-step grid, with a level meter and a
 * caption. setView keeps in look the values last drawn and takes a new gain, flash or meter only
 * when it would change a drawn alpha byte or pixel. It then repaints the smallest region that
 * covers the change. The PatternView child paints with the strip's origin and redraws from look
 * alone, so setView's regions and paintPattern must share the geometry of gridFor, hitsFor,
 * playhead and meterWidth.
 */
#include "ui/LaneStrip.h"

#include "processor/Actions.h"
#include "processor/ParameterLayout.h"
#include "ui/ArmColours.h"
#include "ui/Sprak.h"

#include <algorithm>
#include <cmath>

namespace
{
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

juce::String laneTitle (int lane) { return sprak::tr (utf8 (fl::laneName (lane))); }

// Turns an alpha into the byte that a Colour stores, so setView compares values in the steps that
// actually reach the screen.
juce::uint8 alphaByte (float alpha) { return juce::Colours::black.withAlpha (std::clamp (alpha, 0.0f, 1.0f)).getAlpha(); }

// Hit alpha from lane gain: a gain of 0 gives 0.35 and a gain of 1 gives 1.0.
float hitAlpha (float gain) { return 0.65f * gain + 0.35f; }

// Playhead alpha from flash: 0 gives 0.25 and 1 gives 0.85, clamped for flash values outside that
// range.
float playheadAlpha (float flash) { return std::clamp (0.6f * flash + 0.25f, 0.0f, 1.0f); }

// A hit is 0.55 of a step wide, where the area holds 26 steps, but never under 3 pixels; in an
// area 412 wide that is about 8.7 pixels.
float hitWidth (float aw) { return std::max (3.0f, 0.55f * aw / 26.0f); }

// The grid lines of the 16-step bar in an area of the given x and width, at a play position in steps.
struct GridLine
{
    // none marks a step between beats, and also any slot whose line fell outside the area.
    enum Kind
    {
        none,
        beat,
        bar
    };
    float x = 0.0f;
    Kind kind = none;
};

struct Grid
{
    // There are 27 slots, one per step from 7 before the playhead to 19 after it, at index i + 7.
    std::array<GridLine, 27> line {};
};

Grid gridFor (float position, float ax, float aw)
{
    Grid grid;
    const float stepW = aw / 26.0f;
    const float x0 = ax + 0.27f * aw;
    const float whole = std::floor (position);
    const float frac = position - whole;
    const auto base = static_cast<int64_t> (whole);
    for (int i = -7; i <= 19; ++i)
    {
        const float x = x0 + (static_cast<float> (i) - frac) * stepW;
        if (x < ax || x > ax + aw)
            continue;
        const int64_t n = base + i;
        auto& line = grid.line[static_cast<size_t> (i + 7)];
        line.x = x;
        // Only equality with zero is tested, so the sign of C++'s remainder for negative steps
        // does not matter; step -16 is still a bar line.
        line.kind = n % 16 == 0 ? GridLine::bar : n % 4 == 0 ? GridLine::beat
                                                             : GridLine::none;
    }
    return grid;
}

// The part of a pattern that the caption shows: its length (at least 1) and the sign of its colour
// with a dead band of ±0.05, giving 1, 0 or -1. It must use the same thresholds as caption().
std::pair<int, int> captionOf (const fl::Pattern& p) { return { std::max (1, p.length), (p.colour > 0.05f) - (p.colour < -0.05f) }; }

} // namespace

// The kick lane differs from the others. Its knobs drive the kick's shared sound parameters
// instead of the lane's drift, density and colour, its toggle mutes instead of freezing, and it
// gets no NÄSTA button.
LaneStrip::LaneStrip (fl::FlisProcessor& p, int laneIndex, std::function<void (int)> open)
    : dice (sprak::tr ("Slumpa ") + laneTitle (laneIndex)
            + sprak::tr (utf8 (": nya inställningar inom gränser som passar spåret, och ett nytt mönster."))),
      processor (p),
      lane (laneIndex),
      openWorkshop (std::move (open))
{
    auto& state = processor.parameters;
    const auto colour = ArmColours::lane (lane);

    // Kick: level and the kick's own sound; other lanes: level, drift, density, colour.
    const bool kick = lane == fl::kKickLane;
    const juce::String captions[4] { sprak::tr (utf8 ("NIVÅ")), kick ? "TON" : "DRIFT",
                                     sprak::tr (utf8 (kick ? "LÄNGD" : "TÄTHET")), kick ? "KLICK" : sprak::tr (utf8 ("FÄRG")) };
    const juce::String ids[4] { fl::lid (lane, fl::pid::lane::niva), kick ? fl::pid::kTon : fl::lid (lane, fl::pid::lane::drift),
                                kick ? fl::pid::kLangd : fl::lid (lane, fl::pid::lane::tathet),
                                kick ? fl::pid::kKlick : fl::lid (lane, fl::pid::lane::farg) };
    for (size_t k = 0; k < knobs.size(); ++k)
    {
        // The ids are kept, in the same order as knobs, for FlisContent's MIDI registration.
        knobIds[k] = ids[k];
        knobs[k].attach (state, ids[k], captions[k]);
        knobs[k].slider.setColour (juce::Slider::rotarySliderFillColourId, colour);
        addAndMakeVisible (knobs[k]);
    }

    name.setButtonText (laneTitle (lane));
    name.setTooltip (sprak::tr (utf8 ("Öppna verkstaden för")) + " " + laneTitle (lane));
    name.setColour (juce::TextButton::buttonColourId, ArmColours::raised);
    name.setColour (juce::TextButton::textColourOffId, colour);
    name.onClick = [this] {
        if (openWorkshop)
            openWorkshop (lane);
    };
    addAndMakeVisible (name);

    toggle.setButtonText (kick ? "TYST" : "FRYS");
    toggle.setTooltip (utf8 (kick ? "Tysta kicken. Den muteras aldrig av sig själv: den är ankaret."
                                  : "Lås spåret som det är. Håll FRYS och tryck NÄSTA = ARV: nya varianter som ärver det frysta."));
    toggle.setClickingTogglesState (true);
    toggle.setColour (juce::TextButton::buttonOnColourId, ArmColours::concrete);
    toggleId = fl::lid (lane, kick ? fl::pid::lane::tyst : fl::pid::lane::frys);
    toggle.attach (state, toggleId);
    addAndMakeVisible (toggle);

    // For the kick, nasta is left unconfigured and hidden, although resized still gives it bounds.
    if (! kick)
    {
        const fl::ActionCall next { fl::actionIndex ("next-lane"), lane };
        nasta.setButtonText (utf8 (next.action().caption));
        nasta.setTooltip (utf8 (next.action().tooltip));
        nasta.onClick = [this, next] { next.perform (processor); };
        addAndMakeVisible (nasta);
    }

    dice.accent = colour;
    dice.onClick = [this] { fl::ActionCall { fl::actionIndex ("randomize-lane"), lane }.perform (processor); };
    addAndMakeVisible (dice);
    // framed starts from the toggle's state, so the first setView does not take an unchanged frame
    // for a change.
    framed = ! kick && toggle.getToggleState();
    addAndMakeVisible (patternView);
}

void LaneStrip::setView (const fl::View& v)
{
    const Look seen = lookOf (v, lane);
    // Starting from look keeps the drawn gain, flash and meter unless a test below takes the new
    // value, so small drifts add up against what is shown instead of being judged one at a time.
    Look next = look;
    next.pattern = seen.pattern;
    next.position = seen.position;
    next.stepPos = seen.stepPos;
    // Gain, flash and meter count only when they change what is drawn: an alpha step, a pixel of meter.
    if (alphaByte (hitAlpha (seen.gain)) != alphaByte (hitAlpha (look.gain))
        || alphaByte (0.35f * hitAlpha (seen.gain)) != alphaByte (0.35f * hitAlpha (look.gain))
        || resting (seen.gain, lane) != resting (look.gain, lane))
        next.gain = seen.gain;
    if (alphaByte (playheadAlpha (seen.flash)) != alphaByte (playheadAlpha (look.flash)))
        next.flash = seen.flash;
    const float before = meterWidth (look.meter), after = meterWidth (seen.meter);
    // pixelScale comes from the last paint. A meter change under one device pixel is held back,
    // but reaching or leaving zero always counts.
    if (std::abs (after - before) * pixelScale >= 1.0f || ((after == 0.0f) != (before == 0.0f)))
        next.meter = seen.meter;
    // Matches the condition for the outline at the end of paintPattern.
    const bool frame = lane != fl::kKickLane && toggle.getToggleState();

    // Before the first layout there is nothing to repaint, but the look is still stored so that
    // the first paint shows the latest view.
    if (area.isEmpty())
    {
        look = next;
        framed = frame;
        return;
    }
    // A change of frame, caption or resting state touches the outline or the text across the area,
    // so the whole view is repainted.
    if (frame != framed || captionOf (next.pattern) != captionOf (look.pattern) || resting (next.gain, lane) != resting (look.gain, lane))
        patternView.repaint();
    else if (const auto span = scrolled (look, next); ! span.isEmpty())
    {
        // A scroll takes the playhead and the meter into its one rectangle.
        auto whole = span;
        if (next.flash != look.flash)
            whole = whole.getUnionWith (playhead().expanded (1.0f).getHorizontalRange());
        if (next.meter != look.meter)
            whole = whole.getUnionWith (metered (look.meter, next.meter));
        repaintPattern ({ whole.getStart(), static_cast<float> (area.getY()), whole.getLength(), static_cast<float> (area.getHeight()) });
    }
    else
    {
        // Without a scroll, only the playhead and the meter strip are repainted. The meter strip
        // is its 2-pixel bar with a pixel above and below, from the area's bottom − 3.
        if (next.flash != look.flash)
            repaintPattern (playhead().expanded (1.0f));
        if (next.meter != look.meter)
        {
            const auto meter = metered (look.meter, next.meter);
            repaintPattern ({ meter.getStart(), static_cast<float> (area.getBottom()) - 3.0f, meter.getLength(), 4.0f });
        }
    }
    look = next;
    framed = frame;
}

// A rectangle of the strip's coordinates, repainted in the pattern view.
void LaneStrip::repaintPattern (juce::Rectangle<float> r)
{
    // Strip coordinates are shifted by the view's position, and the smallest integer container
    // rounds outward so that partly covered pixels are repainted too.
    patternView.repaint ((r - patternView.getPosition().toFloat()).getSmallestIntegerContainer());
}

LaneStrip::Look LaneStrip::lookOf (const fl::View& v, int laneIndex)
{
    const auto l = static_cast<size_t> (laneIndex);
    return { v.patterns[l], v.position, v.stepPos[l], v.meter[l], v.laneGain[l], v.flash[l] };
}

float LaneStrip::meterWidth (float meter) const
{
    // The meter is full at 1/1.4 ≈ 0.71 and spans the area's width less 4 pixels; paintPattern
    // draws the same width.
    return (static_cast<float> (area.getWidth()) - 4.0f) * std::clamp (1.4f * meter, 0.0f, 1.0f);
}

juce::Rectangle<float> LaneStrip::playhead() const
{
    const auto a = area.toFloat();
    // The playhead is 2 pixels wide, centred on the x at 0.27 of the width, and sits 1 pixel in
    // from the top and the bottom.
    return { a.getX() + 0.27f * a.getWidth() - 1.0f, a.getY() + 1.0f, 2.0f, a.getHeight() - 2.0f };
}

// The span of the pattern area that the grid lines and hits of either look touch, when the two differ, as one
// rectangle: a clip of many small pieces costs the renderer more than the pixels it saves.
juce::Range<float> LaneStrip::scrolled (const Look& before, const Look& after) const
{
    // Flash and meter are left out here, because the caller covers them with rectangles of their
    // own.
    if (before.pattern == after.pattern && before.position == after.position && before.stepPos == after.stepPos && before.gain == after.gain)
        return {};
    const auto a = area.toFloat();
    const float width = hitWidth (a.getWidth());
    // from and to start inverted, so with no lines or hits the clamp at the end returns an empty
    // range at the right edge, and the caller falls through to its else branch.
    float from = a.getRight(), to = a.getX();
    for (const auto* l : { &before, &after })
    {
        for (const auto& line : gridFor (l->position, a.getX(), a.getWidth()).line)
            if (line.kind != GridLine::none)
            {
                from = std::min (from, line.x - 1.0f);
                // Grid lines are 1 pixel wide at a fractional x, so a pixel of margin on each side
                // covers their anti-aliased edges.
                to = std::max (to, line.x + 2.0f);
            }
        const auto hits = hitsFor (*l, a.getX(), a.getWidth());
        for (int h = 0; h < hits.count; ++h)
        {
            const float x = hits.hit[static_cast<size_t> (h)].x;
            from = std::min (from, x - 1.0f);
            to = std::max (to, x + width + 1.0f);
        }
    }
    // The range is clamped to the area, and its end never falls before its start.
    return { std::max (from, a.getX()), std::max (std::min (to, a.getRight()), std::max (from, a.getX())) };
}

juce::Range<float> LaneStrip::metered (float before, float after) const
{
    const float x = static_cast<float> (area.getX()) + 1.0f;
    // The meter starts at area x + 2, so this range covers the changed part with one pixel of
    // margin on each side.
    return { x + std::min (meterWidth (before), meterWidth (after)), x + std::max (meterWidth (before), meterWidth (after)) + 2.0f };
}

void LaneStrip::resized()
{
    name.setBounds (4, 12, 66, 28);
    for (size_t k = 0; k < knobs.size(); ++k)
        knobs[k].setBounds (74 + 40 * static_cast<int> (k), 3, 40, 46);
    toggle.setBounds (238, 15, 44, 22);
    nasta.setBounds (286, 15, 50, 22);
    dice.setBounds (341, 15, 22, 22);
    // The pattern area takes what lies right of x 368, less 4 pixels at the right and 3 at the top
    // and bottom. It is clamped at zero, so a narrow strip gives an empty area, which setView and
    // paintPattern check for.
    area = { 368, 3, std::max (0, getWidth() - 372), std::max (0, getHeight() - 6) };
    patternView.setBounds (area.expanded (1)); // a pixel of panel around, so that the area's edges are not clipped
}

LaneStrip::Hits LaneStrip::hitsFor (const fl::View& v, int laneIndex, float ax, float aw)
{
    return hitsFor (lookOf (v, laneIndex), ax, aw);
}

LaneStrip::Hits LaneStrip::hitsFor (const Look& look, float ax, float aw)
{
    Hits hits;
    const float stepW = aw / 26.0f;
    const float x0 = ax + 0.27f * aw;
    // The fraction comes from the shared play position, so every lane scrolls in step with the
    // grid; the lane's own step position only picks which step sits in each slot.
    const float frac = look.position - std::floor (look.position);
    const auto& pattern = look.pattern;
    const int len = std::clamp (pattern.length, 1, fl::Pattern::kMaxSteps);
    const auto q = static_cast<int> (std::floor (look.stepPos));
    const float g = hitAlpha (look.gain);

    for (int j = -7; j <= 19; ++j)
    {
        // Wraps negative offsets too: with q = 0, j = -3 and a 16-step pattern, the step is 13.
        const int s = ((q + j) % len + len) % len;
        const auto& step = pattern.steps[static_cast<size_t> (s)];
        if (! step.on)
            continue;
        // nudge shifts a hit by hundredths of a step.
        const float x = x0 + (static_cast<float> (step.nudge) * 0.01f + static_cast<float> (j) - frac) * stepW;
        if (x < ax + 2.0f || x > ax + aw - 4.0f)
            continue;
        // Heights are shares of the area: 0.86 for an accent, 0.36 for a ghost and 0.62 otherwise.
        // Hits before the playhead (j < 0) are dimmed to 0.35 of the gain alpha.
        hits.hit[static_cast<size_t> (hits.count++)] = { x, step.accent ? 0.86f : step.ghost ? 0.36f
                                                                                             : 0.62f,
                                                         j >= 0 ? g : 0.35f * g, step.rev };
    }
    return hits;
}

juce::String LaneStrip::caption (const fl::Pattern& pattern)
{
    // Uses the same thresholds as captionOf, which decides when this text is rebuilt.
    auto text = juce::String (std::max (1, pattern.length)) + sprak::tr (" steg");
    if (pattern.colour > 0.05f)
        text += sprak::tr (utf8 (" · ljusare"));
    else if (pattern.colour < -0.05f)
        text += sprak::tr (utf8 (" · mörkare"));
    return text;
}

void LaneStrip::paint (juce::Graphics& g)
{
    g.setColour (ArmColours::panel);
    g.fillRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 5.0f);
}

void LaneStrip::PatternView::paint (juce::Graphics& g)
{
    // Moves the origin so that paintPattern works in the strip's coordinates, where area is
    // defined.
    g.setOrigin (-getPosition());
    strip.paintPattern (g);
}

// The strip's panel lies solid under the whole area (its corners are well away), so the view starts from the
// panel's colour and draws exactly what the strip would have drawn there.
// The strip's panel lies solid under the whole view (its rounded corners are well away), so the view starts
// from the panel's colour and draws exactly what the strip would have drawn there.
void LaneStrip::paintBackground (juce::Graphics& g) const
{
    g.setColour (ArmColours::panel);
    g.fillRect (patternView.getBounds());
    g.setColour (ArmColours::ground);
    g.fillRoundedRectangle (area.toFloat(), 4.0f);
}

void LaneStrip::paintPattern (juce::Graphics& g)
{
    // Stored for setView, which measures meter changes in device pixels.
    pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();

    // At one device pixel per pixel the area's straight edges fall on pixel edges, so the background is written
    // once per pixel and with no path: the panel around the area and under its corners, then the ground in rows.
    // (Copying it from a cached image costs the software renderer more than these solid fills.)
    if (pixelScale == 1.0f && area.getWidth() > 8 && area.getHeight() > 8)
    {
        // Squares of side r are added back into the panel fill, and fillRoundedRows then paints
        // the ground's rows over them. The test for more than 8 pixels keeps the four squares
        // apart, since addWithoutMerging does not merge them.
        constexpr int r = 4;
        juce::RectangleList<int> panel (patternView.getBounds());
        panel.subtract (area);
        for (const auto& c : cornerSquares (area, r))
            panel.addWithoutMerging (c);
        g.setColour (ArmColours::panel);
        g.fillRectList (panel);
        g.setColour (ArmColours::ground);
        fillRoundedRows (g, area.toFloat(), static_cast<float> (r), 1.0f);
    }
    else
        paintBackground (g);

    const auto colour = ArmColours::lane (lane);
    const auto a = area.toFloat();
    const float ax = a.getX(), ay = a.getY(), aw = a.getWidth(), ah = a.getHeight();
    if (area.isEmpty())
        return;

    // The grid follows the 16-step bar, whatever the lane's own length.
    for (const auto& line : gridFor (look.position, ax, aw).line)
    {
        // Bar lines span the area less 2 pixels at each end, while beat lines stop 8 pixels short,
        // so they read as shorter.
        if (line.kind == GridLine::bar)
        {
            g.setColour (ArmColours::line2);
            g.fillRect (line.x, ay + 2.0f, 1.0f, ah - 4.0f);
        }
        else if (line.kind == GridLine::beat)
        {
            g.setColour (ArmColours::line.withAlpha (static_cast<juce::uint8> (0x99)));
            g.fillRect (line.x, ay + 8.0f, 1.0f, ah - 16.0f);
        }
    }

    const auto hits = hitsFor (look, ax, aw);
    const float width = hitWidth (aw);
    // Rows fall on device rows only at a whole number of device pixels per pixel.
    const bool wholePixels = pixelScale == std::round (pixelScale);
    for (int h = 0; h < hits.count; ++h)
    {
        const auto& hit = hits.hit[static_cast<size_t> (h)];
        const float bottom = ay + ah - 4.0f;
        const float top = bottom - hit.height * (ah - 8.0f);
        g.setColour (colour.withAlpha (hit.alpha));
        // At fractional scales the path fill is used instead, since fillRoundedRows needs a whole
        // number of device pixels per pixel.
        if (wholePixels)
            fillRoundedRows (g, { hit.x, top, width, bottom - top }, 1.5f, pixelScale);
        else
            g.fillRoundedRectangle (hit.x, top, width, bottom - top, 1.5f);
        // A reversed hit gets a 2-pixel band of ground colour across its top, at the hit's own
        // alpha.
        if (hit.rev)
        {
            g.setColour (ArmColours::ground.withAlpha (hit.alpha));
            g.fillRect (hit.x, top, width, 2.0f);
        }
    }

    g.setColour (ArmColours::text.withAlpha (playheadAlpha (look.flash)));
    g.fillRect (playhead());

    paintText (g);

    g.setColour (colour.withAlpha (static_cast<juce::uint8> (0xb2)));
    // The meter is drawn 2 pixels high at the area's bottom, as wide as meterWidth gives.
    g.fillRect (ax + 2.0f, ay + ah - 2.0f, (aw - 4.0f) * std::clamp (1.4f * look.meter, 0.0f, 1.0f), 2.0f);

    // This is the frozen outline; setView repaints the whole view whenever it appears or goes.
    if (lane != fl::kKickLane && toggle.getToggleState())
    {
        g.setColour (ArmColours::concrete.withAlpha (static_cast<juce::uint8> (0xcc)));
        g.drawRoundedRectangle (a.reduced (0.5f), 4.0f, 1.4f);
    }
}

void LaneStrip::paintText (juce::Graphics& g)
{
    // The caption image is rebuilt only when its key changes or on first use, so scrolling frames
    // copy an image that is already laid out.
    if (const auto key = captionOf (look.pattern); key != captionKey || captionText.text().isEmpty())
    {
        captionKey = key;
        captionText.setText (caption (look.pattern));
    }
    const auto box = area.reduced (6, 3);
    captionText.draw (g, box, juce::Justification::topRight);
    if (resting (look.gain, lane))
    {
        // The resting text is laid out once, on the first paint in which the lane rests.
        if (restingText.text().isEmpty())
            restingText.setText (sprak::tr (utf8 ("vilar (Bågen)")));
        restingText.draw (g, box, juce::Justification::bottomRight);
    }
}
