// What a user does to the parameters as a whole: factory presets, the undo history ("ÅNGRA"), randomizing
// ("SLUMPA ALLT" and a lane's dice) and GULD's bookmarks. Message thread.
#pragma once

#include "engine/CommandRing.h"
#include "engine/ParamTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace fl
{

class Session
{
public:
    // Queues a command for the engine; false when the queue was full and the command was dropped.
    using Send = std::function<bool (const Command&)>;

    static constexpr size_t kUndoSteps = 24;

    // `random` is shared with the background jobs: one sequence of draws, in the order things happen.
    Session (juce::AudioProcessorValueTreeState& parameters, juce::Random& random, Send send);
    ~Session();

    // Resets the parameters (but the keep list), applies factory preset 0..63, records an undo snapshot and, 60 ms
    // later, asks the engine for the preset's variation.
    void applyPreset (int index);

    // Sends a just-applied preset's variation now rather than 60 ms later (a host without a running message
    // loop, like the offline renderer).
    void sendPendingPresetCommand();

    // A loaded project's own patterns win over a preset variation still waiting to be sent.
    void dropPendingPresetCommand() { pendingPresetSeed.reset(); }

    int currentPreset() const noexcept { return presetIndex.load(); }

    // Told when the current preset changes: a preset applied, or a project's preset restored.
    std::function<void()> presetChanged;

    // The preset a loaded project names, 0..63; anything else is ignored.
    void restorePreset (int index);

    const std::vector<juce::ValueTree>& undoHistory() const noexcept { return undo; }
    void clearUndo() { undo.clear(); }

    // "ÅNGRA": puts back the newest parameter state of the undo history and removes it.
    void undoLast();

    // "SLUMPA ALLT": new key, scale, groove, colour and lane settings within limits that keep the music minimal
    // techno, after keeping the parameter state for "ÅNGRA".
    void randomizeAll();

    // A lane's dice: new settings within limits that suit the lane's role, then a new pattern for it; the parameter
    // state is kept for "ÅNGRA" first.
    void randomizeLane (int lane);

    // "GULD": bookmark slot counter mod 32 through the engine, then count on (also when the queue was full).
    void markBookmark();
    int bookmarksMarked() const noexcept { return bookmarkCounter.load(); }

    // A seed for a new variation.
    uint32_t nextRandom() { return static_cast<uint32_t> (random.nextInt()); }

private:
    void keepUndoSnapshot();
    void set (const juce::String& id, float value);

    // One draw: a value in [lo, hi).
    float between (float lo, float hi);

    // Lane `lane`'s copy of a lane parameter: its default moved by one draw within ±spread, kept within [lo, hi].
    void setAround (int lane, const ParamEntry& entry, float spread, float lo, float hi);

    juce::AudioProcessorValueTreeState& parameters;
    juce::Random& random;
    Send send;
    std::atomic<int> presetIndex { -1 };
    std::vector<juce::ValueTree> undo; // parameter states, newest last
    std::optional<uint32_t> pendingPresetSeed;
    std::atomic<int> bookmarkCounter { 0 };

    // Sends a preset's variation 60 ms after it was applied.
    struct PresetTimer : juce::Timer
    {
        std::function<void()> due;
        void timerCallback() override
        {
            stopTimer();
            due();
        }
    } presetTimer;
};

} // namespace fl
