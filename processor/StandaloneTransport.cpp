/*
 * Keeps the standalone transport's tempo and beat position, plus a tap-tempo estimator. The
 * message thread writes the wanted play state and tempo through atomics. The audio thread calls
 * begin before each block and end after it. begin either adopts an outside transport's block or
 * snaps a fresh start to the next downbeat. end advances the private position by the block's
 * length and publishes it.
 */
#include "processor/StandaloneTransport.h"

#include <algorithm>
#include <cmath>

namespace fl
{

namespace
{
    // Beyond this the position is no place to play from (years of playing); it starts over from the top.
    constexpr double kMaxPpq = 1.0e9;
} // namespace

void StandaloneTransport::setBpm (double bpm) noexcept
{
    // A NaN or infinite tempo is ignored and the last one stays; any other value clamps into
    // 40..300.
    if (std::isfinite (bpm))
        tempo.store (std::clamp (bpm, kMinBpm, kMaxBpm), std::memory_order_release);
}

std::int64_t StandaloneTransport::barOf (double beats) noexcept
{
    // Negative positions count as bar 0, and bars are four beats long; 9.5 beats gives
    // floor(2.375), bar 2.
    return static_cast<std::int64_t> (std::floor (std::max (beats, 0.0) / 4.0));
}

// Worked through the code, 4.0000001 gives 4, 5 gives 8 and 0 gives 0.
double StandaloneTransport::downbeatFrom (double beats) noexcept
{
    // A position a hair past a bar line (rounding) still counts as that bar.
    return 4.0 * std::ceil (std::max (beats, 0.0) / 4.0 - 1.0e-6);
}

StandaloneTransport::Block StandaloneTransport::begin (const Outside* outside) noexcept
{
    if (outside != nullptr)
    {
        const bool tempoTold = outside->bpm > 0.0 && std::isfinite (outside->bpm);
        const double bpm = tempoTold ? std::clamp (outside->bpm, kMinBpm, kMaxBpm) : tempo.load (std::memory_order_acquire);
        // A non-finite or out-of-range outside position starts from 0.
        ppq = std::isfinite (outside->ppq) && std::abs (outside->ppq) < kMaxPpq ? outside->ppq : 0.0;
        rolling = outside->playing;
        return { bpm, ppq, rolling };
    }

    const bool want = wantPlaying.load (std::memory_order_acquire);
    // The position jumps to a downbeat only on the step from stopped to rolling; while rolling it
    // carries on from where end left it.
    if (want && ! rolling)
        ppq = downbeatFrom (ppq);
    rolling = want;
    return { tempo.load (std::memory_order_acquire), ppq, rolling };
}

void StandaloneTransport::end (const Block& block, int numSamples, double sampleRate) noexcept
{
    // The advance is bpm × samples / 60 / rate beats, from the block's own position; 120 bpm and
    // 512 samples at 48000 Hz add about 0.0213 beats. While stopped the position holds.
    if (block.playing && sampleRate > 0.0)
        ppq = block.ppq + block.bpm * numSamples / 60.0 / sampleRate;
    // A NaN fails the comparison too, so it also resets to 0.
    if (! (std::abs (ppq) < kMaxPpq))
        ppq = 0.0;
    published.store (ppq, std::memory_order_release);
}

double TapTempo::tap (double nowMs) noexcept
{
    // A gap over kMaxGapMs, or a time not after the last tap, starts a new series with this tap.
    if (count > 0 && ! (nowMs - times[count - 1] <= kMaxGapMs && nowMs > times[count - 1]))
        count = 0;
    if (count == kTaps)
    {
        // When full, the oldest tap is dropped to make room.
        std::copy (times + 1, times + kTaps, times);
        --count;
    }
    times[count++] = nowMs;
    if (count < 2)
        return 0.0;
    // This averages over the whole span; taps at 0, 500 and 1000 ms give 1000 / 2 = 500 ms, which
    // is 120 bpm.
    const double interval = (times[count - 1] - times[0]) / (count - 1);
    return std::clamp (60000.0 / interval, StandaloneTransport::kMinBpm, StandaloneTransport::kMaxBpm);
}

} // namespace fl
