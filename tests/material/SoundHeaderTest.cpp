// The header check in front of the WAV and AIFF readers: what it takes, what it refuses, and a fuzzer over mutated
// headers. The files are built here byte by byte.
#include "material/SoundHeader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;
using fl::SoundHeader;

// Appends the low n bytes of v, least significant first.
void le (Bytes& b, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b.push_back (static_cast<uint8_t> (v >> (8 * i)));
}

// Appends the low n bytes of v, most significant first, as in AIFF.
void be (Bytes& b, uint64_t v, int n)
{
    for (int i = n - 1; i >= 0; --i)
        b.push_back (static_cast<uint8_t> (v >> (8 * i)));
}

// Copies exactly four characters, so each id must be a four-character tag.
void tag (Bytes& b, const char* t)
{
    for (int i = 0; i < 4; ++i) // byte by byte: an insert of the range trips a false overflow warning at -O2
        b.push_back (static_cast<uint8_t> (t[i]));
}

// Joins the parts in order.
Bytes cat (std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert (out.end(), p.begin(), p.end());
    return out;
}

// A chunk with its size (little- or big-endian) and a pad byte after an odd body.
Bytes chunk (const char* id, const Bytes& body, bool bigEndian = false, std::optional<uint32_t> size = {})
{
    // Layout: a 4-byte id, a 4-byte size (the body's length unless size overrides it), the body,
    // and one zero byte when the body's length is odd.
    Bytes b;
    tag (b, id);
    (bigEndian ? be : le) (b, size.value_or (static_cast<uint32_t> (body.size())), 4);
    b.insert (b.end(), body.begin(), body.end());
    // The pad byte is not counted in the size field. A 13-byte body gives a 22-byte chunk: 8
    // header bytes, 13 body bytes and 1 pad.
    if (body.size() % 2 != 0)
        b.push_back (0);
    return b;
}

// Writes the 16 standard format fields exactly as given, so tests can make byte rate and block
// align disagree with the other fields.
Bytes fmtRaw (uint64_t format, uint64_t channels, uint64_t rate, uint64_t byteRate, uint64_t align, uint64_t bits)
{
    Bytes b;
    le (b, format, 2);
    le (b, channels, 2);
    le (b, rate, 4);
    le (b, byteRate, 4);
    le (b, align, 2);
    le (b, bits, 2);
    return b;
}

// Builds a consistent format chunk: align is channels × bits / 8 and the byte rate is rate ×
// align. Stereo 16-bit gives align 4 and, at 44100 Hz, a byte rate of 176400.
Bytes fmt (int format, int channels, uint32_t rate, int bits)
{
    const auto align = static_cast<uint64_t> (channels * bits / 8);
    return chunk ("fmt ", fmtRaw (static_cast<uint64_t> (format), static_cast<uint64_t> (channels), rate, rate * align, align,
                                  static_cast<uint64_t> (bits)));
}

constexpr uint8_t kPcmTail[] { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };

// WAVE_FORMAT_EXTENSIBLE with a sub-format GUID whose first word is `sub` and the usual tail unless one is given.
Bytes extensible (int channels, uint32_t rate, int bits, uint32_t sub, const Bytes& tail = Bytes (std::begin (kPcmTail), std::end (kPcmTail)))
{
    // Gives a 40-byte format body: 16 standard bytes, then the extension size 22, the valid bits,
    // a zero channel mask, the sub-format word and a 12-byte tail. A file built from it puts its
    // first frame at 12 + 48 + 8 = 68.
    const auto align = static_cast<uint64_t> (channels * bits / 8);
    auto body = fmtRaw (0xfffe, static_cast<uint64_t> (channels), rate, rate * align, align, static_cast<uint64_t> (bits));
    le (body, 22, 2);
    le (body, static_cast<uint64_t> (bits), 2);
    le (body, 0, 4); // channel mask
    le (body, sub, 4);
    body.insert (body.end(), tail.begin(), tail.end());
    return chunk ("fmt ", body);
}

// The size normally counts everything after the size field. Passing a smaller size lets a test end
// the RIFF early.
Bytes riff (std::initializer_list<Bytes> chunks, std::optional<uint32_t> size = {})
{
    Bytes body;
    tag (body, "WAVE");
    for (const auto& c : chunks)
        body.insert (body.end(), c.begin(), c.end());
    Bytes b;
    tag (b, "RIFF");
    le (b, size.value_or (static_cast<uint32_t> (body.size())), 4);
    return cat ({ b, body });
}

// Every data byte is 0x11. Only the chunk's size matters to the check.
Bytes data (size_t bytes)
{
    return chunk ("data", Bytes (bytes, 0x11));
}

// An 80-bit extended float holding a whole number of Hz.
Bytes extended (uint32_t rate)
{
    // Finds e, the highest set bit of rate. The exponent is 16383 + e and the mantissa has its
    // leading 1 at bit 63. For 44100, e is 15, so the exponent is 16398 and the mantissa is 44100
    // shifted left by 48.
    int e = 31;
    while ((rate >> e) == 0)
        --e;
    Bytes b;
    be (b, static_cast<uint64_t> (16383 + e), 2);
    be (b, static_cast<uint64_t> (rate) << (63 - e), 8);
    return b;
}

// The big-endian COMM body holds channels (2 bytes), frames (4), bits (2) and the 10-byte rate,
// which makes 18 bytes. With a compression tag it also gets the tag and two zero bytes, which
// makes 24.
Bytes comm (int channels, int64_t frames, int bits, const Bytes& rate, const char* compression = nullptr)
{
    Bytes body;
    be (body, static_cast<uint64_t> (channels), 2);
    be (body, static_cast<uint64_t> (frames), 4);
    be (body, static_cast<uint64_t> (bits), 2);
    body.insert (body.end(), rate.begin(), rate.end());
    if (compression != nullptr)
    {
        tag (body, compression);
        body.insert (body.end(), { 0, 0 });
    }
    return chunk ("COMM", body, true);
}

// The offset and block-size fields come before offset + bytes of 0x22. The first offset bytes come
// before the first frame, which is why a case with an offset sets skip.
Bytes ssnd (size_t bytes, uint32_t offset = 0)
{
    Bytes body;
    be (body, offset, 4);
    be (body, 0, 4);
    // The offset's filler bytes are written here together with the sound bytes.
    body.insert (body.end(), offset + bytes, 0x22);
    return chunk ("SSND", body, true);
}

// The FORM size counts the type tag and all chunks, and is written big-endian.
Bytes form (const char* type, std::initializer_list<Bytes> chunks)
{
    Bytes body;
    tag (body, type);
    for (const auto& c : chunks)
        body.insert (body.end(), c.begin(), c.end());
    Bytes b;
    tag (b, "FORM");
    be (b, body.size(), 4);
    return cat ({ b, body });
}

// Without an argument, writes the version value that the AIFC case "unknown version first" is
// contrasted against.
Bytes fver (uint32_t version = 0xa2805140)
{
    Bytes body;
    be (body, version, 4);
    return chunk ("FVER", body, true);
}

// Treats the buffer as the whole file, so its length is also the file size.
std::optional<SoundHeader> check (const Bytes& file)
{
    return fl::checkSoundHeader (file, file.size());
}

// The fields are listed in SoundHeader's order. WAV data here is never marked big-endian.
SoundHeader wavHeader (bool floating, int bits, int channels, int rate, uint64_t offset, int64_t frames)
{
    return { SoundHeader::Container::wav, floating, false, bits, channels, rate, offset, frames };
}

// Same as wavHeader, but sowt files set bigEndian to false.
SoundHeader aiffHeader (bool floating, bool bigEndian, int bits, int channels, int rate, uint64_t offset, int64_t frames)
{
    return { SoundHeader::Container::aiff, floating, bigEndian, bits, channels, rate, offset, frames };
}

// One header that must be accepted, together with the exact fields the check must return for it.
struct Good
{
    const char* name;
    Bytes file;
    SoundHeader expected;
    uint64_t skip = 0; // bytes between the header's last field and the first frame
};

// Headers as writers make them, with 100 frames unless said otherwise.
std::vector<Good> goodFiles()
{
    // The 13-byte body is odd, so this chunk takes 22 bytes. The "chunks around" offset is then 12
    // + 36 (JUNK) + 24 (fmt) + 22 + 610 (bext) + 8 = 712.
    const Bytes list = chunk ("LIST", Bytes { 'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 1, 0, 0, 0, 'x' }); // odd: padded
    // For plain WAV the first frame sits at 12 + 24 + 8 = 44. For AIFF it sits at 12 + 26 (COMM) +
    // 16 (SSND header and fields) = 54, with 6 more for a compression name and 12 more for FVER.
    return {
        { "PCM 16 stereo", riff ({ fmt (1, 2, 44100, 16), data (400) }), wavHeader (false, 16, 2, 44100, 44, 100) },
        { "PCM 8 mono", riff ({ fmt (1, 1, 22050, 8), data (100) }), wavHeader (false, 8, 1, 22050, 44, 100) },
        { "PCM 24 stereo", riff ({ fmt (1, 2, 96000, 24), data (600) }), wavHeader (false, 24, 2, 96000, 44, 100) },
        { "PCM 32 mono", riff ({ fmt (1, 1, 48000, 32), data (400) }), wavHeader (false, 32, 1, 48000, 44, 100) },
        { "float 32 stereo", riff ({ fmt (3, 2, 768000, 32), data (800) }), wavHeader (true, 32, 2, 768000, 44, 100) },
        { "lowest rate, 64 channels", riff ({ fmt (1, 64, 1000, 16), data (12800) }), wavHeader (false, 16, 64, 1000, 44, 100) },
        { "extensible PCM 24 in 4 channels", riff ({ extensible (4, 48000, 24, 1), data (1200) }), wavHeader (false, 24, 4, 48000, 68, 100) },
        { "extensible float", riff ({ extensible (2, 48000, 32, 3), data (800) }), wavHeader (true, 32, 2, 48000, 68, 100) },
        { "extensible ambisonic", riff ({ extensible (4, 48000, 16, 1, { 0x21, 0x07, 0xd3, 0x11, 0x86, 0x44, 0xc8, 0xc1, 0xca, 0x00, 0x00, 0x00 }), data (800) }),
          wavHeader (false, 16, 4, 48000, 68, 100) },
        { "chunks around the format, an odd one padded", riff ({ chunk ("JUNK", Bytes (28)), fmt (1, 2, 44100, 16), list, chunk ("bext", Bytes (602)), data (400) }),
          wavHeader (false, 16, 2, 44100, 12 + 36 + 24 + 22 + 610 + 8, 100) },
        { "chunks after the data", riff ({ fmt (1, 2, 44100, 16), data (400), list, fmt (1, 2, 0, 65) }), wavHeader (false, 16, 2, 44100, 44, 100) },
        { "data not a whole number of frames", riff ({ fmt (1, 2, 44100, 16), data (403) }), wavHeader (false, 16, 2, 44100, 44, 100) },
        { "byte rate from a fractional rate", riff ({ chunk ("fmt ", fmtRaw (1, 2, 44100, 176402, 4, 16)), data (400) }), wavHeader (false, 16, 2, 44100, 44, 100) },
        { "RF64", [] {
             // The ds64 body is 28 bytes: RIFF size, data size, frame count and a zero table
             // length. With its header it takes 36 bytes, so data starts at 12 + 36 + 24 + 8 = 80.
             Bytes ds64;
             // The RIFF size counts from "WAVE": 4 + 36 + 24 + 8 + 400.
             le (ds64, 4 + 36 + 24 + 8 + 400, 8);
             le (ds64, 400, 8);
             le (ds64, 100, 8);
             le (ds64, 0, 4);
             Bytes head;
             tag (head, "RF64");
             // Both 32-bit sizes are set to 0xffffffff, so only the 64-bit values in ds64 can give
             // the real lengths.
             le (head, 0xffffffff, 4);
             tag (head, "WAVE");
             return cat ({ head, chunk ("ds64", ds64), fmt (1, 2, 48000, 16), chunk ("data", Bytes (400), false, 0xffffffff) });
         }(),
          wavHeader (false, 16, 2, 48000, 80, 100) },
        { "AIFF 16 big-endian", form ("AIFF", { comm (2, 100, 16, extended (44100)), ssnd (400) }), aiffHeader (false, true, 16, 2, 44100, 54, 100) },
        { "AIFF 24 mono", form ("AIFF", { comm (1, 100, 24, extended (48000)), ssnd (300) }), aiffHeader (false, true, 24, 1, 48000, 54, 100) },
        { "AIFF 8", form ("AIFF", { comm (1, 100, 8, extended (8000)), ssnd (100) }), aiffHeader (false, true, 8, 1, 8000, 54, 100) },
        { "AIFC sowt with version", form ("AIFC", { fver(), comm (2, 100, 16, extended (48000), "sowt"), ssnd (400) }), aiffHeader (false, false, 16, 2, 48000, 12 + 12 + 32 + 16, 100) },
        { "AIFC fl32", form ("AIFC", { comm (2, 100, 32, extended (96000), "fl32"), ssnd (800) }), aiffHeader (true, true, 32, 2, 96000, 60, 100) },
        { "AIFC twos, sound chunk with an offset", form ("AIFC", { comm (2, 100, 16, extended (32000), "twos"), ssnd (400, 6) }), aiffHeader (false, true, 16, 2, 32000, 66, 100), 6 },
        { "AIFF counting more frames than it holds", form ("AIFF", { comm (2, 1000, 16, extended (44100)), ssnd (400) }), aiffHeader (false, true, 16, 2, 44100, 54, 102) }, // the reader counts the sound chunk's 8 field bytes too
        { "AIFF sound before common", form ("AIFF", { ssnd (400), comm (2, 100, 16, extended (44100)) }), aiffHeader (false, true, 16, 2, 44100, 28, 100) },
    };
}

// Each writer-style file must be accepted with exactly the fields listed for it, including the
// data offset and frame count.
TEST (SoundHeader, TakesWhatTheReadersDecode)
{
    for (const auto& g : goodFiles())
    {
        const auto h = check (g.file);
        ASSERT_TRUE (h.has_value()) << g.name;
        EXPECT_EQ (*h, g.expected) << g.name;
    }
}

// canonicalHeader writes a header from the fields. Read back with a file size of that header plus
// the frames' bytes, it must give the same fields, except that the data offset becomes the
// canonical header's length.
TEST (SoundHeader, CanonicalHeaderReadsBackAsItsFields)
{
    for (const auto& g : goodFiles())
    {
        const auto header = fl::canonicalHeader (g.expected);
        auto expected = g.expected;
        expected.dataOffset = header.size();
        // The file size passed here covers exactly the frames, so a header that claims more than
        // fits would be refused.
        const auto back = fl::checkSoundHeader (header, header.size() + static_cast<uint64_t> (g.expected.frames * g.expected.frameBytes()));
        ASSERT_TRUE (back.has_value()) << g.name;
        EXPECT_EQ (*back, expected) << g.name;
    }
}

TEST (SoundHeader, RefusesWhatAReaderWouldDivideByLoopOnOrMisread)
{
    // Wraps any format body with 4000 data bytes, so only the format fields decide the case.
    const auto pcm = [] (const Bytes& format) { return riff ({ chunk ("fmt ", format), data (4000) }); };
    const Bytes goodComm = comm (2, 100, 16, extended (44100));
    // A 10-byte rate whose first two bytes, the sign and exponent, vary while the mantissa bytes
    // stay fixed.
    const auto aiffRate = [] (uint8_t b0, uint8_t b1) { return Bytes { b0, b1, 0xac, 0x44, 0, 0, 0, 0, 0, 0 }; };

    struct Bad
    {
        const char* name;
        Bytes file;
    };
    // A RIFF size of 28 covers only "WAVE" and the format chunk, so the RIFF ends where the data
    // chunk begins. For "less than a frame", 24-bit stereo frames take 6 bytes and 5 bytes hold
    // none. In "AIFF negative offset", byte 54 - 8 = 46 is the first byte of the sound chunk's
    // offset field: 12 FORM bytes, 26 COMM bytes and 8 SSND header bytes come before it.
    const Bad cases[] {
        // Fields: the first two made the reader divide INT_MIN by -1 or hang on frames wider than its buffer.
        { "65 bits, rate 0xffffffff, byte rate 0x80000000", pcm (fmtRaw (1, 2, 0xffffffff, 0x80000000, 4, 65)) },
        { "1441 float channels", riff ({ fmt (3, 1441, 48000, 32), data (5764 * 4) }) },
        { "65 channels", riff ({ fmt (1, 65, 48000, 16), data (130 * 4) }) },
        { "no channels", pcm (fmtRaw (1, 0, 48000, 0, 0, 16)) },
        { "12 bits", pcm (fmtRaw (1, 2, 48000, 48000 * 3, 3, 12)) },
        { "no bits", pcm (fmtRaw (1, 2, 48000, 0, 0, 0)) },
        { "64-bit float", riff ({ fmt (3, 2, 48000, 64), data (1600) }) },
        { "16-bit float", riff ({ fmt (3, 2, 48000, 16), data (400) }) },
        { "rate 0", pcm (fmtRaw (1, 2, 0, 0, 4, 16)) },
        { "rate 999", riff ({ fmt (1, 2, 999, 16), data (400) }) },
        { "rate 768001", riff ({ fmt (1, 2, 768001, 16), data (400) }) },
        { "block align off", pcm (fmtRaw (1, 2, 48000, 192000, 6, 16)) },
        { "byte rate off", pcm (fmtRaw (1, 2, 48000, 192004, 4, 16)) },
        { "ADPCM", pcm (fmtRaw (2, 2, 48000, 192000, 4, 16)) },
        { "Vorbis inside", pcm (fmtRaw (0x674f, 2, 48000, 192000, 4, 16)) },
        { "extensible too short", pcm (fmtRaw (0xfffe, 2, 48000, 192000, 4, 16)) },
        { "extensible of an unknown kind", riff ({ extensible (2, 48000, 16, 2), data (400) }) },
        // Chunks.
        { "format chunk too short", riff ({ chunk ("fmt ", Bytes (14)), data (400) }) },
        { "data before the format", riff ({ data (400), fmt (1, 2, 44100, 16) }) },
        { "two formats", riff ({ fmt (1, 2, 44100, 16), fmt (1, 1, 44100, 16), data (400) }) },
        { "no data", riff ({ fmt (1, 2, 44100, 16) }) },
        { "empty data", riff ({ fmt (1, 2, 44100, 16), data (0) }) },
        { "less than a frame", riff ({ fmt (1, 2, 44100, 24), data (5) }) },
        { "RIFF ending before the data", riff ({ fmt (1, 2, 44100, 16), data (400) }, 28) },
        { "empty chunk of an unknown kind", riff ({ fmt (1, 2, 44100, 16), chunk ("abcd", {}), data (400) }) },
        { "RF64 without ds64", [] { auto b = riff ({ fmt (1, 2, 44100, 16), data (400) }); std::memcpy (b.data(), "RF64", 4); return b; }() },
        { "not WAVE", [] { auto b = riff ({ fmt (1, 2, 44100, 16), data (400) }); std::memcpy (b.data() + 8, "AVI ", 4); return b; }() },
        // AIFF.
        { "AIFF rate exponent too large", form ("AIFF", { comm (2, 100, 16, aiffRate (0x40, 0x1d)), ssnd (400) }) },
        { "AIFF rate negative", form ("AIFF", { comm (2, 100, 16, aiffRate (0xc0, 0x0e)), ssnd (400) }) },
        { "AIFF rate below 1000", form ("AIFF", { comm (2, 100, 16, extended (999)), ssnd (400) }) },
        { "AIFF 65 channels", form ("AIFF", { comm (65, 100, 16, extended (44100)), ssnd (13000) }) },
        { "AIFF 20 bits", form ("AIFF", { comm (2, 100, 20, extended (44100)), ssnd (500) }) },
        { "AIFC compressed", form ("AIFC", { comm (2, 100, 16, extended (44100), "ima4"), ssnd (400) }) },
        { "AIFC fl32 of 16 bits", form ("AIFC", { comm (2, 100, 16, extended (44100), "fl32"), ssnd (400) }) },
        { "AIFF without frames", form ("AIFF", { comm (2, 0, 16, extended (44100)), ssnd (400) }) },
        { "AIFF with a negative count", form ("AIFF", { comm (2, -5, 16, extended (44100)), ssnd (400) }) },
        { "AIFF two common chunks", form ("AIFF", { goodComm, goodComm, ssnd (400) }) },
        { "AIFF without sound", form ("AIFF", { goodComm }) },
        { "AIFF negative offset", [&] { auto b = form ("AIFF", { goodComm, ssnd (400) }); b[54 - 8] = 0xff; return b; }() },
        { "AIFC unknown version first", form ("AIFC", { fver (1), goodComm, ssnd (400) }) },
        { "AIFF common chunk too short", form ("AIFF", { chunk ("COMM", Bytes (16), true), ssnd (400) }) },
        { "FORM of another kind", form ("AIFX", { goodComm, ssnd (400) }) },
        { "nothing", {} },
        { "another container", Bytes { 'f', 'L', 'a', 'C', 0, 0, 0, 34 } },
    };
    // Each case must be refused outright.
    for (const auto& c : cases)
        EXPECT_FALSE (check (c.file).has_value()) << c.name;

    // Every file cut before its first frame, and every header whose fields run past what was read of the file.
    for (const auto& g : goodFiles())
        for (size_t n = 0; n < g.expected.dataOffset; ++n)
        {
            // Keeps the first n bytes, always fewer than the first frame's offset.
            const Bytes part (g.file.begin(), g.file.begin() + static_cast<std::ptrdiff_t> (n));
            EXPECT_FALSE (fl::checkSoundHeader (part, part.size()).has_value()) << g.name << " cut to " << n;
            // When the file is said to go on but only n bytes were read, refusal is required only
            // before the skip bytes. Those bytes lie between the last header field and the first
            // frame, and the check need not read them.
            if (n < g.expected.dataOffset - g.skip)
            {
                EXPECT_FALSE (fl::checkSoundHeader (part, g.file.size()).has_value()) << g.name << " read to " << n;
            }
        }
}

// Damage to valid headers: bit flips, fields set to random and boundary values, cuts, shifts and extra chunks.
struct Mutator
{
    // A fixed seed makes every fuzz run use the same sequence of mutations.
    std::mt19937 random { 20261213u };

    // Returns 0 for n = 0, so an empty buffer never takes a modulus by zero.
    size_t below (size_t n) { return n == 0 ? 0 : random() % n; }

    // Half the time gives a boundary value, and otherwise a random 64-bit value built from two
    // 32-bit draws.
    uint64_t value()
    {
        // These values include the field values of the refused cases above: 65 bits, 1441
        // channels, rates 768001 and 999.
        const uint64_t edges[] { 0, 1, 2, 0x7f, 0x80, 0xff, 0x7fff, 0x8000, 0xffff, 0x7fffffff, 0x80000000, 0xffffffff, 65, 1441, 768001, 999 };
        return below (2) == 0 ? edges[below (std::size (edges))] : (static_cast<uint64_t> (random()) << 32 | random());
    }

    // Case 0 flips one bit. Cases 1 and 2, twice as likely together, overwrite 1, 2 or 4 bytes
    // with a value. Case 3 truncates. Case 4 inserts up to 8 equal bytes. The default inserts a
    // chunk header and body with a random size field.
    void mutate (Bytes& b)
    {
        // Most damage lands in the first 96 bytes, where the headers are.
        const auto where = [&] { return below (4) == 0 ? below (b.size()) : below (std::min<size_t> (b.size(), 96)); };
        // where() gives 0 on an empty buffer. The bit flip is guarded, the overwrite's loop stops
        // at the end, and inserting at 0 is allowed.
        switch (below (6))
        {
            case 0:
                if (! b.empty())
                    b[where()] ^= static_cast<uint8_t> (1u << below (8));
                break;
            case 1:
            case 2:
            {
                // The width is 1, 2 or 4 bytes. Each byte picks its own byte order, so the written
                // bytes can mix both orders.
                const size_t width = size_t (1) << below (3);
                const auto at = where();
                const auto v = value();
                for (size_t i = 0; i < width && at + i < b.size(); ++i)
                    b[at + i] = static_cast<uint8_t> (v >> (8 * (below (2) == 0 ? i : width - 1 - i)));
                break;
            }
            // Any length from 0 up to the current size, so the file can end up empty.
            case 3: b.resize (below (b.size() + 1)); break;
            case 4: b.insert (b.begin() + static_cast<std::ptrdiff_t> (where()), below (9), static_cast<uint8_t> (random())); break;
            default:
            {
                Bytes extra;
                const char* ids[] { "fmt ", "data", "LIST", "COMM", "SSND", "FVER", "ds64", "JUNK" };
                tag (extra, ids[below (std::size (ids))]);
                le (extra, value(), 4);
                extra.insert (extra.end(), below (40), static_cast<uint8_t> (random()));
                // Inserts at an even offset from 12 to 90, past the RIFF or FORM header, clamped
                // to the buffer's end.
                b.insert (b.begin() + static_cast<std::ptrdiff_t> (std::min (b.size(), 12 + 2 * below (40))), extra.begin(), extra.end());
                break;
            }
        }
    }
};

TEST (SoundHeaderFuzz, MutatedHeadersAreTakenOnlyWithFieldsTheReadersHandle)
{
    // The seeds are every accepted file plus the header that made the reader divide. Mutations can
    // turn that header into one whose fields look valid.
    std::vector<Bytes> seeds;
    for (const auto& g : goodFiles())
        seeds.push_back (g.file);
    seeds.push_back (riff ({ chunk ("fmt ", fmtRaw (1, 2, 0xffffffff, 0x80000000, 4, 65)), data (64) }));

    Mutator mutate;
    int taken = 0;
    // Applies one to four mutations per file, all drawn from the same generator.
    for (int i = 0; i < 150000; ++i)
    {
        auto file = seeds[mutate.below (seeds.size())];
        for (size_t k = 0, n = 1 + mutate.below (4); k < n; ++k)
            mutate.mutate (file);
        // Sometimes the file goes on past what was read of it.
        const uint64_t size = mutate.below (4) == 0 ? file.size() + mutate.below (1 << 20) : file.size();

        // Refused files are fine. Only accepted ones are checked.
        const auto h = fl::checkSoundHeader (file, size);
        if (! h)
            continue;
        ++taken;
        // Whatever the damage, an accepted header must keep to these bounds: bits of 8, 16, 24 or
        // 32, float only at 32 bits, 1 to 64 channels, a rate from 1000 to 768000 Hz, at least one
        // frame, and a data offset no more than 2^31 past the stated file size.
        ASSERT_TRUE (h->bits == 8 || h->bits == 16 || h->bits == 24 || h->bits == 32) << i;
        ASSERT_TRUE (! h->floatingPoint || h->bits == 32) << i;
        ASSERT_TRUE (h->channels >= 1 && h->channels <= 64) << i;
        ASSERT_TRUE (h->sampleRate >= 1000 && h->sampleRate <= 768000) << i;
        ASSERT_GT (h->frames, 0) << i;
        ASSERT_LE (h->dataOffset, size + (uint64_t (1) << 31)) << i;

        // The reader is only ever given the header written from these fields: it must say the same.
        const auto header = fl::canonicalHeader (*h);
        auto expected = *h;
        expected.dataOffset = header.size();
        // The file size again covers exactly the frames.
        const auto back = fl::checkSoundHeader (header, header.size() + static_cast<uint64_t> (h->frames * h->frameBytes()));
        ASSERT_TRUE (back.has_value()) << i;
        ASSERT_EQ (*back, expected) << i;
    }
    // Fewer than 1000 accepted headers would leave the bound and round-trip checks barely run.
    EXPECT_GT (taken, 1000) << "the mutations should leave many headers valid";
}

} // namespace
