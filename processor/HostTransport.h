// Turns what the host's play head says (or does not say) into the tempo, position and playing state of a block.
// Audio thread only.
#pragma once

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
