// Standard MIDI file reading: the chunks are walked with every length checked against the bytes that are there, the
// tracks' events are gathered with their ticks, and the ticks are turned into frames once the whole tempo map is known.
#include "MidiIn.h"

#include <algorithm>
#include <cmath>

namespace fl::render
{

namespace
{
    constexpr uint32_t kDefaultTempo = 500000; // microseconds per quarter note until the first tempo event
    constexpr uint8_t kEndOfTrack = 0x2f;
    constexpr uint8_t kTempo = 0x51;
    constexpr uint8_t kFirstModeMessage = 120;
    constexpr uint8_t kAllSoundOff = 120;
    constexpr uint8_t kAllNotesOff = 123;
    // Frames past this are refused rather than rounded: far beyond any render, and well inside int64_t.
    constexpr long double kMaxFrame = 0x1p62L;

    // A cursor over a byte range; a read past its end fails and leaves the cursor where it was.
    struct Cursor
    {
        const uint8_t* data = nullptr;
        size_t size = 0;
        size_t pos = 0;

        size_t left() const noexcept { return size - pos; }

        bool byte (uint8_t& out) noexcept
        {
            if (pos >= size)
                return false;
            out = data[pos++];
            return true;
        }

        bool big (size_t count, uint32_t& out) noexcept
        {
            if (count > left())
                return false;
            out = 0;
            for (size_t i = 0; i < count; ++i)
                out = out << 8 | data[pos++];
            return true;
        }

        bool skip (uint64_t count) noexcept
        {
            if (count > left())
                return false;
            pos += static_cast<size_t> (count);
            return true;
        }

        enum class Vlq
        {
            ok,
            truncated,
            tooLong
        };

        // A variable-length quantity: seven bits a byte, the top bit set on all but the last, at most four bytes.
        Vlq vlq (uint32_t& out) noexcept
        {
            out = 0;
            for (int i = 0; i < 4; ++i)
            {
                uint8_t b = 0;
                if (! byte (b))
                    return Vlq::truncated;
                out = out << 7 | (b & 0x7fu);
                if ((b & 0x80) == 0)
                    return Vlq::ok;
            }
            return Vlq::tooLong;
        }
    };

    struct TickEvent
    {
        uint64_t tick = 0;
        MidiInEvent event;
    };

    struct TempoChange
    {
        uint64_t tick = 0;
        uint32_t usPerQuarter = kDefaultTempo;
    };

    struct Gathered
    {
        std::vector<TickEvent> events; // track by track, each in its own order
        std::vector<TempoChange> tempos;
        size_t count = 0; // every event read, kept or not
    };

    std::string hex (uint8_t b)
    {
        const char* digits = "0123456789ABCDEF";
        return std::string ("0x") + digits[b >> 4] + digits[b & 15];
    }

    // Reads one track's events into `out`; returns the reason it cannot, or nothing. The chunk's end ends the track
    // when no end-of-track event comes first.
    std::string readTrack (Cursor track, int number, Gathered& out)
    {
        const auto inTrack = " in track " + std::to_string (number);
        const auto truncated = "truncated track " + std::to_string (number);
        uint64_t tick = 0; // at most 2^28 per event and kMaxMidiInEvents events: no overflow
        uint8_t running = 0;

        while (track.left() > 0)
        {
            if (++out.count > kMaxMidiInEvents)
                return "more than " + std::to_string (kMaxMidiInEvents) + " events";

            uint32_t delta = 0;
            if (const auto v = track.vlq (delta); v != Cursor::Vlq::ok)
                return v == Cursor::Vlq::truncated ? truncated : "a variable-length number longer than four bytes" + inTrack;
            tick += delta;

            uint8_t status = 0;
            if (! track.byte (status))
                return truncated;

            if (status == 0xff)
            {
                uint8_t type = 0;
                uint32_t length = 0;
                if (! track.byte (type))
                    return truncated;
                if (const auto v = track.vlq (length); v != Cursor::Vlq::ok)
                    return v == Cursor::Vlq::truncated ? truncated : "a variable-length number longer than four bytes" + inTrack;
                if (length > track.left())
                    return truncated;
                if (type == kEndOfTrack)
                    return {};
                if (type == kTempo)
                {
                    uint32_t tempo = 0;
                    if (length != 3 || ! track.big (3, tempo) || tempo == 0)
                        return "a bad tempo event" + inTrack;
                    out.tempos.push_back ({ tick, tempo });
                }
                else
                {
                    track.skip (length);
                }
                // Meta and sysex events leave the running status as it was: a data byte after one can mean nothing
                // else, and some writers rely on it.
                continue;
            }
            if (status == 0xf0 || status == 0xf7)
            {
                uint32_t length = 0;
                if (const auto v = track.vlq (length); v != Cursor::Vlq::ok)
                    return v == Cursor::Vlq::truncated ? truncated : "a variable-length number longer than four bytes" + inTrack;
                if (! track.skip (length))
                    return truncated;
                continue;
            }
            if (status > 0xf0)
                return "unexpected status byte " + hex (status) + inTrack;

            uint8_t d[2] {};
            size_t have = 0;
            if (status < 0x80)
            {
                if (running == 0)
                    return "running status without a status byte" + inTrack;
                d[have++] = status;
                status = running;
            }
            running = status;
            const size_t need = (status & 0xe0) == 0xc0 ? 1 : 2; // program change and channel pressure take one
            for (; have < need; ++have)
            {
                if (! track.byte (d[have]))
                    return truncated;
                if (d[have] >= 0x80)
                    return "status byte " + hex (d[have]) + " inside a message" + inTrack;
            }

            const uint8_t channel = status & 0x0f;
            switch (status & 0xf0)
            {
                case 0x80: out.events.push_back ({ tick, { 0, { status, d[0], d[1] } } }); break;
                case 0x90:
                    if (d[1] == 0)
                        out.events.push_back ({ tick, { 0, { static_cast<uint8_t> (0x80 | channel), d[0], 0 } } });
                    else
                        out.events.push_back ({ tick, { 0, { status, d[0], d[1] } } });
                    break;
                case 0xb0:
                    // The controllers MIDI control binds, and the all-off ones; not the other mode messages.
                    if (d[0] < kFirstModeMessage || d[0] == kAllSoundOff || d[0] == kAllNotesOff)
                        out.events.push_back ({ tick, { 0, { status, d[0], d[1] } } });
                    break;
                case 0xc0: out.events.push_back ({ tick, { 0, { status, d[0], 0 } } }); break;
                default: break;
            }
        }
        return {};
    }

    // Ticks to frames: a tick's time is numerator(tick) / denominator seconds.
    struct Timing
    {
        bool smpte = false;
        uint64_t scale = 1;                 // SMPTE: 1001 for 29.97 frames per second, else 1
        long double denominator = 1;        // 1e6 * ticks per quarter note, or frames per second * ticks per frame
        std::vector<TempoChange> segments;  // ticks per quarter: where each tempo starts, first at tick 0
        std::vector<uint64_t> segmentStart; // the numerator at each segment's start
    };

    // The numerator at `tick`: scaled ticks for SMPTE, else microseconds times ticks per quarter note. False when it
    // would not fit.
    bool numerator (const Timing& t, uint64_t tick, uint64_t& out)
    {
        if (t.smpte)
            return ! __builtin_mul_overflow (tick, t.scale, &out);
        const auto after = std::upper_bound (t.segments.begin(), t.segments.end(), tick, [] (uint64_t k, const TempoChange& s) { return k < s.tick; });
        const auto i = static_cast<size_t> (after - t.segments.begin()) - 1;
        uint64_t span = 0;
        return ! __builtin_mul_overflow (tick - t.segments[i].tick, uint64_t { t.segments[i].usPerQuarter }, &span)
               && ! __builtin_add_overflow (t.segmentStart[i], span, &out);
    }

    // The tempo map of every track, in order of tick; of changes at the same tick the last read wins.
    bool buildTempoMap (Timing& t, std::vector<TempoChange> tempos)
    {
        std::stable_sort (tempos.begin(), tempos.end(), [] (const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
        t.segments = { TempoChange { 0, kDefaultTempo } };
        t.segmentStart = { 0 };
        for (const auto& change : tempos)
        {
            if (change.tick == t.segments.back().tick)
            {
                t.segments.back().usPerQuarter = change.usPerQuarter;
                continue;
            }
            uint64_t start = 0;
            if (! numerator (t, change.tick, start))
                return false;
            t.segments.push_back (change);
            t.segmentStart.push_back (start);
        }
        return true;
    }
} // namespace

std::variant<std::vector<MidiInEvent>, std::string> readMidiFile (const uint8_t* data, size_t size, double sampleRate)
{
    if (! std::isfinite (sampleRate) || sampleRate <= 0)
        return std::string ("a sample rate of ") + std::to_string (sampleRate);

    Cursor file { data, data == nullptr ? 0 : size };
    uint32_t tag = 0;
    if (! file.big (4, tag) || tag != 0x4d546864) // "MThd"
        return std::string ("not a MIDI file");

    uint32_t headerLength = 0, type = 0, tracks = 0, division = 0;
    if (! file.big (4, headerLength) || headerLength < 6 || headerLength > file.left())
        return std::string ("truncated header");
    file.big (2, type);
    file.big (2, tracks);
    file.big (2, division);
    file.skip (headerLength - 6); // a longer header may carry fields this reader does not know
    if (type == 2)
        return std::string ("type 2 MIDI files are not supported");
    if (type > 2)
        return "unknown MIDI file type " + std::to_string (type);

    Timing timing;
    if ((division & 0x8000) == 0)
    {
        if (division == 0)
            return std::string ("a division of 0 ticks per quarter note");
        timing.denominator = 1e6L * division;
    }
    else
    {
        // The high byte is minus the frames per second; 29 stands for 30000/1001.
        const int fps = 256 - static_cast<int> (division >> 8);
        const auto ticksPerFrame = division & 0xffu;
        if (fps != 24 && fps != 25 && fps != 29 && fps != 30)
            return "an SMPTE division of " + std::to_string (fps) + " frames per second";
        if (ticksPerFrame == 0)
            return std::string ("an SMPTE division of 0 ticks per frame");
        timing.smpte = true;
        timing.scale = fps == 29 ? 1001 : 1;
        timing.denominator = static_cast<long double> (fps == 29 ? 30000 : fps) * ticksPerFrame;
    }

    // A type 0 file should hold one track; one with more is read like type 1, which does it no harm.
    Gathered gathered;
    for (uint32_t read = 0; read < tracks;)
    {
        if (file.left() == 0)
            return "the file holds " + std::to_string (read) + " of its " + std::to_string (tracks) + " tracks";
        uint32_t id = 0, length = 0;
        const bool isTrack = file.big (4, id) && id == 0x4d54726b; // "MTrk"
        const auto what = isTrack ? "track " + std::to_string (read + 1) : std::string ("a chunk");
        if (! file.big (4, length))
            return isTrack ? "truncated " + what : std::string ("truncated chunk");
        if (length > size)
            return what + " claims more bytes than the file holds";
        if (length > file.left())
            return isTrack ? "truncated " + what : std::string ("truncated chunk");
        if (isTrack)
        {
            ++read;
            if (auto reason = readTrack ({ file.data + file.pos, length }, static_cast<int> (read), gathered); ! reason.empty())
                return reason;
        }
        file.skip (length); // unknown chunks are skipped whole
    }
    // Anything after the last track is ignored.

    if (! timing.smpte && ! buildTempoMap (timing, std::move (gathered.tempos)))
        return std::string ("the file lasts too long");

    std::vector<MidiInEvent> events;
    events.reserve (gathered.events.size());
    const auto rate = static_cast<long double> (sampleRate);
    for (const auto& e : gathered.events)
    {
        uint64_t n = 0;
        if (! numerator (timing, e.tick, n))
            return std::string ("the file lasts too long");
        const auto frame = static_cast<long double> (n) * rate / timing.denominator;
        if (! (frame < kMaxFrame))
            return std::string ("the file lasts too long");
        auto out = e.event;
        out.frame = static_cast<int64_t> (std::llround (frame));
        events.push_back (out);
    }
    std::stable_sort (events.begin(), events.end(), [] (const MidiInEvent& a, const MidiInEvent& b) { return a.frame < b.frame; });
    return events;
}

} // namespace fl::render
