// GULD, the always-on recorder: the last minutes of output as 16-bit frames, a peak overview, and a log of every
// note. The audio thread is the only writer; readers (timeline, exports, ghosts) never block it, trusting a counter
// only after it has been advanced past the data it covers. Resizing happens while no audio runs, but readers on
// other threads may: they hold `reading()` while they touch the rings, and sizing waits for them.
#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace gj
{

// One logged note.
struct GuldEvent
{
    uint64_t frame = 0; // the recorded frame on which the note starts to sound
    uint8_t lane = 0;
    uint8_t note = 0;
    uint8_t velocity = 0;
    uint8_t length = 1; // in sixteenth steps
};

class GuldRecorder
{
public:
    static constexpr uint64_t kBlock = 1024; // frames per peak byte
    static constexpr uint64_t kEvents = 65536;

    // Ring length in frames for this many minutes at this rate: whole blocks of 1024.
    static uint64_t framesFor (double sampleRate, int minutes) noexcept
    {
        return static_cast<uint64_t> (static_cast<double> (minutes) * sampleRate * 60.0) / kBlock * kBlock;
    }

    // Sizes the rings for this many minutes at this rate. A prepare with the same rate and length keeps what
    // was recorded; anything else starts empty. Allocates and waits for readers: never on the audio thread.
    void size (double newSampleRate, int minutes);

    // Held by any thread other than the audio thread while it reads the rings (copyOut takes it itself).
    [[nodiscard]] std::shared_lock<std::shared_mutex> reading() const { return std::shared_lock (resizing); }

    // Audio thread: the output frames of one chunk. A frame is recorded while the transport plays or the output
    // is not silent. The write position is published once, after the chunk's frames are in place.
    void capture (const float* left, const float* right, int n, bool playing) noexcept;

    // Audio thread: logs a note (the caller gives the frame).
    void log (const GuldEvent& event) noexcept;

    // Recorded frames [start, end); empty when start >= end.
    struct Span
    {
        uint64_t start = 0, end = 0;
    };

    // The part of frames [from, to) that the ring still holds: what copyOut would copy now. A reader holds
    // `reading()` while it uses the answer.
    Span held (uint64_t from, uint64_t to) const noexcept;

    // Copies recorded frames [from, to) that are still in the ring into left and right (resized to the count);
    // returns the count, 0 when nothing is available (the vectors are then left alone).
    size_t copyOut (uint64_t from, uint64_t to, std::vector<float>& left, std::vector<float>& right) const;

    std::atomic<double> tempo { 124.0 };  // bpm of the current chunk
    std::vector<int16_t> audio;           // capacity frames, interleaved left, right
    std::vector<uint8_t> peaks;           // capacity / 1024 entries
    std::vector<GuldEvent> events;        // kEvents entries
    std::atomic<uint64_t> capacity { 0 }; // frames, a multiple of 1024; 0 before the first sizing
    std::atomic<double> sampleRate { 48000.0 };
    std::atomic<uint64_t> writePosition { 0 }; // frames recorded since the last reset
    std::atomic<uint64_t> eventCount { 0 };    // notes logged since the last reset

private:
    mutable std::shared_mutex resizing;
    float peakAccumulator = 0.0f;
    int32_t blockCount = 0;
};

// Recorder length in minutes for "guldmin" 0, 1, 2.
inline constexpr std::array<int, 3> guldMinutes { 5, 10, 20 };

} // namespace gj
