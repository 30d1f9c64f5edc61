// kretsen-write: plays a WAV file into a channel of the cross-plugin ring the way a sibling plug-in does, so that
// the ghost path can be tried without one.
#include "material/Kretsen.h"
#include "material/LinearResampler.h"
#include "material/SoundHeader.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr const char* kUsage = "usage: kretsen-write [--ring PATH] [--channel 1..4] [--fast] [--loop] [--seconds S] FILE.wav";

// Far above anything worth playing into a 20 s ring. The file is streamed, so these bound the run, not the memory.
constexpr off_t kMaxFileBytes = off_t { 1 } << 30;
constexpr int64_t kMaxSeconds = 3600;
constexpr int kPieceFrames = 16384; // frames read from the file at a time

struct Options
{
    std::string ring; // empty: the ring every program of the family uses
    int channel = 1;
    bool fast = false; // as fast as possible instead of paced by the wall clock
    bool loop = false;
    std::optional<double> seconds; // at most this long; the whole file (once) when absent
    std::string file;
    bool help = false;
};

// An open WAV file whose header has been checked, and how many of its frames it really holds.
struct Wav
{
    Wav() = default;
    ~Wav()
    {
        if (fd >= 0)
            ::close (fd);
    }
    Wav (const Wav&) = delete;
    Wav& operator= (const Wav&) = delete;

    int fd = -1;
    fl::SoundHeader header;
    int64_t frames = 0;
    std::vector<unsigned char> bytes; // one piece as it lies in the file
};

template <typename T>
std::optional<T> number (const std::string& text)
{
    T value {};
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars (text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

// Returns the problem in one line when the arguments are bad.
std::optional<std::string> parse (int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string (argv[++i]);
        };

        if (arg == "--help" || arg == "-h")
        {
            options.help = true;
        }
        else if (arg == "--fast")
        {
            options.fast = true;
        }
        else if (arg == "--loop")
        {
            options.loop = true;
        }
        else if (arg == "--ring")
        {
            const auto path = value();
            if (! path || path->empty())
                return "--ring needs a path";
            options.ring = *path;
        }
        else if (arg == "--channel")
        {
            const auto text = value();
            const auto channel = text ? number<int> (*text) : std::nullopt;
            if (! channel || *channel < 1 || *channel > gj::Kretsen::kChannels)
                return "--channel needs a number from 1 to 4";
            options.channel = *channel;
        }
        else if (arg == "--seconds")
        {
            const auto text = value();
            const auto seconds = text ? number<double> (*text) : std::nullopt;
            if (! seconds || ! std::isfinite (*seconds) || *seconds <= 0.0)
                return "--seconds needs a positive number";
            options.seconds = seconds;
        }
        else if (arg.size() > 1 && arg[0] == '-')
        {
            return "unknown option " + arg;
        }
        else if (options.file.empty())
        {
            options.file = arg;
        }
        else
        {
            return "only one file, please: " + arg;
        }
    }
    if (options.file.empty() && ! options.help)
        return "no WAV file given";
    return std::nullopt;
}

uint32_t le (const unsigned char* p, int bytes) noexcept
{
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

// All of bytes or nothing: a short count means the file ends before them.
bool readAt (int fd, unsigned char* into, size_t bytes, off_t offset)
{
    while (bytes > 0)
    {
        const auto got = ::pread (fd, into, bytes, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        into += got;
        bytes -= static_cast<size_t> (got);
        offset += got;
    }
    return true;
}

// Opens a regular file without blocking, so that a FIFO cannot hold us before the check, and takes it only when its
// header passes the check the chopper's reader makes and its samples are 16- or 24-bit PCM or 32-bit float. No
// sample is read here.
std::optional<std::string> openWav (const std::string& path, Wav& wav)
{
    wav.fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat info
    {};
    if (wav.fd < 0 || ::fstat (wav.fd, &info) != 0)
        return "cannot read " + path + ": " + std::strerror (errno);
    if (! S_ISREG (info.st_mode))
        return path + " is not a regular file";
    if (info.st_size > kMaxFileBytes)
        return path + " is larger than 1 GiB";

    const auto size = static_cast<uint64_t> (info.st_size);
    std::vector<unsigned char> head (std::min<size_t> (size, fl::kSoundHeadBytes));
    if (! readAt (wav.fd, head.data(), head.size(), 0))
        return "cannot read " + path;
    const bool riff = head.size() >= 12 && (std::memcmp (head.data(), "RIFF", 4) == 0 || std::memcmp (head.data(), "RF64", 4) == 0)
                      && std::memcmp (head.data() + 8, "WAVE", 4) == 0;
    if (! riff)
        return path + " is not a WAV file";
    const auto header = fl::checkSoundHeader (head, size);
    if (! header)
        return path + " has a WAV header that cannot be played: no sound, or a format, channel count or rate (1000 to "
                      "768000 Hz) that no reader takes, or fields that disagree";

    const auto& h = *header;
    if (! h.floatingPoint && h.bits != 16 && h.bits != 24) // floats are always 32-bit
        return path + " is not a 16/24-bit PCM or 32-bit float WAV file";

    // A file cut short keeps what it has.
    const auto held = h.dataOffset < size ? static_cast<int64_t> ((size - h.dataOffset) / static_cast<uint64_t> (h.frameBytes())) : 0;
    wav.header = h;
    wav.frames = std::min (h.frames, held);
    if (wav.frames == 0)
        return path + " holds no audio";
    if (wav.frames > kMaxSeconds * h.sampleRate)
        return path + " is longer than an hour";
    return std::nullopt;
}

// Frames first .. first + count - 1 as floats: the first two channels, or the only one on both sides. false when the
// file has been cut short since it was opened.
bool readFrames (Wav& wav, int64_t first, int count, float* left, float* right)
{
    const auto& h = wav.header;
    const auto frameBytes = static_cast<size_t> (h.frameBytes());
    wav.bytes.resize (static_cast<size_t> (count) * frameBytes);
    const auto offset = h.dataOffset + static_cast<uint64_t> (first) * frameBytes;
    if (! readAt (wav.fd, wav.bytes.data(), wav.bytes.size(), static_cast<off_t> (offset)))
        return false;

    const int width = h.bits / 8;
    const auto sampleAt = [&] (const unsigned char* p) -> float {
        if (h.floatingPoint)
        {
            const float value = std::bit_cast<float> (le (p, 4));
            return std::isfinite (value) ? value : 0.0f;
        }
        if (width == 2)
            return static_cast<float> (static_cast<int16_t> (le (p, 2))) / 32768.0f;
        const auto value = static_cast<int32_t> (le (p, 3) << 8) >> 8; // sign from bit 23
        return static_cast<float> (value) / 8388608.0f;
    };
    for (size_t i = 0; i < static_cast<size_t> (count); ++i)
    {
        const unsigned char* frame = wav.bytes.data() + i * frameBytes;
        left[i] = sampleAt (frame);
        right[i] = h.channels > 1 ? sampleAt (frame + width) : left[i];
    }
    return true;
}

int fail (const std::string& problem)
{
    std::fprintf (stderr, "kretsen-write: %s\n", problem.c_str());
    return 1;
}

int run (int argc, char** argv)
{
    Options options;
    if (const auto problem = parse (argc, argv, options))
        return fail (*problem);
    if (options.help)
    {
        std::puts (kUsage);
        return 0;
    }

    Wav wav;
    if (const auto problem = openWav (options.file, wav))
        return fail (*problem);

    const std::string path = options.ring.empty() ? gj::Kretsen::defaultPath() : options.ring;
    // A path typed by hand may name any file: only a ring's own is ever overwritten.
    const auto ring = gj::Kretsen::open (path, gj::Kretsen::Takeover::ringsOnly);
    if (ring == nullptr)
        return fail ("cannot open a ring at " + (path.empty() ? std::string ("(no home folder)") : path)
                     + " (a file there that is no ring is left as it is)");

    // The file on the ring's 48 kHz grid, from its first frame to its last; read again from the start for a loop.
    constexpr int64_t rate = gj::Kretsen::kSampleRate;
    const double ratio = wav.header.sampleRate / static_cast<double> (rate);
    const auto length = static_cast<int64_t> (static_cast<double> (wav.frames - 1) / ratio) + 1;
    fl::LinearResampler sound (
        wav.frames, ratio, [&] (int64_t first, int count, float* left, float* right) { return readFrames (wav, first, count, left, right); },
        kPieceFrames);

    // Frames to write in all: --seconds, else the file once; --loop without --seconds runs until stopped.
    constexpr auto kForever = std::numeric_limits<int64_t>::max() / 2;
    int64_t total = options.loop ? kForever : length;
    if (options.seconds)
        total = std::min (total, static_cast<int64_t> (std::min (std::round (*options.seconds * rate), 1e18)));

    // Each block goes in once its last frame's time has come, as a plug-in's output would.
    const int64_t block = options.fast ? rate : rate / 100;
    std::vector<float> left (static_cast<size_t> (block)), right (static_cast<size_t> (block));
    const auto start = std::chrono::steady_clock::now();
    int64_t written = 0, position = 0;
    while (written < total)
    {
        const auto n = std::min ({ block, total - written, length - position });
        if (! sound.next (left.data(), right.data(), n))
            return fail (options.file + " was cut short while it played");
        if (! options.fast)
            std::this_thread::sleep_until (start + std::chrono::microseconds ((written + n) * 1'000'000 / rate));
        ring->write (options.channel, left.data(), right.data(), static_cast<int> (n), gj::Kretsen::nowMs());
        written += n;
        position += n;
        if (position == length)
        {
            position = 0;
            sound.restart();
        }
    }

    std::printf ("kretsen-write: wrote %lld frames (%.3f s) to channel %d of %s\n", static_cast<long long> (written),
                 static_cast<double> (written) / static_cast<double> (rate), options.channel, path.c_str());
    return 0;
}

} // namespace

// Whatever goes wrong ends in one line on stderr and a failing status, never in an abort.
int main (int argc, char** argv)
{
    try
    {
        return run (argc, argv);
    }
    catch (const std::bad_alloc&)
    {
        return fail ("out of memory");
    }
    catch (const std::exception& e)
    {
        return fail (e.what());
    }
    catch (...)
    {
        return fail ("unexpected failure");
    }
}
