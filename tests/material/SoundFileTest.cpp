// Sound files from anywhere: hostile headers, files at high rates, and folders with link cycles, sockets and odd names.
#include "support/WavFile.h"

#include "material/Chopper.h"
#include "material/SoundFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

struct TempFolder
{
    juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("flis-sounds", "");
    TempFolder() { dir.createDirectory(); }
    ~TempFolder() { dir.deleteRecursively (false); }
};

void le (juce::MemoryOutputStream& out, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.writeByte (static_cast<char> (v >> (8 * i)));
}

// A WAV whose format chunk holds exactly these fields, with `extra` chunks after the data.
juce::File rawWav (const juce::File& file, uint64_t format, uint64_t channels, uint64_t rate, uint64_t byteRate, uint64_t align,
                   uint64_t bits, size_t dataBytes, const juce::MemoryBlock& extra = {})
{
    juce::MemoryOutputStream body;
    body.write ("WAVEfmt ", 8);
    le (body, 16, 4);
    le (body, format, 2);
    le (body, channels, 2);
    le (body, rate, 4);
    le (body, byteRate, 4);
    le (body, align, 2);
    le (body, bits, 2);
    body.write ("data", 4);
    le (body, dataBytes, 4);
    for (size_t i = 0; i < dataBytes; ++i)
        body.writeByte (static_cast<char> (i * 7));
    body << extra;

    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    le (out, body.getDataSize(), 4);
    out << body.getMemoryBlock();
    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}

juce::MemoryBlock chunk (const char* id, uint64_t size, const juce::MemoryBlock& body)
{
    juce::MemoryOutputStream out;
    out.write (id, 4);
    le (out, size, 4);
    out << body;
    return out.getMemoryBlock();
}

// The file as the framework's reader gives it, the way the library read every file before its header was checked.
std::optional<fl::Decoded> readDirectly (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return std::nullopt;
    fl::Decoded d;
    d.sampleRate = reader->sampleRate;
    const auto n = static_cast<size_t> (reader->lengthInSamples);
    d.left.resize (n);
    d.right.resize (n);
    const bool stereo = reader->numChannels >= 2;
    float* channels[] { d.left.data(), stereo ? d.right.data() : nullptr };
    reader->read (channels, stereo ? 2 : 1, 0, static_cast<int> (n));
    if (! stereo)
        d.right = d.left;
    return d;
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

TEST (SoundFileReading, HostileHeadersAreUnreadable)
{
    TempFolder temp;
    const auto& dir = temp.dir;

    // 65 bits made the reader take the frame size from the byte rate: 0x80000000 / (int) 0xffffffff traps.
    rawWav (dir.getChildFile ("divide.wav"), 1, 2, 0xffffffff, 0x80000000, 4, 65, 4000);
    // A frame wider than the reader's buffer: it read no frame per pass, for ever.
    rawWav (dir.getChildFile ("wide.wav"), 3, 1441, 48000, 48000 * 5764, 5764, 32, 5764 * 20);
    // A good format and data, then a second format chunk like the first file's, which the reader walked to after
    // the data.
    juce::MemoryOutputStream fields;
    for (const auto& [value, bytes] : std::initializer_list<std::pair<uint64_t, int>> { { 1, 2 }, { 2, 2 }, { 0xffffffff, 4 }, { 0x80000000, 4 }, { 4, 2 }, { 65, 2 } })
        le (fields, value, bytes);
    const auto trailing = rawWav (dir.getChildFile ("trailing.wav"), 1, 2, 44100, 44100 * 4, 4, 16, 4000, chunk ("fmt ", 16, fields.getMemoryBlock()));
    // A list of labels that claims more than the file holds: the reader's walk through it never reached its end.
    juce::MemoryOutputStream adtl;
    adtl.write ("adtl", 4);
    const auto labels = rawWav (dir.getChildFile ("labels.wav"), 1, 2, 44100, 44100 * 4, 4, 16, 4000,
                                chunk ("LIST", 0x10000, adtl.getMemoryBlock()));
    const auto clean = readDirectly (rawWav (dir.getChildFile ("clean.wav"), 1, 2, 44100, 44100 * 4, 4, 16, 4000));
    ASSERT_TRUE (clean.has_value());

    for (const auto rate : { fl::SoundRate::file, fl::SoundRate::chopper })
    {
        EXPECT_FALSE (fl::readSoundFile (dir.getChildFile ("divide.wav"), 240.0, rate).has_value());
        EXPECT_FALSE (fl::readSoundFile (dir.getChildFile ("wide.wav"), 240.0, rate).has_value());

        // What comes after the data is never looked at: these read as the samples they hold.
        for (const auto& file : { trailing, labels })
        {
            const auto sound = fl::readSoundFile (file, 240.0, rate);
            ASSERT_TRUE (sound.has_value()) << file.getFileName();
            EXPECT_EQ (sound->sampleRate, 44100.0);
            EXPECT_TRUE (sameBits (sound->left, clean->left) && sameBits (sound->right, clean->right)) << file.getFileName();
        }
    }
}

TEST (SoundFileReading, FilesThatReadBeforeReadTheSame)
{
    TempFolder temp;
    const auto sample = [] (int c, int i) { return flis_test::musicalSample (c, i, 44100.0) * (c == 0 ? 1.0f : -0.7f); };

    // The framework's own writers, with a broadcast chunk before the data, more channels than two, and AIFF.
    const auto write = [&] (const juce::String& name, juce::AudioFormat&& format, double rate, int channels, int bits,
                            const juce::StringPairArray& metadata = {}) {
        const auto file = temp.dir.getChildFile (name);
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, static_cast<unsigned int> (channels),
                                                                                 bits, metadata, 0));
        if (writer == nullptr)
            return juce::File();
        stream.release();
        juce::AudioBuffer<float> buffer (channels, 30000);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 30000; ++i)
                buffer.setSample (c, i, sample (c % 2, i));
        writer->writeFromAudioSampleBuffer (buffer, 0, 30000);
        return file;
    };
    const auto broadcast = juce::WavAudioFormat::createBWAVMetadata ("take", "flis", "ref", juce::Time (2024, 1, 1, 0, 0), 0, "");
    const juce::File files[] {
        write ("8.wav", juce::WavAudioFormat(), 44100.0, 1, 8),
        write ("16.wav", juce::WavAudioFormat(), 44100.0, 2, 16),
        write ("24.wav", juce::WavAudioFormat(), 96000.0, 2, 24),
        write ("float.wav", juce::WavAudioFormat(), 48000.0, 1, 32),
        write ("quad.wav", juce::WavAudioFormat(), 48000.0, 4, 24),
        write ("bext.wav", juce::WavAudioFormat(), 44100.0, 2, 16, broadcast),
        write ("8.aif", juce::AiffAudioFormat(), 22050.0, 1, 8),
        write ("16.aiff", juce::AiffAudioFormat(), 44100.0, 2, 16),
        write ("24.aif", juce::AiffAudioFormat(), 88200.0, 2, 24),
    };
    for (const auto& file : files)
    {
        ASSERT_TRUE (file.existsAsFile());
        const auto before = readDirectly (file);
        const auto now = fl::readSoundFile (file);
        ASSERT_TRUE (before.has_value() && now.has_value()) << file.getFileName();
        EXPECT_EQ (now->sampleRate, before->sampleRate) << file.getFileName();
        EXPECT_EQ (now->sourceFrames, 30000) << file.getFileName();
        EXPECT_TRUE (sameBits (now->left, before->left) && sameBits (now->right, before->right)) << file.getFileName();
    }
}

// The chopper's interpolation applied while reading, then chopped at 48 kHz, against chopping at the file's rate.
TEST (SoundFileReading, AtTheChoppersRateTheSlicesAreTheSame)
{
    TempFolder temp;
    struct Case
    {
        double rate;
        int channels, bits;
        double seconds;
    };
    for (const auto c : { Case { 96000.0, 2, 16, 3.0 }, Case { 88200.0, 1, 32, 2.5 }, Case { 192000.0, 2, 24, 1.5 },
                          Case { 48000.0, 2, 16, 2.0 }, Case { 44100.0, 1, 16, 2.0 } })
    {
        const auto file = temp.dir.getChildFile (juce::String (c.rate) + ".wav");
        ASSERT_TRUE (flis_test::writeWav (
            file, c.rate, c.channels, static_cast<int> (c.seconds * c.rate),
            [&] (int ch, int i) { return flis_test::musicalSample (ch, i, c.rate); }, c.bits));
        const auto full = fl::readSoundFile (file);
        const auto held = fl::readSoundFile (file, 240.0, fl::SoundRate::chopper);
        ASSERT_TRUE (full.has_value() && held.has_value()) << c.rate;

        const double ratio = c.rate / 48000.0;
        EXPECT_EQ (held->sourceFrames, full->frames()) << c.rate;
        EXPECT_EQ (held->sampleRate, std::min (c.rate, 48000.0)) << c.rate;
        EXPECT_EQ (held->frames(), c.rate > 48000.0 ? static_cast<int64_t> (static_cast<double> (full->frames()) / ratio) : full->frames()) << c.rate;

        std::vector<int> fullStarts, heldStarts;
        const auto a = fl::chop (full->left.data(), full->right.data(), static_cast<int> (full->frames()), full->sampleRate, 120, 7, -1, &fullStarts);
        const auto b = fl::chop (held->left.data(), held->right.data(), static_cast<int> (held->frames()), held->sampleRate, 120, 7, -1, &heldStarts);
        ASSERT_GT (a.size(), 3u) << c.rate;
        ASSERT_EQ (a.size(), b.size()) << c.rate;
        EXPECT_EQ (fullStarts, heldStarts) << c.rate;
        for (size_t i = 0; i < a.size(); ++i)
        {
            EXPECT_TRUE (sameBits (a[i]->left, b[i]->left) && sameBits (a[i]->right, b[i]->right)) << c.rate << " slice " << i;
            EXPECT_EQ (std::memcmp (&a[i]->brightness, &b[i]->brightness, sizeof (float)), 0) << c.rate << " slice " << i;
            EXPECT_EQ (std::memcmp (&a[i]->note, &b[i]->note, sizeof (float)), 0) << c.rate << " slice " << i;
            EXPECT_EQ (a[i]->drawer, b[i]->drawer) << c.rate << " slice " << i;
        }
    }
}

// Address space now in use, in bytes. (Unused where a sanitizer runs.)
[[maybe_unused]] size_t addressSpace()
{
    std::ifstream statm ("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    return pages * static_cast<size_t> (::sysconf (_SC_PAGESIZE));
}

// Reads and chops the file in a child process allowed `room` bytes more address space than it starts with: 0 when
// both fit, 3 when an allocation failed.
[[maybe_unused]] int readAndChopWithin (const juce::File& file, fl::SoundRate rate, size_t room)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        const rlimit limit { addressSpace() + room, RLIM_INFINITY };
        ::setrlimit (RLIMIT_AS, &limit);
        try
        {
            const auto sound = fl::readSoundFile (file, 240.0, rate);
            const auto slices = sound ? fl::chop (sound->left.data(), sound->right.data(), static_cast<int> (sound->frames()),
                                                  sound->sampleRate, 120, 1, -1)
                                      : std::vector<fl::FlisPtr>();
            ::_exit (slices.empty() ? 2 : 0);
        }
        catch (const std::bad_alloc&)
        {
            ::_exit (3);
        }
    }
    int status = 0;
    ::waitpid (child, &status, 0);
    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}

TEST (SoundFileReading, AHighRateFileIsHeldAt48kHz)
{
    // 60 s of 8-bit mono at 768 kHz: 46 MB on disk, 368 MB as two channels of floats at its own rate.
    TempFolder temp;
    const auto file = temp.dir.getChildFile ("fast.wav");
    constexpr int kRate = 768000, kPiece = 1 << 16;
    constexpr int64_t kFrames = int64_t (kRate) * 60;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), kRate, 1, 8, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        juce::AudioBuffer<float> piece (1, kPiece);
        for (int64_t done = 0; done < kFrames; done += kPiece)
        {
            const auto count = static_cast<int> (std::min<int64_t> (kPiece, kFrames - done));
            for (int i = 0; i < count; ++i)
            {
                const auto frame = done + i;
                const bool burst = frame % (kRate / 2) < kRate / 50; // 20 ms of noise every half second
                piece.setSample (0, i, burst ? static_cast<float> ((frame * 2654435761u >> 16) % 256) / 160.0f - 0.8f : 0.0f);
            }
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (piece, 0, count));
        }
    }

    const auto sound = fl::readSoundFile (file, 240.0, fl::SoundRate::chopper);
    ASSERT_TRUE (sound.has_value());
    EXPECT_EQ (sound->sourceFrames, kFrames);
    EXPECT_EQ (sound->sampleRate, 48000.0);
    EXPECT_EQ (sound->frames(), kFrames / 16);
    EXPECT_EQ (sound->left.capacity(), sound->left.size());
    EXPECT_EQ (sound->right.capacity(), sound->right.size());

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory takes the address space a limit would count";
#else
    // 128 MB more than the process holds is room for the 48 kHz copy, the pieces and the slices, and not for the
    // file at its own rate.
    constexpr size_t kRoom = size_t (128) << 20;
    EXPECT_EQ (readAndChopWithin (file, fl::SoundRate::chopper, kRoom), 0);
    EXPECT_EQ (readAndChopWithin (file, fl::SoundRate::file, kRoom), 3) << "the limit is tight enough to tell";
#endif
}

// A Unix socket at `file`; it stays until the folder goes.
bool makeSocket (const juce::File& file)
{
    const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto path = file.getFullPathName().toStdString();
    if (fd < 0 || path.size() >= sizeof (address.sun_path))
        return false;
    std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
    const bool made = ::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
    ::close (fd);
    return made;
}

bool link (const juce::String& target, const juce::File& at)
{
    return ::symlink (target.toRawUTF8(), at.getFullPathName().toRawUTF8()) == 0;
}

TEST (SoundFolders, EveryRealFolderIsWalkedOnceAndOnlyFilesAreFound)
{
    TempFolder temp;
    const auto root = temp.dir.getChildFile ("music");
    const auto sub = root.getChildFile ("sub");
    ASSERT_TRUE (sub.createDirectory());
    for (const auto& f : { root.getChildFile ("a.wav"), root.getChildFile ("B.aif"), root.getChildFile ("notes.txt"), sub.getChildFile ("c.flac") })
        ASSERT_TRUE (f.replaceWithText ("x"));

    // Links back up the tree, by a relative and by an absolute path, and the whole walk entered through a link: the
    // framework's cycle check compares link targets with the paths walked so far, and here never finds them.
    ASSERT_TRUE (link ("..", sub.getChildFile ("up")));
    ASSERT_TRUE (link (root.getFullPathName(), sub.getChildFile ("again")));
    ASSERT_TRUE (link (root.getFullPathName(), root.getChildFile ("self")));
    const auto entrance = temp.dir.getChildFile ("entrance");
    ASSERT_TRUE (link (root.getFullPathName(), entrance));

    // A link to a file counts as the file; a broken link, a FIFO, a socket and names with control characters do not.
    ASSERT_TRUE (link ("sub/c.flac", root.getChildFile ("alias.wav")));
    ASSERT_TRUE (link ("missing.wav", root.getChildFile ("gone.wav")));
    ASSERT_EQ (::mkfifo (root.getChildFile ("pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (makeSocket (root.getChildFile ("socket.wav")));
    ASSERT_TRUE (root.getChildFile ("new\nline.wav").replaceWithText ("x"));
    ASSERT_TRUE (root.getChildFile ("tab\tfolder").getChildFile ("d.wav").create());

    for (const auto& start : { root, entrance })
    {
        std::vector<juce::String> found;
        for (const auto& f : fl::soundFilesIn (start))
            found.push_back (f.getRelativePathFrom (start));
        EXPECT_EQ (found, (std::vector<juce::String> { "B.aif", "a.wav", "alias.wav", "sub/c.flac" })) << start.getFileName();
    }

    // A socket is not a folder, though the framework's check takes it for one.
    const auto socket = root.getChildFile ("socket.wav");
    EXPECT_FALSE (fl::isFolder (socket));
    EXPECT_TRUE (fl::isFolder (root));
    EXPECT_TRUE (fl::isFolder (entrance));
    EXPECT_FALSE (fl::isFolder (root.getChildFile ("a.wav")));
    EXPECT_FALSE (fl::isFolder (root.getChildFile ("nothing")));
    EXPECT_TRUE (fl::soundFilesIn (socket).empty());

    EXPECT_TRUE (fl::hasControlCharacters ("a\x7f"
                                           "b"));
    EXPECT_TRUE (fl::hasControlCharacters ("\x1f"));
    EXPECT_FALSE (fl::hasControlCharacters (juce::String (juce::CharPointer_UTF8 ("/musik/s\xc3\xa5ng \xe2\x80\x94 1.wav"))));
}

} // namespace
