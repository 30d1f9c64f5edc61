/*
 * Keeps the recorder's rings: sizing under an exclusive lock, audio-thread capture of interleaved
 * 16-bit frames plus one peak byte per 1024-frame block, a ring of logged notes, and readers that
 * clamp a frame range to what the ring still holds and turn it back into floats. capture and log
 * write their data first and then publish the counter with a release store. held and copyOut
 * acquire the write position before they trust the ring. size is the only place that reallocates,
 * and it waits for readers holding reading().
 */
#include "recorder/GuldRecorder.h"

#include <algorithm>
#include <cmath>

namespace gj
{

namespace
{
    int16_t toSample (float x) noexcept
    {
        // Above 1 clamps to 32767; below -1 becomes -32767 through the max, so -32768 is never
        // written; e.g. 0.5 gives 16383.5, which rounds to 16384.
        if (x > 1.0f)
            return 32767;
        return static_cast<int16_t> (std::lrint (std::max (x, -1.0f) * 32767.0f)); // halves to even
    }
} // namespace

void GuldRecorder::size (double newSampleRate, int minutes)
{
    // Exclusive: waits until no reader holds reading(), so no vector is reallocated under a
    // reader.
    const std::unique_lock lock (resizing);
    const auto frames = framesFor (newSampleRate, minutes);
    // Equal lengths at different rates (10 minutes at 48 kHz, 5 at 96 kHz) still start afresh: the frames
    // recorded at the old rate would play at the wrong speed.
    if (frames == capacity.load() && newSampleRate == sampleRate.load() && ! audio.empty())
        return;

    sampleRate = newSampleRate;
    capacity = frames;
    audio.assign (static_cast<size_t> (capacity * 2), 0);
    // Exact, because framesFor makes capacity a multiple of kBlock.
    peaks.assign (static_cast<size_t> (capacity / kBlock), 0);
    events.assign (static_cast<size_t> (kEvents), GuldEvent {});
    // Frame numbers restart at zero, so positions taken before a resize no longer refer to the
    // same audio.
    writePosition.store (0, std::memory_order_release);
    eventCount.store (0, std::memory_order_release);
    peakAccumulator = 0.0f;
    blockCount = 0;
}

void GuldRecorder::capture (const float* left, const float* right, int n, bool playing) noexcept
{
    const uint64_t cap = capacity.load (std::memory_order_relaxed);
    if (cap == 0)
        return;

    uint64_t position = writePosition.load (std::memory_order_relaxed);
    auto index = static_cast<size_t> (position % cap); // follows position round the ring without dividing
    const auto frames = static_cast<size_t> (cap);

    for (int k = 0; k < n; ++k)
    {
        const float l = left[k], r = right[k];
        // While stopped, silent frames are dropped entirely: they neither advance the position nor
        // count toward a peak block.
        if (! playing && std::abs (l) + std::abs (r) <= 0.00001f)
            continue;

        audio[2 * index] = toSample (l);
        audio[2 * index + 1] = toSample (r);

        peakAccumulator = std::max ({ peakAccumulator, std::abs (l), std::abs (r) });
        if (++blockCount == static_cast<int32_t> (kBlock))
        {
            // The block just closed is the one holding this frame.
            peaks[index / kBlock] = static_cast<uint8_t> (std::min (peakAccumulator * 255.0f, 255.0f));
            peakAccumulator = 0.0f;
            blockCount = 0;
        }

        ++position;
        if (++index == frames)
            index = 0;
    }

    // One release store per chunk, after every frame of it is in the ring.
    writePosition.store (position, std::memory_order_release);
}

void GuldRecorder::log (const GuldEvent& event) noexcept
{
    if (events.empty())
        return;
    const uint64_t count = eventCount.load (std::memory_order_relaxed);
    // After kEvents notes the oldest slot is overwritten; the count is published only once the
    // entry is in place.
    events[static_cast<size_t> (count % kEvents)] = event;
    eventCount.store (count + 1, std::memory_order_release);
}

GuldRecorder::Span GuldRecorder::held (uint64_t from, uint64_t to) const noexcept
{
    const uint64_t w = writePosition.load (std::memory_order_acquire);
    const uint64_t cap = capacity.load();
    if (cap == 0)
        return {};
    // The oldest frame still held: with cap 1000 and w 2500 it is 1500; before the first wrap it
    // is 0.
    const uint64_t oldest = w >= cap ? w - cap : 0;
    // Clamping can leave start >= end, which callers treat as empty.
    return { std::max (from, oldest), std::min (to, w) };
}

size_t GuldRecorder::copyOut (uint64_t from, uint64_t to, std::vector<float>& left, std::vector<float>& right) const
{
    const auto lock = reading();
    const auto [start, end] = held (from, to);
    if (start >= end)
        return 0;

    const uint64_t cap = capacity.load();
    const auto n = static_cast<size_t> (end - start);
    left.resize (n);
    right.resize (n);
    // At most two runs: up to the ring's end, then from its start.
    auto i = static_cast<size_t> (start % cap);
    for (size_t k = 0; k < n;)
    {
        // A run ends at the ring's end; e.g. cap 1000, start 1900, n 300: i is 900, the first run
        // is 100 frames, then 200 from index 0.
        const size_t run = std::min (n - k, static_cast<size_t> (cap) - i);
        const int16_t* frame = audio.data() + 2 * i;
        for (size_t j = 0; j < run; ++j, ++k, frame += 2)
        {
            left[k] = static_cast<float> (frame[0]) / 32767.0f;
            right[k] = static_cast<float> (frame[1]) / 32767.0f;
        }
        i = 0;
    }
    return n;
}

} // namespace gj
