// flis-render: drives the real FlisProcessor the way a host does and writes the output as a 24-bit stereo WAV.
#include "RenderOptions.h"
#include "Report.h"

#include "processor/ParameterLayout.h"
#include "processor/PluginProcessor.h"
#include "processor/Presets.h"
#include "material/SoundFile.h"
#include "recorder/GuldExport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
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
            int index = choice->choices.indexOf (value, true);
            if (index < 0 && value.containsOnly ("0123456789") && value.isNotEmpty())
                index = value.getIntValue();
            if (index < 0 || index >= choice->choices.size())
                return bad ("an index from 0 to " + juce::String (choice->choices.size() - 1) + " or one of "
                            + choice->choices.joinIntoString (", "));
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

    // A preset by number (0 to 63) or by name; -1 when there is none.
    int findPreset (const std::string& text)
    {
        const auto& all = presets();
        if (const auto n = parseNumber (text); n && *n >= 0 && *n < kPresets && *n == std::floor (*n))
            return static_cast<int> (*n);
        for (size_t i = 0; i < all.size(); ++i)
            if (juce::String (juce::CharPointer_UTF8 (all[i].name.c_str())).equalsIgnoreCase (juce::String (juce::CharPointer_UTF8 (text.c_str()))))
                return static_cast<int> (i);
        return -1;
    }

    // Sound files given directly or found in folders (recursively, in name order), as absolute paths.
    std::optional<juce::StringArray> libraryFrom (const std::vector<std::string>& entries, const juce::File& cwd)
    {
        juce::StringArray paths;
        for (const auto& entry : entries)
        {
            const auto file = cwd.getChildFile (juce::String (juce::CharPointer_UTF8 (entry.c_str())));
            if (file.isDirectory())
            {
                juce::Array<juce::File> found;
                for (const auto& e : juce::RangedDirectoryIterator (file, true, "*", juce::File::findFiles))
                    if (isSoundFile (e.getFile()))
                        found.add (e.getFile());
                found.sort();
                for (const auto& f : found)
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

    void progress (double fraction)
    {
        constexpr int width = 40;
        const int filled = static_cast<int> (fraction * width);
        std::fprintf (stderr, "\r[%-*s] %3d %%", width, std::string (static_cast<size_t> (filled), '#').c_str(),
                      static_cast<int> (fraction * 100.0));
        std::fflush (stderr);
    }

    // Writes text to a temporary file beside the target, then moves it into place.
    bool writeAtomically (const juce::File& target, const juce::String& text)
    {
        const auto part = target.getSiblingFile (target.getFileName() + ".part");
        if (! part.replaceWithText (text, false, false, "\n"))
            return false;
        if (part.moveFileTo (target))
            return true;
        part.deleteFile();
        return false;
    }

    int fail (const std::string& message)
    {
        std::cerr << "flis-render: " << message << "\n";
        return 1;
    }

    int run (const Options& options)
    {
        const juce::ScopedJuceInitialiser_GUI juce;

        const auto cwd = juce::File::getCurrentWorkingDirectory();
        const auto wavFile = options.output.empty() ? juce::File() : cwd.getChildFile (juce::String (options.output));
        const auto reportFile = options.report.empty() ? juce::File() : cwd.getChildFile (juce::String (options.report));
        const auto loadStateFile = options.loadState.empty() ? juce::File() : cwd.getChildFile (juce::String (options.loadState));
        const auto saveStateFile = options.saveState.empty() ? juce::File() : cwd.getChildFile (juce::String (options.saveState));
        const auto midiFile = options.midi.empty() ? juce::File() : cwd.getChildFile (juce::String (options.midi));
        const auto guldWavFile = options.guldWav.empty() ? juce::File() : cwd.getChildFile (juce::String (options.guldWav));
        const auto wavPart = wavFile.getSiblingFile (wavFile.getFileName() + ".part");

        for (const auto& file : { wavFile, reportFile, midiFile, guldWavFile, saveStateFile })
            if (file != juce::File() && (file.isDirectory() || ! file.getParentDirectory().isDirectory()))
                return fail ("cannot write " + file.getFullPathName().toStdString());

        const auto constructing = std::chrono::steady_clock::now();
        FlisProcessor processor;
        const double constructorMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - constructing).count();
        // A host opening a project restores its state right after making the processor.
        if (loadStateFile != juce::File())
        {
            juce::MemoryBlock state;
            if (! loadStateFile.existsAsFile() || ! loadStateFile.loadFileAsData (state))
                return fail ("cannot read " + loadStateFile.getFullPathName().toStdString());
            processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        }

        // No message loop runs here: a preset's variation is sent at once, as the host's loop would within 60 ms,
        // before the first block.
        processor.sendPendingPresetCommand();
        for (const auto& [id, value] : options.settings)
        {
            if (id.empty())
            {
                const int preset = findPreset (value);
                if (preset < 0)
                {
                    std::cerr << "flis-render: unknown preset " << value << " (expected 0 to 63 or a preset name)\n";
                    return 2;
                }
                processor.applyPreset (preset);
                processor.sendPendingPresetCommand();
                continue;
            }
            if (const auto problem = setParameter (processor, id, value))
            {
                std::cerr << "flis-render: " << *problem << "\n";
                return 2;
            }
        }

        std::unique_ptr<juce::AudioFormatWriter> writer;
        if (wavFile != juce::File())
        {
            auto stream = std::make_unique<juce::FileOutputStream> (wavPart);
            if (! stream->openedOk() || ! stream->setPosition (0) || ! stream->truncate().wasOk())
                return fail ("cannot write " + wavFile.getFullPathName().toStdString());

            juce::WavAudioFormat wav;
            writer.reset (wav.createWriterFor (stream.get(), options.sampleRate, 2, 24, {}, 0));
            if (writer == nullptr)
            {
                wavPart.deleteFile();
                return fail ("cannot write " + wavFile.getFullPathName().toStdString());
            }
            stream.release();
        }

        const int block = options.block;
        const auto total = static_cast<int64_t> (std::llround (options.duration() * options.sampleRate));

        // The processor's timer runs in audio time: every 100 ms of rendered audio, with a clock reading rendered
        // time, and its jobs finish before rendering goes on. The render then sounds like the same minutes played
        // live, and repeats bit for bit.
        std::atomic<uint32_t> renderedMs { 0 };
        processor.setClock ([&renderedMs] { return renderedMs.load(); });
        if (options.randomSeed)
            processor.seedRandom (*options.randomSeed);
        if (! options.library.empty())
        {
            const auto paths = libraryFrom (options.library, cwd);
            if (! paths)
            {
                std::cerr << "flis-render: --library takes sound files (wav, aif, aiff, flac, mp3, ogg) or folders\n";
                return 2;
            }
            processor.setLibrary (*paths);
        }
        const int installsBefore = processor.bankInstalls();

        processor.setPlayConfigDetails (0, 2, options.sampleRate, block);
        SteadyPlayHead playHead (options.bpm, options.sampleRate, options.startBar * 4.0);
        if (options.playHead)
            processor.setPlayHead (&playHead);
        processor.prepareToPlay (options.sampleRate, block);

        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        double peak = 0.0, sumSquares = 0.0;
        const bool showProgress = isatty (STDERR_FILENO) != 0;
        int lastShown = -1;

        double jobSeconds = 0.0; // the timer and its jobs: a host runs them on other threads
        const auto started = std::chrono::steady_clock::now();
        for (int64_t done = 0; done < total;)
        {
            const int n = static_cast<int> (std::min<int64_t> (block, total - done));
            buffer.setSize (2, n, false, false, true);
            processor.processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
            {
                const float* x = buffer.getReadPointer (c);
                for (int i = 0; i < n; ++i)
                {
                    const auto sample = static_cast<double> (x[i]);
                    peak = std::max (peak, std::abs (sample));
                    sumSquares += sample * sample;
                }
            }

            if (writer != nullptr && ! writer->writeFromAudioSampleBuffer (buffer, 0, n))
            {
                writer.reset();
                wavPart.deleteFile();
                return fail ("cannot write " + wavFile.getFullPathName().toStdString());
            }

            playHead.advance (n);
            const auto tickBefore = static_cast<int64_t> (static_cast<double> (done) / options.sampleRate * 10.0);
            done += n;
            const auto tickAfter = static_cast<int64_t> (static_cast<double> (done) / options.sampleRate * 10.0);
            for (auto tick = tickBefore + 1; tick <= tickAfter; ++tick)
            {
                const auto jobsStarted = std::chrono::steady_clock::now();
                renderedMs = static_cast<uint32_t> (tick * 100);
                processor.timerTick();
                processor.waitForJobs();
                jobSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - jobsStarted).count();
            }

            if (showProgress && static_cast<int> (done * 100 / total) != lastShown)
            {
                lastShown = static_cast<int> (done * 100 / total);
                progress (static_cast<double> (done) / static_cast<double> (total));
            }
        }
        const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        if (showProgress)
            std::fputs ("\n", stderr);

        processor.setPlayHead (nullptr);
        processor.releaseResources();

        if (writer != nullptr)
        {
            writer.reset(); // flushes the header
            if (! wavPart.moveFileTo (wavFile))
            {
                wavPart.deleteFile();
                return fail ("cannot write " + wavFile.getFullPathName().toStdString());
            }
        }

        // Everything that follows can still fail: leave no file of this run behind when it does.
        const auto failAfterRender = [&] (const std::string& message) {
            for (const auto& file : { wavFile, midiFile, guldWavFile, saveStateFile })
                if (file != juce::File())
                    file.deleteFile();
            return fail (message);
        };

        const gj::GuldExport everything { processor.engine.guld, 0, processor.engine.guld.writePosition.load(), "FLIS", kLanes,
                                          [] (int lane) { return juce::String (juce::CharPointer_UTF8 (laneName (lane))); } };
        const auto exportTo = [] (const juce::File& file, auto&& write) {
            const auto part = file.getSiblingFile (file.getFileName() + ".part");
            if (write (part) && part.moveFileTo (file))
                return true;
            part.deleteFile();
            return false;
        };
        if (midiFile != juce::File())
        {
            juce::MidiFile probe;
            if (! gj::buildGuldMidi (everything, probe))
                return failAfterRender ("nothing to export as MIDI: no notes were recorded");
            if (! exportTo (midiFile, [&] (const juce::File& f) { return gj::writeGuldMidi (everything, f); }))
                return failAfterRender ("cannot write " + midiFile.getFullPathName().toStdString());
        }
        if (guldWavFile != juce::File())
        {
            if (everything.end == 0)
                return failAfterRender ("nothing to export as WAV: no audio was recorded");
            if (! exportTo (guldWavFile, [&] (const juce::File& f) { return gj::writeGuldWav (everything, f); }))
                return failAfterRender ("cannot write " + guldWavFile.getFullPathName().toStdString());
        }

        if (saveStateFile != juce::File())
        {
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            if (! exportTo (saveStateFile, [&] (const juce::File& f) { return f.replaceWithData (state.getData(), state.getSize()); }))
                return failAfterRender ("cannot write " + saveStateFile.getFullPathName().toStdString());
        }

        if (reportFile != juce::File())
        {
            const double seconds = static_cast<double> (total) / options.sampleRate;
            const bool silent = peak == 0.0;
            const double rms = std::sqrt (sumSquares / std::max<double> (1.0, 2.0 * static_cast<double> (total)));

            auto* report = new juce::DynamicObject();
            report->setProperty ("secondsRendered", seconds);
            report->setProperty ("wallSeconds", wall);
            report->setProperty ("jobSeconds", jobSeconds);
            report->setProperty ("realTimeFactor", wall - jobSeconds > 0.0 ? seconds / (wall - jobSeconds) : 0.0);
            report->setProperty ("silent", silent);
            report->setProperty ("peakDbfs", silent ? juce::var() : juce::var (toDb (peak)));
            report->setProperty ("rmsDbfs", silent ? juce::var() : juce::var (toDb (rms)));
            report->setProperty ("finalBar", static_cast<juce::int64> (processor.engine.currentBar.load()));
            report->setProperty ("sampleRate", options.sampleRate);
            report->setProperty ("block", block);
            report->setProperty ("constructorMs", constructorMs);
            report->setProperty ("factoryBuildMs", processor.factoryBuildMilliseconds());
            report->setProperty ("notesFired", notesFired (processor.engine));
            report->setProperty ("drawerSizes", drawerSizes (processor.currentBank().get()));
            report->setProperty ("bankInstalls", processor.bankInstalls() - installsBefore);
            report->setProperty ("roll", describeRoll (processor.engine));
            report->setProperty ("view", describeView (processor.engine));
            report->setProperty ("preset", processor.currentPreset());

            if (! writeAtomically (reportFile, juce::JSON::toString (juce::var (report))))
                return failAfterRender ("cannot write " + reportFile.getFullPathName().toStdString());
        }

        return 0;
    }
} // namespace

} // namespace fl::render

int main (int argc, char* argv[])
{
    fl::render::Options options;
    if (const auto problem = fl::render::parse (argc, argv, options))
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
