// The renderer's MIDI file reader: times through the tempo map and SMPTE divisions, running status, what it keeps,
// what it refuses, and a fuzzer over mutated files. The files are built here byte by byte.
#include "tools/render/MidiIn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <variant>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;
using fl::render::MidiInEvent;
using Events = std::vector<MidiInEvent>;

void be (Bytes& b, uint64_t v, int n)
{
    for (int i = n - 1; i >= 0; --i)
        b.push_back (static_cast<uint8_t> (v >> (8 * i)));
}

void vlq (Bytes& b, uint32_t v)
{
    int n = 1;
    while (n < 5 && (v >> (7 * n)) != 0)
        ++n;
    for (int i = n - 1; i >= 0; --i)
        b.push_back (static_cast<uint8_t> (((v >> (7 * i)) & 0x7f) | (i > 0 ? 0x80 : 0)));
}

// A track's events, each after its delta time; end() closes it with an end-of-track event.
struct Track
{
    Bytes b;

    Track& ev (uint32_t delta, Bytes bytes)
    {
        vlq (b, delta);
        b.insert (b.end(), bytes.begin(), bytes.end());
        return *this;
    }

    Track& tempo (uint32_t delta, uint32_t usPerQuarter)
    {
        Bytes m { 0xff, 0x51, 0x03 };
        be (m, usPerQuarter, 3);
        return ev (delta, m);
    }

    Track& end() { return ev (0, { 0xff, 0x2f, 0x00 }); }
};

Bytes chunk (const char* id, const Bytes& body, std::optional<uint32_t> length = {})
{
    Bytes b;
    for (int i = 0; i < 4; ++i)
        b.push_back (static_cast<uint8_t> (id[i]));
    be (b, length.value_or (static_cast<uint32_t> (body.size())), 4);
    b.insert (b.end(), body.begin(), body.end());
    return b;
}

Bytes cat (std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert (out.end(), p.begin(), p.end());
    return out;
}

Bytes header (uint16_t type, uint16_t tracks, uint16_t division)
{
    Bytes h;
    be (h, type, 2);
    be (h, tracks, 2);
    be (h, division, 2);
    return chunk ("MThd", h);
}

Bytes midiFile (uint16_t type, uint16_t division, const std::vector<Track>& tracks)
{
    auto file = header (type, static_cast<uint16_t> (tracks.size()), division);
    for (const auto& t : tracks)
    {
        const auto c = chunk ("MTrk", t.b);
        file.insert (file.end(), c.begin(), c.end());
    }
    return file;
}

std::variant<Events, std::string> read (const Bytes& file, double rate = 48000)
{
    return fl::render::readMidiFile (file.data(), file.size(), rate);
}

Events events (const Bytes& file, double rate = 48000)
{
    auto r = read (file, rate);
    if (auto* reason = std::get_if<std::string> (&r))
    {
        ADD_FAILURE() << "refused: " << *reason;
        return {};
    }
    return std::get<Events> (r);
}

MidiInEvent at (int64_t frame, uint8_t s, uint8_t d1, uint8_t d2) { return { frame, { s, d1, d2 } }; }

} // namespace

namespace fl::render
{
void PrintTo (const MidiInEvent& e, std::ostream* os)
{
    *os << "{" << e.frame << ": " << int (e.bytes[0]) << " " << int (e.bytes[1]) << " " << int (e.bytes[2]) << "}";
}
} // namespace fl::render

namespace
{

// Type 0 at 480 ticks per quarter and the default 120 bpm: a tick is 50 frames at 48 kHz. Notes, controllers below
// the mode messages, the all-off controllers and program changes come through; everything else in between (the other
// mode messages, pitch bend, sysex, text, channel pressure) is read over without losing the place.
TEST (MidiIn, TypeZeroKeepsNotesControllersAndProgramsAtDefaultTempo)
{
    Track t;
    t.ev (0, { 0xff, 0x03, 0x04, 'b', 'e', 'a', 't' })
        .ev (0, { 0x91, 36, 100 })
        .ev (10, { 0xb1, 7, 90 })
        .ev (0, { 0xc1, 5 })
        .ev (0, { 0xe1, 0x00, 0x40 })
        .ev (0, { 0xf0, 0x03, 0x7e, 0x7f, 0xf7 })
        .ev (0, { 0xd1, 0x20 })
        .ev (470, { 0x81, 36, 64 })
        .ev (480, { 0xb1, 123, 0 })
        .ev (1, { 0xb1, 120, 0 })
        .ev (1, { 0xb1, 121, 0 }) // reset all controllers: not kept
        .end()
        .ev (0, { 0x91, 40, 100 }); // after the end of track: never read
    EXPECT_EQ (events (midiFile (0, 480, { t })), (Events { at (0, 0x91, 36, 100), at (500, 0xb1, 7, 90), at (500, 0xc1, 5, 0), at (24000, 0x81, 36, 64), at (48000, 0xb1, 123, 0), at (48050, 0xb1, 120, 0) }));
}

// Type 1: the tempo map comes from every track, the conductor's and any other, and applies to all of them. At 480
// ticks per quarter: 2 quarters at 120 bpm (1 s), 2 at 240 bpm (0.5 s), then 60 bpm from a change in the last track.
TEST (MidiIn, TypeOneTempoChangesInAnyTrackApplyToAll)
{
    Track conductor;
    conductor.tempo (0, 500000).tempo (960, 250000).end();
    Track notes;
    notes.ev (0, { 0x90, 60, 100 })
        .ev (480, { 0x80, 60, 0 })
        .ev (480, { 0x90, 62, 100 })  // at the change: 1 s
        .ev (480, { 0x80, 62, 0 })    // 1.25 s
        .ev (960, { 0x90, 64, 100 }); // 1.5 s at 240 bpm, then 480 ticks at 60 bpm: 2.5 s
    Track late;
    late.ev (0, { 0x92, 70, 1 }).tempo (1920, 1000000).end();
    // An unknown chunk between tracks is skipped.
    auto file = midiFile (1, 480, { conductor, notes });
    const auto junk = chunk ("XFIH", { 1, 2, 3 });
    file.insert (file.end(), junk.begin(), junk.end());
    const auto last = chunk ("MTrk", late.b);
    file.insert (file.end(), last.begin(), last.end());
    file[11] = 3; // three tracks

    // At frame 0, the second track's note comes before the third's: by track, then by order within it.
    EXPECT_EQ (events (file), (Events { at (0, 0x90, 60, 100), at (0, 0x92, 70, 1), at (24000, 0x80, 60, 0), at (48000, 0x90, 62, 100), at (60000, 0x80, 62, 0), at (120000, 0x90, 64, 100) }));
}

// Times are rounded to the nearest frame, halves away from zero: 44.1 kHz at 480 ticks per quarter and 120 bpm is
// 45.9375 frames a tick, so tick 8 falls on 367.5.
TEST (MidiIn, TimesRoundToTheNearestFrame)
{
    Track t;
    t.ev (1, { 0x90, 1, 1 }).ev (1, { 0x90, 2, 1 }).ev (6, { 0x90, 3, 1 }).ev (1000000, { 0x90, 4, 1 });
    const auto e = events (midiFile (0, 480, { t }), 44100);
    ASSERT_EQ (e.size(), 4u);
    EXPECT_EQ (e[0].frame, 46);       // 45.9375
    EXPECT_EQ (e[1].frame, 92);       // 91.875
    EXPECT_EQ (e[2].frame, 368);      // 367.5
    EXPECT_EQ (e[3].frame, 45937868); // 1000008 ticks: 45937867.5
}

// Running status carries across data bytes, and across meta and sysex events between them; a note on with
// velocity 0 is a note off.
TEST (MidiIn, RunningStatusAndVelocityZeroNoteOn)
{
    Track t;
    t.ev (0, { 0x95, 60, 90 })
        .ev (0, { 62, 80 })
        .ev (96, { 60, 0 })
        .ev (0, { 0xff, 0x01, 0x01, 'x' })
        .ev (0, { 62, 0 })
        .ev (0, { 0xf7, 0x01, 0x00 })
        .ev (96, { 64, 127 })
        .ev (0, { 0xc5, 3 }) // program change: one data byte, running status from here on
        .ev (0, { 4 })
        .ev (96, { 0x85, 64, 10 })
        .end();
    // 96 ticks per quarter at 120 bpm: 250 frames a tick.
    EXPECT_EQ (events (midiFile (0, 96, { t })), (Events { at (0, 0x95, 60, 90), at (0, 0x95, 62, 80), at (24000, 0x85, 60, 0), at (24000, 0x85, 62, 0), at (48000, 0x95, 64, 127), at (48000, 0xc5, 3, 0), at (48000, 0xc5, 4, 0), at (72000, 0x85, 64, 10) }));
}

// SMPTE divisions count ticks in real time and ignore tempo events; 29 frames per second means 29.97.
TEST (MidiIn, SmpteDivisions)
{
    Track t;
    t.tempo (0, 250000).ev (1000, { 0x90, 60, 100 }).tempo (0, 1000000).ev (1000, { 0x80, 60, 0 }).end();
    // 25 frames per second, 40 ticks a frame: 1000 ticks a second.
    EXPECT_EQ (events (midiFile (0, 0xe728, { t })), (Events { at (48000, 0x90, 60, 100), at (96000, 0x80, 60, 0) }));
    // 29.97 frames per second, 1 tick a frame: 1000 ticks are 1000 * 1001 / 30000 s, 1601600 frames.
    EXPECT_EQ (events (midiFile (0, 0xe301, { t })), (Events { at (1601600, 0x90, 60, 100), at (3203200, 0x80, 60, 0) }));
    // 24 and 30 frames per second, 2 ticks a frame.
    EXPECT_EQ (events (midiFile (0, 0xe802, { t }))[0].frame, 1000000);
    EXPECT_EQ (events (midiFile (0, 0xe202, { t }))[0].frame, 800000);
}

// A header longer than six bytes keeps its extra fields to itself; a track that ends without an end-of-track event
// ends at its chunk's end; what follows the last track is ignored.
TEST (MidiIn, LenientWhereTheFileIsStillClear)
{
    Track t;
    t.ev (0, { 0x90, 60, 100 });
    Bytes h;
    be (h, 0, 2);
    be (h, 1, 2);
    be (h, 480, 2);
    be (h, 0xdeadbeef, 4);
    auto file = chunk ("MThd", h);
    const auto track = chunk ("MTrk", t.b);
    file.insert (file.end(), track.begin(), track.end());
    file.insert (file.end(), { 0, 0, 0 });
    EXPECT_EQ (events (file), (Events { at (0, 0x90, 60, 100) }));
    EXPECT_TRUE (events (midiFile (1, 480, {})).empty());
}

TEST (MidiIn, RefusesWhatItCannotReadWithAReason)
{
    Track good;
    good.ev (0, { 0x90, 60, 100 }).end();
    const auto valid = midiFile (0, 480, { good });
    const auto withTrack = [] (Bytes body, uint16_t division = 480) {
        Track t;
        t.b = std::move (body);
        return midiFile (0, division, { t });
    };

    Bytes manyEvents { 0x00, 0x90, 60, 100 };
    for (size_t i = 0; i < fl::render::kMaxMidiInEvents; ++i)
        manyEvents.insert (manyEvents.end(), { 0x00, 60, 100 });

    struct Case
    {
        const char* name;
        Bytes file;
        std::string reason;
    };
    const Case cases[] {
        { "empty", {}, "not a MIDI file" },
        { "wrong magic", { 'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 1, 0xe0 }, "not a MIDI file" },
        { "truncated header", Bytes (valid.begin(), valid.begin() + 12), "truncated header" },
        { "header shorter than six bytes", { 'M', 'T', 'h', 'd', 0, 0, 0, 4, 0, 0, 0, 1 }, "truncated header" },
        { "header length past the end", { 'M', 'T', 'h', 'd', 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 1, 1, 0xe0 }, "truncated header" },
        { "type 2", midiFile (2, 480, { good }), "type 2 MIDI files are not supported" },
        { "type 7", midiFile (7, 480, { good }), "unknown MIDI file type 7" },
        { "division 0", midiFile (0, 0, { good }), "a division of 0 ticks per quarter note" },
        { "SMPTE 23 fps", midiFile (0, 0xe901, { good }), "an SMPTE division of 23 frames per second" },
        { "SMPTE 0 ticks a frame", midiFile (0, 0xe700, { good }), "an SMPTE division of 0 ticks per frame" },
        { "truncated track", withTrack ({ 0x00, 0x90, 60 }), "truncated track 1" },
        { "truncated delta", withTrack ({ 0x00, 0x90, 60, 100, 0x81 }), "truncated track 1" },
        { "truncated sysex", withTrack ({ 0x00, 0xf0, 0x05, 1, 2 }), "truncated track 1" },
        { "truncated meta", withTrack ({ 0x00, 0xff, 0x01, 0x7f, 'a' }), "truncated track 1" },
        { "meta length past the chunk", withTrack ({ 0x00, 0xff, 0x2f, 0x8f, 0xff, 0xff, 0x7f }), "truncated track 1" },
        { "VLQ of 5 bytes", withTrack ({ 0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 100 }), "a variable-length number longer than four bytes in track 1" },
        { "meta VLQ of 5 bytes", withTrack ({ 0x00, 0xff, 0x01, 0x81, 0x80, 0x80, 0x80, 0x00 }), "a variable-length number longer than four bytes in track 1" },
        { "running status at the start", withTrack ({ 0x00, 60, 100 }), "running status without a status byte in track 1" },
        { "system common status", withTrack ({ 0x00, 0xf2, 0, 0 }), "unexpected status byte 0xF2 in track 1" },
        { "status byte as data", withTrack ({ 0x00, 0x90, 60, 0x90, 60, 100 }), "status byte 0x90 inside a message in track 1" },
        { "tempo of 0", withTrack ({ 0x00, 0xff, 0x51, 0x03, 0, 0, 0 }), "a bad tempo event in track 1" },
        { "tempo of 2 bytes", withTrack ({ 0x00, 0xff, 0x51, 0x02, 1, 0, 0x00, 0x90, 60, 100 }), "a bad tempo event in track 1" },
        { "track length past the end", cat ({ header (0, 1, 480), chunk ("MTrk", good.b, static_cast<uint32_t> (good.b.size() + 1)) }), "truncated track 1" },
        { "track claims more than the file", cat ({ header (1, 2, 480), chunk ("MTrk", good.b), chunk ("MTrk", good.b, 0xffffffffu) }), "track 2 claims more bytes than the file holds" },
        { "chunk claims more than the file", cat ({ header (1, 1, 480), chunk ("JUNK", {}, 0x7fffffffu) }), "a chunk claims more bytes than the file holds" },
        { "too many events", withTrack (manyEvents), "more than 1000000 events" },
    };
    for (const auto& c : cases)
    {
        const auto r = read (c.file);
        ASSERT_TRUE (std::holds_alternative<std::string> (r)) << c.name;
        EXPECT_EQ (std::get<std::string> (r), c.reason) << c.name;
    }

    // A file cut anywhere, even between chunks, is refused: the header says how many tracks follow.
    auto two = midiFile (1, 480, { good, good });
    for (size_t n = 0; n < two.size(); ++n)
        EXPECT_TRUE (std::holds_alternative<std::string> (read (Bytes (two.begin(), two.begin() + static_cast<std::ptrdiff_t> (n))))) << "cut to " << n;
    two.resize (14 + 8 + good.b.size());
    EXPECT_EQ (std::get<std::string> (read (two)), "the file holds 1 of its 2 tracks");

    for (const double rate : { 0.0, -48000.0, std::nan (""), 1e300 })
        EXPECT_TRUE (std::holds_alternative<std::string> (read (withTrack ({ 0x8f, 0xff, 0xff, 0x7f, 0x90, 60, 100 }), rate))) << rate;
}

// Damage to valid files: bit flips, bytes set to status and boundary values, cuts, insertions. Whatever the reader
// returns must be what it promises: sorted frames, and only notes, controllers other than the mode messages but the
// all-off ones, and program changes, with data below 0x80.
TEST (MidiInFuzz, MutatedFilesNeverCrashAndOnlyYieldWhatIsPromised)
{
    Track conductor;
    conductor.tempo (0, 500000).tempo (960, 250000).ev (0, { 0xff, 0x58, 0x04, 4, 2, 24, 8 }).end();
    Track notes;
    notes.ev (0, { 0x90, 60, 100 }).ev (240, { 62, 90 }).ev (240, { 60, 0 }).ev (0, { 0xf0, 0x02, 0x7e, 0xf7 }).ev (10, { 0xb0, 123, 0 }).ev (100, { 0x80, 62, 0 }).end();
    const std::vector<Bytes> seeds { midiFile (1, 480, { conductor, notes }), midiFile (0, 0xe728, { notes }) };

    std::mt19937 random { 20260611u };
    const auto below = [&] (size_t n) { return n == 0 ? size_t { 0 } : random() % n; };
    const uint8_t edges[] { 0x00, 0x01, 0x7f, 0x80, 0x81, 0x90, 0xb0, 0xf0, 0xf7, 0xff, 0x2f, 0x51, 0xe3, 0xfe };
    int taken = 0;
    for (int i = 0; i < 5000; ++i)
    {
        auto file = seeds[below (seeds.size())];
        for (size_t k = 0, n = 1 + below (4); k < n; ++k)
        {
            const auto where = below (file.size());
            switch (below (5))
            {
                case 0: file[where] ^= static_cast<uint8_t> (1u << below (8)); break;
                case 1: file[where] = edges[below (std::size (edges))]; break;
                case 2: file[where] = static_cast<uint8_t> (random()); break;
                case 3: file.resize (below (file.size() + 1)); break;
                default: file.insert (file.begin() + static_cast<std::ptrdiff_t> (where), below (6), edges[below (std::size (edges))]); break;
            }
            if (file.empty())
                break;
        }
        // Exact-size copy, so AddressSanitizer sees any read past the end.
        const auto exact = std::make_unique<uint8_t[]> (file.size());
        std::copy (file.begin(), file.end(), exact.get());
        const auto r = fl::render::readMidiFile (exact.get(), file.size(), 44100);
        const auto* e = std::get_if<Events> (&r);
        if (e == nullptr)
        {
            ASSERT_FALSE (std::get<std::string> (r).empty()) << i;
            continue;
        }
        ++taken;
        for (size_t k = 0; k < e->size(); ++k)
        {
            const auto& x = (*e)[k];
            ASSERT_GE (x.frame, 0) << i;
            if (k > 0)
            {
                ASSERT_GE (x.frame, (*e)[k - 1].frame) << i;
            }
            const auto kind = x.bytes[0] & 0xf0;
            ASSERT_TRUE (kind == 0x80 || kind == 0x90 || kind == 0xb0 || kind == 0xc0) << i;
            ASSERT_LT (x.bytes[1], 0x80) << i;
            ASSERT_LT (x.bytes[2], 0x80) << i;
            if (kind == 0x90)
            {
                ASSERT_GT (x.bytes[2], 0) << i;
            }
            if (kind == 0xb0)
            {
                ASSERT_TRUE (x.bytes[1] < 120 || x.bytes[1] == 120 || x.bytes[1] == 123) << i;
            }
            if (kind == 0xc0)
            {
                ASSERT_EQ (x.bytes[2], 0) << i;
            }
        }
    }
    EXPECT_GT (taken, 200) << "the mutations should leave many files readable";
}

} // namespace
