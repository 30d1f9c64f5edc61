/*
 * Builds the plug-in window: the main panel and, in the standalone app, the transport strip are
 * laid out in design coordinates, and resized gives them and the language switch one scale
 * transform taken from the window's width. The language switch flips the language and rebuilds the
 * panel so its texts are translated anew. The tooltip window exists only while the editor shows
 * and the mouse has moved within the last ten seconds, timed by Rest from lastMouseMs. Dropped
 * files go to the groove when dropped on its area, otherwise to the library.
 */
#include "ui/PluginEditor.h"

#include "material/SoundFile.h"
#include "ui/ArmColours.h"

FlisEditor::FlisEditor (fl::FlisProcessor& p) : AudioProcessorEditor (p), processor (p)
{
    setLookAndFeel (&lnf);
    // The language is decided before the first build, because byggPanel translates only when
    // English is set.
    sprak::bestam();
    byggPanel();

    knapp.accent = ArmColours::sodium;
    knapp.onClick = [this] {
        sprak::vaxla();
        // The rebuild is deferred to the message loop; the SafePointer skips it if the editor has
        // been deleted in between.
        juce::MessageManager::callAsync ([editor = juce::Component::SafePointer<FlisEditor> (this)] {
            if (editor != nullptr)
                editor->byggPanel();
        });
    };
    addAndMakeVisible (knapp);
    knapp.setBounds (132, 66, 38, 14);
    addMouseListener (this, true); // the mouse over any part of the window wakes the tooltips

    setResizable (true, true);
    // The aspect ratio stays fixed, so width and height scale together: without the strip the
    // window runs from 750 × 480 to 1500 × 960.
    setResizeLimits (750, designHeight() * 3 / 4, 1500, designHeight() * 3 / 2);
    if (auto* limits = getConstrainer())
        limits->setFixedAspectRatio (static_cast<double> (kDesignWidth) / designHeight());
    setSize (kDesignWidth, designHeight());
}

FlisEditor::~FlisEditor()
{
    setLookAndFeel (nullptr);
}

void FlisEditor::mouseMoved()
{
    lastMouseMs = juce::Time::getMillisecondCounter();
    if (tooltips == nullptr && watcher.showing())
        tooltips = std::make_unique<juce::TooltipWindow> (this, 600);
    // The timer is not restarted on each move; its callback measures from lastMouseMs instead.
    if (tooltips != nullptr && ! rest.isTimerRunning())
        rest.startTimer (static_cast<int> (kTooltipRestMs));
}

// The mouse has rested (or left the window) for kTooltipRestMs: the tooltips go, and any tip with them.
void FlisEditor::Rest::timerCallback()
{
    const auto since = juce::Time::getMillisecondCounter() - editor.lastMouseMs;
    // Example: with the last move 4000 ms after the timer started, since is 6000 when it fires, so
    // it waits 4000 ms more.
    if (since < kTooltipRestMs)
    {
        startTimer (static_cast<int> (kTooltipRestMs - since));
        return;
    }
    stopTimer();
    editor.tooltips.reset();
}

void FlisEditor::byggPanel()
{
    content.reset();
    content = std::make_unique<FlisContent> (processor);
    sprak::oversattAllt (*content);
    addAndMakeVisible (*content);
    content->setBounds (0, 0, kDesignWidth, kDesignHeight);
    if (processor.standaloneTransport() != nullptr)
    {
        strip.reset();
        strip = std::make_unique<TransportStrip> (processor, device);
        sprak::oversattAllt (*strip);
        addAndMakeVisible (*strip);
        strip->setBounds (0, kDesignHeight, kDesignWidth, TransportStrip::kHeight);
    }
    // The new panel was added after the switch, so the switch is raised above it.
    knapp.toFront (false);
    knapp.repaint();
    // During construction the width is still 0; the later setSize calls resized itself.
    if (getWidth() > 0)
        resized();
}

void FlisEditor::resized()
{
    const auto transform = juce::AffineTransform::scale (scale());
    if (content != nullptr)
        content->setTransform (transform);
    if (strip != nullptr)
        strip->setTransform (transform);
    knapp.setTransform (transform);
}

bool FlisEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& path : files)
    {
        const juce::File file (path);
        if (fl::isFolder (file) || fl::isSoundFile (file))
            return true;
    }
    return false;
}

void FlisEditor::filesDropped (const juce::StringArray& files, int x, int y)
{
    // Drop positions arrive in window pixels and are divided by the scale into design coordinates,
    // e.g. x 300 in a 1500-wide window becomes 200.
    const juce::Point<float> at (static_cast<float> (x) / scale(), static_cast<float> (y) / scale());
    if (content != nullptr && content->isGrooveDropArea (at))
    {
        // A drum loop on the groove: one existing file, or nothing at all.
        if (files.size() == 1 && juce::File (files[0]).existsAsFile())
            processor.importGroove (juce::File (files[0]));
        return;
    }
    // Dropped anywhere else, every path is handed to the library.
    processor.library.addLater (files);
}
