// Checking WAV and AIFF headers: the chunk walks mirror the framework's readers, so that a file is read as it was
// before wherever its fields are sound.
#include "material/SoundHeader.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace fl
{

namespace
{
    // The ranges fieldsAllowed accepts for rate and channel count, matching the ranges documented
    // on SoundHeader's fields.
    constexpr int kMinRate = 1000;
    constexpr int kMaxRate = 768000;
    constexpr int kMaxChannels = 64;

    // Packs four characters big-endian so that id("RIFF") equals Bytes::tag read at a file's first
    // byte; the fifth array element is the terminator and is ignored.
    constexpr uint32_t id (const char (&name)[5]) noexcept
    {
        return static_cast<uint32_t> (static_cast<uint8_t> (name[0])) << 24 | static_cast<uint32_t> (static_cast<uint8_t> (name[1])) << 16
               | static_cast<uint32_t> (static_cast<uint8_t> (name[2])) << 8 | static_cast<uint32_t> (static_cast<uint8_t> (name[3]));
    }

    // Bounds-checked reads over the head; every read outside it fails the whole walk.
    struct Bytes
    {
        // The head already clipped to the file's size by checkSoundHeader, so no read sees bytes
        // past the file's end.
        std::span<const uint8_t> data;
        // Sticky: once a read fails it stays false, so a walk can make several reads and check
        // once afterwards.
        bool ok = true;

        const uint8_t* at (uint64_t offset, size_t count) noexcept
        {
            // Written as count > size - offset so that a huge 64-bit offset taken from a chunk
            // field cannot overflow offset + count; e.g. size 100, offset 98, count 4 fails
            // because 4 > 2.
            if (offset > data.size() || count > data.size() - offset)
            {
                ok = false;
                return nullptr;
            }
            return data.data() + offset;
        }

        uint32_t tag (uint64_t offset) noexcept
        {
            const auto* p = at (offset, 4);
            // A failed read gives 0, which matches no id, so any tag comparison after it is simply
            // false.
            return p == nullptr ? 0 : static_cast<uint32_t> (p[0]) << 24 | static_cast<uint32_t> (p[1]) << 16 | static_cast<uint32_t> (p[2]) << 8 | p[3];
        }

        // Reads from the last byte back so the first byte lands lowest; e.g. 80 bb 00 00 gives
        // 0xbb80 = 48000.
        uint64_t little (uint64_t offset, size_t count) noexcept
        {
            const auto* p = at (offset, count);
            uint64_t v = 0;
            for (size_t i = count; p != nullptr && i-- > 0;)
                v = v << 8 | p[i];
            return v;
        }

        // Big-endian counterpart used by the AIFF walk; a failed read gives 0.
        uint64_t big (uint64_t offset, size_t count) noexcept
        {
            const auto* p = at (offset, count);
            uint64_t v = 0;
            for (size_t i = 0; p != nullptr && i < count; ++i)
                v = v << 8 | p[i];
            return v;
        }
    };

    // Float is only allowed at 32 bits, so a 16-bit float header is refused; 8, 16, 24 and 32 are
    // the only integer widths.
    bool fieldsAllowed (const SoundHeader& h) noexcept
    {
        const bool bitsOk = h.bits == 8 || h.bits == 16 || h.bits == 24 || h.bits == 32;
        return bitsOk && (! h.floatingPoint || h.bits == 32) && h.channels >= 1 && h.channels <= kMaxChannels
               && h.sampleRate >= kMinRate && h.sampleRate <= kMaxRate;
    }

    // The extensible format's sub-formats the reader takes: integer PCM, ambisonic PCM and IEEE float.
    constexpr std::array<uint8_t, 16> kPcmGuid { 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
    constexpr std::array<uint8_t, 16> kFloatGuid { 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
    constexpr std::array<uint8_t, 16> kAmbisonicGuid { 0x01, 0x00, 0x00, 0x00, 0x21, 0x07, 0xd3, 0x11, 0x86, 0x44, 0xc8, 0xc1, 0xca, 0x00, 0x00, 0x00 };

    // The format chunk's body, at least 16 bytes long.
    bool readFormat (Bytes& b, uint64_t body, uint32_t length, SoundHeader& h) noexcept
    {
        if (length < 16)
            return false;
        // The standard WAVE format layout: format tag, channels, rate, byte rate, block align,
        // then bits per sample.
        const auto format = b.little (body, 2);
        h.channels = static_cast<int> (b.little (body + 2, 2));
        // Clamped before the cast so a rate above INT_MAX cannot wrap negative; fieldsAllowed then
        // refuses it as too high.
        h.sampleRate = static_cast<int> (std::min<uint64_t> (b.little (body + 4, 4), 0x7fffffff));
        const auto byteRate = b.little (body + 8, 4);
        const auto blockAlign = b.little (body + 12, 2);
        h.bits = static_cast<int> (b.little (body + 14, 2));

        // The WAVE format tags 1 (integer PCM), 3 (IEEE float) and 0xfffe (extensible) are the
        // only ones taken.
        if (format == 1)
            h.floatingPoint = false;
        else if (format == 3)
            h.floatingPoint = true;
        else if (format == 0xfffe)
        {
            // The extensible sub-format sits 24 bytes into the body, so the chunk must carry the
            // 40-byte extended body; anything shorter is refused.
            const auto* guid = length >= 40 ? b.at (body + 24, 16) : nullptr;
            if (guid == nullptr)
                return false;
            if (std::memcmp (guid, kFloatGuid.data(), 16) == 0)
                h.floatingPoint = true;
            else if (std::memcmp (guid, kPcmGuid.data(), 16) == 0 || std::memcmp (guid, kAmbisonicGuid.data(), 16) == 0)
                h.floatingPoint = false;
            else
                return false;
        }
        else
            return false; // compressed, or Vorbis that the reader would hand on to another decoder

        // The reads above do not stop on failure, so a cut-off chunk is caught here.
        if (! b.ok || ! fieldsAllowed (h))
            return false;

        // The reader ignores both, but a file whose frame size and byte rate disagree with its fields is not what
        // it says. A writer given a fractional rate stores the rate truncated and the byte rate from the fraction.
        const auto frame = static_cast<uint64_t> (h.frameBytes());
        // E.g. 48000 Hz stereo 16-bit gives frame 4, so block align must be 4 and the byte rate
        // 192000..192003; a writer given 48000.5 stores 48000 and 192002, which still passes.
        const auto rate = static_cast<uint64_t> (h.sampleRate);
        return blockAlign == frame && byteRate >= rate * frame && byteRate < (rate + 1) * frame;
    }

    // Walks the chunks from just after "WAVE" and stops at the first data chunk, whose size gives
    // the frame count; a data chunk not preceded by a format chunk, or no data chunk before the
    // end, gives nothing.
    std::optional<SoundHeader> checkWav (Bytes& b, uint64_t fileSize) noexcept
    {
        SoundHeader h;
        h.container = SoundHeader::Container::wav;

        // An RF64's 32-bit sizes are placeholders; its real RIFF and data sizes come from the ds64
        // chunk that must follow directly.
        const bool rf64 = b.tag (0) == id ("RF64");
        if (! rf64 && b.tag (0) != id ("RIFF"))
            return std::nullopt;
        if (b.tag (8) != id ("WAVE"))
            return std::nullopt;

        // The chunks the reader looks at lie below `end`; an RF64 gives its sizes in the ds64 chunk.
        uint64_t end = b.little (4, 4) + 8;
        // Just past the 12-byte "RIFF"/size/"WAVE" head.
        uint64_t position = 12;
        int64_t bigDataLength = 0;
        if (rf64)
        {
            // ds64 holds the RIFF size at 20 and the data size at 28, then the sample count and
            // table count; 28 bytes covers all four.
            const auto length = b.little (16, 4);
            if (b.tag (12) != id ("ds64") || length < 28)
                return std::nullopt;
            end = b.little (20, 8) + 8;
            bigDataLength = static_cast<int64_t> (b.little (28, 8));
            // Skips the ds64 chunk and its pad byte; e.g. length 28 puts the next chunk at 48.
            position = 20 + length + (length & 1);
        }

        bool haveFormat = false;
        // Also bounded by fileSize so a claimed RIFF size larger than the file stops the walk at
        // the file's end.
        while (b.ok && position < end && position < fileSize)
        {
            const uint32_t type = b.tag (position);
            const auto length = static_cast<uint32_t> (b.little (position + 4, 4));
            const uint64_t body = position + 8;
            // A chunk header cut off by the head's end fails here, as the header doc promises.
            if (! b.ok)
                return std::nullopt;

            if (type == id ("fmt "))
            {
                // A second format chunk is refused rather than letting either one win.
                if (haveFormat || ! readFormat (b, body, length, h))
                    return std::nullopt;
                haveFormat = true;
            }
            else if (type == id ("data"))
            {
                // Without a format before it the reader counts no frames.
                const int64_t bytes = rf64 ? bigDataLength : static_cast<int64_t> (length);
                // In RF64 the 64-bit size can come out negative after the cast, and is refused
                // like an empty data chunk.
                if (! haveFormat || bytes <= 0)
                    return std::nullopt;
                h.dataOffset = body;
                // A trailing partial frame is dropped; e.g. 1001 bytes at frame 4 gives 250
                // frames.
                h.frames = bytes / h.frameBytes();
                return h.frames > 0 ? std::optional (h) : std::nullopt;
            }
            else if (length == 0 && type != id ("bext") && type != id ("smpl") && type != id ("inst") && type != id ("INST")
                     && type != id ("cue ") && type != id ("axml") && type != id ("iXML") && type != id ("LIST")
                     && type != id ("acid") && type != id ("Trkn"))
                return std::nullopt; // an empty chunk of a kind it does not know ends the reader's walk

            // Chunk bodies are padded to an even length; e.g. length 5 at position 36 puts the
            // next chunk at 36 + 8 + 5 + 1 = 50.
            position = body + length + (length & 1);
        }
        return std::nullopt;
    }

    // Needs exactly one COMM and one SSND, in either order; the walk stops as soon as both are
    // seen.
    std::optional<SoundHeader> checkAiff (Bytes& b, uint64_t fileSize) noexcept
    {
        SoundHeader h;
        h.container = SoundHeader::Container::aiff;

        if (b.tag (0) != id ("FORM") || (b.tag (8) != id ("AIFF") && b.tag (8) != id ("AIFC")))
            return std::nullopt;
        // A size with its top bit set gives a negative end, so the loop never runs and the check
        // fails.
        const auto end = 8 + static_cast<int64_t> (static_cast<int32_t> (b.big (4, 4))); // a signed size, as read

        bool haveCommon = false, haveSound = false;
        int64_t commonFrames = 0;
        uint64_t soundLength = 0;
        uint64_t position = 12;
        // Requires the whole 8-byte chunk header to lie within the file.
        while (b.ok && static_cast<int64_t> (position) < end && position + 8 <= fileSize)
        {
            const uint32_t type = b.tag (position);
            const auto length = b.big (position + 4, 4);
            const uint64_t body = position + 8;
            if (! b.ok)
                return std::nullopt;

            if (type == id ("FVER"))
            {
                // Breaking here always leaves COMM or SSND unseen, since the walk stops once both
                // are found, so an unaccepted version fails the check.
                const auto version = b.big (body, 4);
                if (version != 0 && version != 0xa2805140)
                    break;
            }
            else if (type == id ("COMM"))
            {
                // 18 bytes covers channels (2), frames (4), bits (2) and the 10-byte rate.
                if (haveCommon || length < 18)
                    return std::nullopt;
                haveCommon = true;
                h.channels = static_cast<int> (b.big (body, 2));
                // Read as signed, so a count of 2^31 or more goes negative and is refused by the
                // frames > 0 test at the end.
                commonFrames = static_cast<int32_t> (b.big (body + 2, 4));
                h.bits = static_cast<int> (b.big (body + 6, 2));

                // An 80-bit extended float, taken as the reader takes it: whole Hz, exponents 2^1..2^29 only.
                const auto* rate = b.at (body + 8, 10);
                // The first byte check keeps the exponent in 0x4000..0x401c, so the shift below
                // stays in 2..30 and never reaches the 32-bit width.
                if (rate == nullptr || (rate[0] & 0x80) != 0 || rate[0] <= 0x3f || rate[0] > 0x40 || (rate[0] == 0x40 && rate[1] > 0x1c))
                    return std::nullopt;
                const auto mantissa = static_cast<uint32_t> (b.big (body + 10, 4));
                const auto exponent = static_cast<uint32_t> (b.big (body + 8, 2));
                // The top 32 mantissa bits shifted down by 31 minus the unbiased exponent; e.g.
                // 48000 is stored with exponent 16398 and mantissa 48000 << 16, and 16414 - 16398
                // = 16 gives 48000 back.
                h.sampleRate = static_cast<int> (mantissa >> (16414 - exponent));

                // Plain AIFF is big-endian integer; an AIFC compression type after the rate may
                // change either flag.
                h.bigEndian = true;
                h.floatingPoint = false;
                if (length > 18)
                {
                    const auto compression = b.tag (body + 18);
                    if (compression == id ("sowt"))
                        h.bigEndian = false;
                    else if (compression == id ("fl32") || compression == id ("FL32"))
                        h.floatingPoint = true;
                    else if (compression != id ("NONE") && compression != id ("twos"))
                        return std::nullopt;
                }
                if (! b.ok || ! fieldsAllowed (h))
                    return std::nullopt;
            }
            else if (type == id ("SSND"))
            {
                // The samples start `offset` bytes after the offset and block size fields.
                const auto offset = static_cast<int32_t> (b.big (body, 4));
                // The offset and block size fields must both lie in the head; a negative offset is
                // refused.
                if (haveSound || b.at (body, 8) == nullptr || offset < 0)
                    return std::nullopt;
                haveSound = true;
                h.dataOffset = body + 8 + static_cast<uint64_t> (offset);
                soundLength = length;
            }
            if (haveCommon && haveSound)
                break; // any other chunk is skipped, or ends the reader's walk

            // An odd-length chunk is followed by a pad byte.
            const uint64_t chunkEnd = body + length;
            position = chunkEnd + (chunkEnd & 1);
        }
        // A data offset past the end of the file is refused even when COMM and SSND were both
        // read.
        if (! b.ok || ! haveCommon || ! haveSound || h.dataOffset > fileSize)
            return std::nullopt;

        // No more than the sound chunk holds, its length counting the two fields as the reader counts it.
        h.frames = std::min<int64_t> (commonFrames, static_cast<int64_t> (soundLength) / h.frameBytes());
        return h.frames > 0 ? std::optional (h) : std::nullopt;
    }

    // Big-endian four-character tag, the inverse of Bytes::tag.
    void putTag (std::vector<uint8_t>& out, uint32_t tag)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back (static_cast<uint8_t> (tag >> shift));
    }

    // Lowest byte first, `bytes` bytes of v.
    void putLittle (std::vector<uint8_t>& out, uint64_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            out.push_back (static_cast<uint8_t> (v >> (8 * i)));
    }

    // Highest of the `bytes` bytes first.
    void putBig (std::vector<uint8_t>& out, uint64_t v, int bytes)
    {
        for (int i = bytes - 1; i >= 0; --i)
            out.push_back (static_cast<uint8_t> (v >> (8 * i)));
    }
} // namespace

std::optional<SoundHeader> checkSoundHeader (std::span<const uint8_t> head, uint64_t fileSize) noexcept
{
    // Clipping the span to fileSize means a head buffer longer than the file cannot expose bytes
    // past its end to the walk.
    Bytes bytes { head.first (static_cast<size_t> (std::min<uint64_t> (head.size(), fileSize))) };
    const auto first = bytes.tag (0);
    if (first == id ("RIFF") || first == id ("RF64"))
        return checkWav (bytes, fileSize);
    if (first == id ("FORM"))
        return checkAiff (bytes, fileSize);
    return std::nullopt;
}

// A written header passes checkSoundHeader only when the fields already lie in its ranges, so
// callers pass a header that checkSoundHeader returned.
std::vector<uint8_t> canonicalHeader (const SoundHeader& h)
{
    const auto frame = static_cast<uint64_t> (h.frameBytes());
    const auto dataBytes = static_cast<uint64_t> (h.frames) * frame;
    std::vector<uint8_t> out;

    if (h.container == SoundHeader::Container::wav)
    {
        // 12 for the RF64 head, 36 for ds64 (8 + 28), 24 for fmt (8 + 16) and 8 for the data
        // chunk's head: the samples start at byte 80.
        constexpr uint64_t kHeaderBytes = 12 + 36 + 24 + 8;
        putTag (out, id ("RF64"));
        // A placeholder; checkWav takes the end of the walk from ds64 for an RF64.
        putLittle (out, 0xffffffff, 4);
        putTag (out, id ("WAVE"));
        putTag (out, id ("ds64"));
        putLittle (out, 28, 4);
        // The RIFF size counts everything after its own first 8 bytes.
        putLittle (out, kHeaderBytes - 8 + dataBytes, 8); // RIFF size
        putLittle (out, dataBytes, 8);
        putLittle (out, static_cast<uint64_t> (h.frames), 8);
        // A table count of zero: no extra chunk sizes follow.
        putLittle (out, 0, 4); // no table
        putTag (out, id ("fmt "));
        putLittle (out, 16, 4);
        putLittle (out, h.floatingPoint ? 3 : 1, 2);
        putLittle (out, static_cast<uint64_t> (h.channels), 2);
        putLittle (out, static_cast<uint64_t> (h.sampleRate), 4);
        // Exactly rate × frame bytes, so readFormat's byte-rate test passes.
        putLittle (out, static_cast<uint64_t> (h.sampleRate) * frame, 4);
        putLittle (out, frame, 2);
        putLittle (out, static_cast<uint64_t> (h.bits), 2);
        putTag (out, id ("data"));
        // A placeholder; for an RF64, checkWav takes the data size from ds64.
        putLittle (out, 0xffffffff, 4);
        return out;
    }

    // The rate as an 80-bit extended float: 2^e with the mantissa's top bit set.
    const auto rate = static_cast<uint32_t> (h.sampleRate);
    // Finds the highest set bit of the rate; e.g. 48000 gives e = 15, since 32768 ≤ 48000 < 65536.
    int e = 31;
    while (e > 0 && (rate >> e) == 0)
        --e;
    // The SSND length counts the 8 bytes of offset and block size before the samples, clamped to
    // what 32 bits hold.
    const auto soundLength = std::min<uint64_t> (8 + dataBytes, 0xffffffff);

    putTag (out, id ("FORM"));
    // 4 for "AIFC", 32 for COMM (8 + 24) and 16 for SSND's head, so the samples start at byte 60;
    // clamped because checkAiff reads this size as signed.
    putBig (out, std::min<uint64_t> (4 + 32 + 16 + dataBytes, 0x7fffffff), 4);
    putTag (out, id ("AIFC"));
    putTag (out, id ("COMM"));
    putBig (out, 24, 4);
    putBig (out, static_cast<uint64_t> (h.channels), 2);
    putBig (out, static_cast<uint64_t> (h.frames), 4);
    putBig (out, static_cast<uint64_t> (h.bits), 2);
    // Biased by 16383, which checkAiff's shift by 16414 minus this value undoes: 16414 - (16383 +
    // e) = 31 - e, the same shift applied to the mantissa below.
    putBig (out, static_cast<uint64_t> (16383 + e), 2);
    putBig (out, static_cast<uint64_t> (rate) << (31 - e), 4);
    // The low 32 mantissa bits, which the reader ignores.
    putBig (out, 0, 4);
    // fl32 for floats, NONE for big-endian integers and sowt for little-endian ones, the three
    // types checkAiff maps back to these flags.
    putTag (out, h.floatingPoint ? id ("fl32") : h.bigEndian ? id ("NONE")
                                                             : id ("sowt"));
    // The compression name as a zero-length counted string plus its pad byte, which brings COMM's
    // body to 24.
    putBig (out, 0, 2); // an empty name, padded
    putTag (out, id ("SSND"));
    putBig (out, soundLength, 4);
    putBig (out, 0, 4); // offset
    putBig (out, 0, 4); // block size
    return out;
}

} // namespace fl
