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

    // A host may have no play head, or one that says nothing in a block (LV2 hosts through the framework's
    // wrapper say nothing until they first send a position, and then only when the transport changes).
    enum class Answer : std::uint8_t
    {
        noPlayHead,
        nothing,
        position
    };

    // What the play head answered for one block.
    struct Report
    {
        Answer answer = Answer::noPlayHead;
        std::optional<double> bpm;
        std::optional<double> ppq;
        bool playing = false;
    };

    // The first `waiting` samples of a block stand stopped, waiting for the host; from there the block plays from
    // `ppq` at `bpm` when `playing`.
    struct Block
    {
        double bpm = kDefaultBpm;
        double ppq = 0.0;
        bool playing = true;
        int waiting = 0;
    };

    // How long a host with a play head that has not yet reported a position is waited for before the free-running
    // clock starts: half a second of rendered audio, in samples at the rate.
    static std::int64_t waitSamples (double sampleRate) noexcept;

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
    // stays stopped, playing continues from the extrapolated position at the last tempo. Without a play head the
    // free-running 124 bpm clock starts at once. A play head that has not reported yet is waited for, stopped, for
    // waitSamples(): a host that runs a block or two before its first position (to probe latency, or while it
    // loads a session) would otherwise hear the downbeat of a clock it never asked for; one that never reports
    // gets the free-running clock after the wait.
    Block begin (const Report& report, int numSamples, double sampleRate) noexcept;

    // Advances the running position past a block of n samples.
    void end (const Block& block, int numSamples, double sampleRate) noexcept;

private:
    double runningPpq = 0.0;
    std::int64_t waited = 0; // samples stood waiting for a play head's first position
    bool heard = false;
    Block last;
};

} // namespace fl
