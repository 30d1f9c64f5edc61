/*
 * Runs the plugin: it builds the buses and parameter state, restores the factory content, and
 * turns transport, MIDI and parameters into audio and MIDI each block. processBlock first advances
 * the standalone transport, on its own clock or JACK's, when there is one, and asks the play head
 * through askPlayHead. It then lets MIDI control take its messages, keeps the other notes as held
 * keys, and renders the engine in chunks. Each chunk's lanes go to their outputs, and its notes
 * queue in MidiOut until they are emitted. Nothing renders until prepareToPlay has prepared the
 * engine.
 */
#include "processor/PluginProcessor.h"

#include "engine/BlockSplitter.h"
#include "processor/ParameterLayout.h"
#include "ui/PluginEditor.h"
#include "ui/Sprak.h"

#include <limits>

namespace fl
{

namespace
{
    template <typename T>
    std::optional<T> toStd (const juce::Optional<T>& value)
    {
        // An empty juce::Optional stays empty, and a present value is carried across.
        return value ? std::optional<T> (*value) : std::nullopt;
    }

    HostTransport::Report askPlayHead (juce::AudioPlayHead* playHead, double sampleRate)
    {
        // Without a play head the report stays default-constructed. With one but no position it
        // answers nothing, and only a position fills in tempo, beat and play state.
        HostTransport::Report report;
        if (playHead == nullptr)
            return report;

        const auto position = playHead->getPosition();
        report.answer = HostTransport::Answer::nothing;
        if (! position.hasValue())
            return report;

        report.answer = HostTransport::Answer::position;
        report.bpm = toStd (position->getBpm());

        HostTransport::Position where;
        where.ppq = toStd (position->getPpqPosition());
        where.bar = toStd (position->getBarCount());
        // Numerator and denominator are set only when the host reports a signature; otherwise
        // Position keeps its own defaults.
        if (const auto signature = position->getTimeSignature())
        {
            where.numerator = signature->numerator;
            where.denominator = signature->denominator;
        }
        where.timeInSamples = toStd (position->getTimeInSamples());
        where.bpm = report.bpm;
        // The beat comes from whichever of ppq, bar, time in samples and tempo the host gave,
        // taken at the engine's rate.
        report.ppq = HostTransport::beatPosition (where, sampleRate);
        report.playing = position->getIsPlaying();
        return report;
    }

    // The standalone transport's keys in the per-user settings file.
    constexpr const char* kTempoKey = "flisTempo";
    constexpr const char* kPlayingKey = "flisSpelar";
    constexpr const char* kFollowJackKey = "flisFoljJack";
} // namespace

// Reports the standalone transport's state for the current block, as processBlock set it, always
// in 4/4 and with no time in samples or bar count.
juce::Optional<juce::AudioPlayHead::PositionInfo> FlisProcessor::StandalonePlayHead::getPosition() const
{
    PositionInfo info;
    info.setBpm (block.bpm);
    info.setPpqPosition (block.ppq);
    info.setIsPlaying (block.playing);
    info.setTimeSignature (TimeSignature { 4, 4 });
    return info;
}

// The main output, the mix, is the first bus; each lane has an output of its own after it, off until the host
// enables it.
auto FlisProcessor::buses() -> BusesProperties
{
    // The main output starts enabled, and each lane output, named after its lane, starts disabled.
    auto properties = BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true);
    for (int k = 0; k < kLanes; ++k)
        properties = properties.withOutput (juce::String (juce::CharPointer_UTF8 (laneName (k))), juce::AudioChannelSet::stereo(), false);
    return properties;
}

FlisProcessor::FlisProcessor()
    : AudioProcessor (buses()),
      parameters (*this, nullptr, "FLIS", createLayout()),
      kretsen (gj::Kretsen::open (gj::Kretsen::defaultPath())),
      session (parameters, random, [this] (const Command& command) { return sendCommand (command); }),
      jobs ({ banks, engine.audioMicros, engine.playingFlag, engine.currentBar, engine.guld, kretsen.get(), library, random, { parameters.getRawParameterValue (pid::radio), parameters.getRawParameterValue (pid::radiotakt), parameters.getRawParameterValue (pid::spokekalla), parameters.getRawParameterValue (pid::kretskanal) } })
{
    // init runs before read, so engineParams holds a real snapshot even before the first block.
    paramCache.init (parameters);
    engineParams = paramCache.read();

    // factoryMs is the time restoreFactory took, in milliseconds on the high-resolution counter.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    jobs.restoreFactory();
    factoryMs = juce::Time::getMillisecondCounterHiRes() - started;

    // The engine's latency at its default rate, so that a host asking before it prepares hears the truth at 48 kHz.
    setLatencySamples (engine.latency());

    session.applyPreset (0);
    session.clearUndo(); // the initial preset cannot be undone
    // A VST3 host shows the program the window chose, or the one a project brought back.
    session.presetChanged = [this] { updateHostDisplay (ChangeDetails().withProgramChanged (true)); };

    if (wrapperType == wrapperType_Standalone)
    {
        standalone = std::make_unique<StandalonePlayHead>();
        // Tempo, play state and JACK following come from the per-user settings, defaulting to the
        // transport's default tempo, playing and not following. The kept values copy what was
        // read, so keepStandaloneTransport writes only after a change.
        const juce::PropertiesFile settings (sprak::installningar());
        standalone->transport.setBpm (settings.getDoubleValue (kTempoKey, StandaloneTransport::kDefaultBpm));
        standalone->transport.setPlaying (settings.getBoolValue (kPlayingKey, true));
        standalone->keptBpm = standalone->transport.bpm();
        standalone->keptPlaying = standalone->transport.playing();
        standalone->keptFollow = settings.getBoolValue (kFollowJackKey, false);
        if (standalone->keptFollow)
            setFollowJack (true);
    }
    startTimer (100);
}

FlisProcessor::~FlisProcessor()
{
    // The timer stops first, so no timer callback runs while the last save below is made.
    stopTimer();
    keepStandaloneTransport();
}

void FlisProcessor::setFollowJack (bool follow)
{
    if (standalone == nullptr)
        return;
    // JACK is opened before the release store, so the audio thread, which loads the flag with
    // acquire before it queries JACK, finds it open. The retry countdown restarts at 20.
    if (follow)
        standalone->jack.open();
    standalone->ticksToRetry = 20;
    standalone->followJack.store (follow, std::memory_order_release);
}

void FlisProcessor::keepStandaloneTransport()
{
    if (standalone == nullptr)
        return;
    // While following without reaching JACK, each call counts down. At zero the open is tried
    // again, which resets the count, so every 20th call retries.
    if (followsJack() && ! jackReached() && --standalone->ticksToRetry <= 0)
        setFollowJack (true);

    const double bpm = standalone->transport.bpm();
    const bool playing = standalone->transport.playing();
    const bool follow = followsJack();
    // The settings file is touched only when tempo, play state or following has changed since the
    // last write.
    if (bpm == standalone->keptBpm && playing == standalone->keptPlaying && follow == standalone->keptFollow)
        return;
    standalone->keptBpm = bpm;
    standalone->keptPlaying = playing;
    standalone->keptFollow = follow;
    // Read afresh and written at once: the file is shared with the language switch and the family's other apps.
    juce::PropertiesFile settings (sprak::installningar());
    settings.setValue (kTempoKey, bpm);
    settings.setValue (kPlayingKey, playing);
    settings.setValue (kFollowJackKey, follow);
    settings.saveIfNeeded();
}

bool FlisProcessor::sendCommand (const Command& command)
{
    // The lock makes senders on different threads push one at a time, and the result is whatever
    // push reports.
    const std::lock_guard guard (commandLock);
    return engine.commands.push (command);
}

void FlisProcessor::importGroove (const juce::File& file)
{
    jobs.importGroove (file, [this] (const Jobs::Groove& values) { takeGroove (values); });
}

void FlisProcessor::takeGroove (const std::array<float, CustomGrooveBuffer::kValues>& values)
{
    // The groove is stored first. Then dna switches to the custom groove, converted to the
    // parameter's 0..1 range and announced to the host.
    setCustomGroove (values);
    if (auto* dna = parameters.getParameter (pid::dna))
        dna->setValueNotifyingHost (dna->convertTo0to1 (static_cast<float> (gj::kCustomGroove)));
}

void FlisProcessor::setCurrentProgram (int index)
{
    // An LV2 host loads a preset on a thread of its own, and the session belongs to the message thread.
    const juce::MessageManagerLock lock;
    // Choosing the preset that is already current does nothing, so it is not applied again.
    if (index != session.currentPreset())
        session.applyPreset (index);
}

const juce::String FlisProcessor::getProgramName (int index)
{
    // An index out of range gives an empty name; a valid one reads "category: name".
    if (index < 0 || index >= kPresets)
        return {};
    const auto& preset = presets()[static_cast<size_t> (index)];
    return juce::String::fromUTF8 ((preset.category + ": " + preset.name).c_str());
}

double FlisProcessor::getTailLengthSeconds() const { return std::numeric_limits<double>::infinity(); }

bool FlisProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Requires at least one output and no enabled main input.
    if (layouts.outputBuses.isEmpty() || ! layouts.getMainInputChannelSet().isDisabled())
        return false;
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::stereo() && out != juce::AudioChannelSet::mono())
        return false;
    // Any of the lane outputs, each stereo when enabled.
    for (int b = 1; b < layouts.outputBuses.size(); ++b)
        if (const auto& lane = layouts.outputBuses.getReference (b); ! lane.isDisabled() && lane != juce::AudioChannelSet::stereo())
            return false;
    // Refuses more buses than the main output plus one per lane.
    return layouts.outputBuses.size() <= 1 + kLanes;
}

bool FlisProcessor::laneTargets (juce::AudioBuffer<float>& buffer, LaneOutputs::Targets& targets) const noexcept
{
    bool any = false;
    targets.fill (nullptr);
    // Capped so that a bus beyond the lanes never indexes past targets.
    const int busCount = std::min (getBusCount (false), 1 + kLanes);
    for (int b = 1; b < busCount; ++b)
    {
        const auto* bus = getBus (false, b);
        if (bus == nullptr || bus->getNumberOfChannels() != 2)
            continue;
        const int first = bus->getChannelIndexInProcessBlockBuffer (0);
        // A bus whose two channels do not both lie in this buffer leaves its targets null.
        if (first < 0 || first + 1 >= buffer.getNumChannels())
            continue;
        // Bus b feeds lane b - 1's pair: bus 3 writes targets 4 and 5.
        const auto k = static_cast<size_t> (b - 1);
        targets[2 * k] = buffer.getWritePointer (first);
        targets[2 * k + 1] = buffer.getWritePointer (first + 1);
        any = true;
    }
    return any;
}

void FlisProcessor::prepareToPlay (double sampleRate, int)
{
    const auto guldmin = static_cast<int> (parameters.getRawParameterValue (pid::guldmin)->load());
    // The guldmin choice is clamped to the three entries of guldMinutes.
    engine.guld.size (sampleRate, gj::guldMinutes[static_cast<size_t> (std::clamp (guldmin, 0, 2))]);
    engine.prepare (static_cast<float> (sampleRate));
    // Comes after engine.prepare, so the latency is the one at the new rate.
    laneOutputs.prepare (engine.latency());
    midiNotes.stop(); // the notes that have begun end with the next block
    // A custom groove, if one was ever set, is published again to the freshly prepared engine
    // under the groove lock.
    if (const std::lock_guard guard (grooveLock); customGroovePresent)
        engine.customGroove.publish (customGroove);
    // Reported again now that the latency at the actual rate is known.
    setLatencySamples (engine.latency());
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

    if (standalone != nullptr)
    {
        StandaloneTransport::Outside jack;
        // JACK is queried only while following. When the flag is off or the query fails, the
        // transport runs on its own clock.
        const bool following = standalone->followJack.load (std::memory_order_acquire)
                               && standalone->jack.query (jack, standalone->transport.bpm());
        standalone->block = standalone->transport.begin (following ? &jack : nullptr);
    }
    const double sampleRate = engine.sampleRate();
    // The standalone play head stands in for the host's, so the block comes through the same path
    // either way.
    const auto block = transport.begin (askPlayHead (standalone != nullptr ? standalone.get() : getPlayHead(), sampleRate), numSamples, sampleRate);

    // Straight from the bytes: building a MidiMessage allocates for anything longer than a few bytes (SysEx).
    // What MIDI control takes (bound controllers and notes, program changes) is not heard as a note.
    for (const auto event : midi)
    {
        // take sees every message of two bytes or more, so two-byte program changes reach MIDI
        // control. Only three-byte messages it did not take go on to the held keys.
        if (event.numBytes < 2 || midiControl.take (event.data, event.numBytes) || event.numBytes < 3)
            continue;
        // The status loses its channel bits, so notes on every channel count.
        const int status = event.data[0] & 0xf0, key = event.data[1] & 0x7f, value = event.data[2] & 0x7f;
        // A note-on with velocity 0 counts as a note-off.
        if (status == 0x90 && value > 0)
            held.press (key);
        else if (status == 0x80 || status == 0x90)
            held.release (key);
        else if (status == 0xb0 && (key == 123 || key == 120)) // all notes off, all sound off
            held.clear();
    }
    // The lowest held key goes to the engine for this block.
    engine.heldNote.exchange (held.lowest());
    // Incoming MIDI never passes through. The buffer is refilled below with what MidiOut emits.
    midi.clear();

    // One snapshot per block, so every chunk of it uses the same parameters.
    engineParams = paramCache.read();
    buffer.clear();

    // Turned off, the notes that have begun end at once.
    const bool toMidi = paramCache.midiOut();
    // Stops only on the change from on to off, not on every block while off.
    if (sendingMidi && ! toMidi)
        midiNotes.stop();
    sendingMidi = toMidi;

    // The main output's channels come first; the lane outputs' after them.
    const auto mainChannels = std::min (getMainBusNumOutputChannels(), buffer.getNumChannels());
    if (mainChannels > 0)
    {
        float* left = buffer.getWritePointer (0);
        // A mono main output renders the left channel only, with right left null.
        float* right = mainChannels > 1 ? buffer.getWritePointer (1) : nullptr;
        LaneOutputs::Targets lanes;
        const bool toLanes = laneTargets (buffer, lanes);
        // After each chunk: its lanes to their outputs, its notes on their way out, both as late as the mix.
        const auto chunkDone = [&] (int offset, int n) {
            if (toLanes)
                laneOutputs.process (engine.laneBuses(), n, lanes, offset);
            if (toMidi)
                for (int i = 0; i < engine.numChunkNotes(); ++i)
                {
                    const auto& note = engine.chunkNotes()[i];
                    // The time is in the output's running count: block start, chunk offset and
                    // note offset, plus latency so the note goes out with its sound. At midiClock
                    // 48000, chunk offset 256, note offset 10 and latency 64, the note-on is due
                    // at 48330.
                    midiNotes.add (midiClock + offset + note.offset + engine.latency(), note.lane, note.note, note.velocity,
                                   note.length, note.samplesPerStep);
                }
        };
        // While the host is waited for the engine stands as it does when the transport stops.
        const int waiting = block.waiting;
        // The first waiting samples render with the transport stopped at block.ppq.
        splitBlock (left, right, waiting, [&] (int offset, float* l, float* r, int n) {
            engine.processChunk (engineParams, block.bpm, block.ppq, false, l, r, n);
            chunkDone (offset, n);
        });
        splitBlock (left + waiting, right != nullptr ? right + waiting : nullptr, numSamples - waiting,
                    [&] (int offset, float* l, float* r, int n) {
                        // Each chunk's beat moves on with its offset: at 120 BPM and 48 kHz, 24000
                        // samples in gives block.ppq + 1.
                        const double ppq = block.ppq + block.bpm * offset / 60.0 / sampleRate;
                        engine.processChunk (engineParams, block.bpm, ppq, block.playing, l, r, n);
                        // The chunk's offset counts from left + waiting, so waiting is added back
                        // to place it in the block.
                        chunkDone (waiting + offset, n);
                    });
    }

    if (! midiNotes.idle())
        midiNotes.emit (midiClock, numSamples, [&midi] (int at, int status, int data1, int data2) {
            const juce::uint8 bytes[] { static_cast<juce::uint8> (status), static_cast<juce::uint8> (data1), static_cast<juce::uint8> (data2) };
            midi.addEvent (bytes, 3, at);
        });
    // Every prepared block advances the clock, so MidiOut's times stay in one running count.
    midiClock += numSamples;

    // Both transports close the block with the same sample count.
    transport.end (block, numSamples, sampleRate);
    if (standalone != nullptr)
        standalone->transport.end (standalone->block, numSamples, sampleRate);
}

juce::AudioProcessorEditor* FlisProcessor::createEditor()
{
    return new FlisEditor (*this);
}

} // namespace fl

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // JUCE's entry point: each instance the host creates is a new FlisProcessor.
    return new fl::FlisProcessor();
}
