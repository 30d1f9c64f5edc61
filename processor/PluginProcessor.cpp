#include "processor/PluginProcessor.h"

#include "engine/BlockSplitter.h"
#include "material/Factory.h"
#include "processor/ParameterLayout.h"
#include "processor/Presets.h"
#include "ui/PluginEditor.h"

#include <limits>

namespace fl
{

namespace
{
    template <typename T>
    std::optional<T> toStd (const juce::Optional<T>& value)
    {
        return value ? std::optional<T> (*value) : std::nullopt;
    }

    HostTransport::Report askPlayHead (juce::AudioPlayHead* playHead, double sampleRate)
    {
        HostTransport::Report report;
        if (playHead == nullptr)
            return report;

        const auto position = playHead->getPosition();
        if (! position.hasValue())
            return report;

        report.present = true;
        report.bpm = toStd (position->getBpm());

        HostTransport::Position where;
        where.ppq = toStd (position->getPpqPosition());
        where.bar = toStd (position->getBarCount());
        if (const auto signature = position->getTimeSignature())
        {
            where.numerator = signature->numerator;
            where.denominator = signature->denominator;
        }
        where.timeInSamples = toStd (position->getTimeInSamples());
        where.bpm = report.bpm;
        report.ppq = HostTransport::beatPosition (where, sampleRate);
        report.playing = position->getIsPlaying();
        return report;
    }
} // namespace

FlisProcessor::FlisProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "FLIS", createLayout())
{
    paramCache.init (parameters);
    engineParams = paramCache.read();

    const auto started = juce::Time::getMillisecondCounterHiRes();
    installBank (factory::build());
    factoryMs = juce::Time::getMillisecondCounterHiRes() - started;

    setLatencySamples (kLatency);
    kretsen = gj::Kretsen::open (gj::Kretsen::defaultPath());

    applyPreset (0);
    undo.clear(); // the initial preset cannot be undone
    startTimer (100);
}

FlisProcessor::~FlisProcessor()
{
    stopTimer();
    presetTimer.stopTimer();
    alive.reset();                     // jobs that start from now on return at once
    pool.removeAllJobs (true, 4000);   // a running one is asked to stop and waited for
}                                      // the ring is unmapped after the pool has gone

void FlisProcessor::applyPreset (int index)
{
    if (index < 0 || index >= kPresets)
        return;
    const auto& preset = presets()[static_cast<size_t> (index)];

    keepUndoSnapshot();

    const auto set = [] (juce::RangedAudioParameter& p, float normalised) {
        p.beginChangeGesture();
        p.setValueNotifyingHost (normalised);
        p.endChangeGesture();
    };

    for (auto* p : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            continue;
        const auto& id = ranged->getParameterID();
        if (std::none_of (std::begin (presetKeepList), std::end (presetKeepList), [&] (const char* k) { return id == k; }))
            set (*ranged, ranged->getDefaultValue());
    }
    for (const auto& [id, value] : preset.values)
        if (auto* p = parameters.getParameter (juce::String (id)))
            set (*p, p->convertTo0to1 (value));

    presetIndex = index;
    pendingPresetSeed = preset.seed;
    presetTimer.due = [this] { sendPendingPresetCommand(); };
    presetTimer.startTimer (60);
}

void FlisProcessor::keepUndoSnapshot()
{
    undo.push_back (parameters.copyState());
    if (undo.size() > 24)
        undo.erase (undo.begin());
}

void FlisProcessor::randomizeAll()
{
    keepUndoSnapshot();

    const auto set = [this] (const juce::String& id, float value) { setParameter (id, value); };
    const auto between = [this] (float lo, float hi) { return lo + (hi - lo) * random.nextFloat(); };

    set ("tonart", static_cast<float> (random.nextInt (12)));
    set ("skala", static_cast<float> (random.nextInt (5)));
    set ("dna", static_cast<float> (random.nextInt (7))); // a built-in groove
    set ("svang", between (0.4f, 1.0f));
    set ("alder", static_cast<float> (random.nextInt (4)));
    set ("skiva", between (0.0f, 0.35f));
    set ("band", between (0.0f, 0.45f));
    for (int k = 0; k < kLanes; ++k)
    {
        const auto d = laneDefaults (k);
        // Kick and bass carry the music: never silenced.
        const float lowest = k < 2 ? 0.55f : 0.0f;
        set (lid (k, "niva"), std::clamp (d[0] + between (-0.15f, 0.15f), lowest, 1.0f));
        set (lid (k, "drift"), k == 0 ? 0.0f : between (0.1f, 0.6f));
        set (lid (k, "tathet"), between (0.2f, 0.7f));
        set (lid (k, "farg"), std::clamp (d[3] + between (-0.35f, 0.35f), -1.0f, 1.0f));
    }
}

void FlisProcessor::randomizeLane (int lane)
{
    if (lane < 0 || lane >= kLanes)
        return;
    keepUndoSnapshot();

    const auto set = [this] (const juce::String& id, float value) { setParameter (id, value); };
    const auto between = [this] (float lo, float hi) { return lo + (hi - lo) * random.nextFloat(); };
    const auto d = laneDefaults (lane);

    if (lane == 0)
    {
        // The kick is the anchor: only its level and its sound, never its pattern.
        set (lid (0, "niva"), between (0.7f, 0.95f));
        set ("k_ton", between (44.0f, 58.0f));
        set ("k_langd", between (0.2f, 0.5f));
        set ("k_klick", between (0.15f, 0.6f));
        return;
    }

    // Around the lane's own defaults, so a hat stays a hat and the bass stays present.
    set (lid (lane, "niva"), std::clamp (d[0] + between (-0.15f, 0.15f), lane == 1 ? 0.55f : 0.3f, 1.0f));
    set (lid (lane, "drift"), between (0.1f, 0.6f));
    set (lid (lane, "tathet"), std::clamp (d[2] + between (-0.2f, 0.2f), 0.15f, 0.8f));
    set (lid (lane, "farg"), std::clamp (d[3] + between (-0.4f, 0.4f), -1.0f, 1.0f));
    set (lid (lane, "langd"), std::clamp (d[5] + between (-0.25f, 0.25f), 0.1f, 1.0f));
    set (lid (lane, "bakl"), lane == 1 ? 0.0f : between (0.0f, lane == 7 ? 0.7f : 0.3f));
    set (lid (lane, "pan"), lane == 1 ? 0.0f : between (0.1f, 0.7f));
    if (lane >= 2)
    {
        // Mostly the lane's own drawer; now and then another one for a surprise.
        set (lid (lane, "lada"), random.nextFloat() < 0.7f ? 0.0f : static_cast<float> (1 + random.nextInt (6)));
    }
    sendCommand ({ Command::nextLane, lane, nextRandom(), 0 });
}

void FlisProcessor::markBookmark()
{
    const int counter = bookmarkCounter.load();
    sendCommand ({ Command::mark, 0, 0, counter % Engine::kBookmarks });
    bookmarkCounter.store (counter + 1);
}

void FlisProcessor::restoreFactory()
{
    auto fresh = factory::build();
    const auto current = banks.current();
    keepGhosts (*fresh, current.get());
    installBank (std::move (fresh));
}

void FlisProcessor::setParameter (const juce::String& id, float value)
{
    if (auto* p = parameters.getParameter (id))
    {
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->convertTo0to1 (value));
        p->endChangeGesture();
    }
}

void FlisProcessor::undoLast()
{
    if (undo.empty())
        return;
    const auto newest = undo.back();
    undo.pop_back();
    parameters.replaceState (newest);
}

void FlisProcessor::sendPendingPresetCommand()
{
    if (! pendingPresetSeed)
        return;
    sendCommand ({ Command::next, 0, *pendingPresetSeed, 0 });
    pendingPresetSeed.reset();
}

bool FlisProcessor::sendCommand (const Command& command)
{
    const std::lock_guard guard (commandLock);
    return engine.commands.push (command);
}

void FlisProcessor::installBank (std::shared_ptr<const Bank> bank)
{
    banks.install (std::move (bank), now(), engine.audioMicros.load());
    ++installs;
}

double FlisProcessor::getTailLengthSeconds() const { return std::numeric_limits<double>::infinity(); }

bool FlisProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.outputBuses.isEmpty() || ! layouts.getMainInputChannelSet().isDisabled())
        return false;
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono();
}

void FlisProcessor::prepareToPlay (double sampleRate, int)
{
    const auto guldmin = static_cast<int> (parameters.getRawParameterValue ("guldmin")->load());
    engine.guld.size (sampleRate, gj::guldMinutes[static_cast<size_t> (std::clamp (guldmin, 0, 2))]);
    engine.prepare (static_cast<float> (sampleRate));
    if (const std::lock_guard guard (grooveLock); customGroovePresent)
        engine.customGroove.publish (customGroove);
    setLatencySamples (kLatency);
}

void FlisProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();
    if (numSamples <= 0)
        return;
    if (! engine.prepared()) // nothing is rendered before the first prepareToPlay
    {
        buffer.clear();
        midi.clear();
        return;
    }

    const auto block = transport.begin (askPlayHead (getPlayHead(), engine.sampleRate()));

    // Straight from the bytes: building a MidiMessage allocates for anything longer than a few bytes (SysEx).
    for (const auto event : midi)
    {
        if (event.numBytes < 3)
            continue;
        const int status = event.data[0] & 0xf0, key = event.data[1] & 0x7f, value = event.data[2] & 0x7f;
        if (status == 0x90 && value > 0)
            held.press (key);
        else if (status == 0x80 || status == 0x90)
            held.release (key);
        else if (status == 0xb0 && (key == 123 || key == 120)) // all notes off, all sound off
            held.clear();
    }
    engine.heldNote.exchange (held.lowest());
    midi.clear();

    engineParams = paramCache.read();
    buffer.clear();

    const double sampleRate = engine.sampleRate();
    const auto numChannels = buffer.getNumChannels();
    if (numChannels > 0)
    {
        float* left = buffer.getWritePointer (0);
        float* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;
        splitBlock (left, right, numSamples, [&] (int offset, float* l, float* r, int n) {
            const double ppq = block.ppq + block.bpm * offset / 60.0 / sampleRate;
            engine.processChunk (engineParams, block.bpm, ppq, block.playing, l, r, n);
        });
    }

    transport.end (block, numSamples, sampleRate);
}

juce::AudioProcessorEditor* FlisProcessor::createEditor()
{
    return new FlisEditor (*this);
}

} // namespace fl

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new fl::FlisProcessor();
}
