// The GULD strip: a peak waveform of the whole recording, a selection (by default the last 32 bars), bookmarks,
// and buttons to set and recall a bookmark and to drag the selection out as WAV or MIDI. Message thread; reads
// the recorder without locks.
#pragma once

#include "recorder/GuldExport.h"
#include "recorder/GuldRecorder.h"
#include "ui/FrameTicker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace gj
{

struct GuldPalette
{
    juce::Colour background, outline, waveform, selection, bookmark, edge, text, title;
};

// A button that makes its file when a drag starts and hands it to the system's drag and drop, or makes it and
// reports it when only clicked.
class DragOutButton : public juce::Button
{
public:
    explicit DragOutButton (const juce::String& name) : Button (name) {}

    std::function<juce::File()> makeFile;
    std::function<void (const juce::File&)> onSaved;

    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    bool dragging = false;
};

// The strip follows the recording every 66 ms while it shows, and repaints only what changed since it drew: the
// columns with new audio, the selection's edges and the bookmarks that moved, the length and the status line.
class GuldTimeline : public juce::Component
{
public:
    GuldTimeline (const GuldRecorder& recorder, GuldPalette palette);

    juce::String productName = "GJUTERIET";
    int laneCount = 1;
    std::function<juce::String (int)> laneName = [] (int lane) { return "Spår " + juce::String (lane + 1); };
    std::function<void()> onBookmark;
    std::function<std::pair<uint64_t, bool> (int)> bookmarkAt;
    std::function<void (int)> recall;
    int bookmarkCount = 0;

    // Shows a saved file in the system's file browser.
    std::function<void (const juce::File&)> reveal = [] (const juce::File& file) { file.revealToUser(); };

    void setShowMidi (bool show);

    uint64_t selectionStart() const noexcept { return start; }
    uint64_t selectionEnd() const noexcept { return end; }
    bool hasUserSelection() const noexcept { return userSelection; }
    const juce::String& status() const noexcept { return statusText; }

    // The automatic selection: the last 32 bars at the recorder's tempo (40 bpm at the least).
    void followRecording();

    // The "ÅTERKALLA" action.
    void recallBookmark();

    // What the drag-out buttons make. A file that could not be written shows why in the status.
    juce::File makeWav();
    juce::File makeMidi();

    // The frame under an x of the waveform area.
    uint64_t frameAt (float x) const;

    // The selection's length: "8.0 s  ·  4.0 takter" (translated).
    juce::String lengthText() const;

    juce::TextButton guld { "GULD" }, aterkalla { juce::CharPointer_UTF8 ("ÅTERKALLA") };
    DragOutButton wav { "DRA UT WAV" }, midi { "DRA UT MIDI" };

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    juce::Rectangle<int> waveformArea() const noexcept { return area; }

    // One 66 ms tick, callable by tests; whether the ticks run (only while the strip shows).
    void tick() { timerCallback(); }
    bool ticking() const { return ticker.running(); }

private:
    // Everything the strip draws that follows the recording, as drawn: the waveform's half height per column of
    // the area (0: nothing), the selection's edges, the bookmarks' x, the length and the status line.
    struct Scene
    {
        std::vector<float> columns;
        float x0 = 0.0f, x1 = 0.0f;
        std::vector<float> bookmarks;
        juce::String length, subtitle;
    };

    void timerCallback();
    Scene scene() const;
    void redraw();
    juce::String subtitleText() const;
    juce::Rectangle<float> lengthBacking (const juce::String& text) const;
    void saved (const juce::File& file);
    void failed (const juce::String& why);
    GuldExport selection() const;
    uint64_t oldest() const noexcept;
    float xOf (uint64_t frame) const;

    const GuldRecorder& recorder;
    GuldPalette palette;
    bool showMidi = true;
    uint64_t start = 0, end = 0, anchor = 0;
    bool userSelection = false;
    juce::String statusText;
    uint32_t statusTime = 0;
    juce::Rectangle<int> area;
    Scene shown;
    bool shownValid = false;
    FrameTicker ticker { *this, 66.0, [this] { timerCallback(); }, [this] { redraw(); } };
};

} // namespace gj
