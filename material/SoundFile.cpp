#include "material/SoundFile.h"

#include <sys/stat.h>

namespace fl
{

namespace
{
    bool isRegularFile (const juce::File& file)
    {
        struct stat info {};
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
} // namespace

bool isSoundFile (const juce::File& file)
{
    return file.hasFileExtension ("wav;aif;aiff;flac;mp3;ogg");
}

std::optional<Decoded> readSoundFile (const juce::File& file, double maxSeconds)
{
    if (! isSoundFile (file) || ! isRegularFile (file))
        return std::nullopt;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats(); // WAV, AIFF, FLAC, Ogg Vorbis, MP3
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || reader->numChannels < 1 || ! (reader->sampleRate >= 1000.0 && reader->sampleRate <= 768000.0)
        || reader->lengthInSamples <= 0)
        return std::nullopt;
    if (reader->lengthInSamples > plausibleFrames (*reader, file.getSize()))
        return std::nullopt; // truncated or corrupt: change nothing

    const auto n = std::min<int64_t> (reader->lengthInSamples, static_cast<int64_t> (reader->sampleRate * maxSeconds));
    Decoded d;
    d.sampleRate = reader->sampleRate;
    d.left.resize (static_cast<size_t> (n));
    d.right.resize (static_cast<size_t> (n));

    // In pieces, so that a read that fails part-way is noticed.
    constexpr int kPiece = 1 << 16;
    const bool stereo = reader->numChannels >= 2;
    for (int64_t done = 0; done < n; done += kPiece)
    {
        const auto count = static_cast<int> (std::min<int64_t> (kPiece, n - done));
        float* channels[] { d.left.data() + done, stereo ? d.right.data() + done : nullptr };
        if (! reader->read (channels, stereo ? 2 : 1, done, count))
            return std::nullopt;
    }
    if (! stereo)
        d.right = d.left;

    // Float files can carry NaN or infinity, which would stay in every filter they reach.
    for (auto* channel : { &d.left, &d.right })
        for (auto& x : *channel)
            if (! std::isfinite (x))
                x = 0.0f;
    return d;
}

uint32_t pathHash (const juce::String& path) noexcept
{
    uint32_t h = 0;
    for (auto p = path.getCharPointer(); ! p.isEmpty(); ++p)
        h = 31u * h + static_cast<uint32_t> (*p);
    return h;
}

} // namespace fl
