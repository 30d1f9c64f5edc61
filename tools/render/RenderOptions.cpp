/*
 * Turns flis-render's arguments into Options and checks them in two stages: each option's value
 * against its own range as it is read, then, once every argument is in, the render's length, the
 * automation points and the commands against each other. A moment in bars becomes seconds through
 * startBar and the tempo, which is bpm with the play head and 124 without. Frames, block starts
 * and the per-block command count are all derived from those seconds. The cross-checks rely on
 * duration() being known valid, so they come after the length check.
 */
#include "RenderOptions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace fl::render
{

namespace
{
    // The whole text must be consumed, so "12x" or a leading space fails. For an integer T, a
    // value out of range makes from_chars report an error, which also gives nullopt.
    template <typename T>
    std::optional<T> number (const std::string& text)
    {
        T value {};
        const auto* end = text.data() + text.size();
        const auto [ptr, error] = std::from_chars (text.data(), end, value);
        if (error != std::errc() || ptr != end)
            return std::nullopt;
        // from_chars accepts "inf" and "nan", so non-finite values are refused here.
        if constexpr (std::is_floating_point_v<T>)
            if (! std::isfinite (value))
                return std::nullopt;
        return value;
    }
} // namespace

std::optional<double> parseNumber (const std::string& text) { return number<double> (text); }

// A trailing b marks a bar, so "64b" gives {64, bar} and "12.5" gives {12.5, seconds}. A lone "b"
// leaves an empty number, which fails. Negative values are refused in both forms.
std::optional<Moment> parseMoment (const std::string& text)
{
    const bool bar = ! text.empty() && text.back() == 'b';
    const auto v = number<double> (bar ? text.substr (0, text.size() - 1) : text);
    if (! v || *v < 0.0)
        return std::nullopt;
    return Moment { *v, bar };
}

// A bar has four beats, counted from startBar. For example, at bpm 120 with startBar 0, "64b" is
// 64 × 4 × 60 / 120 = 128 s. A bar before startBar gives negative seconds, which parse and
// checkCommands refuse.
double Options::secondsAt (const Moment& moment) const
{
    if (! moment.bar)
        return moment.value;
    return (moment.value - startBar) * 4.0 * 60.0 / (playHead ? bpm : 124.0);
}

// parse resets the other when --seconds or --bars is given, so at most one is set. With neither,
// the render lasts 60 s. For example, 32 bars at 124 bpm last 32 × 240 / 124 ≈ 61.94 s.
double Options::duration() const
{
    if (bars)
        return *bars * 4.0 * 60.0 / (playHead ? bpm : 124.0);
    return seconds.value_or (60.0);
}

int64_t Options::frames() const
{
    return static_cast<int64_t> (std::llround (duration() * sampleRate));
}

// The small subtraction keeps a product that lands a hair above a whole frame from moving to the
// next one. For example, 24000.0000001 maps to 24000, not 24001.
int64_t Options::frameAt (const Moment& moment) const
{
    return static_cast<int64_t> (std::ceil (secondsAt (moment) * sampleRate - 1.0e-6));
}

int64_t Options::blockAt (const Moment& moment) const
{
    // Rounds up to a multiple of block. Frame 1000 with block 512 gives (1000 + 511) / 512 × 512 =
    // 1024, and frame 1024 stays 1024.
    return (frameAt (moment) + block - 1) / block * block;
}

namespace
{
    // Every command runs within the render, and none is lost for want of room in the engine's queue.
    std::optional<std::string> checkCommands (const Options& options)
    {
        if (options.actions.size() > Options::kMaxCommands)
            return "bad value for --command: more than " + std::to_string (Options::kMaxCommands) + " commands";
        std::map<int64_t, int> perBlock;
        // Before the first block, one place goes to the processor's own first command and one to
        // each --preset, which is stored with an empty id.
        perBlock[0] = 1 + static_cast<int> (std::count_if (options.settings.begin(), options.settings.end(), [] (const auto& s) { return s.first.empty(); }));
        for (const auto& action : options.actions)
        {
            const double t = options.secondsAt (action.at);
            // Commands need a time strictly before the end, whereas automation points may sit
            // exactly at it.
            if (t < 0.0 || t >= options.duration())
                return "bad value for --command: " + action.what + ": a time outside the render";
            const auto block = options.blockAt (action.at);
            // Rounding up to a block start can pass the last frame even when the time itself is
            // inside the render.
            if (block >= options.frames())
                return "bad value for --command: " + action.what + ": no block starts at or after its time before the render ends";
            if (++perBlock[block] > Options::kCommandsPerBlock)
            {
                char at[32];
                // Reports the block's start in seconds, for example 0.0106667 for frame 512 at
                // 48000 Hz.
                std::snprintf (at, sizeof (at), "%g", static_cast<double> (block) / options.sampleRate);
                return "bad value for --command: more than " + std::to_string (Options::kCommandsPerBlock)
                       + " commands (and presets) run before the block at " + at + " s";
            }
        }
        return std::nullopt;
    }
} // namespace

const char* usage()
{
    return "usage: flis-render [-o FILE.wav] [--seconds S | --bars N] [--bpm X] [--sample-rate R] [--block N]\n"
           "                   [--set ID=VALUE]... [--no-playhead] [--report FILE.json]\n"
           "                   [--midi FILE.mid] [--guld-wav FILE.wav] [--guld-midi FILE.mid] [--preset N|NAME]\n"
           "                   [--library FILE|FOLDER]... [--random-seed N] [--load-state FILE] [--save-state FILE]\n"
           "                   [--start-bar N] [--stems DIR] [--midi-in FILE.mid] [--script FILE.json] [--automate ID=TIME:VALUE[,TIME:VALUE...]]... [--command AT:WHAT]...\n"
           "  TIME and AT: seconds, or a bar with a b suffix (64b)\n"
           "  WHAT: next, back, mark, recall:N, next-lane:L, preset:N|NAME, randomize, undo, freeze:L, unfreeze:L,\n"
           "        randomize-lane:L\n";
}

std::optional<std::string> parse (int argc, const char* const* argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];

        if (arg == "-h" || arg == "--help")
        {
            options.help = true;
            continue;
        }
        if (arg == "--no-playhead")
        {
            options.playHead = false;
            continue;
        }

        // Only -h, --help and --no-playhead stand alone; any argument that is neither one of those
        // nor in this list is refused.
        static constexpr const char* withValue[] { "-o", "--seconds", "--bars", "--bpm", "--sample-rate", "--block", "--set",
                                                   "--report", "--midi", "--guld-wav", "--guld-midi", "--preset",
                                                   "--library", "--random-seed", "--load-state", "--save-state",
                                                   "--start-bar", "--automate", "--command", "--stems", "--midi-in" };
        if (std::none_of (std::begin (withValue), std::end (withValue), [&] (const char* o) { return arg == o; }))
            return "unknown option " + arg;
        if (i + 1 >= argc)
            return arg + " needs a value";

        // The value is consumed here, so it is never read as an option itself, even if it starts
        // with a dash.
        const std::string value = argv[++i];
        const auto bad = [&] (const char* range) { return "bad value for " + arg + ": " + value + " (expected " + range + ")"; };

        // An empty path would name no file at all, or the folder the render runs in.
        static constexpr const char* withPath[] { "-o", "--report", "--midi", "--guld-wav", "--guld-midi", "--stems",
                                                  "--midi-in", "--library", "--load-state", "--save-state" };
        // Only path options refuse an empty value; --set, for example, may have an empty value
        // after its equals sign.
        if (value.empty() && std::any_of (std::begin (withPath), std::end (withPath), [&] (const char* o) { return arg == o; }))
            return "bad value for " + arg + ": an empty path";

        if (arg == "-o")
            options.output = value;
        else if (arg == "--report")
            options.report = value;
        else if (arg == "--midi")
            options.midi = value;
        else if (arg == "--guld-wav")
            options.guldWav = value;
        else if (arg == "--guld-midi")
            options.guldMidi = value;
        else if (arg == "--stems")
            options.stems = value;
        else if (arg == "--midi-in")
            options.midiIn = value;
        else if (arg == "--seconds")
        {
            const auto v = number<double> (value);
            if (! v || *v <= 0.0 || *v > Options::kMaxSeconds)
                return bad ("seconds, more than 0 and at most 86400");
            // --seconds and --bars replace each other, so the last one given decides the length.
            options.seconds = v;
            options.bars.reset();
        }
        else if (arg == "--bars")
        {
            const auto v = number<double> (value);
            if (! v || *v <= 0.0 || *v > 100000.0)
                return bad ("bars, more than 0 and at most 100000");
            options.bars = v;
            options.seconds.reset();
        }
        else if (arg == "--bpm")
        {
            const auto v = number<double> (value);
            if (! v || *v <= 0.0 || *v > 1000.0)
                return bad ("a tempo above 0 and at most 1000 bpm");
            options.bpm = *v;
        }
        else if (arg == "--sample-rate")
        {
            const auto v = number<double> (value);
            if (! v || *v < 8000.0 || *v > 384000.0)
                return bad ("a sample rate from 8000 to 384000 Hz");
            options.sampleRate = *v;
        }
        else if (arg == "--block")
        {
            // An integer parse, so "512.0" is refused.
            const auto v = number<int> (value);
            if (! v || *v < 1 || *v > 8192)
                return bad ("a block size from 1 to 8192");
            options.block = *v;
        }
        else if (arg == "--load-state")
            options.loadState = value;
        else if (arg == "--save-state")
            options.saveState = value;
        else if (arg == "--start-bar")
        {
            const auto v = number<double> (value);
            if (! v || *v < 0.0 || *v > 1.0e6)
                return bad ("a bar from 0 to 1000000");
            options.startBar = *v;
        }
        else if (arg == "--library")
            options.library.push_back (value);
        else if (arg == "--random-seed")
        {
            const auto v = number<int64_t> (value);
            if (! v)
                return bad ("a whole number");
            options.randomSeed = v;
        }
        else if (arg == "--preset")
        {
            if (value.empty())
                return bad ("a preset number 0 to 63 or a preset name");
            // Stored with an empty id so that it keeps its place among the --set entries and
            // checkCommands can count it.
            options.settings.emplace_back (std::string(), value);
        }
        else if (arg == "--automate")
        {
            const auto eq = value.find ('=');
            if (eq == std::string::npos || eq == 0 || eq + 1 == value.size())
                return bad ("ID=TIME:VALUE[,TIME:VALUE...]");
            Automation automation { value.substr (0, eq), {} };
            // Using <= lets a trailing comma yield an empty point, which has no colon and is
            // refused. For example, "gain=0:0,4b:1" gives (0 s, 0) and (bar 4, 1).
            for (size_t from = eq + 1; from <= value.size();)
            {
                const auto comma = std::min (value.find (',', from), value.size());
                const auto point = value.substr (from, comma - from);
                const auto colon = point.find (':');
                const auto at = colon == std::string::npos ? std::nullopt : parseMoment (point.substr (0, colon));
                const auto v = colon == std::string::npos ? std::nullopt : number<double> (point.substr (colon + 1));
                if (! at || ! v)
                    return bad ("ID=TIME:VALUE[,TIME:VALUE...], TIME in seconds or bars (64b)");
                automation.points.emplace_back (*at, *v);
                // After the last point, comma equals size, so from passes the end and the loop
                // stops.
                from = comma + 1;
            }
            options.automations.push_back (std::move (automation));
        }
        else if (arg == "--command")
        {
            const auto colon = value.find (':');
            const auto at = colon == std::string::npos ? std::nullopt : parseMoment (value.substr (0, colon));
            // A colon at the end would leave WHAT empty.
            if (! at || colon + 1 >= value.size())
                return bad ("AT:WHAT, AT in seconds or bars (64b)");
            options.actions.push_back ({ *at, value.substr (colon + 1) });
        }
        else if (arg == "--set")
        {
            const auto eq = value.find ('=');
            // Unlike --automate, a value may be empty, as in "id=".
            if (eq == std::string::npos || eq == 0)
                return bad ("ID=VALUE");
            options.settings.emplace_back (value.substr (0, eq), value.substr (eq + 1));
        }
    }

    // Each option is in range; what they make together must be too, checked in frames before anything is made of
    // them (bars at a slow enough tempo last for ever).
    const double frames = options.duration() * options.sampleRate;
    // Written as a negation so that a NaN also fails. The floor of 0.5 frames is where llround in
    // frames() first gives 1.
    if (! (frames >= 0.5 && frames <= Options::kMaxSeconds * options.sampleRate))
    {
        char seconds[32];
        std::snprintf (seconds, sizeof (seconds), "%g", options.duration());
        return std::string ("bad length: the render would last ") + seconds + " s (expected at least one sample and at most 86400 s)";
    }

    size_t points = 0;
    for (const auto& automation : options.automations)
        points += automation.points.size();
    // Points are counted across every --automate together, not per parameter.
    if (points > Options::kMaxAutomationPoints)
        return "bad value for --automate: more than " + std::to_string (Options::kMaxAutomationPoints) + " points in all";

    // Every moment lies within the render; an automation's points come in order.
    const double end = options.duration();
    // The end itself counts as inside, so a point may fall exactly at the last moment.
    const auto outside = [&] (const Moment& m) { const double t = options.secondsAt (m); return t < 0.0 || t > end; };
    for (const auto& automation : options.automations)
    {
        // Starting from 0 with a strict comparison lets two points share a time, which makes a
        // step.
        double last = 0.0;
        for (const auto& [at, value] : automation.points)
        {
            if (outside (at))
                return "bad value for --automate: " + automation.id + ": a time outside the render";
            if (options.secondsAt (at) < last)
                return "bad value for --automate: " + automation.id + ": times out of order";
            last = options.secondsAt (at);
        }
    }
    // Runs last because its block arithmetic needs a valid duration and frame count.
    return checkCommands (options);
}

} // namespace fl::render
