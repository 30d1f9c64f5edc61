// flis-render: drives the real FlisProcessor the way a host does and writes the output as a 24-bit stereo WAV.
#include "BoundedFile.h"
#include "MidiBlock.h"
#include "MidiIn.h"
#include "RenderOptions.h"
#include "Report.h"
#include "Script.h"

#include "material/SoundFile.h"
#include "processor/Actions.h"
#include "processor/ParameterLayout.h"
#include "processor/PluginProcessor.h"
#include "recorder/GuldExport.h"
#include "recorder/SafeFile.h"
#include "ui/Sprak.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <variant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fl::render
{

namespace
{
    // A host transport that plays from beat 0 at a fixed tempo.
    class SteadyPlayHead : public juce::AudioPlayHead
    {
    public:
        SteadyPlayHead (double bpmIn, double sampleRateIn, double startBeat) : bpm (bpmIn), sampleRate (sampleRateIn), start (startBeat) {}

        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (bpm);
            info.setTimeInSamples (sample);
            info.setTimeInSeconds (static_cast<double> (sample) / sampleRate);
            info.setPpqPosition (start + static_cast<double> (sample) / sampleRate * bpm / 60.0);
            info.setTimeSignature (TimeSignature { 4, 4 });
            info.setIsPlaying (true);
            return info;
        }

        void advance (int n) { sample += n; }

    private:
        double bpm, sampleRate, start;
        int64_t sample = 0;
    };

    // Sets a parameter from text in its own units; returns the problem when the id or the value is bad.
    std::optional<std::string> setParameter (FlisProcessor& processor, const std::string& id, const std::string& text)
    {
        auto* parameter = processor.parameters.getParameter (id);
        if (parameter == nullptr)
            return "unknown parameter " + id;

        const auto value = juce::String (text).trim();
        const auto bad = [&] (const juce::String& expected) {
            return "bad value for " + id + ": " + text + " (expected " + expected.toStdString() + ")";
        };

        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
        {
            // By index, or by its text in either language of the window, in any case ("MOLL", "minor").
            int index = -1;
            for (int i = 0; i < choice->choices.size() && index < 0; ++i)
                if (const auto& name = choice->choices[i]; value.equalsIgnoreCase (name) || value.equalsIgnoreCase (sprak::english (name)))
                    index = i;
            if (index < 0 && value.containsOnly ("0123456789") && value.isNotEmpty())
                index = value.getIntValue();
            if (index < 0 || index >= choice->choices.size())
                return bad ("an index from 0 to " + juce::String (choice->choices.size() - 1) + " or one of "
                            + choice->choices.joinIntoString (", ") + ", or the same in English");
            *choice = index;
            return std::nullopt;
        }

        if (auto* toggle = dynamic_cast<juce::AudioParameterBool*> (parameter))
        {
            const auto lower = value.toLowerCase();
            if (lower == "on" || lower == "true" || lower == "1" || lower == "yes")
                *toggle = true;
            else if (lower == "off" || lower == "false" || lower == "0" || lower == "no")
                *toggle = false;
            else
                return bad ("on or off");
            return std::nullopt;
        }

        auto* continuous = dynamic_cast<juce::AudioParameterFloat*> (parameter);
        const auto range = continuous->getNormalisableRange();
        const auto v = parseNumber (value.toStdString());
        if (! v || *v < static_cast<double> (range.start) || *v > static_cast<double> (range.end))
            return bad ("a number from " + juce::String (range.start) + " to " + juce::String (range.end));
        *continuous = static_cast<float> (*v);
        return std::nullopt;
    }

    // One --command, due at a frame.
    struct Scheduled
    {
        int64_t frame = 0;
        std::string what;
        ActionCall action;
        int64_t ranAt = -1; // the start of the block it ran before
    };

    // A parameter moved by --automate: its value at a time, in its own units, on straight lines between the points
    // (a choice or a switch holds each point's value until the next).
    struct Automated
    {
        juce::RangedAudioParameter* parameter = nullptr;
        std::vector<std::pair<double, double>> points; // seconds, value
        bool steps = false;
        size_t next = 1; // the first point after the time last asked for

        // Times asked for never go back, so the points are walked once over the whole render.
        double valueAt (double t)
        {
            if (t <= points.front().first)
                return points.front().second;
            while (next < points.size() && t >= points[next].first)
                ++next;
            if (next == points.size())
                return points.back().second;
            const auto& [t0, v0] = points[next - 1];
            const auto& [t1, v1] = points[next];
            return steps ? v0 : v0 + (v1 - v0) * (t - t0) / (t1 - t0);
        }
    };

    // The stems: every lane's bus as it enters the master chain, a block at a time. They carry no latency, so they
    // line up with the mix once the mix has its latency taken off.
    class Stems final : public StemTap
    {
    public:
        explicit Stems (int maxBlock)
        {
            for (auto& line : lines)
                line.assign (static_cast<size_t> (maxBlock), 0.0f);
        }

        void startBlock() noexcept { filled = 0; }

        void take (const LaneBuses& buses, int numSamples) noexcept override
        {
            const auto n = static_cast<size_t> (numSamples);
            for (size_t k = 0; k < buses.size(); ++k)
                for (size_t ch = 0; ch < 2; ++ch)
                    std::copy_n (buses[k][ch].data(), n, lines[2 * k + ch].data() + filled);
            filled += n;
        }

        // The block's samples of lane k's channel ch.
        const float* block (size_t k, size_t ch) const noexcept { return lines[2 * k + ch].data(); }

    private:
        std::array<std::vector<float>, 2 * kLanes> lines;
        size_t filled = 0;
    };

    // Every note the engine logs, drained from the recorder's log after each block: the log keeps the last 65536,
    // a render keeps them all.
    class NoteLog
    {
    public:
        void drain (const gj::GuldRecorder& recorder)
        {
            const uint64_t count = recorder.eventCount.load (std::memory_order_acquire);
            for (uint64_t c = std::max (seen, count - std::min (count, gj::GuldRecorder::kEvents)); c < count; ++c)
                notes.push_back (recorder.events[static_cast<size_t> (c % gj::GuldRecorder::kEvents)]);
            seen = count;
        }

        // The notes on the output's timeline once its latency is taken off, by frame.
        std::vector<gj::GuldEvent> onTheGrid (int latency) const
        {
            std::vector<gj::GuldEvent> shifted;
            for (auto e : notes)
                if (e.frame >= static_cast<uint64_t> (latency))
                {
                    e.frame -= static_cast<uint64_t> (latency);
                    shifted.push_back (e);
                }
            std::stable_sort (shifted.begin(), shifted.end(), [] (const auto& a, const auto& b) { return a.frame < b.frame; });
            return shifted;
        }

    private:
        std::vector<gj::GuldEvent> notes;
        uint64_t seen = 0;
    };

    // "01-KICK.wav" … "08-SPÖKE.wav", "00-MIX.wav" for -1.
    juce::String stemName (int lane)
    {
        if (lane < 0)
            return "00-MIX.wav";
        return juce::String::formatted ("%02d-", lane + 1) + juce::String (juce::CharPointer_UTF8 (laneName (lane))) + ".wav";
    }

    // Sound files given directly or found in folders (recursively, in name order), as absolute paths.
    std::optional<juce::StringArray> libraryFrom (const std::vector<std::string>& entries, const juce::File& cwd)
    {
        juce::StringArray paths;
        for (const auto& entry : entries)
        {
            const auto file = cwd.getChildFile (juce::String (juce::CharPointer_UTF8 (entry.c_str())));
            if (isFolder (file))
            {
                for (const auto& f : soundFilesIn (file))
                    paths.add (f.getFullPathName());
            }
            else if (file.existsAsFile() && isSoundFile (file))
                paths.add (file.getFullPathName());
            else
                return std::nullopt;
        }
        return paths;
    }

    double toDb (double linear) { return 20.0 * std::log10 (linear); }

    // "[#####      ]  42 %   4:12 of 10:00   160x real time", rewritten in place.
    void progress (double fraction, double renderedSeconds, double totalSeconds, double wallSeconds)
    {
        constexpr int width = 40;
        const int filled = static_cast<int> (fraction * width);
        const auto clock = [] (double seconds) {
            const auto s = static_cast<long> (seconds);
            return std::to_string (s / 60) + ":" + (s % 60 < 10 ? "0" : "") + std::to_string (s % 60);
        };
        const double speed = wallSeconds > 0.0 ? renderedSeconds / wallSeconds : 0.0;
        std::fprintf (stderr, "\r[%-*s] %3d %%  %s of %s  %.0fx real time ", width, std::string (static_cast<size_t> (filled), '#').c_str(),
                      static_cast<int> (fraction * 100.0), clock (renderedSeconds).c_str(), clock (totalSeconds).c_str(), speed);
        std::fflush (stderr);
    }

    int fail (const std::string& message)
    {
        std::cerr << "flis-render: " << message << "\n";
        return 1;
    }

    // Far beyond any saved state (a library of a hundred thousand files makes a few MiB), small enough to hold.
    constexpr int64_t kMaxStateBytes = int64_t { 64 } << 20;

    // Why no file can be written at this place, or nothing.
    std::optional<std::string> unwritable (const juce::File& file)
    {
        if (! file.getParentDirectory().isDirectory())
            return std::string ("no such folder");
        if (struct stat info {}; ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode))
            return std::string (S_ISDIR (info.st_mode) ? "a folder" : "not a regular file");
        return std::nullopt;
    }

    // A file this run writes: the option that named it, and the temporary file it goes to until every output is
    // ready. Nothing is moved into place before then, so a failure anywhere leaves the old files as they were.
    struct Output
    {
        const char* option;
        juce::File file;
        std::unique_ptr<gj::SafeFile> pending;

        bool wanted() const { return file != juce::File(); }
        std::string cannot (const juce::String& why) const
        {
            return "cannot write " + file.getFullPathName().toStdString() + " (" + option
                   + "): " + (why.isEmpty() ? std::string ("the writer failed") : why.toStdString());
        }
    };

    // Moves every output into place, or none; why not, or nothing.
    std::optional<std::string> commitOutputs (const std::vector<Output*>& outputs)
    {
        std::vector<gj::SafeFile*> files;
        for (const auto* output : outputs)
            if (output->pending != nullptr)
                files.push_back (output->pending.get());
        if (gj::SafeFile::commitAll (files))
            return std::nullopt;
        for (const auto* output : outputs)
            if (output->pending != nullptr && output->pending->error().isNotEmpty())
                return output->cannot (output->pending->error());
        return std::string ("the outputs could not be moved into place");
    }

    int run (const Options& options)
    {
        const juce::ScopedJuceInitialiser_GUI juce;

        const auto cwd = juce::File::getCurrentWorkingDirectory();
        const auto fileFor = [&cwd] (const std::string& path) {
            return path.empty() ? juce::File() : cwd.getChildFile (juce::String (path));
        };
        const auto loadStateFile = fileFor (options.loadState);
        // In the order they are moved into place.
        Output wavOut { "-o", fileFor (options.output), {} }, midiOut { "--midi", fileFor (options.midi), {} },
            guldWavOut { "--guld-wav", fileFor (options.guldWav), {} }, guldMidiOut { "--guld-midi", fileFor (options.guldMidi), {} },
            stateOut { "--save-state", fileFor (options.saveState), {} }, reportOut { "--report", fileFor (options.report), {} };
        std::vector<Output> stemOuts;
        stemOuts.reserve (kLanes + 1);
        const auto stemsFolder = fileFor (options.stems);
        if (! options.stems.empty())
            for (int lane = -1; lane < kLanes; ++lane)
                stemOuts.push_back ({ "--stems", stemsFolder.getChildFile (stemName (lane)), {} });
        std::vector<Output*> outputs { &wavOut, &midiOut, &guldWavOut, &guldMidiOut, &stateOut, &reportOut };
        for (auto& output : stemOuts)
            outputs.push_back (&output);

        // The stems' folder is made when missing, and goes again if the run fails.
        bool madeStemsFolder = false;
        const juce::ScopeGuard removeStemsFolder { [&] {
            if (madeStemsFolder && stemsFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles) == 0)
                stemsFolder.deleteFile();
        } };
        if (! options.stems.empty() && ! stemsFolder.isDirectory())
        {
            if (stemsFolder.exists() || ! stemsFolder.getParentDirectory().isDirectory() || ! stemsFolder.createDirectory())
            {
                std::cerr << "flis-render: bad value for --stems: " << stemsFolder.getFullPathName() << " is not a folder that can be made\n";
                return 2;
            }
            madeStemsFolder = true;
        }

        for (size_t i = 0; i < outputs.size(); ++i)
        {
            const auto& output = *outputs[i];
            if (! output.wanted())
                continue;
            if (const auto problem = unwritable (output.file))
                return fail (output.cannot (*problem));
            for (size_t j = 0; j < i; ++j)
                if (outputs[j]->wanted() && gj::SafeFile::sameTarget (outputs[j]->file, output.file))
                    return fail (std::string (outputs[j]->option) + " and " + output.option + " name the same file "
                                 + output.file.getFullPathName().toStdString());
        }

        // The notes to play in: read before anything is made, refused with the reason when the file is not one.
        std::vector<MidiInEvent> midiIn;
        if (! options.midiIn.empty())
        {
            juce::MemoryBlock bytes;
            auto problem = readBoundedFile (fileFor (options.midiIn), kMaxStateBytes, bytes);
            if (! problem)
            {
                auto events = readMidiFile (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize(), options.sampleRate);
                if (auto* read = std::get_if<std::vector<MidiInEvent>> (&events))
                    midiIn = std::move (*read);
                else
                    problem = std::get<std::string> (events);
            }
            if (problem)
            {
                std::cerr << "flis-render: bad value for --midi-in: " << options.midiIn << ": " << *problem << "\n";
                return 2;
            }
        }
        size_t nextNote = 0;

        juce::MemoryBlock loadedState;
        if (loadStateFile != juce::File())
            if (const auto problem = readBoundedFile (loadStateFile, kMaxStateBytes, loadedState))
                return fail ("cannot read " + loadStateFile.getFullPathName().toStdString() + " (--load-state): " + *problem);

        // Temporary files for every output now: a folder that takes no new file fails the run before it renders.
        for (auto* output : outputs)
            if (output->wanted())
            {
                output->pending = std::make_unique<gj::SafeFile> (output->file);
                if (! output->pending->ok())
                    return fail (output->cannot (output->pending->error()));
            }

        const auto constructing = std::chrono::steady_clock::now();
        FlisProcessor processor;
        const double constructorMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - constructing).count();
        // A host opening a project restores its state right after making the processor. The processor refuses a bad
        // state without a word, as a host expects; here that is an error.
        if (loadStateFile != juce::File() && ! processor.loadState (loadedState.getData(), static_cast<int> (loadedState.getSize())))
            return fail ("cannot load " + loadStateFile.getFullPathName().toStdString() + " (--load-state): the state was refused");

        // No message loop runs here: a preset's variation is sent at once, as the host's loop would within 60 ms,
        // before the first block.
        processor.session.sendPendingPresetCommand();
        for (const auto& [id, value] : options.settings)
        {
            if (id.empty())
            {
                const int preset = presetNamed (value);
                if (preset < 0)
                {
                    std::cerr << "flis-render: unknown preset " << value << " (expected 0 to 63 or a preset name)\n";
                    return 2;
                }
                processor.session.applyPreset (preset);
                processor.session.sendPendingPresetCommand();
                continue;
            }
            if (const auto problem = setParameter (processor, id, value))
            {
                std::cerr << "flis-render: " << *problem << "\n";
                return 2;
            }
        }

        std::vector<Automated> automated;
        for (const auto& automation : options.automations)
        {
            auto* parameter = processor.parameters.getParameter (automation.id);
            if (parameter == nullptr)
            {
                std::cerr << "flis-render: bad value for --automate: unknown parameter " << automation.id << "\n";
                return 2;
            }
            Automated a { parameter, {}, dynamic_cast<juce::AudioParameterFloat*> (parameter) == nullptr };
            const auto range = parameter->getNormalisableRange();
            for (const auto& [at, value] : automation.points)
            {
                if (! (value >= static_cast<double> (range.start) && value <= static_cast<double> (range.end)))
                {
                    std::cerr << "flis-render: bad value for --automate: " << automation.id << ": " << value << " (expected "
                              << range.start << " to " << range.end << ")\n";
                    return 2;
                }
                a.points.emplace_back (options.secondsAt (at), value);
            }
            automated.push_back (std::move (a));
        }

        std::vector<Scheduled> scheduled;
        for (const auto& action : options.actions)
        {
            const auto call = parseAction (action.what);
            if (const auto* problem = std::get_if<std::string> (&call))
            {
                std::cerr << "flis-render: bad value for --command: " << *problem << "\n";
                return 2;
            }
            scheduled.push_back ({ options.frameAt (action.at), action.what, std::get<ActionCall> (call) });
        }
        std::stable_sort (scheduled.begin(), scheduled.end(), [] (const Scheduled& x, const Scheduled& y) { return x.frame < y.frame; });
        size_t nextAction = 0;

        std::unique_ptr<juce::AudioFormatWriter> writer;
        if (wavOut.pending != nullptr)
        {
            auto stream = wavOut.pending->stream();
            juce::WavAudioFormat format;
            writer.reset (format.createWriterFor (stream.get(), options.sampleRate, 2, 24, {}, 0));
            if (writer == nullptr)
                return fail (wavOut.cannot ("the WAV writer refused the format"));
            stream.release(); // the writer owns it now
        }

        const int block = options.block;
        const auto total = options.frames();

        std::vector<std::unique_ptr<juce::AudioFormatWriter>> stemWriters;
        for (auto& output : stemOuts)
        {
            auto stream = output.pending->stream();
            juce::WavAudioFormat format;
            stemWriters.emplace_back (format.createWriterFor (stream.get(), options.sampleRate, 2, 24, {}, 0));
            if (stemWriters.back() == nullptr)
                return fail (output.cannot ("the WAV writer refused the format"));
            stream.release();
        }
        std::optional<Stems> stems;
        if (! stemWriters.empty())
        {
            stems.emplace (block);
            processor.engine.setStemTap (&*stems);
        }

        // The processor's timer runs in audio time: every 100 ms of rendered audio, with a clock reading rendered
        // time. Its jobs run on the worker while rendering goes on, and the bank each makes lands a fixed stretch of
        // rendered time after the job was queued, waited for only if it is not done by then: the render sounds
        // like the same minutes played live, and repeats bit for bit however busy the machine is.
        std::atomic<uint32_t> renderedMs { 0 };
        processor.jobs.setClock ([&renderedMs] { return renderedMs.load(); });
        processor.jobs.holdResults();
        // One seed whether given or not, so that a render with the radio, the dice or NÄSTA repeats bit for bit.
        processor.seedRandom (options.randomSeed.value_or (0));
        if (! options.library.empty())
        {
            const auto paths = libraryFrom (options.library, cwd);
            if (! paths)
            {
                std::cerr << "flis-render: --library takes sound files (wav, aif, aiff, flac, mp3, ogg) or folders\n";
                return 2;
            }
            processor.library.set (*paths);
        }
        const int installsBefore = processor.jobs.installs();

        processor.setPlayConfigDetails (0, 2, options.sampleRate, block);
        SteadyPlayHead playHead (options.bpm, options.sampleRate, options.startBar * 4.0);
        if (options.playHead)
            processor.setPlayHead (&playHead);
        processor.prepareToPlay (options.sampleRate, block);

        // A bounce, as a host makes one: the output is late by the processor's latency, so the render runs that much
        // longer and the files start that much later, with the downbeat on their first sample. What the report and
        // the saved state tell is taken where the music the files hold ends.
        const int latency = processor.getLatencySamples();
        const int64_t rendered = total + latency;

        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        double peak = 0.0, sumSquares = 0.0;
        const bool showProgress = isatty (STDERR_FILENO) != 0;
        int lastShown = -1;
        NoteLog notes;
        struct AtTheEnd
        {
            juce::var notesFired, finalBar, drawerSizes, bankInstalls, roll, view, preset;
            juce::MemoryBlock state;
        } atTheEnd;

        double jobSeconds = 0.0; // the timer and its jobs: a host runs them on other threads
        const auto started = std::chrono::steady_clock::now();
        for (int64_t done = 0; done < rendered;)
        {
            // The blocks of the music as they would be without the latency, then the latency's own.
            const int n = static_cast<int> (std::min<int64_t> (block, (done < total ? total : rendered) - done));

            // What a host does before a block: the automation's values at the block's start, through the
            // parameters' own interface, and the actions due by then, as the window's buttons perform them.
            const double now = static_cast<double> (done) / options.sampleRate;
            for (auto& a : automated)
                if (const float v = a.parameter->convertTo0to1 (static_cast<float> (a.valueAt (now))); v != a.parameter->getValue())
                {
                    a.parameter->setValue (v);
                    a.parameter->sendValueChangedMessageToListeners (v); // as the plug-in wrappers pass a host's change on
                }
            // What the MIDI of the blocks before asked for (controller moves, bound notes, program changes), as the
            // message thread performs it, then the actions due.
            processor.midiControl.deliver();
            processor.session.sendPendingPresetCommand();
            for (; nextAction < scheduled.size() && scheduled[nextAction].frame <= done; ++nextAction)
            {
                scheduled[nextAction].action.perform (processor);
                // No message loop runs here: a preset's variation goes at once, as the host's loop would send it
                // within 60 ms.
                processor.session.sendPendingPresetCommand();
                scheduled[nextAction].ranAt = done;
            }

            buffer.setSize (2, n, false, false, true);
            if (stems)
                stems->startBlock();
            midi.clear(); // what the processor sent from the last block is no input to this one
            for (; nextNote < midiIn.size() && midiIn[nextNote].frame < done + n; ++nextNote)
            {
                const auto& event = midiIn[nextNote];
                const uint16_t size = (event.bytes[0] & 0xf0) == 0xc0 ? 2 : 3; // a program change has one data byte
                appendMidi (midi, event.bytes, size, static_cast<int32_t> (std::max<int64_t> (0, event.frame - done)));
            }
            processor.processBlock (buffer, midi);
            notes.drain (processor.engine.guld);

            // The stems carry no latency: the block's samples up to the end of the music.
            if (const auto music = static_cast<int> (std::clamp<int64_t> (total - done, 0, n)); stems && music > 0)
                for (size_t k = 0; k < static_cast<size_t> (kLanes); ++k)
                {
                    const float* channels[] { stems->block (k, 0), stems->block (k, 1) };
                    if (! stemWriters[k + 1]->writeFromFloatArrays (channels, 2, music))
                        return fail (stemOuts[k + 1].cannot (stemOuts[k + 1].pending->error()));
                }

            // The mix from where its latency is over.
            if (const auto late = static_cast<int> (std::clamp<int64_t> (latency - done, 0, n)); late < n)
            {
                for (int c = 0; c < 2; ++c)
                {
                    const float* x = buffer.getReadPointer (c);
                    for (int i = late; i < n; ++i)
                    {
                        const auto sample = static_cast<double> (x[i]);
                        peak = std::max (peak, std::abs (sample));
                        sumSquares += sample * sample;
                    }
                }
                if (writer != nullptr && ! writer->writeFromAudioSampleBuffer (buffer, late, n - late))
                    return fail (wavOut.cannot (wavOut.pending->error()));
                if (stems && ! stemWriters[0]->writeFromAudioSampleBuffer (buffer, late, n - late))
                    return fail (stemOuts[0].cannot (stemOuts[0].pending->error()));
            }

            playHead.advance (n);
            const auto tickBefore = static_cast<int64_t> (static_cast<double> (done) / options.sampleRate * 10.0);
            done += n;
            const auto tickAfter = static_cast<int64_t> (static_cast<double> (done) / options.sampleRate * 10.0);
            for (auto tick = tickBefore + 1; tick <= tickAfter; ++tick)
            {
                const auto jobsStarted = std::chrono::steady_clock::now();
                renderedMs = static_cast<uint32_t> (tick * 100);
                processor.jobs.landDue();
                processor.timerTick();
                jobSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - jobsStarted).count();
            }

            if (done == total)
            {
                atTheEnd.notesFired = notesFired (processor.engine);
                atTheEnd.finalBar = static_cast<juce::int64> (processor.engine.currentBar.load());
                atTheEnd.drawerSizes = drawerSizes (processor.currentBank().get());
                atTheEnd.bankInstalls = processor.jobs.installs() - installsBefore;
                atTheEnd.roll = describeRoll (processor.engine);
                atTheEnd.view = describeView (processor.engine);
                atTheEnd.preset = processor.session.currentPreset();
                if (stateOut.wanted())
                    processor.getStateInformation (atTheEnd.state);
            }

            if (showProgress && static_cast<int> (done * 100 / rendered) != lastShown)
            {
                lastShown = static_cast<int> (done * 100 / rendered);
                progress (static_cast<double> (done) / static_cast<double> (rendered), static_cast<double> (done) / options.sampleRate,
                          static_cast<double> (rendered) / options.sampleRate, std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count());
            }
        }
        const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        if (showProgress)
            std::fputs ("\n", stderr);

        processor.setPlayHead (nullptr);
        processor.releaseResources();

        writer.reset(); // completes the header
        processor.engine.setStemTap (nullptr);
        stemWriters.clear();

        const auto nameOf = [] (int lane) { return juce::String (juce::CharPointer_UTF8 (laneName (lane))); };
        if (midiOut.wanted())
        {
            juce::MidiFile file;
            if (! gj::buildNoteMidi (notes.onTheGrid (latency), 0, static_cast<uint64_t> (total),
                                     processor.engine.guld.tempo.load(), options.sampleRate, kLanes, nameOf, file))
                return fail ("nothing to export as MIDI: no notes were played");
            auto stream = midiOut.pending->stream();
            if (stream == nullptr || ! file.writeTo (*stream, 1))
                return fail (midiOut.cannot (midiOut.pending->error()));
        }

        const gj::GuldExport everything { processor.engine.guld, 0, processor.engine.guld.writePosition.load(), "FLIS", kLanes, nameOf };
        if (guldMidiOut.wanted())
        {
            juce::MidiFile probe;
            if (! gj::buildGuldMidi (everything, probe))
                return fail ("nothing to export as MIDI: no notes were recorded");
            if (! gj::writeGuldMidi (everything, *guldMidiOut.pending))
                return fail (guldMidiOut.cannot (guldMidiOut.pending->error()));
        }
        if (guldWavOut.wanted())
        {
            const auto held = everything.recorder.held (everything.start, everything.end);
            if (held.start >= held.end)
                return fail ("nothing to export as WAV: no audio was recorded");
            if (! gj::writeGuldWav (everything, *guldWavOut.pending))
                return fail (guldWavOut.cannot (guldWavOut.pending->error()));
        }

        if (stateOut.wanted())
            stateOut.pending->stream()->write (atTheEnd.state.getData(), atTheEnd.state.getSize());

        if (reportOut.wanted())
        {
            const double seconds = static_cast<double> (total) / options.sampleRate;
            const bool silent = peak == 0.0;
            const double rms = std::sqrt (sumSquares / std::max<double> (1.0, 2.0 * static_cast<double> (total)));

            auto* report = new juce::DynamicObject();
            report->setProperty ("secondsRendered", seconds);
            report->setProperty ("wallSeconds", wall);
            report->setProperty ("jobSeconds", jobSeconds);
            const double renderedSeconds = static_cast<double> (rendered) / options.sampleRate;
            report->setProperty ("realTimeFactor", wall - jobSeconds > 0.0 ? renderedSeconds / (wall - jobSeconds) : 0.0);
            report->setProperty ("silent", silent);
            report->setProperty ("peakDbfs", silent ? juce::var() : juce::var (toDb (peak)));
            report->setProperty ("rmsDbfs", silent ? juce::var() : juce::var (toDb (rms)));
            report->setProperty ("finalBar", atTheEnd.finalBar);
            report->setProperty ("sampleRate", options.sampleRate);
            report->setProperty ("block", block);
            report->setProperty ("latencyRemoved", latency);
            juce::Array<juce::var> automatedIds, performed;
            for (const auto& automation : options.automations)
                automatedIds.add (juce::String (automation.id));
            report->setProperty ("automated", automatedIds);
            for (const auto& action : scheduled)
            {
                auto* entry = new juce::DynamicObject();
                entry->setProperty ("command", juce::String (action.what));
                entry->setProperty ("frame", static_cast<juce::int64> (action.ranAt));
                performed.add (juce::var (entry));
            }
            report->setProperty ("commands", performed);
            if (! options.stems.empty())
                report->setProperty ("stems", stemsFolder.getFullPathName());
            report->setProperty ("constructorMs", constructorMs);
            report->setProperty ("factoryBuildMs", processor.factoryBuildMilliseconds());
            report->setProperty ("notesFired", atTheEnd.notesFired);
            report->setProperty ("drawerSizes", atTheEnd.drawerSizes);
            report->setProperty ("bankInstalls", atTheEnd.bankInstalls);
            report->setProperty ("roll", atTheEnd.roll);
            report->setProperty ("view", atTheEnd.view);
            report->setProperty ("preset", atTheEnd.preset);

            reportOut.pending->stream()->writeText (juce::JSON::toString (juce::var (report)), false, false, "\n");
        }

        for (const auto* output : outputs)
            if (output->pending != nullptr && ! output->pending->ok())
                return fail (output->cannot (output->pending->error()));

        // Every output is complete: all of them go into place, or none does and the old files stay as they were.
        if (const auto problem = commitOutputs (outputs))
            return fail (*problem);
        madeStemsFolder = false; // it holds the stems now
        return 0;
    }
} // namespace

} // namespace fl::render

int main (int argc, char* argv[])
{
    // Nothing asked for: how to ask, rather than a render that goes nowhere.
    if (argc < 2)
    {
        std::cerr << fl::render::usage();
        return 2;
    }

    // A script's options come first, so that the command line's own win.
    const auto expanded = fl::render::expandScripts (argc, argv);
    if (const auto* problem = std::get_if<std::string> (&expanded))
    {
        std::cerr << "flis-render: " << *problem << "\n";
        return 2;
    }
    std::vector<const char*> args { argv[0] };
    for (const auto& arg : std::get<0> (expanded))
        args.push_back (arg.c_str());

    fl::render::Options options;
    if (const auto problem = fl::render::parse (static_cast<int> (args.size()), args.data(), options))
    {
        std::cerr << "flis-render: " << *problem << "\n";
        return 2;
    }
    if (options.help)
    {
        std::cout << fl::render::usage();
        return 0;
    }
    return fl::render::run (options);
}
