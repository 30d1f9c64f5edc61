/*
 * Builds the renderer report's pieces as juce::var trees that JUCE can write as JSON. Each object
 * is a DynamicObject made with new and handed to a var, which reference-counts it, so nothing here
 * deletes anything. describeRoll puts together, for every lane, the seed, the bar, the picture of
 * the live pattern, and the home and live patterns through describe. notesFired and drawerSizes
 * produce flat per-lane and per-drawer values. describeView copies the engine's published view,
 * and gives a void var when no view can be read.
 */
#include "Report.h"

#include "processor/ParameterLayout.h"

namespace fl::render
{

namespace
{
    // Only the first p.length steps are written, so any steps past the length are left out.
    // p.length must not exceed the size of the steps array, because the index is not checked.
    juce::var describe (const Pattern& p)
    {
        juce::Array<juce::var> steps;
        for (int i = 0; i < p.length; ++i)
        {
            const auto& s = p.steps[static_cast<size_t> (i)];
            // The var made from this pointer owns the object from then on; the steps array keeps
            // it alive.
            auto* step = new juce::DynamicObject();
            step->setProperty ("on", s.on);
            step->setProperty ("ghost", s.ghost);
            step->setProperty ("accent", s.accent);
            step->setProperty ("rev", s.rev);
            step->setProperty ("pitch", s.pitch);
            step->setProperty ("nudge", s.nudge);
            step->setProperty ("slice", s.slice);
            steps.add (juce::var (step));
        }

        auto* pattern = new juce::DynamicObject();
        pattern->setProperty ("length", p.length);
        pattern->setProperty ("colour", p.colour);
        pattern->setProperty ("steps", steps);
        return juce::var (pattern);
    }
} // namespace

juce::String picture (const Pattern& p)
{
    juce::String text;
    for (int i = 0; i < p.length; ++i)
    {
        const auto& s = p.steps[static_cast<size_t> (i)];
        // A step that is off prints "." whatever its flags, and ghost is tested before accent. So
        // a step that is on, with both ghost and accent set, prints "g". Steps on+accent, off,
        // on+ghost and on give "X.gx".
        text << (! s.on ? "." : s.ghost ? "g"
                            : s.accent  ? "X"
                                        : "x");
    }
    return text;
}

juce::var notesFired (const Engine& engine)
{
    auto* fired = new juce::DynamicObject();
    // Keys are lane names read as UTF-8. Counts are cast to int64 so the var keeps them as 64-bit
    // integers.
    for (int k = 0; k < kLanes; ++k)
        fired->setProperty (juce::String (juce::CharPointer_UTF8 (laneName (k))), static_cast<juce::int64> (engine.notesFired (k)));
    return juce::var (fired);
}

juce::var drawerSizes (const Bank* bank)
{
    juce::Array<juce::var> sizes;
    for (int d = 0; d < kDrawers; ++d)
        sizes.add (bank != nullptr ? static_cast<int> (bank->drawers[static_cast<size_t> (d)].size()) : 0);
    return sizes;
}

juce::var describeView (const Engine& engine)
{
    View view;
    // When the view cannot be read, the result is a default var rather than a half-filled object.
    if (! engine.view.read (view))
        return {};

    juce::Array<juce::var> gains, sizes;
    // Every element of the view's arrays is copied, so the lengths follow the View type and not
    // kLanes or kDrawers.
    for (const float g : view.laneGain)
        gains.add (g);
    for (const int size : view.drawerSize)
        sizes.add (size);

    auto* v = new juce::DynamicObject();
    v->setProperty ("bar", static_cast<juce::int64> (view.bar));
    v->setProperty ("arc", view.arc);
    v->setProperty ("laneGains", gains);
    v->setProperty ("historyCount", view.historyCount);
    v->setProperty ("drawerSizes", sizes);
    return juce::var (v);
}

juce::var describeRoll (const Engine& engine)
{
    juce::Array<juce::var> lanes;
    for (int k = 0; k < kLanes; ++k)
    {
        const auto& lane = engine.roll().lanes[static_cast<size_t> (k)];
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("lane", juce::String (juce::CharPointer_UTF8 (laneName (k))));
        entry->setProperty ("seed", static_cast<juce::int64> (lane.seed));
        entry->setProperty ("bar", static_cast<juce::int64> (lane.bar));
        // The picture shows the live pattern only. The home pattern appears only in the full
        // "home" object.
        entry->setProperty ("picture", picture (lane.live));
        entry->setProperty ("home", describe (lane.home));
        entry->setProperty ("live", describe (lane.live));
        lanes.add (juce::var (entry));
    }

    auto* roll = new juce::DynamicObject();
    roll->setProperty ("engineSeed", static_cast<juce::int64> (engine.seed()));
    roll->setProperty ("lanes", lanes);
    return juce::var (roll);
}

} // namespace fl::render
