// The mix's balance as a mastering engineer measures it: every lane as it enters the master chain, K-weighted and
// gated (BS.1770), against the kick, at its level and at its maximum (a lane's stem scales with its level, so that
// is its stem raised by the difference); the mix with and without the slice lanes; the mix's true peak. For the
// default sound and each factory preset, rendered as flis-render does (its jobs included). With --arc, the Arc's
// sweep over a long render instead: loudness and brightness of every 8 bars.
// usage: flis_lane_balance [--presets all|default|N,N,...] [--seconds S] [--bpm X] [--lanes-only] [--set ID=VALUE]...
//        flis_lane_balance --arc [--seconds S] [--bage X]
#include "processor/ParameterLayout.h"
#include "processor/PluginProcessor.h"
#include "processor/Presets.h"
#include "support/Loudness.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace
{

using flis_test::LoudnessMeter;

// Every clock in this tool counts frames at this rate: the play head's position, the meters, the
// high-pass in Brightness and the 100 ms job ticks (4800 frames) in render.
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// A host position that always reports playing at a fixed tempo, derived entirely from a frame
// counter that the caller moves on after each block.
class SteadyPlayHead : public juce::AudioPlayHead
{
public:
    explicit SteadyPlayHead (double bpmIn) : bpm (bpmIn) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setTimeInSamples (sample);
        info.setPpqPosition (static_cast<double> (sample) / kRate * bpm / 60.0);
        info.setIsPlaying (true);
        return info;
    }

    // Must be called after every processBlock with that block's length, or the next block sees the
    // same position again.
    void advance (int n) { sample += n; }

private:
    double bpm;
    int64_t sample = 0;
};

// Every lane's bus into a meter of its own, and the six slice lanes together into one more.
class LaneMeters final : public fl::StemTap
{
public:
    LaneMeters()
    {
        for (int k = 0; k < fl::kLanes; ++k)
            meters.emplace_back (kRate, false);
    }

    // Each lane is metered on its own, then the slice lanes are summed sample by sample and
    // metered as one signal, so slices measures the loudness of their sum, not a sum of
    // loudnesses. n must not exceed kMaxChunk, the length of the scratch arrays.
    void take (const fl::LaneBuses& buses, int n) noexcept override
    {
        for (size_t k = 0; k < buses.size(); ++k)
            meters[k].add (buses[k][0].data(), buses[k][1].data(), n);
        std::array<std::array<float, fl::kMaxChunk>, 2> sum {};
        for (size_t k = fl::kFirstSliceLane; k < buses.size(); ++k)
            for (size_t c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    sum[c][static_cast<size_t> (i)] += buses[k][c][static_cast<size_t> (i)];
        slices.add (sum[0].data(), sum[1].data(), n);
    }

    std::vector<LoudnessMeter> meters;
    LoudnessMeter slices { kRate, false };
};

// Brightness of a stretch: how much of its energy lies above 2 kHz, in dB.
class Brightness
{
public:
    Brightness()
    {
        // A second-order Butterworth high-pass at 2 kHz by the bilinear transform: k prewarps the
        // cutoff and q = 1/√2. Dividing by a0 here leaves the recursion without a division.
        const double k = std::tan (std::numbers::pi * 2000.0 / kRate), q = std::numbers::sqrt2 / 2.0;
        const double a0 = 1.0 + k / q + k * k;
        b0 = 1.0 / a0;
        a1 = 2.0 * (k * k - 1.0) / a0;
        a2 = (1.0 - k / q + k * k) / a0;
    }

    void add (float x)
    {
        const double in = x;
        const double out = b0 * in - 2.0 * b0 * s1 + b0 * s2 - a1 * o1 - a2 * o2;
        s2 = s1;
        s1 = in;
        o2 = o1;
        o1 = out;
        high += out * out;
        all += in * in;
    }

    double takeDb()
    {
        // The ratio of high-passed to total energy: a tenth gives −10 dB. A stretch with no
        // energy, or none above the cutoff, reads −99. Both sums are then cleared, so each window
        // covers only its own samples.
        const double db = all > 0.0 && high > 0.0 ? 10.0 * std::log10 (high / all) : -99.0;
        high = all = 0.0;
        return db;
    }

private:
    double b0 = 0, a1 = 0, a2 = 0, s1 = 0, s2 = 0, o1 = 0, o2 = 0, high = 0, all = 0;
};

struct Setup
{
    int preset = -1; // -1: as the processor starts
    bool slicesMuted = false;
    double seconds = 120.0, bpm = 124.0;
    std::vector<std::pair<std::string, float>> set; // parameter id, value in its own units
    bool arcWindows = false;
};

struct Measured
{
    double mix = 0.0, truePeak = 0.0;
    std::array<double, fl::kLanes> lanes {}, lanePeaks {}, niva {};
    double slices = 0.0;                        // the six slice lanes together
    std::vector<std::array<double, 2>> windows; // per 8 bars: loudness, brightness
};

// Takes a value in the parameter's own units, maps it into 0..1 with the parameter's range, and
// sets it the way a host would.
void setUnits (fl::FlisProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Renders setup.seconds of audio through a freshly made processor, block by block. The stem tap
// feeds the lane meters and the output buffer feeds the mix.
Measured render (const Setup& setup)
{
    fl::FlisProcessor processor;
    processor.session.sendPendingPresetCommand();
    if (setup.preset >= 0)
    {
        processor.session.applyPreset (setup.preset);
        processor.session.sendPendingPresetCommand();
    }
    // These are applied after the preset, so they override it.
    for (const auto& [id, value] : setup.set)
        setUnits (processor, id, value);
    // Muting sets each slice lane's tyst parameter to 1; the lanes before kFirstSliceLane keep
    // playing.
    for (int k = fl::kFirstSliceLane; k < fl::kLanes; ++k)
    {
        if (setup.slicesMuted)
            setUnits (processor, fl::lid (k, fl::pid::lane::tyst), 1.0f);
    }

    // The renderer's clock for the jobs: rendered time, each bank landing 8 s after its job.
    std::atomic<uint32_t> renderedMs { 0 };
    // The job clock reads rendered time, so jobs land at the same point of the audio however fast
    // the machine renders.
    processor.jobs.setClock ([&renderedMs] { return renderedMs.load(); });
    processor.jobs.holdResults();
    // Every render uses the same seed, so the plain and the slice-muted passes of a preset start
    // alike.
    processor.seedRandom (0);

    LaneMeters lanes;
    processor.engine.setStemTap (&lanes);
    processor.setPlayConfigDetails (0, 2, kRate, kBlock);
    SteadyPlayHead playHead (setup.bpm);
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (kRate, kBlock);

    LoudnessMeter mix (kRate);
    LoudnessMeter window (kRate, false);
    Brightness brightness;
    Measured out;
    const double barFrames = 4.0 * 60.0 / setup.bpm * kRate;
    // The first window boundary is 8 bars in frames: one bar is 92903.2 frames at 124 bpm, so the
    // boundary is 743225.
    int64_t nextWindow = static_cast<int64_t> (8.0 * barFrames);

    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    const auto total = static_cast<int64_t> (setup.seconds * kRate);
    for (int64_t done = 0; done < total;)
    {
        const int n = static_cast<int> (std::min<int64_t> (kBlock, total - done));
        // The last block may be shorter; avoidReallocating keeps the buffer's memory while its
        // size changes.
        buffer.setSize (2, n, false, false, true);
        processor.processBlock (buffer, midi);
        const float* l = buffer.getReadPointer (0);
        const float* r = buffer.getReadPointer (1);
        mix.add (l, r, n);
        if (setup.arcWindows)
        {
            window.add (l, r, n);
            for (int i = 0; i < n; ++i)
                brightness.add (0.5f * (l[i] + r[i]));
        }
        playHead.advance (n);

        // Job landing and timer work run once per 4800 frames of rendered audio. Example: from
        // done 4608, a 512-frame block reaches 5120 and runs tick 1 with renderedMs set to 100.
        const auto tickBefore = done / 4800;
        done += n;
        for (auto tick = tickBefore + 1; tick <= done / 4800; ++tick)
        {
            renderedMs = static_cast<uint32_t> (tick * 100);
            processor.jobs.landDue();
            processor.timerTick();
        }
        // A window closes at the first block end at or past its boundary, so it can run up to
        // kBlock − 1 frames over. The next boundary comes from the window count, so overruns do
        // not accumulate. Audio after the last boundary is not reported.
        if (setup.arcWindows && done >= nextWindow)
        {
            out.windows.push_back ({ window.integrated(), brightness.takeDb() });
            window = LoudnessMeter (kRate, false);
            nextWindow = static_cast<int64_t> (static_cast<double> (out.windows.size() + 1) * 8.0 * barFrames);
        }
    }
    // lanes and playHead live only in this function, so the processor drops them here. waitForJobs
    // lets outstanding jobs finish while renderedMs, which the clock reads, still exists.
    processor.setPlayHead (nullptr);
    processor.engine.setStemTap (nullptr);
    processor.jobs.waitForJobs();
    // The final level of every lane, which atMaximum needs to scale a lane's stem up to its
    // maximum.
    for (int k = 0; k < fl::kLanes; ++k)
        out.niva[static_cast<size_t> (k)] = processor.parameters.getRawParameterValue (fl::lid (k, fl::pid::lane::niva))->load();

    out.mix = mix.integrated();
    out.slices = lanes.slices.integrated();
    out.truePeak = mix.truePeakDb();
    for (size_t k = 0; k < out.lanes.size(); ++k)
    {
        out.lanes[k] = lanes.meters[k].integrated();
        out.lanePeaks[k] = lanes.meters[k].samplePeakDb();
    }
    return out;
}

// Sorts a copy of its argument; an empty list gives NaN. Example: {3, 1, 2} gives 2, and {4, 1, 3,
// 2} gives 2.5.
double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    if (values.empty())
        return std::nan ("");
    const size_t m = values.size() / 2;
    return values.size() % 2 == 1 ? values[m] : 0.5 * (values[m - 1] + values[m]);
}

// "-" for a lane that never sounded.
std::string below (double kick, double lane)
{
    if (! std::isfinite (lane))
        return "     -";
    char text[16];
    // A positive value means quieter than the kick: with the kick at −8 LUFS and the lane at −20,
    // this prints "  12.0". The width of 6 keeps the columns aligned.
    std::snprintf (text, sizeof text, "%6.1f", kick - lane);
    return text;
}

// A lane at its maximum level: its stem scales with its level (niva squared), so it is its stem at the preset's
// level, raised by the difference.
double atMaximum (double loudness, double niva) { return loudness - 40.0 * std::log10 (std::max (niva, 1.0e-6)); }

// Renders every listed preset and prints one row for each, then the median, lowest and highest
// across them. Without lanesOnly, each preset renders a second time with the slice lanes muted,
// and drop is how much louder the full mix is. With lanesOnly, muted and drop stay NaN and drops
// stays empty.
int balance (const std::vector<int>& presets, double seconds, double bpm, bool lanesOnly, const Setup& extra)
{
    std::printf ("Lane balance at %.0f bpm, %.0f s: each slice lane's distance below the kick in LU (K-weighted, gated),\n"
                 "at the preset's level and at the lane's maximum; the mix and the mix without the slice lanes (LUFS),\n"
                 "and the mix's true peak.\n\n",
                 bpm, seconds);
    std::printf ("%-22s %6s %6s %5s %6s |", "preset", "mix", "-slice", "drop", "dBTP");
    for (int k = fl::kFirstSliceLane; k < fl::kLanes; ++k)
        std::printf (" %6s", fl::laneName (k));
    std::printf (" |");
    for (int k = fl::kFirstSliceLane; k < fl::kLanes; ++k)
        std::printf (" %6s", fl::laneName (k));
    std::printf ("\n%-22s %27s | %41s | %41s\n", "", "", "below the kick", "below the kick, at maximum");

    std::array<std::vector<double>, fl::kLanes> atLevel, atMax;
    std::vector<double> drops, mixes, peaks;
    for (const int preset : presets)
    {
        Setup setup = extra;
        setup.preset = preset;
        setup.seconds = seconds;
        setup.bpm = bpm;
        const auto plain = render (setup);
        double muted = std::nan ("");
        if (! lanesOnly)
        {
            setup.slicesMuted = true;
            muted = render (setup).mix;
        }

        const auto name = preset < 0 ? std::string ("(default)") : std::to_string (preset) + " " + fl::presets()[static_cast<size_t> (preset)].name;
        const double drop = plain.mix - muted;
        if (! lanesOnly)
            drops.push_back (drop);
        mixes.push_back (plain.mix);
        peaks.push_back (plain.truePeak);
        std::printf ("%-22.22s %6.1f %6.1f %5.1f %6.2f |", name.c_str(), plain.mix, muted, drop, plain.truePeak);
        const double kick = plain.lanes[fl::kKickLane];
        for (int k = fl::kFirstSliceLane; k < fl::kLanes; ++k)
        {
            const auto lane = static_cast<size_t> (k);
            std::printf (" %s", below (kick, plain.lanes[lane]).c_str());
            // Only finite distances enter the medians, so a lane that is silent in one preset does
            // not make that lane's median NaN.
            if (std::isfinite (plain.lanes[lane]))
                atLevel[lane].push_back (kick - plain.lanes[lane]);
        }
        std::printf (" |");
        for (int k = fl::kFirstSliceLane; k < fl::kLanes; ++k)
        {
            const auto lane = static_cast<size_t> (k);
            // With niva at 0.5, the stem is raised by 40·log10(2) ≈ 12.0 dB, so a lane 18 LU under
            // the kick at its level sits about 6 LU under at maximum.
            const double loudest = atMaximum (plain.lanes[lane], plain.niva[lane]);
            std::printf (" %s", below (kick, loudest).c_str());
            if (std::isfinite (loudest))
                atMax[lane].push_back (kick - loudest);
        }
        std::printf ("\n");
        // Setting FLIS_BALANCE_DETAIL to any value adds a block below the row with every lane's
        // loudness, sample peak and level, not only the slice lanes.
        if (std::getenv ("FLIS_BALANCE_DETAIL") != nullptr)
        {
            std::printf ("    the slice lanes together %.1f LUFS, %.1f LU below the kick\n", plain.slices, kick - plain.slices);
            for (int k = 0; k < fl::kLanes; ++k)
                std::printf ("    %-6s %6.1f LUFS  peak %6.1f dBFS  niva %.2f\n", fl::laneName (k), plain.lanes[static_cast<size_t> (k)],
                             plain.lanePeaks[static_cast<size_t> (k)], plain.niva[static_cast<size_t> (k)]);
        }
        std::fflush (stdout);
    }

    std::printf ("%-22s %6.1f %6s %5.1f %6.2f |", "median", median (mixes), "", median (drops), median (peaks));
    for (int k = fl::kFirstSliceLane; k < fl::kLanes; ++k)
        std::printf (" %6.1f", median (atLevel[static_cast<size_t> (k)]));
    std::printf (" |");
    for (int k = fl::kFirstSliceLane; k < fl::kLanes; ++k)
        std::printf (" %6.1f", median (atMax[static_cast<size_t> (k)]));
    std::printf ("\n%-22s %6.1f %6s %5.1f %6.2f |", "lowest", *std::min_element (mixes.begin(), mixes.end()), "",
                 drops.empty() ? std::nan ("") : *std::min_element (drops.begin(), drops.end()), *std::min_element (peaks.begin(), peaks.end()));
    std::printf ("\n%-22s %6.1f %6s %5.1f %6.2f |\n", "highest", *std::max_element (mixes.begin(), mixes.end()), "",
                 drops.empty() ? std::nan ("") : *std::max_element (drops.begin(), drops.end()), *std::max_element (peaks.begin(), peaks.end()));
    return 0;
}

// Renders the default sound once with bage at the given value and bagelangd at 2. It then prints
// each 8-bar window with its change from the window before; the first row's changes are 0.
int arc (double seconds, double bpm, float bage)
{
    Setup setup;
    setup.seconds = seconds;
    setup.bpm = bpm;
    setup.set = { { fl::pid::bage, bage }, { fl::pid::bagelangd, 2.0f } }; // 20 minutes
    setup.arcWindows = true;
    const auto m = render (setup);
    std::printf ("The Arc at %.2f over %.0f s at %.0f bpm: every 8 bars, the mix's loudness (LUFS, gated within the\n"
                 "window) and its brightness (energy above 2 kHz against the whole, dB); mix %.1f LUFS, %.2f dBTP.\n\n",
                 static_cast<double> (bage), seconds, bpm, m.mix, m.truePeak);
    std::printf ("%6s %8s %9s %8s %9s\n", "bars", "LUFS", "change", "bright", "change");
    for (size_t i = 0; i < m.windows.size(); ++i)
    {
        const auto& w = m.windows[i];
        const double dl = i > 0 ? w[0] - m.windows[i - 1][0] : 0.0;
        const double db = i > 0 ? w[1] - m.windows[i - 1][1] : 0.0;
        std::printf ("%6zu %8.1f %+9.1f %8.1f %+9.1f\n", 8 * (i + 1), w[0], dl, w[1], db);
    }
    return 0;
}

} // namespace

// Parses the options into either the Arc sweep or the balance table. An unknown option, or --set
// without '=', prints the usage and exits with 2.
int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juce;
    std::string presets = "all";
    double seconds = 120.0, bpm = 124.0;
    float bage = 0.7f;
    bool arcMode = false, lanesOnly = false;
    Setup extra;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        // An option's value is the next argument, or empty at the end of the list; options that
        // take a value skip past it with ++i.
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        if (a == "--presets")
            presets = value, ++i;
        else if (a == "--seconds")
            seconds = std::atof (value), ++i;
        else if (a == "--bpm")
            bpm = std::atof (value), ++i;
        else if (a == "--bage")
            bage = static_cast<float> (std::atof (value)), ++i;
        else if (a == "--arc")
            arcMode = true;
        else if (a == "--lanes-only")
            lanesOnly = true;
        else if (const auto equals = std::string (value).find ('='); a == "--set" && equals != std::string::npos)
            extra.set.emplace_back (std::string (value).substr (0, equals), static_cast<float> (std::atof (value + equals + 1))), ++i;
        else
        {
            std::fprintf (stderr, "usage: flis_lane_balance [--presets all|default|N,N,...] [--seconds S] [--bpm X] [--lanes-only]\n"
                                  "                         [--set ID=VALUE]... (in the parameter's own units, after the preset)\n"
                                  "       flis_lane_balance --arc [--seconds S] [--bage X]\n");
            return 2;
        }
    }
    if (arcMode)
        return arc (seconds, bpm, bage);

    std::vector<int> list;
    // Tokens are separated by commas. "all" adds the default (−1) and every preset, "default" adds
    // −1, and a token of digits adds that index; anything else is skipped. Example: "default,3,7"
    // gives −1, 3, 7, and repeated tokens are kept.
    for (const auto& item : juce::StringArray::fromTokens (juce::String (presets), ",", ""))
    {
        if (item == "all" || item == "default")
            list.push_back (-1);
        if (item == "all")
            for (int p = 0; p < fl::kPresets; ++p)
                list.push_back (p);
        if (item.containsOnly ("0123456789") && item.isNotEmpty())
            list.push_back (item.getIntValue());
    }
    return balance (list, seconds, bpm, lanesOnly, extra);
}
