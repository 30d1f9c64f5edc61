// The standalone app's own transport: play and stop, a tempo and a running position, for the engine to follow as
// it follows a host's. Threads: the message thread asks for play, stop and tempo through atomics; the audio thread
// alone moves the position (begin and end of every block) and publishes it for the window.
#pragma once

#include <atomic>
#include <cstdint>

namespace fl
{

class StandaloneTransport
{
public:
    static constexpr double kMinBpm = 40.0;
    static constexpr double kMaxBpm = 300.0;
    static constexpr double kDefaultBpm = 124.0;

    // Message thread (any thread but the audio thread).
    void setPlaying (bool shouldPlay) noexcept { wantPlaying.store (shouldPlay, std::memory_order_release); }
    bool playing() const noexcept { return wantPlaying.load (std::memory_order_acquire); }
    void setBpm (double bpm) noexcept;
    double bpm() const noexcept { return tempo.load (std::memory_order_acquire); }

    // Where the audio thread stands, in beats (quarter notes), and the bar (from 0) it lies in.
    double position() const noexcept { return published.load (std::memory_order_acquire); }
    static std::int64_t barOf (double ppq) noexcept;

    // The first beat of the bar a start from ppq plays: the bar beginning at ppq, else the next one.
    static double downbeatFrom (double ppq) noexcept;

    struct Block
    {
        double bpm = kDefaultBpm;
        double ppq = 0.0;
        bool playing = false;
    };

    // A transport the app follows instead of its own (JACK's): whether it rolls, where it stands, and its tempo
    // when it tells one (else 0, and the app's own tempo counts).
    struct Outside
    {
        bool playing = false;
        double ppq = 0.0;
        double bpm = 0.0;
    };

    // Audio thread: the tempo, position and state of the next block. A start moves the position to the next
    // downbeat, which the engine plays. With an outside transport, that transport's block instead, as it stands.
    Block begin (const Outside* outside = nullptr) noexcept;

    // Audio thread: moves past the block's n samples while playing.
    void end (const Block& block, int numSamples, double sampleRate) noexcept;

private:
    std::atomic<bool> wantPlaying { true };
    std::atomic<double> tempo { kDefaultBpm };
    std::atomic<double> published { 0.0 };
    double ppq = 0.0;     // audio thread
    bool rolling = false; // audio thread
};

// Tempo from taps: the average interval of the last few taps, each at most kMaxGapMs after the one before (a
// longer pause starts over). Message thread.
class TapTempo
{
public:
    static constexpr double kMaxGapMs = 2000.0;
    static constexpr int kTaps = 5;

    // A tap at nowMs (any monotonic clock): the tempo the taps so far give, or 0 while there is only one.
    double tap (double nowMs) noexcept;

private:
    double times[kTaps] {};
    int count = 0;
};

} // namespace fl
