// A steady tick for a component's display work, carried by the frames of the window it shows in. Message thread.
//
// The window's peer calls back on every display frame anyway, to paint what was marked dirty. A timer of the
// component's own would wake the framework's timer thread three times and the message thread once per tick, in
// between frames; here each tick runs in a frame, and what it marks dirty is painted in that same frame.
#pragma once

#include "ui/ShowingWatcher.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

// When ticks of a steady period fall on frames that come at a rate of their own. Times in milliseconds.
struct FrameCadence
{
    // A tick may fall on the frame just before its time rather than a whole frame after it.
    static constexpr double kEarlyMs = 4.0;

    double period;
    double next = 0.0;

    void start (double now) noexcept { next = now + period; }

    // Whether the frame at `now` carries a tick. Due times follow each other by the period, so the ticks keep its
    // rate on any frame rate; after a stall of more than a period they start again from now instead of catching up.
    bool due (double now) noexcept
    {
        if (now < next - kEarlyMs)
            return false;
        next = now - next < period ? next + period : now + period;
        return true;
    }
};

class FrameTicker
{
public:
    // onTick runs once every periodMs on average while the component shows, the first a period after it starts
    // showing; onShow, if given, runs when it starts showing.
    FrameTicker (juce::Component& component, double periodMs, std::function<void()> onTick, std::function<void()> onShow = {})
        : owner (component), cadence { periodMs }, tick (std::move (onTick)), shown (std::move (onShow))
    {
    }

    bool running() const noexcept { return watcher.showing(); }

private:
    void show (bool showing)
    {
        if (! showing)
        {
            frames = {};
            return;
        }
        if (shown)
            shown();
        cadence.start (juce::Time::getMillisecondCounterHiRes());
        frames = juce::VBlankAttachment (&owner, [this] { frame(); });
    }

    void frame()
    {
        if (cadence.due (juce::Time::getMillisecondCounterHiRes()))
            tick();
    }

    juce::Component& owner;
    FrameCadence cadence;
    std::function<void()> tick, shown;
    juce::VBlankAttachment frames;
    ShowingWatcher watcher { owner, [this] (bool showing) { show (showing); } };
};
