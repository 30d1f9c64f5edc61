// The drawers panel: the six drawers of the current bank with their slice counts, and everything about raw
// material: the library, factory material, the sibling's sound, the radio and the ghost's source. Message thread.
#pragma once

#include "engine/View.h"
#include "processor/PluginProcessor.h"
#include "ui/Controls.h"

#include <array>
#include <memory>
#include <optional>
#include <tuple>

class BoxesPanel : public juce::Component
{
public:
    explicit BoxesPanel (fl::FlisProcessor& processor);

    // A new engine view. A drawer's row repaints when its count changes, the status line when its text does;
    // nothing else.
    void setView (const fl::View& view);

    void paint (juce::Graphics& g) override;
    void resized() override;

    // "LADDA LJUD…": the file dialog, files and folders, several at once.
    void chooseSounds();

    // How many ticks a drawer of n slices shows: one per ten slices begun, forty at most.
    static int ticks (int slices) noexcept { return slices <= 0 ? 0 : std::min (40, (slices + 9) / 10); }

    // The library status line: "12 filer…" while folders are walked (the files found so far), else "hackar…",
    // "fabriksljud" or "12 filer", and "  ·  KOLVEN ✓" while the sibling writes to the chosen channel. While the
    // library holds files and the radio, which plays them, is off, a second line says so.
    juce::String statusText() const
    {
        const auto& library = processor.library;
        return statusText (processor.jobs.loadsInFlight(), library.size(), kolvenAlive(),
                           library.searching() ? std::optional<int> (library.found()) : std::nullopt, radioOn());
    }
    static juce::String statusText (int loadsInFlight, int files, bool kolvenAlive, std::optional<int> searching = std::nullopt,
                                    bool radioOn = true);

    juce::TextButton ladda { juce::CharPointer_UTF8 ("LADDA LJUD…") }, fabrik { "FABRIK" }, rensa { "RENSA" }, kolven { juce::CharPointer_UTF8 ("HÄMTA KOLVEN") };
    DiceButton dice;
    ParamToggle radio;
    ParamCombo radiotakt, spokekalla;
    MiniKnob kanal;

private:
    fl::FlisProcessor& processor;
    std::array<int32_t, fl::kDrawers> drawerSize {}; // as drawn
    juce::String status;                             // as drawn
    // Loading, files, the sibling and the files found by a walk (-1: none walking), for `status`.
    std::tuple<bool, int, bool, int, bool> statusFrom { false, -1, false, -1, false };
    const juce::Rectangle<int> statusArea { 80, 248, 104, 24 };
    std::unique_ptr<juce::FileChooser> chooser;

    static juce::Rectangle<int> rowArea (int drawer);
    void refreshStatus();
    bool kolvenAlive() const;
    bool radioOn() const;
};
