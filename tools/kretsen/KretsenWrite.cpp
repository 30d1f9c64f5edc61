// kretsen-write: plays a WAV file into a channel of the cross-plugin ring the way a sibling plug-in does, so that
// the ghost path can be tried without one.
#include "material/Kretsen.h"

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

// What a sound file may be. The file is held whole, and the sound again at 48 kHz: 1 GiB and an hour are far above
// anything worth playing into a 20 s ring, and keep a file that lies about itself from taking all the memory.
constexpr off_t kMaxFileBytes = off_t { 1 } << 30;
constexpr uint32_t kMinRate = 1000, kMaxRate = 768000; // the rates the rest of FLIS accepts
constexpr uint64_t kMaxSeconds = 3600;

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

struct Audio
{
    std::vector<float> left, right;
    double sampleRate = 0.0;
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

// The whole of a regular file of at most 1 GiB. Opened without blocking, so that a FIFO cannot hold us before the
// check; a folder, a device or a FIFO is turned away before a byte is read.
std::optional<std::string> readFile (const std::string& path, std::vector<unsigned char>& bytes)
{
    const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return "cannot read " + path + ": " + std::strerror (errno);

    std::optional<std::string> problem;
    struct stat info
    {};
    if (::fstat (fd, &info) != 0)
        problem = "cannot read " + path + ": " + std::strerror (errno);
    else if (! S_ISREG (info.st_mode))
        problem = path + " is not a regular file";
    else if (info.st_size > kMaxFileBytes)
        problem = path + " is larger than 1 GiB";

    // Up to the size it had when measured: a file that grows meanwhile is cut there, one that shrinks ends early.
    size_t got = 0;
    if (! problem)
        bytes.resize (static_cast<size_t> (info.st_size));
    while (! problem && got < bytes.size())
    {
        const auto n = ::read (fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            problem = "cannot read " + path + ": " + std::strerror (errno);
        else if (n == 0)
            break;
        else
            got += static_cast<size_t> (n);
    }
    bytes.resize (got);
    ::close (fd);
    return problem;
}

// Reads 16- or 24-bit PCM or 32-bit float WAV; the first two channels, or the only one on both sides.
std::optional<std::string> readWav (const std::string& path, Audio& audio)
{
    std::vector<unsigned char> file;
    if (auto problem = readFile (path, file))
        return problem;
    if (file.size() < 12 || std::memcmp (file.data(), "RIFF", 4) != 0 || std::memcmp (file.data() + 8, "WAVE", 4) != 0)
        return path + " is not a WAV file";

    uint32_t format = 0, channels = 0, rate = 0, bits = 0, blockAlign = 0;
    const unsigned char* data = nullptr;
    size_t dataBytes = 0;
    for (size_t at = 12; at + 8 <= file.size();)
    {
        const unsigned char* chunk = file.data() + at;
        const size_t size = std::min<size_t> (le (chunk + 4, 4), file.size() - at - 8); // a cut file keeps what it has
        if (std::memcmp (chunk, "fmt ", 4) == 0 && size >= 16)
        {
            format = le (chunk + 8, 2);
            channels = le (chunk + 10, 2);
            rate = le (chunk + 12, 4);
            blockAlign = le (chunk + 20, 2);
            bits = le (chunk + 22, 2);
            if (format == 0xFFFE && size >= 40) // extensible: the sub-format's first two bytes are the format
                format = le (chunk + 32, 2);
        }
        else if (std::memcmp (chunk, "data", 4) == 0)
        {
            data = chunk + 8;
            dataBytes = size;
        }
        at += 8 + size + (size & 1);
    }

    const bool pcm = format == 1 && (bits == 16 || bits == 24);
    const bool floats = format == 3 && bits == 32;
    if (! (pcm || floats) || data == nullptr)
        return path + " is not a 16/24-bit PCM or 32-bit float WAV file";
    if (channels == 0 || blockAlign != channels * bits / 8)
        return path + " has an impossible header: " + std::to_string (channels) + " channels of "
               + std::to_string (bits) + " bits in frames of " + std::to_string (blockAlign) + " bytes";
    if (rate < kMinRate || rate > kMaxRate)
        return path + " is at " + std::to_string (rate) + " Hz; the rate must be from 1000 to 768000 Hz";

    const int width = static_cast<int> (bits / 8);
    const auto sampleAt = [&] (const unsigned char* p) -> float {
        if (floats)
        {
            const float value = std::bit_cast<float> (le (p, 4));
            return std::isfinite (value) ? value : 0.0f;
        }
        if (width == 2)
            return static_cast<float> (static_cast<int16_t> (le (p, 2))) / 32768.0f;
        const auto value = static_cast<int32_t> (le (p, 3) << 8) >> 8; // sign from bit 23
        return static_cast<float> (value) / 8388608.0f;
    };

    const size_t frames = dataBytes / blockAlign;
    if (frames > kMaxSeconds * rate)
        return path + " is longer than an hour";
    audio.left.resize (frames);
    audio.right.resize (frames);
    for (size_t i = 0; i < frames; ++i)
    {
        const unsigned char* frame = data + i * blockAlign;
        audio.left[i] = sampleAt (frame);
        audio.right[i] = channels > 1 ? sampleAt (frame + width) : audio.left[i];
    }
    audio.sampleRate = rate;
    if (frames == 0)
        return path + " holds no audio";
    return std::nullopt;
}

// Linear interpolation onto the ring's 48 kHz grid.
void resampleTo48k (Audio& audio)
{
    const double rate = gj::Kretsen::kSampleRate;
    if (audio.sampleRate == rate)
        return;
    const size_t n = audio.left.size();
    const double step = audio.sampleRate / rate;
    const auto frames = static_cast<size_t> (static_cast<double> (n - 1) / step) + 1;
    const auto resample = [&] (const std::vector<float>& in) {
        std::vector<float> out (frames);
        for (size_t j = 0; j < frames; ++j)
        {
            const double position = static_cast<double> (j) * step;
            const auto i = std::min (static_cast<size_t> (position), n - 1);
            const auto fraction = static_cast<float> (position - static_cast<double> (i));
            const float next = in[std::min (i + 1, n - 1)];
            out[j] = in[i] + (next - in[i]) * fraction;
        }
        return out;
    };
    audio.left = resample (audio.left);
    audio.right = resample (audio.right);
    audio.sampleRate = rate;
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

    Audio audio;
    if (const auto problem = readWav (options.file, audio))
        return fail (*problem);
    resampleTo48k (audio);

    const std::string path = options.ring.empty() ? gj::Kretsen::defaultPath() : options.ring;
    // A path typed by hand may name any file: only a ring's own is ever overwritten.
    const auto ring = gj::Kretsen::open (path, gj::Kretsen::Takeover::ringsOnly);
    if (ring == nullptr)
        return fail ("cannot open a ring at " + (path.empty() ? std::string ("(no home folder)") : path)
                     + " (a file there that is no ring is left as it is)");

    // Frames to write in all: --seconds, else the file once; --loop without --seconds runs until stopped.
    constexpr int64_t rate = gj::Kretsen::kSampleRate;
    const auto length = static_cast<int64_t> (audio.left.size());
    constexpr auto kForever = std::numeric_limits<int64_t>::max() / 2;
    int64_t total = options.loop ? kForever : length;
    if (options.seconds)
        total = std::min (total, static_cast<int64_t> (std::min (std::round (*options.seconds * rate), 1e18)));

    // Each block goes in once its last frame's time has come, as a plug-in's output would.
    const int64_t block = options.fast ? rate : rate / 100;
    const auto start = std::chrono::steady_clock::now();
    int64_t written = 0, position = 0;
    while (written < total)
    {
        const auto n = std::min ({ block, total - written, length - position });
        if (! options.fast)
            std::this_thread::sleep_until (start + std::chrono::microseconds ((written + n) * 1'000'000 / rate));
        const auto at = static_cast<size_t> (position);
        ring->write (options.channel, audio.left.data() + at, audio.right.data() + at, static_cast<int> (n),
                     gj::Kretsen::nowMs());
        written += n;
        position = (position + n) % length;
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
