// Tells a component's owner when the component starts or stops showing: made visible or hidden (itself or a
// parent), put into or taken out of a window, the window minimised or restored. Message thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

class ShowingWatcher : private juce::ComponentMovementWatcher
{
public:
    ShowingWatcher (juce::Component& watched, std::function<void (bool)> onChange)
        : ComponentMovementWatcher (&watched), component (watched), changed (std::move (onChange))
    {
    }

    bool showing() const noexcept { return shown; }

private:
    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;

    void componentMovedOrResized (bool, bool) override {}
    void componentPeerChanged() override { update(); }
    void componentVisibilityChanged() override { update(); }

    void update()
    {
        if (const bool now = component.isShowing(); now != shown)
        {
            shown = now;
            if (changed)
                changed (now);
        }
    }

    juce::Component& component;
    std::function<void (bool)> changed;
    bool shown = false;
};
