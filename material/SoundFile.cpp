#include "material/SoundFile.h"

#include "material/DecoderProcess.h"
#include "material/LinearResampler.h"
#include "material/SoundHeader.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include <sys/stat.h>

namespace fl
{

namespace
{
    constexpr double kChopperRate = 48000.0;
    constexpr int kPiece = 1 << 16; // frames per read

    bool isRegularFile (const juce::File& file)
    {
        struct stat info
        {};
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
    }

    // The decoded length a file of this size can plausibly hold: uncompressed formats exactly, compressed ones
    // with a generous ratio. Guards the allocation against headers that lie.
    int64_t plausibleFrames (const juce::AudioFormatReader& reader, int64_t fileBytes)
    {
        const auto format = reader.getFormatName();
        if (format.containsIgnoreCase ("WAV") || format.containsIgnoreCase ("AIFF"))
        {
            const int64_t bytesPerFrame = std::max<int64_t> (1, static_cast<int64_t> (reader.numChannels) * reader.bitsPerSample / 8);
            return fileBytes / bytesPerFrame;
        }
        return fileBytes * 64;
    }

    // Float files can carry NaN or infinity, which would stay in every filter they reach.
    void silenceNonFinite (float* x, int64_t n) noexcept
    {
        for (int64_t i = 0; i < n; ++i)
            if (! std::isfinite (x[i]))
                x[i] = 0.0f;
    }

    // A checked header followed by the file's sample data: all that the framework's reader ever parses, so no
    // chunk of the file's own can reach it.
    class CheckedStream final : public juce::InputStream
    {
    public:
        CheckedStream (std::vector<uint8_t> headerIn, std::unique_ptr<juce::FileInputStream> fileIn, int64_t dataStartIn, int64_t dataBytesIn)
            : header (std::move (headerIn)), file (std::move (fileIn)), dataStart (dataStartIn),
              total (static_cast<int64_t> (header.size()) + dataBytesIn)
        {
        }

        juce::int64 getTotalLength() override { return total; }
        bool isExhausted() override { return position >= total; }
        juce::int64 getPosition() override { return position; }

        bool setPosition (juce::int64 newPosition) override
        {
            position = std::clamp<int64_t> (newPosition, 0, total);
            return true;
        }

        int read (void* destination, int bytes) override
        {
            auto* out = static_cast<char*> (destination);
            const auto headerBytes = static_cast<int64_t> (header.size());
            int done = 0;
            while (done < bytes && position < total)
            {
                const int want = static_cast<int> (std::min<int64_t> (bytes - done, total - position));
                int got = 0;
                if (position < headerBytes)
                {
                    got = static_cast<int> (std::min<int64_t> (want, headerBytes - position));
                    std::copy_n (header.data() + position, got, out + done);
                }
                else if (file->setPosition (dataStart + position - headerBytes))
                    got = file->read (out + done, want);
                if (got <= 0)
                    break;
                done += got;
                position += got;
            }
            return done;
        }

    private:
        std::vector<uint8_t> header;
        std::unique_ptr<juce::FileInputStream> file;
        int64_t dataStart, total, position = 0;
    };

    // WAV and AIFF through checkSoundHeader and a header written from its fields; the compressed formats through
    // their own decoders (only ever in the decoding process).
    std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
    {
        const bool wav = file.hasFileExtension ("wav");
        if (! wav && ! file.hasFileExtension ("aif;aiff"))
        {
            juce::AudioFormatManager formats;
            formats.registerBasicFormats(); // FLAC, Ogg Vorbis, MP3 besides
            return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
        }

        auto in = file.createInputStream();
        if (in == nullptr)
            return nullptr;
        const auto size = in->getTotalLength();
        std::vector<uint8_t> head (static_cast<size_t> (std::clamp<int64_t> (size, 0, static_cast<int64_t> (kSoundHeadBytes))));
        for (size_t done = 0; done < head.size();)
        {
            const int got = in->read (head.data() + done, static_cast<int> (head.size() - done));
            if (got <= 0)
                return nullptr;
            done += static_cast<size_t> (got);
        }
        const auto checked = checkSoundHeader (head, static_cast<uint64_t> (size));
        if (! checked || (checked->container == SoundHeader::Container::wav) != wav)
            return nullptr;

        // A file cut short ends early here; the reader fills what is missing with silence, as with the file itself.
        const auto dataStart = static_cast<int64_t> (std::min<uint64_t> (checked->dataOffset, static_cast<uint64_t> (size)));
        const auto dataBytes = std::min<int64_t> (checked->frames * checked->frameBytes(), size - dataStart);
        auto* stream = new CheckedStream (canonicalHeader (*checked), std::move (in), dataStart, dataBytes);
        if (wav)
            return std::unique_ptr<juce::AudioFormatReader> (juce::WavAudioFormat().createReaderFor (stream, true));
        return std::unique_ptr<juce::AudioFormatReader> (juce::AiffAudioFormat().createReaderFor (stream, true));
    }

    // n frames at the file's rate, in pieces, so that a read that fails part-way is noticed.
    bool readAll (juce::AudioFormatReader& reader, int64_t n, Decoded& d)
    {
        d.left.resize (static_cast<size_t> (n));
        d.right.resize (static_cast<size_t> (n));
        const bool stereo = reader.numChannels >= 2;
        for (int64_t done = 0; done < n; done += kPiece)
        {
            const auto count = static_cast<int> (std::min<int64_t> (kPiece, n - done));
            float* channels[] { d.left.data() + done, stereo ? d.right.data() + done : nullptr };
            if (! reader.read (channels, stereo ? 2 : 1, done, count))
                return false;
        }
        if (! stereo)
            d.right = d.left;

        silenceNonFinite (d.left.data(), n);
        silenceNonFinite (d.right.data(), n);
        return true;
    }

    // n frames above 48 kHz resampled to 48 kHz on the way with the chopper's own interpolation, read in the same
    // pieces as readAll. Chopping the result at 48 kHz, where that interpolation returns every sample as it is,
    // gives the slices of chopping all n frames at the file's rate.
    bool readResampled (juce::AudioFormatReader& reader, int64_t n, Decoded& d)
    {
        const double ratio = reader.sampleRate / kChopperRate;
        const auto m = static_cast<int64_t> (static_cast<double> (n) / ratio);
        d.left.resize (static_cast<size_t> (m));
        d.right.resize (static_cast<size_t> (m));
        d.sampleRate = kChopperRate;

        const bool stereo = reader.numChannels >= 2;
        const auto readPiece = [&] (int64_t first, int count, float* left, float* right) {
            float* channels[] { left, stereo ? right : nullptr };
            if (! reader.read (channels, stereo ? 2 : 1, first, count))
                return false;
            if (! stereo)
                std::copy_n (left, count, right);
            silenceNonFinite (left, count);
            silenceNonFinite (right, count);
            return true;
        };
        LinearResampler resampler (n, ratio, readPiece, kPiece);
        return resampler.next (d.left.data(), d.right.data(), m);
    }
} // namespace

bool isSoundFile (const juce::File& file)
{
    return file.hasFileExtension ("wav;aif;aiff;flac;mp3;ogg");
}

bool isCompressedSoundFile (const juce::File& file)
{
    return file.hasFileExtension ("flac;mp3;ogg");
}

std::optional<Decoded> readSoundFile (const juce::File& file, double maxSeconds, SoundRate rate)
{
    if (! isSoundFile (file) || ! isRegularFile (file))
        return std::nullopt;
    if (! isCompressedSoundFile (file))
        return decodeHere (file, maxSeconds, rate);
    const auto decoder = findDecoder();
    if (! decoder)
        return std::nullopt;
    return decodeApart (*decoder, file, maxSeconds, rate);
}

std::optional<Decoded> decodeHere (const juce::File& file, double maxSeconds, SoundRate rate)
{
    if (! isSoundFile (file) || ! isRegularFile (file))
        return std::nullopt;

    const auto reader = openReader (file);
    if (reader == nullptr || reader->numChannels < 1 || ! (reader->sampleRate >= 1000.0 && reader->sampleRate <= 768000.0)
        || reader->lengthInSamples <= 0)
        return std::nullopt;
    if (reader->lengthInSamples > plausibleFrames (*reader, file.getSize()))
        return std::nullopt; // truncated or corrupt: change nothing

    const auto n = std::min<int64_t> (reader->lengthInSamples, static_cast<int64_t> (reader->sampleRate * maxSeconds));
    Decoded d;
    d.sampleRate = reader->sampleRate;
    d.sourceFrames = n;
    const bool done = rate == SoundRate::chopper && reader->sampleRate > kChopperRate ? readResampled (*reader, n, d)
                                                                                      : readAll (*reader, n, d);
    if (! done)
        return std::nullopt;
    return d;
}

uint32_t pathHash (const juce::String& path) noexcept
{
    uint32_t h = 0;
    for (auto p = path.getCharPointer(); ! p.isEmpty(); ++p)
        h = 31u * h + static_cast<uint32_t> (*p);
    return h;
}

bool isFolder (const juce::File& file)
{
    struct stat info
    {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode);
}

bool hasControlCharacters (const juce::String& path)
{
    for (auto p = path.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return true;
    return false;
}

std::vector<juce::File> soundFilesIn (const juce::File& folder, const std::function<bool (int found)>& onward)
{
    std::vector<juce::File> found;
    std::set<std::pair<dev_t, ino_t>> walked; // real folders, by device and inode

    // Depth first, each folder's entries in name order, so that a folder reached by two paths is always listed
    // under the same one.
    std::vector<juce::File> pending { folder };
    while (! pending.empty())
    {
        const auto current = pending.back();
        pending.pop_back();
        struct stat info
        {};
        if (::stat (current.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode)
            || ! walked.insert ({ info.st_dev, info.st_ino }).second)
            continue;

        std::vector<juce::File> entries;
        for (const auto& entry : juce::RangedDirectoryIterator (current, false, "*", juce::File::findFilesAndDirectories))
            if (! hasControlCharacters (entry.getFile().getFullPathName()))
                entries.push_back (entry.getFile());
        std::sort (entries.begin(), entries.end());

        const auto firstFolder = pending.size();
        for (const auto& entry : entries)
        {
            if (::stat (entry.getFullPathName().toRawUTF8(), &info) != 0)
                continue; // a broken link
            if (S_ISDIR (info.st_mode))
                pending.push_back (entry);
            else if (S_ISREG (info.st_mode) && isSoundFile (entry))
                found.push_back (entry);
        }
        std::reverse (pending.begin() + static_cast<std::ptrdiff_t> (firstFolder), pending.end()); // the first name on top
        if (onward && ! onward (static_cast<int> (found.size())))
            break;
    }

    std::sort (found.begin(), found.end());
    return found;
}

} // namespace fl
