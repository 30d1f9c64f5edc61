// The header of an uncompressed sound file (WAV, RF64, AIFF, AIFC), checked before any decoder sees it.
// Sound files come from anywhere: a header is only believed once its chunks and every field lie in the set the
// decoders handle, and the decoder is then given a header written from those fields, never the file's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace fl
{

struct SoundHeader
{
    enum class Container
    {
        wav,
        aiff
    };

    Container container = Container::wav;
    bool floatingPoint = false; // 32-bit IEEE floats; otherwise integers
    bool bigEndian = false;     // AIFF but "sowt"
    int bits = 16;              // 8, 16, 24 or 32
    int channels = 1;           // 1..64
    int sampleRate = 48000;     // 1000..768000, whole Hz as the decoders read it
    uint64_t dataOffset = 0;    // where the first frame starts in the file
    int64_t frames = 0;         // as the decoder would count them from the header; above 0

    int frameBytes() const noexcept { return channels * bits / 8; }

    friend bool operator== (const SoundHeader&, const SoundHeader&) = default;
};

// How much of a file's start checkSoundHeader looks at: every chunk before the sample data must lie within it.
inline constexpr size_t kSoundHeadBytes = 1 << 20;

// Walks the chunks of a file's first bytes the way the framework's readers do, up to the sample data, and returns
// the fields they would use. Nothing for any other container, for a chunk that runs past `head` before the data,
// for two format chunks, and for fields outside the set above (which a reader could divide by, loop on or decode
// as garbage). `head` is the file's start, at most kSoundHeadBytes of it; fileSize is the whole file's size.
std::optional<SoundHeader> checkSoundHeader (std::span<const uint8_t> head, uint64_t fileSize) noexcept;

// A minimal header for the same container, to be followed by the sample data: an RF64 with its ds64 and a plain
// format chunk, or an AIFC with its COMM and the SSND's head. checkSoundHeader reads it back as `header` with
// dataOffset at its end.
std::vector<uint8_t> canonicalHeader (const SoundHeader& header);

} // namespace fl
