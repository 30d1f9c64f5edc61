/*
 * Carries out user actions on the whole parameter set: factory presets, undo, randomizing and
 * bookmarks. Each parameter change goes through setInGesture so the host records it as one user
 * edit. Presets, randomizing and a lane's dice each save the parameter tree first, and "ÅNGRA"
 * restores the newest saved state. Changes that need the engine (a preset's variation, a lane's
 * new pattern, a bookmark) go out as Commands through the send callback. A preset's command is
 * delayed 60 ms by presetTimer.
 */
#include "processor/Session.h"

#include "engine/Engine.h"
#include "processor/ParameterLayout.h"
#include "processor/Presets.h"

#include <algorithm>

namespace fl
{

namespace
{
    // One user action on a parameter, as the host should see it: a gesture around the change.
    void setInGesture (juce::RangedAudioParameter& p, float normalised)
    {
        p.beginChangeGesture();
        p.setValueNotifyingHost (normalised);
        p.endChangeGesture();
    }
} // namespace

Session::Session (juce::AudioProcessorValueTreeState& state, juce::Random& sharedRandom, Send sender)
    : parameters (state), random (sharedRandom), send (std::move (sender))
{
    // The timer stays outside Session, so its callback reaches back through this lambda.
    presetTimer.due = [this] { sendPendingPresetCommand(); };
}

// Stops a preset timer still running, so a waiting variation is never sent after this point.
Session::~Session() { presetTimer.stopTimer(); }

void Session::applyPreset (int index)
{
    if (index < 0 || index >= kPresets)
        return;
    const auto& preset = presets()[static_cast<size_t> (index)];

    // The snapshot is taken before any change, so "ÅNGRA" returns to the state from before the
    // preset.
    keepUndoSnapshot();

    // Every ranged parameter not on the keep list first returns to its default. Without this, a
    // parameter that the preset does not name would keep the value it had before. Parameters
    // without a range are skipped.
    for (auto* p : parameters.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            continue;
        const auto& id = ranged->getParameterID();
        if (std::none_of (std::begin (presetKeepList), std::end (presetKeepList), [&] (const char* k) { return id == k; }))
            setInGesture (*ranged, ranged->getDefaultValue());
    }
    // Preset ids that name no parameter are skipped. Values are converted from parameter units to
    // 0..1.
    for (const auto& [id, value] : preset.values)
        if (auto* p = parameters.getParameter (juce::String (id)))
            setInGesture (*p, p->convertTo0to1 (value));

    // The index is set even when it is unchanged, unlike restorePreset. A second preset applied
    // within 60 ms overwrites the pending seed and restarts the timer, so only the last preset's
    // variation is sent.
    presetIndex = index;
    pendingPresetSeed = preset.seed;
    presetTimer.startTimer (60);
    if (presetChanged)
        presetChanged();
}

void Session::sendPendingPresetCommand()
{
    // Cleared after one send, so the variation goes out at most once even if a direct call comes
    // before the timer does.
    if (! pendingPresetSeed)
        return;
    send ({ Command::next, 0, *pendingPresetSeed, 0 });
    pendingPresetSeed.reset();
}

void Session::restorePreset (int index)
{
    // Changes only the index and the notification. The parameters, the undo history and the engine
    // are left alone.
    if (index < 0 || index >= kPresets || index == presetIndex.load())
        return;
    presetIndex = index;
    if (presetChanged)
        presetChanged();
}

void Session::keepUndoSnapshot()
{
    undo.push_back (parameters.copyState());
    // History is capped at kUndoSteps (24): the 25th snapshot pushes out the oldest.
    if (undo.size() > kUndoSteps)
        undo.erase (undo.begin());
}

void Session::undoLast()
{
    if (undo.empty())
        return;
    // Copied before pop_back, which destroys the back element. replaceState records no snapshot,
    // so an undo cannot itself be undone.
    const auto newest = undo.back();
    undo.pop_back();
    parameters.replaceState (newest);
}

void Session::set (const juce::String& id, float value)
{
    if (auto* p = parameters.getParameter (id))
        setInGesture (*p, p->convertTo0to1 (value));
}

// lo + (hi − lo) × u with u in [0, 1). For example, between(0.4, 1.0) with u = 0.5 gives 0.7.
float Session::between (float lo, float hi) { return lo + (hi - lo) * random.nextFloat(); }

void Session::setAround (int lane, const ParamEntry& entry, float spread, float lo, float hi)
{
    // For example, a default of 0.8 with spread 0.15 and a draw of +0.1 gives 0.9, and a result
    // below lo is raised to lo.
    set (lid (lane, entry.id), std::clamp (entry.defaultValue (lane) + between (-spread, spread), lo, hi));
}

void Session::randomizeAll()
{
    keepUndoSnapshot();

    // Draws come from the shared generator in this fixed order, so a seeded run randomizes the
    // same way each time. No engine command is sent and the current preset index is unchanged.
    set (pid::tonart, static_cast<float> (random.nextInt (12)));
    set (pid::skala, static_cast<float> (random.nextInt (5)));
    set (pid::dna, static_cast<float> (random.nextInt (7))); // a built-in groove
    set (pid::svang, between (0.4f, 1.0f));
    set (pid::alder, static_cast<float> (random.nextInt (4)));
    set (pid::skiva, between (0.0f, 0.35f));
    set (pid::band, between (0.0f, 0.45f));
    for (int k = 0; k < kLanes; ++k)
    {
        // Kick and bass carry the music: never silenced.
        setAround (k, laneParam (pid::lane::niva), 0.15f, k < kFirstSliceLane ? 0.55f : 0.0f, 1.0f);
        // The kick's drift is always 0, matching what the factory presets set.
        set (lid (k, pid::lane::drift), k == kKickLane ? 0.0f : between (0.1f, 0.6f));
        set (lid (k, pid::lane::tathet), between (0.2f, 0.7f));
        setAround (k, laneParam (pid::lane::farg), 0.35f, -1.0f, 1.0f);
    }
}

void Session::randomizeLane (int lane)
{
    if (lane < 0 || lane >= kLanes)
        return;
    keepUndoSnapshot();

    if (lane == kKickLane)
    {
        // The kick is the anchor: only its level and its sound, never its pattern.
        set (lid (kKickLane, pid::lane::niva), between (0.7f, 0.95f));
        set (pid::kTon, between (44.0f, 58.0f));
        set (pid::kLangd, between (0.2f, 0.5f));
        set (pid::kKlick, between (0.15f, 0.6f));
        return;
    }

    // Around the lane's own defaults, so a hat stays a hat and the bass stays present.
    const bool bass = lane == kBasLane;
    setAround (lane, laneParam (pid::lane::niva), 0.15f, bass ? 0.55f : 0.3f, 1.0f);
    set (lid (lane, pid::lane::drift), between (0.1f, 0.6f));
    setAround (lane, laneParam (pid::lane::tathet), 0.2f, 0.15f, 0.8f);
    setAround (lane, laneParam (pid::lane::farg), 0.4f, -1.0f, 1.0f);
    setAround (lane, laneParam (pid::lane::langd), 0.25f, 0.1f, 1.0f);
    // Bass always gets 0 here and 0 pan. The spoke lane may go up to 0.7, and other lanes up to
    // 0.3.
    set (lid (lane, pid::lane::bakl), bass ? 0.0f : between (0.0f, lane == kSpokeLane ? 0.7f : 0.3f));
    set (lid (lane, pid::lane::pan), bass ? 0.0f : between (0.1f, 0.7f));
    if (lane >= kFirstSliceLane)
    {
        // Mostly the lane's own drawer; now and then another one for a surprise.
        set (lid (lane, pid::lane::lada), random.nextFloat() < 0.7f ? 0.0f : static_cast<float> (1 + random.nextInt (6)));
    }
    // The new pattern's seed is the last draw, after all the parameter settings.
    send ({ Command::nextLane, lane, nextRandom(), 0 });
}

void Session::markBookmark()
{
    // A separate load and store rather than one atomic increment, which holds because only the
    // message thread marks. The slot wraps, for example counter 33 marks slot 1.
    const int counter = bookmarkCounter.load();
    send ({ Command::mark, 0, 0, counter % Engine::kBookmarks });
    bookmarkCounter.store (counter + 1);
}

} // namespace fl
