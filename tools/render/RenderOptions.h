// Command line of flis-render.
#pragma once

#include "engine/CommandRing.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fl::render
{

// A moment of the render: seconds from its start, or a bar of the host's timeline ("64b").
struct Moment
{
    double value = 0.0;
    bool bar = false;
};

// --automate ID=TIME:VALUE,...: the parameter follows straight lines between the points (choices step).
struct Automation
{
    std::string id;
    std::vector<std::pair<Moment, double>> points; // in the parameter's own units
};

// --command AT:WHAT: one of the window's actions at the first block that starts at or after AT. Actions run in time
// order, those at one time in the order given.
struct Action
{
    Moment at;
    std::string what; // an action as processor/Actions reads it: next, next-lane:3, preset:12, ...
};

struct Options
{
    std::string output;   // WAV file, empty for none
    std::string report;   // JSON report, empty for none
    std::string midi;     // MIDI of the whole render, on the output's timeline, empty for none
    std::string guldWav;  // WAV export of everything recorded, as the GULD timeline makes it, empty for none
    std::string guldMidi; // MIDI export of everything recorded, as the GULD timeline makes it, empty for none
    std::string stems;    // a folder for one WAV per lane and the mix, empty for none
    std::string midiIn;   // a standard MIDI file played into the processor's MIDI input, empty for none
    std::optional<double> seconds;
    std::optional<double> bars;
    double bpm = 124.0;
    double sampleRate = 48000.0;
    int block = 512;
    bool playHead = true;
    // --set id=value and --preset N, in the order given: a preset resets what was set before it. A preset is
    // kept with an empty id.
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<std::string> library;  // --library, files or folders, in order
    std::string loadState;             // a saved state to restore before rendering, empty for none
    std::string saveState;             // where to write the state at the end, empty for none
    double startBar = 0.0;             // where the host's transport starts
    std::optional<int64_t> randomSeed; // seeds the processor's generator (the radio's pick, NÄSTA, the dice); 0 when not given
    std::vector<Automation> automations;
    std::vector<Action> actions;
    bool help = false;

    // Seconds from the start of the render at which a moment falls.
    double secondsAt (const Moment& moment) const;

    // Seconds of audio to render: --seconds, or --bars at the tempo the processor will run at.
    double duration() const;

    // Frames to render: duration() at the sample rate. parse() makes sure it is from 1 to kMaxSeconds' worth.
    int64_t frames() const;

    // The first frame at or after a moment.
    int64_t frameAt (const Moment& moment) const;

    // Where the first block that starts at or after a moment starts, as a frame: blocks are `block` frames long.
    int64_t blockAt (const Moment& moment) const;

    static constexpr double kMaxSeconds = 24.0 * 3600.0;
    // What one block can take: the engine's command queue holds one command fewer than its slots, and each action
    // sends at most one. Before the first block the processor's own first command (its preset's variation, or a
    // loaded state) and every --preset take their places too.
    static constexpr int kCommandsPerBlock = CommandRing::kSlots - 1;
    // Bounds on what one render takes, far above any set (a command every bar of a four-hour set, a point every block
    // of a ten-minute one): a file of millions would otherwise take gigabytes and write a report as large.
    static constexpr size_t kMaxCommands = 10000;
    static constexpr size_t kMaxAutomationPoints = 100000; // all parameters together
};

// "12.5" (seconds) or "64b" (a bar).
std::optional<Moment> parseMoment (const std::string& text);

// A whole, finite number in C syntax, whatever the locale.
std::optional<double> parseNumber (const std::string& text);

// Parses argv[1..]; returns the problem in one line when the arguments are bad.
std::optional<std::string> parse (int argc, const char* const* argv, Options& options);

const char* usage();

} // namespace fl::render
