// Turns what the host's play head says (or does not say) into the tempo, position and playing state of a block.
// Audio thread only.
#pragma once

#include <cstdint>
#include <optional>

namespace fl
{

class HostTransport
{
public:
    static constexpr double kDefaultBpm = 124.0;

    // What the play head answered for one block; `present` is false when there is no play head or no answer.
    struct Report
    {
        bool present = false;
        std::optional<double> bpm;
        std::optional<double> ppq;
        bool playing = false;
    };

    struct Block
    {
        double bpm = kDefaultBpm;
        double ppq = 0.0;
        bool playing = true;
    };

    // Where a play head says it stands: a beat position, or the bar with what places the host within it.
    struct Position
    {
        std::optional<double> ppq;
        std::optional<std::int64_t> bar;    // bars since the start of the timeline
        int numerator = 4, denominator = 4; // the time signature (4/4 when the host gives none)
        std::optional<std::int64_t> timeInSamples;
        std::optional<double> bpm;
    };

    // The beat position in quarter notes: the host's own when it gives one. Otherwise (LV2 hosts report the bar
    // and the place in it, of which the framework passes on only the bar) the bar's start, plus the place within
    // the bar that the time in samples gives at the current tempo when that place falls within the bar; it does
    // not after an earlier tempo change, and then the bar's start is the best guess. Nothing without a bar count.
    static std::optional<double> beatPosition (const Position& position, double sampleRate) noexcept;

    // Some hosts (LV2 hosts through the framework's wrapper) report a position only in the block in which the
    // transport changed. Once a host has reported, a block without a report keeps the last known state: stopped
    // stays stopped, playing continues from the extrapolated position at the last tempo. A host that has never
    // reported gets the free-running 124 bpm clock.
    Block begin (const Report& report) noexcept;

    // Advances the running position past a block of n samples.
    void end (const Block& block, int numSamples, double sampleRate) noexcept;

private:
    double runningPpq = 0.0;
    bool heard = false;
    Block last;
};

} // namespace fl
