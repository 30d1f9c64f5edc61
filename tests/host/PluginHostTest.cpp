// A host of our own for the built bundles: loads the VST3 or the LV2 through the framework's hosting classes (no
// code shared with the plug-in) and uses it the way a DAW does, with its own play head, then checks what comes out.
//
// usage: flis_plugin_host vst3 <FLIS.vst3> <check>...
//        flis_plugin_host lv2 <FLIS.lv2> <plug-in URI> <check>...
// checks: load, render, grid, grid-bar-frame, parameter, state, lanes, midi, editor (the editor needs a display), and
//         programs <flis-render>, which compares a program chosen through the host with the renderer's preset
//
// The LV2 bundle's folder is the only one searched on purpose; HOME and XDG_CONFIG_HOME point at a private folder
// for the whole run, so neither the user's plug-ins nor the user's settings take part.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

constexpr double kBpm = 124.0;
// The latency the plug-in must report: its vinyl's delay line at rest (4 ms less the one sample it reads ahead),
// through which the music passes with the vinyl on or off, and its limiter's 64 samples of look-ahead.
int expectedLatency (double sampleRate) { return static_cast<int> (std::lround (0.004 * sampleRate)) - 1 + 64; }
constexpr int kMaxBlock = 4096;
constexpr float kCeiling = 0.9660509f;       // -0.3 dBFS
constexpr float kCeilingTolerance = 1.0005f; // a hair above it for rounding in the wrappers
constexpr float kSilence = 1.0e-4f;          // -80 dBFS

juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

double dB (double gain) { return 20.0 * std::log10 (std::max (gain, 1.0e-12)); }

std::string fixed (double v, int decimals)
{
    std::ostringstream s;
    s << std::fixed << std::setprecision (decimals) << v;
    return s.str();
}

//==============================================================================
// Every check prints one line; any failure makes the run fail.
struct Outcome
{
    int failures = 0;

    bool check (bool ok, const std::string& what)
    {
        std::cout << (ok ? "  ok    " : "  FAIL  ") << what << std::endl;
        failures += ok ? 0 : 1;
        return ok;
    }

    static void note (const std::string& what) { std::cout << "        " << what << std::endl; }
};

//==============================================================================
// The host's transport. Position while rolling follows the samples rendered; a jump or a stop is set between blocks.
// It reports either what VST3 hosts send (beats, bar start, bar, time in samples, tempo, signature) or, like most
// LV2 hosts, no beat position: only bar, time in samples, tempo and signature.
class Transport final : public juce::AudioPlayHead
{
public:
    enum class Reports
    {
        beats,
        barsAndFrames
    };

    Reports reports = Reports::beats;
    double sampleRate = 48000.0;
    double ppq = 0.0;
    bool playing = false;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (kBpm);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setIsPlaying (playing);
        const auto samples = static_cast<int64_t> (std::llround (ppq * 60.0 / kBpm * sampleRate));
        info.setTimeInSamples (samples);
        info.setTimeInSeconds (static_cast<double> (samples) / sampleRate);
        info.setBarCount (static_cast<int64_t> (std::floor (ppq / 4.0)));
        if (reports == Reports::beats)
        {
            info.setPpqPosition (ppq);
            info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
        }
        return info;
    }
};

// A stretch of the host's timeline: rolling from a position, or stopped at one.
struct Segment
{
    double ppq;
    double seconds;
    bool playing;
};

struct Render
{
    double sampleRate = 0.0;
    int latency = 0; // as the plug-in reported it for the render
    std::vector<Segment> segments;
    std::vector<int64_t> starts; // first sample of each segment, and the end
    std::vector<float> left, right;
    std::vector<std::vector<float>> others;                     // the channels after the mix's two: the lane outputs, when enabled
    std::vector<std::pair<int64_t, juce::MidiMessage>> midiOut; // what the plug-in sent, at the samples it gave

    // The host position (in beats) the output sample n was made for, the plug-in's latency taken off; no value
    // while stopped or before the render.
    std::optional<double> ppqAt (int64_t n) const
    {
        const auto t = n - latency;
        for (size_t s = 0; s < segments.size(); ++s)
            if (t >= starts[s] && t < starts[s + 1])
            {
                if (! segments[s].playing)
                    return std::nullopt;
                return segments[s].ppq + static_cast<double> (t - starts[s]) * kBpm / 60.0 / sampleRate;
            }
        return std::nullopt;
    }

    int segmentOf (int64_t n) const
    {
        for (size_t s = 0; s < segments.size(); ++s)
            if (n - latency >= starts[s] && n - latency < starts[s + 1])
                return static_cast<int> (s);
        return -1;
    }

    float peak (int64_t from, int64_t to) const
    {
        float p = 0.0f;
        for (auto n = std::max<int64_t> (from, 0); n < std::min<int64_t> (to, static_cast<int64_t> (left.size())); ++n)
            p = std::max ({ p, std::abs (left[static_cast<size_t> (n)]), std::abs (right[static_cast<size_t> (n)]) });
        return p;
    }

    double rms (int64_t from, int64_t to) const
    {
        double sum = 0.0;
        int64_t count = 0;
        for (auto n = std::max<int64_t> (from, 0); n < std::min<int64_t> (to, static_cast<int64_t> (left.size())); ++n, ++count)
        {
            const auto l = static_cast<double> (left[static_cast<size_t> (n)]);
            const auto r = static_cast<double> (right[static_cast<size_t> (n)]);
            sum += l * l + r * r;
        }
        return count > 0 ? std::sqrt (sum / (2.0 * static_cast<double> (count))) : 0.0;
    }
};

// Block sizes a host hands over: a fixed size, or a deterministic mix of 1..4096 with runs of single samples.
class BlockSizes
{
public:
    static BlockSizes fixed (int size) { return BlockSizes (size); }
    static BlockSizes varying (juce::int64 seed) { return BlockSizes (0, seed); }

    int next()
    {
        if (size > 0)
            return size;
        if (singles > 0)
        {
            --singles;
            return 1;
        }
        static constexpr int favourites[] { 1, 2, 3, 31, 64, 127, 441, 512, 999, 2048, 4095, 4096 };
        const int pick = random.nextInt (20);
        if (pick == 0)
        {
            singles = 200;
            return 1;
        }
        if (pick < 12)
            return favourites[pick];
        return 1 + random.nextInt (kMaxBlock);
    }

    std::string describe() const { return size > 0 ? "blocks of " + std::to_string (size) : "blocks of 1..4096"; }

private:
    explicit BlockSizes (int fixedSize, juce::int64 seed = 0) : size (fixedSize), random (seed) {}
    int size;
    int singles = 0;
    juce::Random random;
};

//==============================================================================
// Lets the message loop run: the plug-in's timers, the editor, the wrappers' own housekeeping.
void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

long residentKilobytes()
{
    std::ifstream statm ("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf (_SC_PAGESIZE) / 1024);
}

// Whether a shared object from inside `bundle` is mapped into this process: the plug-in that was loaded is the one
// asked for, not a copy installed elsewhere with the same identity.
bool mappedFrom (const juce::File& bundle)
{
    const auto root = bundle.getLinkedTarget().getFullPathName() + "/";
    std::ifstream maps ("/proc/self/maps");
    for (std::string line; std::getline (maps, line);)
        if (const auto slash = line.find ('/'); slash != std::string::npos
                                                && juce::String (line.substr (slash)).startsWith (root) && juce::String (line).endsWith (".so"))
            return true;
    return false;
}

//==============================================================================
class Host
{
public:
    Host (juce::String formatName, juce::File bundleIn, juce::String uriIn)
        : format (std::move (formatName)), bundle (std::move (bundleIn)), uri (std::move (uriIn))
    {
        if (format == "vst3")
            pluginFormat = std::make_unique<juce::VST3PluginFormat>();
        else
            pluginFormat = std::make_unique<juce::LV2PluginFormat>();
    }

    bool isVst3() const { return format == "vst3"; }

    // The plug-ins the bundle holds, as the host's scan sees them.
    juce::OwnedArray<juce::PluginDescription> scan()
    {
        juce::OwnedArray<juce::PluginDescription> found;
        if (isVst3())
        {
            pluginFormat->findAllTypesForFile (found, bundle.getFullPathName());
        }
        else
        {
            // Reads the bundles in the artefacts folder (only FLIS.lv2) once, then asks for ours by its URI.
            if (! lv2Loaded)
                pluginFormat->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false);
            lv2Loaded = true;
            pluginFormat->findAllTypesForFile (found, uri);
        }
        return found;
    }

    std::unique_ptr<juce::AudioPluginInstance> create (double sampleRate = 48000.0, int block = 512)
    {
        const auto found = scan();
        if (found.size() != 1)
            return nullptr;
        juce::String error;
        auto instance = pluginFormat->createInstanceFromDescription (*found[0], sampleRate, block, error);
        if (instance == nullptr)
            std::cout << "        could not create the instance: " << error << std::endl;
        else
            pump (300); // the plug-in's first timer jobs (the factory preset's variation) come due
        return instance;
    }

    const juce::String format;
    const juce::File bundle;
    const juce::String uri;

private:
    std::unique_ptr<juce::AudioPluginFormat> pluginFormat;
    bool lv2Loaded = false;
};

//==============================================================================
// The plug-in's parameters as the host sees them, found by their names.
class Parameters
{
public:
    explicit Parameters (juce::AudioPluginInstance& p)
    {
        for (auto* parameter : p.getParameters())
            byName[parameter->getName (1024)] = parameter;
    }

    juce::AudioProcessorParameter* find (const juce::String& name) const
    {
        const auto it = byName.find (name);
        return it == byName.end() ? nullptr : it->second;
    }

    // Through the host's side of the parameter, as a host's automation or generic editor moves it.
    bool set (const juce::String& name, float normalised) const
    {
        auto* parameter = find (name);
        if (parameter == nullptr)
        {
            std::cout << "        no parameter named " << name << std::endl;
            return false;
        }
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (normalised);
        parameter->endChangeGesture();
        return true;
    }

private:
    std::map<juce::String, juce::AudioProcessorParameter*> byName;
};

struct Setting
{
    const char* name;
    float normalised;
};

const std::vector<const char*> laneNames { "KICK", "BAS", "KLICK", "TICK", "RÖST", "TON", "LUFT", "SPÖKE" };

juce::String laneParameter (size_t lane, const char* word) { return utf8 (laneNames[lane]) + " " + utf8 (word); }

// Two renders of the same stretch agree only without what is meant to differ from run to run: the vinyl noise
// (Skiva 0), the age colours (Ålder NY globally, every lane following it with GLOBAL) and the ghost lane (SPÖKE
// muted).
bool makeRepeatable (const Parameters& parameters)
{
    bool ok = parameters.set ("Skiva", 0.0f) && parameters.set (utf8 ("Ålder"), 0.0f)
              && parameters.set (laneParameter (7, "tyst"), 1.0f);
    for (size_t lane = 0; lane < laneNames.size(); ++lane)
        ok = ok && parameters.set (laneParameter (lane, "ålder"), 0.0f);
    return ok;
}

// The kick alone and on the grid: every other lane muted, no vinyl, no swing.
bool kickAlone (const Parameters& parameters)
{
    bool ok = parameters.set ("Skiva", 0.0f) && parameters.set (utf8 ("Sväng"), 0.0f);
    for (size_t lane = 1; lane < laneNames.size(); ++lane)
        ok = ok && parameters.set (laneParameter (lane, "tyst"), 1.0f);
    return ok;
}

float normalised (float value, float lo, float hi) { return (value - lo) / (hi - lo); }

//==============================================================================
void prepare (juce::AudioPluginInstance& p, Transport& transport, double sampleRate)
{
    p.releaseResources();
    p.setPlayHead (&transport);
    p.setRateAndBufferSizeDetails (sampleRate, kMaxBlock);
    p.prepareToPlay (sampleRate, kMaxBlock);
    transport.sampleRate = sampleRate;
    // A new rate may bring a new latency, which a VST3 host hears on its message thread.
    pump (20);
}

Render render (juce::AudioPluginInstance& p, Transport& transport, const std::vector<Segment>& segments, BlockSizes sizes,
               std::optional<double> noteAt = std::nullopt);

// Settings reach the plug-in with the next block: a short stopped one, and the message loop for its timers.
void deliver (juce::AudioPluginInstance& p, Transport& transport)
{
    render (p, transport, { { transport.ppq, 0.02, false } }, BlockSizes::fixed (256));
    pump (50);
}

// Plays the segments one after the other, as the host's audio callback would, and keeps the output. A note held
// from `noteAt` seconds for a second exercises the MIDI input.
Render render (juce::AudioPluginInstance& p, Transport& transport, const std::vector<Segment>& segments, BlockSizes sizes,
               std::optional<double> noteAt)
{
    Render out;
    out.sampleRate = transport.sampleRate;
    out.segments = segments;

    juce::AudioBuffer<float> buffer (std::max ({ 2, p.getTotalNumInputChannels(), p.getTotalNumOutputChannels() }), kMaxBlock);
    juce::MidiBuffer midi;
    int64_t done = 0;
    const auto noteOn = noteAt ? std::llround (*noteAt * out.sampleRate) : -1;
    const auto noteOff = noteAt ? std::llround ((*noteAt + 1.0) * out.sampleRate) : -1;

    for (const auto& segment : segments)
    {
        out.starts.push_back (done);
        const auto length = static_cast<int64_t> (std::llround (segment.seconds * out.sampleRate));
        for (int64_t position = 0; position < length;)
        {
            const int n = static_cast<int> (std::min<int64_t> (sizes.next(), length - position));
            transport.playing = segment.playing;
            transport.ppq = segment.ppq + (segment.playing ? static_cast<double> (position) * kBpm / 60.0 / out.sampleRate : 0.0);

            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), n);
            block.clear();
            midi.clear();
            if (noteOn >= done && noteOn < done + n)
                midi.addEvent (juce::MidiMessage::noteOn (1, 62, 0.8f), static_cast<int> (noteOn - done));
            if (noteOff >= done && noteOff < done + n)
                midi.addEvent (juce::MidiMessage::noteOff (1, 62), static_cast<int> (noteOff - done));

            p.processBlock (block, midi);

            out.left.insert (out.left.end(), block.getReadPointer (0), block.getReadPointer (0) + n);
            out.right.insert (out.right.end(), block.getReadPointer (1), block.getReadPointer (1) + n);
            out.others.resize (static_cast<size_t> (std::max (0, p.getTotalNumOutputChannels() - 2)));
            for (size_t c = 0; c < out.others.size(); ++c)
                out.others[c].insert (out.others[c].end(), block.getReadPointer (static_cast<int> (c) + 2),
                                      block.getReadPointer (static_cast<int> (c) + 2) + n);
            for (const auto event : midi)
                out.midiOut.emplace_back (done + event.samplePosition, event.getMessage());
            position += n;
            done += n;
        }
    }
    out.starts.push_back (done);
    // As the host knows it once the blocks have run: the framework's LV2 host reads it from a port they write.
    out.latency = p.getLatencySamples();
    return out;
}

//==============================================================================
// Kick onsets: the kick starts with a burst of high-passed noise (its click), so an onset is where the sample-to-
// sample difference first rises far above the level it had for the 8 ms before.
std::vector<int64_t> kickOnsets (const Render& r)
{
    const auto& x = r.left;
    float largest = 0.0f;
    for (size_t n = 1; n < x.size(); ++n)
        largest = std::max (largest, std::abs (x[n] - x[n - 1]));

    const float threshold = 0.15f * largest;
    const auto quiet = static_cast<int64_t> (0.008 * r.sampleRate);
    std::vector<int64_t> onsets;
    int64_t lastActive = std::numeric_limits<int32_t>::min();
    for (size_t n = 1; n < x.size(); ++n)
    {
        const float d = std::abs (x[n] - x[n - 1]);
        if (d > threshold && static_cast<int64_t> (n) - lastActive > quiet)
            onsets.push_back (static_cast<int64_t> (n));
        if (d > threshold * 0.5f)
            lastActive = static_cast<int64_t> (n);
    }
    return onsets;
}

// Checks every kick onset against the sixteenth grid of the host position it was made for, and that each rolling
// stretch has kicks, the first within a bar of its start.
void checkGrid (Outcome& outcome, const Render& r, const std::string& label)
{
    const auto onsets = kickOnsets (r);
    const double msPerStep = 60.0 / kBpm / 4.0 * 1000.0;

    for (size_t s = 0; s < r.segments.size(); ++s)
    {
        const auto& segment = r.segments[s];
        std::vector<double> offsets;
        std::optional<double> firstBeat;
        for (const auto n : onsets)
        {
            if (r.segmentOf (n) != static_cast<int> (s))
                continue;
            const auto ppq = r.ppqAt (n);
            if (! ppq)
            {
                offsets.push_back (std::numeric_limits<double>::infinity());
                continue;
            }
            const double steps = *ppq * 4.0;
            offsets.push_back ((steps - std::round (steps)) * msPerStep);
            if (! firstBeat)
                firstBeat = *ppq - segment.ppq;
        }

        std::string what = label + ", " + (segment.playing ? "rolling from beat " + fixed (segment.ppq, 2) : "stopped");
        if (! segment.playing)
        {
            std::string at;
            for (const auto n : onsets)
                if (r.segmentOf (n) == static_cast<int> (s))
                    at.append (" ").append (std::to_string (n));
            outcome.check (offsets.empty(), what + ": no kick (" + std::to_string (offsets.size()) + " onsets" + at + ")");
            continue;
        }

        double worst = 0.0;
        std::string list;
        for (size_t i = 0; i < offsets.size(); ++i)
        {
            worst = std::max (worst, std::abs (offsets[i]));
            if (i > 0 && i < 8)
                list += ' ';
            if (i < 8)
                list += fixed (offsets[i], 3);
        }
        what += ": " + std::to_string (offsets.size()) + " kicks, offsets from the grid in ms [" + list
                + (offsets.size() > 8 ? " ..." : "") + "], worst " + fixed (worst, 3) + " ms";
        if (firstBeat)
            what += ", first " + fixed (*firstBeat, 3) + " beats after the start";
        outcome.check (offsets.size() >= 2 && worst <= 1.0 && firstBeat && *firstBeat <= 4.0, what);
    }
}

// Output finite, never above the ceiling, and silent in every stopped stretch once the tails have decayed (the
// first stretch, before anything played, from its start). The second stretch rolls.
void checkBounds (Outcome& outcome, const Render& r, const std::string& label)
{
    bool finite = true;
    for (size_t n = 0; n < r.left.size() && finite; ++n)
        finite = std::isfinite (r.left[n]) && std::isfinite (r.right[n]);
    const float peak = r.peak (0, static_cast<int64_t> (r.left.size()));
    outcome.check (finite && peak <= kCeiling * kCeilingTolerance,
                   label + ": finite " + (finite ? "yes" : "NO") + ", peak " + fixed (dB (peak), 3) + " dBFS, rms "
                       + fixed (dB (r.rms (0, static_cast<int64_t> (r.left.size()))), 1) + " dBFS");

    for (size_t s = 0; s < r.segments.size(); ++s)
    {
        if (r.segments[s].playing)
            continue;
        const double decay = s == 0 ? 0.0 : 3.0;
        // The vinyl's wow, at its default amount, brings the music up to 0.1 ms early or late.
        const auto wow = static_cast<int64_t> (std::ceil (0.0001 * r.sampleRate)) + 1;
        const auto from = r.starts[s] + r.latency + wow + static_cast<int64_t> (decay * r.sampleRate);
        const auto to = r.starts[s + 1] + r.latency - wow;
        const float stopped = r.peak (from, to);
        outcome.check (stopped < kSilence, label + ": stopped, peak " + fixed (dB (stopped), 1) + " dBFS from "
                                               + fixed (decay, 0) + " s after the stop");
    }
    // At +6 dB output gain the whole mix drives the limiter: the ceiling above was reached, not merely kept.
    const auto rolling = r.peak (r.starts[1], r.starts[2]);
    outcome.check (dB (rolling) > -1.0, label + ": rolling, peak " + fixed (dB (rolling), 2) + " dBFS (the limiter at work)");
}

//==============================================================================
struct RenderCase
{
    double sampleRate;
    int fixedBlock; // 0: varying
};

constexpr RenderCase renderCases[] {
    { 44100.0, 441 },
    { 44100.0, 0 },
    { 48000.0, 4096 },
    { 48000.0, 0 },
    { 96000.0, 64 },
    { 96000.0, 0 },
};

std::string caseLabel (const RenderCase& c, const BlockSizes& sizes)
{
    return fixed (c.sampleRate / 1000.0, 1) + " kHz, " + sizes.describe();
}

void checkLoad (Outcome& outcome, Host& host)
{
    const auto found = host.scan();
    outcome.check (found.size() == 1, "one plug-in in the bundle: " + std::to_string (found.size()));
    if (found.isEmpty())
        return;
    const auto& d = *found[0];
    outcome.check (d.isInstrument, ("an instrument: " + d.name + ", " + d.manufacturerName + ", " + d.category).toStdString());

    auto p = host.create();
    if (! outcome.check (p != nullptr, "instance created"))
        return;
    outcome.check (mappedFrom (host.bundle), "the binary comes from " + host.bundle.getFullPathName().toStdString());
    outcome.check (p->acceptsMidi(), "MIDI input");
    outcome.check (p->getTotalNumInputChannels() == 0 && p->getTotalNumOutputChannels() == 2
                       && p->getChannelLayoutOfBus (false, 0) == juce::AudioChannelSet::stereo(),
                   "audio: " + std::to_string (p->getTotalNumInputChannels()) + " in, "
                       + std::to_string (p->getTotalNumOutputChannels()) + " out ("
                       + p->getChannelLayoutOfBus (false, 0).getDescription().toStdString() + ")");

    // Besides our 127 the framework adds Bypass: the VST3 wrapper's own, and the LV2 host's view of the bundle's
    // lv2:enabled port. The VST3 wrapper also lists Program, which chooses among the programs, and 16 x 130
    // stand-ins for MIDI controllers ("MIDI CC channel|number"), which carry controller messages.
    int own = 0, controllers = 0;
    for (auto* parameter : p->getParameters())
        ++(parameter->getName (1024).startsWith ("MIDI CC ") ? controllers : own);
    const Parameters parameters (*p);
    const int framework = host.isVst3() ? 2 : 1;
    outcome.check (own == 127 + framework && parameters.find ("Bypass") != nullptr
                       && (! host.isVst3() || parameters.find ("Program") != nullptr) && controllers == (host.isVst3() ? 16 * 130 : 0),
                   std::to_string (own) + " parameters (127, Bypass" + (host.isVst3() ? " and Program" : "") + " expected), "
                       + std::to_string (controllers) + " MIDI controller stand-ins");
    bool named = parameters.find ("Ut") != nullptr;
    for (size_t lane = 0; lane < laneNames.size(); ++lane)
        named = named && parameters.find (laneParameter (lane, "tyst")) != nullptr;
    outcome.check (named, "the parameters are found by their names");

    // A choice names each of its values as the host steps through them: the key's twelve, C to B.
    if (auto* key = parameters.find ("Tonart"))
    {
        juce::StringArray shown;
        for (int i = 0; i < 12; ++i)
            shown.add (key->getText (static_cast<float> (i) / 11.0f, 16));
        outcome.check (key->getNumSteps() == 12 && shown.joinIntoString (" ") == "C C# D D# E F F# G G# A A# B",
                       "the key's values: " + shown.joinIntoString (" ").toStdString());
    }

    Transport transport;
    prepare (*p, transport, 48000.0);
    const int afterPrepare = p->getLatencySamples();
    render (*p, transport, { { 0.0, 0.01, false } }, BlockSizes::fixed (480));
    // The framework's LV2 host hears a latency only from the port the first block writes.
    outcome.check (p->getLatencySamples() == expectedLatency (48000.0),
                   "latency " + std::to_string (afterPrepare) + " after prepare, " + std::to_string (p->getLatencySamples())
                       + " after the first block (" + std::to_string (expectedLatency (48000.0)) + " expected at 48 kHz)");
    if (host.isVst3())
    {
        outcome.check (std::isinf (p->getTailLengthSeconds()), "tail " + fixed (p->getTailLengthSeconds(), 1) + " s");
    }
    else
    {
        Outcome::note ("tail: the framework's LV2 host does not read one (reports " + fixed (p->getTailLengthSeconds(), 1) + " s)");
    }
}

// A new instance on the transport, prepared at 48 kHz; null (and a failed check) when the host cannot make one.
std::unique_ptr<juce::AudioPluginInstance> createPrepared (Outcome& outcome, Host& host, Transport& transport)
{
    auto p = host.create();
    if (outcome.check (p != nullptr, "instance created"))
        prepare (*p, transport, 48000.0);
    return p;
}

// The whole mix at +6 dB output gain (so the limiter has work), a note held for a second: stopped, rolling from the
// start, two jumps, stopped long enough for the tails, rolling again, stopped. Each sample rate is a new
// prepareToPlay of the same instance, while it stands silent, as a host changes its rate.
void checkRender (Outcome& outcome, Host& host)
{
    Transport transport;
    auto p = createPrepared (outcome, host, transport);
    if (p == nullptr)
        return;
    outcome.check (Parameters (*p).set ("Ut", 1.0f), "output gain +6 dB");
    deliver (*p, transport);

    const std::vector<Segment> timeline {
        { 0.0, 1.0, false },
        { 0.0, 6.0, true },
        { 61.37, 4.0, true },
        { 8.0, 3.0, true },
        { 14.2, 5.0, false },
        { 200.0, 3.0, true },
        { 206.0, 4.0, false },
    };
    juce::int64 seed = 1;
    for (const auto& c : renderCases)
    {
        prepare (*p, transport, c.sampleRate);
        const auto sizes = c.fixedBlock > 0 ? BlockSizes::fixed (c.fixedBlock) : BlockSizes::varying (seed++);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto r = render (*p, transport, timeline, sizes, 2.0);
        const auto took = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        checkBounds (outcome, r, caseLabel (c, sizes));
        Outcome::note ("rendered " + fixed (static_cast<double> (r.left.size()) / c.sampleRate, 0) + " s in " + fixed (took, 1) + " s");
        pump (50);
    }
}

// The kick alone after a start, a jump between sixteenths, a jump back onto a bar line, a stop and another start
// between sixteenths, then stopped until the tails have gone.
void checkGrid (Outcome& outcome, Host& host, Transport::Reports reports)
{
    Transport transport;
    transport.reports = reports;
    auto p = createPrepared (outcome, host, transport);
    if (p == nullptr)
        return;
    outcome.check (kickAlone (Parameters (*p)), "kick alone: lanes 2..8 muted, Skiva 0, Sväng 0");
    deliver (*p, transport);
    const std::vector<Segment> timeline {
        { 0.0, 0.5, false },
        { 0.0, 3.0, true },
        { 37.3, 3.0, true },
        { 16.0, 3.0, true },
        { 22.0, 1.0, false },
        { 101.77, 3.0, true },
        { 107.0, 3.5, false },
    };
    constexpr RenderCase cases[] { { 44100.0, 0 }, { 48000.0, 1024 }, { 96000.0, 0 } };
    juce::int64 seed = 11;
    for (const auto& c : cases)
    {
        prepare (*p, transport, c.sampleRate);
        const auto sizes = c.fixedBlock > 0 ? BlockSizes::fixed (c.fixedBlock) : BlockSizes::varying (seed++);
        const auto r = render (*p, transport, timeline, sizes);
        outcome.check (r.latency == expectedLatency (c.sampleRate), caseLabel (c, sizes) + ": latency " + std::to_string (r.latency)
                                                                        + " (" + std::to_string (expectedLatency (c.sampleRate)) + " expected)");
        checkGrid (outcome, r, caseLabel (c, sizes) + (reports == Transport::Reports::beats ? "" : ", bar and frame only"));
        pump (50);
    }
}

// The output gain moved through the host's parameter: the same stretch played at -20 dB and at -12 dB.
void checkParameter (Outcome& outcome, Host& host)
{
    Transport transport;
    auto p = createPrepared (outcome, host, transport);
    if (p == nullptr)
        return;
    const Parameters parameters (*p);
    // No swing either: KLICK and TICK ghost only once they have sounded, so the second pass would hold ghost
    // notes the first one did not.
    outcome.check (makeRepeatable (parameters) && parameters.set (utf8 ("Sväng"), 0.0f), "repeatable settings, no swing");
    auto* ut = parameters.find ("Ut");
    if (ut == nullptr)
        return;

    std::vector<double> levels;
    for (const float gain : { -20.0f, -12.0f })
    {
        parameters.set ("Ut", normalised (gain, -24.0f, 6.0f));
        const auto r = render (*p, transport, { { 30.0, 3.0, false }, { 32.0, 3.0, true } }, BlockSizes::fixed (512));
        levels.push_back (dB (r.rms (r.starts[1] + static_cast<int64_t> (0.5 * r.sampleRate), r.starts[2])));
        Outcome::note ("at " + ut->getCurrentValueAsText().toStdString() + ": rms " + fixed (levels.back(), 2)
                       + " dBFS, peak " + fixed (dB (r.peak (r.starts[1], r.starts[2])), 2) + " dBFS");
    }
    const double change = levels[1] - levels[0];
    outcome.check (std::abs (change - 8.0) <= 0.1, "-20 dB to -12 dB moves the level by " + fixed (change, 3) + " dB");
}

//==============================================================================
// The loudness of every sixteenth of a rolling stretch in dB, floored at -40 dBFS: of the whole output, and of its
// sample-to-sample difference, in which the slices and hats stand out from the kick and the bass.
std::vector<double> stepLevels (const Render& r, size_t segment)
{
    std::vector<float> highs (r.left.size());
    for (size_t n = 1; n < highs.size(); ++n)
        highs[n] = 4.0f * (r.left[n] - r.left[n - 1] + r.right[n] - r.right[n - 1]);

    const double samplesPerStep = r.sampleRate * 60.0 / kBpm / 4.0;
    std::vector<double> levels;
    for (double from = static_cast<double> (r.starts[segment] + r.latency); from + samplesPerStep <= static_cast<double> (r.starts[segment + 1]);
         from += samplesPerStep)
    {
        const auto a = std::llround (from), b = std::llround (from + samplesPerStep);
        double sum = 0.0;
        for (auto n = a; n < b; ++n)
            sum += static_cast<double> (highs[static_cast<size_t> (n)]) * static_cast<double> (highs[static_cast<size_t> (n)]);
        levels.push_back (std::max (-40.0, dB (r.rms (a, b))));
        levels.push_back (std::max (-40.0, dB (std::sqrt (sum / static_cast<double> (b - a)))));
    }
    return levels;
}

struct Difference
{
    double largest = 0.0;
    int over = 0;
    size_t steps = 0;
};

Difference compare (const std::vector<double>& a, const std::vector<double>& b)
{
    Difference d;
    d.steps = std::min (a.size(), b.size()) / 2;
    for (size_t i = 0; i < 2 * d.steps; ++i)
    {
        const double diff = std::abs (a[i] - b[i]);
        d.largest = std::max (d.largest, diff);
        d.over += diff > 3.0 ? 1 : 0;
    }
    return d;
}

std::string describe (const Difference& d)
{
    return "largest difference " + fixed (d.largest, 2) + " dB, " + std::to_string (d.over) + " of "
           + std::to_string (2 * d.steps) + " levels (whole and highs of " + std::to_string (d.steps)
           + " sixteenths) differ by more than 3 dB";
}

// What the plug-in keeps of itself inside what the host keeps: the VST3 component's stream, or the string the LV2
// state holds. Both carry the plug-in's own block in the framework's text form of binary data.
std::unique_ptr<juce::XmlElement> pluginState (juce::AudioPluginInstance& p, bool vst3)
{
    juce::MemoryBlock hostState;
    p.getStateInformation (hostState);
    juce::String text;
    if (vst3)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
        if (const auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr)
            text = component->getAllSubText();
    }
    else
    {
        text = hostState.toString().fromFirstOccurrenceOf (":StateString>", false, false);
        text = text.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
    }
    juce::MemoryBlock block;
    if (text.isEmpty() || ! block.fromBase64Encoding (text))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
}

std::map<juce::String, double> parameterValues (const juce::XmlElement& state)
{
    std::map<juce::String, double> values;
    for (const auto* param : state.getChildWithTagNameIterator ("PARAM"))
        values[param->getStringAttribute ("id")] = param->getDoubleAttribute ("value");
    return values;
}

// The presets as the host's programs: 64 of them, named, in the window's order; choosing one through the host does
// what the window's preset menu does, compared with the renderer, which applies a preset the way the window does.
void checkPrograms (Outcome& outcome, Host& host, const juce::File& renderer)
{
    Transport transport;
    auto p = createPrepared (outcome, host, transport);
    if (p == nullptr)
        return;

    juce::StringArray names;
    for (int i = 0; i < p->getNumPrograms(); ++i)
        names.add (p->getProgramName (i));
    for (int category = 0; category < names.size(); category += 8)
        Outcome::note (names.joinIntoString (" | ", category, 8).toStdString());
    juce::StringArray distinct (names);
    distinct.removeEmptyStrings();
    distinct.removeDuplicates (false);
    outcome.check (names.size() == 64 && distinct.size() == 64, std::to_string (names.size()) + " programs, "
                                                                    + std::to_string (distinct.size()) + " distinct names");
    // The VST3 lists them in the window's order; an LV2 host in the order its library hands the presets over.
    const int five = names.indexOf (utf8 ("SNETT: Kvart I Sex"));
    if (host.isVst3())
        outcome.check (names[0] == utf8 ("SNETT: Fuktig Källare") && five == 5 && names[63] == utf8 ("GJUTERIET: Varvsporten"),
                       "in the window's order: " + names[0].toStdString() + ", " + names[5].toStdString() + ", "
                           + names[63].toStdString());
    else
        outcome.check (five >= 0 && names.contains (utf8 ("SNETT: Fuktig Källare")) && names.contains (utf8 ("GJUTERIET: Varvsporten")),
                       "preset 5 is program " + std::to_string (five));
    if (five < 0)
        return;

    const auto reference = juce::File (juce::File::getSpecialLocation (juce::File::tempDirectory)).getNonexistentChildFile ("preset-5", ".state");
    juce::ChildProcess render;
    const bool rendered = render.start (juce::StringArray { renderer.getFullPathName(), "--seconds", "0.1", "--preset", "5",
                                                            "--save-state", reference.getFullPathName() })
                          && render.waitForProcessToFinish (60000) && render.getExitCode() == 0;
    juce::MemoryBlock saved;
    const auto expected = rendered && reference.loadFileAsData (saved)
                              ? juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()))
                              : nullptr;
    reference.deleteFile();
    if (! outcome.check (expected != nullptr, "the renderer's state after preset 5"))
        return;

    p->setCurrentProgram (five);
    deliver (*p, transport);
    const auto state = pluginState (*p, host.isVst3());
    if (! outcome.check (state != nullptr, "the plug-in's state inside the host's"))
        return;
    const auto want = parameterValues (*expected), got = parameterValues (*state);
    int differing = 0;
    std::string first;
    for (const auto& [id, value] : want)
        if (const auto it = got.find (id); it == got.end() || std::abs (it->second - value) > 1.0e-6 * std::max (1.0, std::abs (value)))
            if (differing++ == 0)
                first = id.toStdString() + " " + fixed (value, 5) + " vs " + (it == got.end() ? "none" : fixed (it->second, 5));
    outcome.check (want.size() == 127 && got.size() == want.size() && differing == 0,
                   "program 5 gives the renderer's 127 values of preset 5"
                       + (differing > 0 ? " (" + std::to_string (differing) + " differ, first " + first + ")" : ""));
    outcome.check (state->getIntAttribute ("preset", -1) == 5 && p->getCurrentProgram() == five,
                   "the plug-in's preset is " + std::to_string (state->getIntAttribute ("preset", -1)) + ", the host's program "
                       + std::to_string (p->getCurrentProgram()));
}

// A saved state restored into a fresh instance: the same parameter values and the same playing patterns.
// The host's number of the program with this name, -1 for none.
int programNamed (juce::AudioPluginInstance& p, const char* name)
{
    for (int i = 0; i < p.getNumPrograms(); ++i)
        if (p.getProgramName (i) == utf8 (name))
            return i;
    return -1;
}

struct StateCase
{
    const char* label;
    bool played; // settings changed and played to bar 66 before saving; else saved before the first block
    // Preset 12 chosen as a program before the settings changed; the restored instance is set to preset 5's program
    // before the state and to preset 12's again after it, as hosts that keep a program number of their own do.
    bool programs = false;
};

constexpr StateCase stateCases[] {
    { "saved before playing: ", false },
    { "played: ", true },
    { "programs around the restore: ", true, true },
};

void checkState (Outcome& outcome, Host& host, const StateCase& c)
{
    const std::string label = c.label;
    Transport transport;
    const std::vector<Segment> rest { { 270.0, 4.0, false } };
    const std::vector<Segment> play { { 280.0, 7.7, true } };
    const auto create = [&] {
        auto p = host.create();
        if (p != nullptr)
            prepare (*p, transport, 48000.0);
        return p;
    };
    // The same stretch of every instance, without a new prepareToPlay (the framework's LV2 host makes a new
    // plug-in instance from a saved state in each).
    const auto levelsOf = [&] (juce::AudioPluginInstance& p) {
        render (p, transport, rest, BlockSizes::fixed (512));
        return stepLevels (render (p, transport, play, BlockSizes::fixed (512)), 0);
    };

    auto original = create();
    if (! outcome.check (original != nullptr, label + "instance created"))
        return;
    const Parameters parameters (*original);
    // An LV2 host numbers the programs of each instance in the order its library hands them over.
    const auto twelve = [] (juce::AudioPluginInstance& p) { return programNamed (p, "LEKSTUGA: Halv Sju"); };
    const auto five = [] (juce::AudioPluginInstance& p) { return programNamed (p, "SNETT: Kvart I Sex"); };
    if (c.programs)
    {
        if (! outcome.check (twelve (*original) >= 0 && five (*original) >= 0, label + "presets 12 and 5 are programs"))
            return;
        original->setCurrentProgram (twelve (*original));
        deliver (*original, transport);
    }
    if (c.played)
    {
        const std::vector<Setting> changed {
            { "Tonart", 2.0f / 11.0f },    // D
            { "Groove-DNA", 1.0f / 7.0f }, // 909 SHUFFLE
            { "Sväng", 0.25f },
            { "Kick ton", normalised (55.0f, 38.0f, 72.0f) },
            { "Ut", normalised (-3.0f, -24.0f, 6.0f) },
            { "KLICK steg", 12.0f / 32.0f },
            { "TICK täthet", 0.8f },
            { "RÖST drift", 0.9f },
        };
        bool ok = makeRepeatable (parameters);
        for (const auto& setting : changed)
            ok = parameters.set (utf8 (setting.name), setting.normalised) && ok;
        outcome.check (ok, label + "settings changed");

        render (*original, transport, { { 0.0, 2.0, true }, { 256.0, 4.0, true } }, BlockSizes::fixed (512));
        deliver (*original, transport);
    }

    juce::MemoryBlock state;
    original->getStateInformation (state);
    auto restored = create();
    if (! outcome.check (restored != nullptr && state.getSize() > 0,
                         label + "a state of " + std::to_string (state.getSize()) + " bytes restored into a fresh instance"))
        return;
    if (c.programs)
    {
        restored->setCurrentProgram (five (*restored));
        deliver (*restored, transport);
    }
    restored->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    if (c.programs)
    {
        restored->setCurrentProgram (twelve (*restored));
        outcome.check (restored->getCurrentProgram() == twelve (*restored), label + "program " + std::to_string (restored->getCurrentProgram())
                                                                                + " (" + std::to_string (twelve (*restored)) + " expected)");
    }
    if (! c.played)
        makeRepeatable (parameters) && makeRepeatable (Parameters (*restored));
    deliver (*original, transport);
    deliver (*restored, transport);

    const auto& mine = original->getParameters();
    const auto& theirs = restored->getParameters();
    int differing = 0;
    std::string first;
    for (int i = 0; i < std::min (mine.size(), theirs.size()); ++i)
        if (std::abs (mine[i]->getValue() - theirs[i]->getValue()) > 1.0e-6f && differing++ == 0)
            first = mine[i]->getName (64).toStdString() + " " + fixed (mine[i]->getValue(), 4) + " vs " + fixed (theirs[i]->getValue(), 4);
    outcome.check (mine.size() == theirs.size() && differing == 0,
                   label + "the same " + std::to_string (theirs.size()) + " parameter values"
                       + (differing > 0 ? " (" + std::to_string (differing) + " differ, first " + first + ")" : ""));

    const auto same = compare (levelsOf (*original), levelsOf (*restored));
    outcome.check (same.over == 0, label + "restored and original play alike: " + describe (same));
}

//==============================================================================
// The lane outputs. Two fresh instances on the same timeline, one as the host found it and one with every lane
// output enabled: the mix must not change, each lane output must carry its lane (the muted ghost lane nothing), and
// the lanes must come out as late as the mix does. The lanes' sum is the master chain's input, before the ducking
// under the kick, the vinyl, the tape, the crossover and the limiter: the processor's own test holds it to that bit
// for bit; out here the chain's input cannot be seen, so the sum is matched against the mix in time: the lag at which
// their sample-to-sample differences (the highs, which the chain's crossover passes unshifted) agree best.
void checkLanes (Outcome& outcome, Host& host)
{
    Transport transport;
    auto plain = createPrepared (outcome, host, transport);
    auto lanes = host.create();
    if (plain == nullptr || ! outcome.check (lanes != nullptr, "a second instance created"))
        return;

    std::string names;
    for (int b = 0; b < lanes->getBusCount (false); ++b)
    {
        const auto* bus = lanes->getBus (false, b);
        names += (b > 0 ? ", " : "") + bus->getName().toStdString() + " (" + std::to_string (bus->getNumberOfChannels()) + ")";
    }
    bool namedLanes = lanes->getBusCount (false) == 1 + static_cast<int> (laneNames.size());
    for (size_t k = 0; namedLanes && k < laneNames.size(); ++k)
        namedLanes = lanes->getBus (false, static_cast<int> (k) + 1)->getName() == utf8 (laneNames[k]);
    outcome.check (namedLanes, "output buses: " + names);
    outcome.check (plain->getTotalNumOutputChannels() == 2 && lanes->getTotalNumOutputChannels() == 2,
                   "the lane outputs are off as found: " + std::to_string (plain->getTotalNumOutputChannels()) + " channels");

    const bool enabled = lanes->enableAllBuses();
    prepare (*lanes, transport, 48000.0);
    if (! outcome.check (enabled && lanes->getTotalNumOutputChannels() == 2 + 2 * static_cast<int> (laneNames.size()),
                         "every lane output enabled: " + std::to_string (lanes->getTotalNumOutputChannels()) + " channels"))
        return;

    const auto settle = [] (juce::AudioPluginInstance& p) {
        const Parameters parameters (p);
        return makeRepeatable (parameters) && parameters.set ("Band", 0.0f);
    };
    outcome.check (settle (*plain) && settle (*lanes), "Skiva 0, Band 0, Ålder NY, SPÖKE muted");
    deliver (*plain, transport);
    deliver (*lanes, transport);
    const std::vector<Segment> timeline { { 0.0, 8.0, true }, { 16.0, 1.0, false } };
    // The same blocks for both: the engine's chunks, and with them its output, follow the host's blocks.
    const auto a = render (*plain, transport, timeline, BlockSizes::varying (5));
    const auto b = render (*lanes, transport, timeline, BlockSizes::varying (5));

    float mixDifference = 0.0f;
    for (size_t n = 0; n < a.left.size() && n < b.left.size(); ++n)
        mixDifference = std::max ({ mixDifference, std::abs (a.left[n] - b.left[n]), std::abs (a.right[n] - b.right[n]) });
    outcome.check (a.left.size() == b.left.size() && mixDifference == 0.0f,
                   "the mix with the lane outputs is the mix without them: largest difference " + fixed (mixDifference, 9));

    if (! outcome.check (b.others.size() == 2 * laneNames.size(), "the lanes were heard"))
        return;
    std::string levels;
    int sounding = 0;
    bool ghostSilent = true;
    std::vector<float> sum (b.left.size());
    for (size_t k = 0; k < laneNames.size(); ++k)
    {
        double squares = 0.0;
        for (size_t c = 0; c < 2; ++c)
            for (size_t n = 0; n < sum.size(); ++n)
            {
                const float v = b.others[2 * k + c][n];
                sum[n] += v;
                squares += static_cast<double> (v) * static_cast<double> (v);
            }
        const double rms = std::sqrt (squares / (2.0 * static_cast<double> (sum.size())));
        sounding += dB (rms) > -60.0 ? 1 : 0;
        ghostSilent = ghostSilent && (k != 7 || squares == 0.0);
        levels += std::string (k > 0 ? ", " : "") + laneNames[k] + " " + (rms > 0.0 ? fixed (dB (rms), 1) : "silent");
    }
    outcome.check (sounding >= 4 && ghostSilent, "lane levels (dBFS): " + levels);

    // The sum of the lanes and the mix, matched in their highs over the rolling stretch.
    const auto from = static_cast<size_t> (b.latency + 4800), to = static_cast<size_t> (b.starts[1]);
    int bestLag = 0;
    double best = -2.0;
    for (int lag = -600; lag <= 600; ++lag)
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (size_t n = from; n < to; ++n)
        {
            const auto m = static_cast<size_t> (static_cast<int64_t> (n) + lag);
            const double x = static_cast<double> (sum[m] - sum[m - 1]);
            const double y = static_cast<double> (b.left[n] - b.left[n - 1] + b.right[n] - b.right[n - 1]);
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        const double r = xy / std::sqrt (std::max (xx * yy, 1.0e-30));
        if (r > best)
        {
            best = r;
            bestLag = lag;
        }
    }
    outcome.check (std::abs (bestLag) <= 1 && best > 0.8, "the lanes line up with the mix: best match at a lag of "
                                                              + std::to_string (bestLag) + " samples (correlation " + fixed (best, 3) + ")");
}

//==============================================================================
// MIDI UT: off, nothing is sent. On, eight bars rolling then two seconds stopped: notes on the lanes' channels (KICK
// on 1 to SPÖKE on 8), none for a muted lane, each sent at the sample where it sounds in the output. The recorder's
// note log that the notes are taken from is out of a host's sight (the processor's own test matches them one by
// one); here the kick, which the groove never moves, must land on the host's sixteenth grid, its latency later,
// within a sample. Every note ends, and nothing sounds on after the stop.
void checkMidi (Outcome& outcome, Host& host)
{
    Transport transport;
    auto p = createPrepared (outcome, host, transport);
    if (p == nullptr)
        return;
    outcome.check (p->producesMidi(), "a MIDI output");
    const Parameters parameters (*p);
    outcome.check (parameters.set (laneParameter (5, "tyst"), 1.0f), "TON muted");
    deliver (*p, transport);

    const double bar = 4.0 * 60.0 / kBpm;
    const auto off = render (*p, transport, { { 0.0, 2.0 * bar, true } }, BlockSizes::varying (3));
    outcome.check (off.midiOut.empty(), "MIDI UT off: " + std::to_string (off.midiOut.size()) + " messages in two bars");

    if (! outcome.check (parameters.find ("MIDI ut") != nullptr && parameters.set ("MIDI ut", 1.0f), "MIDI UT on"))
        return;
    deliver (*p, transport);
    const auto r = render (*p, transport, { { 0.0, 8.0 * bar, true }, { 32.0, 2.0, false } }, BlockSizes::varying (7));

    std::map<std::pair<int, int>, int> sounding;
    std::array<int, 16> notesOn {};
    int kicks = 0, unpaired = 0, wrongKind = 0, afterStop = 0;
    double worst = 0.0;
    const double samplesPerStep = r.sampleRate * 60.0 / kBpm / 4.0;
    for (const auto& [at, m] : r.midiOut)
    {
        if (! m.isNoteOnOrOff())
        {
            ++wrongKind;
            continue;
        }
        auto& n = sounding[{ m.getChannel(), m.getNoteNumber() }];
        if (m.isNoteOff())
        {
            unpaired += n == 0 ? 1 : 0;
            n = std::max (n - 1, 0);
            continue;
        }
        unpaired += n > 0 ? 1 : 0;
        ++n;
        ++notesOn[static_cast<size_t> (m.getChannel() - 1)];
        afterStop += at >= r.starts[1] + 2 * r.latency ? 1 : 0;
        if (m.getChannel() == 1)
        {
            ++kicks;
            const auto ppq = r.ppqAt (at);
            const double steps = ppq ? *ppq * 4.0 : 0.5;
            worst = std::max (worst, std::abs (steps - std::round (steps)) * samplesPerStep);
        }
    }
    int stuck = 0;
    for (const auto& [key, n] : sounding)
        stuck += n;

    std::string perChannel;
    int channels = 0;
    for (size_t c = 0; c < laneNames.size(); ++c)
    {
        perChannel += std::string (c > 0 ? ", " : "") + laneNames[c] + " " + std::to_string (notesOn[c]);
        channels += notesOn[c] > 0 ? 1 : 0;
    }
    int beyond = 0;
    for (size_t c = laneNames.size(); c < notesOn.size(); ++c)
        beyond += notesOn[c];
    outcome.check (wrongKind == 0 && beyond == 0 && channels >= 3 && notesOn[5] == 0,
                   "notes by channel: " + perChannel + (wrongKind + beyond > 0 ? " and others" : ""));
    outcome.check (kicks >= 31 && worst <= 1.0, std::to_string (kicks) + " kicks, the furthest " + fixed (worst, 2)
                                                    + " samples from the grid, the latency (" + std::to_string (r.latency) + ") later");
    outcome.check (unpaired == 0 && stuck == 0 && afterStop == 0,
                   "every note ends: " + std::to_string (unpaired) + " unpaired, " + std::to_string (stuck) + " sounding 2 s after the stop, "
                       + std::to_string (afterStop) + " begun after it");
}

//==============================================================================
// The audio callback while the editor is open: 512-sample blocks at about real time, transport rolling.
class AudioThread final : public juce::Thread
{
public:
    AudioThread (juce::AudioPluginInstance& p) : juce::Thread ("host audio"), plugin (p)
    {
        transport.playing = true;
        prepare (plugin, transport, 48000.0);
    }

    ~AudioThread() override { stopThread (4000); }

    float peak = 0.0f;
    bool finite = true;

    void run() override
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        while (! threadShouldExit())
        {
            buffer.clear();
            plugin.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                {
                    const float v = buffer.getSample (ch, i);
                    finite = finite && std::isfinite (v);
                    peak = std::max (peak, std::abs (v));
                }
            transport.ppq += 512.0 * kBpm / 60.0 / 48000.0;
            wait (10);
        }
    }

private:
    juce::AudioPluginInstance& plugin;
    Transport transport;
};

// Opens the editor in a window of its own and closes it again, ten times, with audio running.
void checkEditor (Outcome& outcome, Host& host)
{
    auto p = host.create();
    if (! outcome.check (p != nullptr, "instance created"))
        return;
    outcome.check (p->hasEditor(), "has an editor");

    AudioThread audio (*p);
    audio.startThread();

    std::vector<long> resident;
    bool allOpened = true;
    for (int round = 0; round < 10; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
        if (editor == nullptr)
        {
            allOpened = false;
            break;
        }
        juce::Component window;
        window.setOpaque (true);
        window.setSize (std::max (editor->getWidth(), 100), std::max (editor->getHeight(), 100));
        window.addAndMakeVisible (*editor);
        window.addToDesktop (0);
        window.setVisible (true);
        pump (700);
        allOpened = allOpened && editor->getWidth() > 100 && editor->getHeight() > 100 && window.isShowing();
        if (round == 0)
            Outcome::note ("editor " + std::to_string (editor->getWidth()) + " x " + std::to_string (editor->getHeight()));

        window.removeChildComponent (editor.get());
        editor.reset();
        window.removeFromDesktop();
        pump (300);
        resident.push_back (residentKilobytes());
    }
    audio.stopThread (4000);

    outcome.check (allOpened && resident.size() == 10, "opened and closed " + std::to_string (resident.size()) + " times");
    std::string list;
    for (const auto kb : resident)
        list += std::to_string (kb / 1024) + " ";
    Outcome::note ("resident memory after each close (MB): " + list);
    if (resident.size() == 10)
    {
        // The first rounds fill caches (fonts, images, the wrapper's own); after that the footprint must settle.
        const long growth = resident[9] - resident[2];
        outcome.check (growth < 12 * 1024, "resident memory from the third close to the last grows by " + std::to_string (growth / 1024) + " MB");
    }
    outcome.check (audio.finite && audio.peak <= kCeiling * kCeilingTolerance && audio.peak > 0.01f,
                   "audio meanwhile: peak " + fixed (dB (audio.peak), 2) + " dBFS");
    pump (100);
}

//==============================================================================
// A private home for the whole run, set before anything starts: the plug-in keeps its settings and its ring under
// $XDG_CONFIG_HOME/Brusverk.
struct PrivateHome
{
    PrivateHome()
    {
        char pattern[] = "/tmp/flis-host-XXXXXX";
        if (mkdtemp (pattern) != nullptr)
        {
            folder = pattern;
            setenv ("HOME", pattern, 1);
            setenv ("XDG_CONFIG_HOME", (folder + "/.config").c_str(), 1);
        }
    }

    ~PrivateHome()
    {
        if (! folder.empty())
            juce::File (folder).deleteRecursively();
    }

    std::string folder;
};

const PrivateHome home;

int usage()
{
    std::cerr << "usage: flis_plugin_host vst3 <FLIS.vst3> <check>...\n"
                 "       flis_plugin_host lv2 <FLIS.lv2> <plug-in URI> <check>...\n"
                 "checks: load render grid grid-bar-frame parameter state lanes midi editor, programs <flis-render>\n";
    return 2;
}

int runChecks (const juce::StringArray& args)
{
    if (home.folder.empty())
        return 1;
    const int firstCheck = args[0] == "lv2" ? 3 : 2;
    if ((args[0] != "vst3" && args[0] != "lv2") || args.size() <= firstCheck)
        return usage();
    const auto format = args[0];

    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]));
    if (! bundle.isDirectory())
    {
        std::cerr << "no bundle at " << bundle.getFullPathName() << "\n";
        return 1;
    }
    Host host (format, bundle, format == "lv2" ? args[2] : juce::String());

    Outcome outcome;
    for (int i = firstCheck; i < args.size(); ++i)
    {
        const auto check = args[i].toStdString();
        std::cout << format << " " << check << std::endl;
        const auto started = juce::Time::getMillisecondCounterHiRes();
        if (check == "load")
            checkLoad (outcome, host);
        else if (check == "render")
            checkRender (outcome, host);
        else if (check == "grid")
            checkGrid (outcome, host, Transport::Reports::beats);
        else if (check == "grid-bar-frame")
            checkGrid (outcome, host, Transport::Reports::barsAndFrames);
        else if (check == "parameter")
            checkParameter (outcome, host);
        else if (check == "state")
        {
            for (const auto& c : stateCases)
                checkState (outcome, host, c);
        }
        else if (check == "editor")
            checkEditor (outcome, host);
        else if (check == "lanes")
            checkLanes (outcome, host);
        else if (check == "midi")
            checkMidi (outcome, host);
        else if (check == "programs" && i + 1 < args.size())
            checkPrograms (outcome, host, juce::File (args[++i]));
        else
            return usage();
        Outcome::note (check + " took " + fixed ((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0, 1) + " s");
        pump (100);
    }

    std::cout << (outcome.failures == 0 ? "all checks passed" : std::to_string (outcome.failures) + " check(s) failed") << std::endl;
    return outcome.failures == 0 ? 0 : 1;
}

juce::JUCEApplicationBase* noApplication() { return nullptr; }

} // namespace

int main (int argc, char** argv)
{
    // The framework sets up X11 for several threads and installs its X error handlers only in what it takes for a
    // standalone application, as a DAW is; without them the first harmless X error (a window property no window
    // manager has named yet) ends the process.
    juce::JUCEApplicationBase::createInstance = &noApplication;
    const juce::ScopedJuceInitialiser_GUI gui;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    return runChecks (args);
}
