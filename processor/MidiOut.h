// The notes the lanes play, as MIDI: one channel per lane (KICK on channel 1 to SPÖKE on 8), each note-on at the
// sample where the note sounds in the output and its note-off 90 % of its logged length later (an eighth of a step
// at least), as the GULD recorder's MIDI export has them. Notes wait here until their block comes; a note that
// starts again before its note-off ends first. Audio thread only; fixed storage, nothing allocates.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>

namespace fl
{

class MidiOut
{
public:
    static constexpr int kCapacity = 256;

    // A note from the lane's log, sounding from sample `at` of the output's running count.
    void add (int64_t at, int lane, int note, int velocity, int lengthSteps, float samplesPerStep) noexcept
    {
        const auto length = static_cast<int64_t> (std::max (std::llround (0.9 * lengthSteps * static_cast<double> (samplesPerStep)),
                                                            std::llround (static_cast<double> (samplesPerStep) / 8.0)));
        for (int i = 0; i < count;)
        {
            auto& other = notes[static_cast<size_t> (i)];
            if (other.lane == lane && other.note == note && other.off > at && other.on >= at)
            {
                other = notes[static_cast<size_t> (--count)]; // would start with it or after: the new one replaces it
                continue;
            }
            if (other.lane == lane && other.note == note && other.off > at)
                other.off = at; // ends where the new one starts
            ++i;
        }
        if (count == kCapacity)
            return;
        notes[static_cast<size_t> (count++)] = { at, at + std::max<int64_t> (length, 1), static_cast<uint8_t> (lane & 15),
                                                 static_cast<uint8_t> (note & 127), static_cast<uint8_t> (std::clamp (velocity, 1, 127)), false };
    }

    // Every note that has begun ends at once, and the rest never begin: the switch went off, or the timeline was
    // rebuilt (prepareToPlay).
    void stop() noexcept
    {
        int kept = 0;
        for (int i = 0; i < count; ++i)
            if (notes[static_cast<size_t> (i)].onSent)
            {
                auto& note = notes[static_cast<size_t> (kept++)];
                note = notes[static_cast<size_t> (i)];
                note.off = std::numeric_limits<int64_t>::min();
            }
        count = kept;
    }

    bool idle() const noexcept { return count == 0; }

    // The messages due in samples [start, start + n), in time order and note-offs of a sample before its note-ons:
    // send (sample of the block, status, data1, data2). Something due before `start` goes out at the first sample.
    template <typename Send>
    void emit (int64_t start, int n, Send&& send) noexcept
    {
        const int64_t end = start + n;
        std::array<Message, 2 * kCapacity> due;
        int m = 0;
        for (int i = 0; i < count;)
        {
            auto& note = notes[static_cast<size_t> (i)];
            if (! note.onSent && note.on < end)
            {
                due[static_cast<size_t> (m++)] = { note.on, true, note.lane, note.note, note.velocity };
                note.onSent = true;
            }
            if (note.onSent && note.off < end)
            {
                due[static_cast<size_t> (m++)] = { note.off, false, note.lane, note.note, 0 };
                note = notes[static_cast<size_t> (--count)];
                continue;
            }
            ++i;
        }
        std::sort (due.begin(), due.begin() + m, [] (const Message& a, const Message& b) {
            return std::tie (a.at, a.on, a.lane, a.note) < std::tie (b.at, b.on, b.lane, b.note);
        });
        for (int i = 0; i < m; ++i)
        {
            const auto& d = due[static_cast<size_t> (i)];
            send (d.at <= start ? 0 : static_cast<int> (d.at - start), (d.on ? 0x90 : 0x80) | d.lane, d.note, d.velocity);
        }
    }

private:
    struct Message
    {
        int64_t at = 0;
        bool on = false;
        uint8_t lane = 0, note = 0, velocity = 0;
    };

    struct Note
    {
        int64_t on = 0, off = 0;
        uint8_t lane = 0, note = 0, velocity = 0;
        bool onSent = false;
    };

    std::array<Note, kCapacity> notes {};
    int count = 0;
};

} // namespace fl
