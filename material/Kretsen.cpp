#include "material/Kretsen.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <new>

#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gj
{

namespace
{
    static_assert (std::endian::native == std::endian::little, "the ring's words are read in place as little-endian");
    static_assert (Kretsen::kChannelBytes == 7680064 && Kretsen::kFileBytes == 30720256);
    static_assert (Kretsen::kChannelBytes % 8 == 0, "every channel block starts on a 64-bit word");

    constexpr size_t kChannelWords = Kretsen::kChannelBytes / 8;
    constexpr size_t kMagicWord = 0, kFramesWrittenWord = 1, kLastWriteWord = 2, kFirstFrameWord = 8;

    using Word = std::atomic_ref<uint64_t>;

    // 30720256 zero bytes in pieces of 64 KiB.
    bool writeZeros (int fd) noexcept
    {
        static const std::array<char, 65536> zeros {};
        size_t remaining = Kretsen::kFileBytes;
        while (remaining > 0)
        {
            const auto written = ::write (fd, zeros.data(), std::min (remaining, zeros.size()));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            remaining -= static_cast<size_t> (written);
        }
        return true;
    }

    // A zeroed file of the right size takes the place of whatever regular file was there. It is built under a
    // temporary name and renamed over the path: a process that still maps the old file keeps valid memory (it
    // would crash on a truncated one), and no process ever opens a half-written ring.
    bool replaceWithZeros (const std::string& path)
    {
        std::string temporary = path + ".XXXXXX";
        const int fd = ::mkostemp (temporary.data(), O_CLOEXEC);
        if (fd < 0)
            return false;

        bool done = writeZeros (fd);
        done = ::close (fd) == 0 && done;
        done = done && ::rename (temporary.c_str(), path.c_str()) == 0;
        if (! done)
            ::unlink (temporary.c_str());
        return done;
    }

    bool isRegularOfSize (int fd, off_t size) noexcept
    {
        struct stat info {};
        return ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size == size;
    }

    // now - last <= 2999 taken as written: a stamp ahead of now (our clock was set back since) counts as fresh. The
    // comparison comes first so that no pair of values can overflow the subtraction.
    bool fresh (int64_t lastWriteMs, int64_t nowMs) noexcept
    {
        if (lastWriteMs <= 0)
            return false;
        return nowMs < lastWriteMs || nowMs - lastWriteMs <= Kretsen::kAliveMs;
    }

    float sample (uint32_t bits) noexcept
    {
        const auto value = std::bit_cast<float> (bits);
        return std::isfinite (value) ? value : 0.0f;
    }
} // namespace

std::string Kretsen::defaultPath()
{
    std::string base;
    // XDG base directories: an unset, empty or relative XDG_CONFIG_HOME means ~/.config.
    if (const char* config = std::getenv ("XDG_CONFIG_HOME"); config != nullptr && *config == '/')
    {
        base = config;
    }
    else
    {
        const char* home = std::getenv ("HOME");
        if (home == nullptr || *home == 0)
        {
            const passwd* user = ::getpwuid (::getuid());
            home = user != nullptr ? user->pw_dir : nullptr;
        }
        if (home == nullptr || *home == 0)
            return {};
        base = std::string (home) + "/.config";
    }
    return base + "/Brusverk/Kretsen/kretsen.ring";
}

std::unique_ptr<Kretsen> Kretsen::open (const std::string& path)
{
    if (path.empty())
        return nullptr;

    std::error_code ignored; // a folder that cannot be made shows as a file that cannot be opened
    if (const auto folder = std::filesystem::path (path).parent_path(); ! folder.empty())
        std::filesystem::create_directories (folder, ignored);

    // A file we put in place is opened again by name: another instance may have renamed its own fresh file over
    // ours meanwhile, and every instance must end up on the same file.
    for (int round = 0; round < 3; ++round)
    {
        // Whatever is not a regular file stays where it is, and is not even opened: no ring.
        struct stat info {};
        if (::stat (path.c_str(), &info) == 0 && ! S_ISREG (info.st_mode))
            return nullptr;

        // Non-blocking, so that a FIFO swapped in after the check cannot hold the open.
        const int fd = ::open (path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0)
        {
            if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
            {
                ::close (fd);
                return nullptr;
            }
            if (info.st_size == static_cast<off_t> (kFileBytes))
            {
                void* mapping = ::mmap (nullptr, kFileBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
                if (mapping == MAP_FAILED)
                {
                    ::close (fd);
                    return nullptr;
                }
                // Shrunk by someone else since it was measured: touching the missing pages would crash us.
                if (! isRegularOfSize (fd, static_cast<off_t> (kFileBytes)))
                {
                    ::munmap (mapping, kFileBytes);
                    ::close (fd);
                    return nullptr;
                }
                std::unique_ptr<Kretsen> ring (new (std::nothrow) Kretsen (fd, static_cast<uint64_t*> (mapping)));
                if (ring == nullptr)
                {
                    ::munmap (mapping, kFileBytes);
                    ::close (fd);
                    return nullptr;
                }
                ring->stamp();
                return ring;
            }
            ::close (fd); // the wrong size: replaced below
        }
        else if (errno != ENOENT)
        {
            return nullptr; // cannot be opened for writing
        }

        if (! replaceWithZeros (path))
            return nullptr;
    }
    return nullptr;
}

Kretsen::~Kretsen()
{
    ::munmap (words, kFileBytes);
    ::close (file);
}

int Kretsen::channelIndex (int channel) noexcept
{
    return std::clamp (channel, 1, kChannels) - 1;
}

uint64_t* Kretsen::channelWords (int channel) const noexcept
{
    return words + static_cast<size_t> (channelIndex (channel)) * kChannelWords;
}

// The counters are zeroed before the magic is published, so that anyone who sees the magic sees zero counters.
// A channel that carries the magic belongs to its writer and is left exactly as it is.
void Kretsen::stamp() noexcept
{
    for (int channel = 1; channel <= kChannels; ++channel)
    {
        uint64_t* header = channelWords (channel);
        if (static_cast<uint32_t> (Word (header[kMagicWord]).load (std::memory_order_acquire)) == kMagic)
            continue;
        Word (header[kFramesWrittenWord]).exchange (0, std::memory_order_acq_rel);
        Word (header[kLastWriteWord]).exchange (0, std::memory_order_acq_rel);
        Word (header[kMagicWord]).store (kMagic | (uint64_t { kVersion } << 32), std::memory_order_release);
    }
}

bool Kretsen::alive (int channel, int64_t nowMs) const noexcept
{
    const auto last = Word (channelWords (channel)[kLastWriteWord]).load (std::memory_order_acquire);
    return fresh (static_cast<int64_t> (last), nowMs);
}

bool Kretsen::read (int channel, int64_t nowMs, std::vector<float>& left, std::vector<float>& right) const
{
    left.clear();
    right.clear();
    uint64_t* block = channelWords (channel);
    if (! fresh (static_cast<int64_t> (Word (block[kLastWriteWord]).load (std::memory_order_acquire)), nowMs))
        return false;

    // framesWritten counts frames already in place; whatever its value, the slots below stay inside the ring.
    const uint64_t written = Word (block[kFramesWrittenWord]).load (std::memory_order_acquire);
    const uint64_t n = std::min (written, kReadFrames);
    left.resize (static_cast<size_t> (n));
    right.resize (static_cast<size_t> (n));

    uint64_t* frames = block + kFirstFrameWord;
    uint64_t slot = (written - n) % kRingFrames;
    for (size_t i = 0; i < n; ++i)
    {
        const uint64_t frame = Word (frames[slot]).load (std::memory_order_relaxed);
        left[i] = sample (static_cast<uint32_t> (frame));
        right[i] = sample (static_cast<uint32_t> (frame >> 32));
        if (++slot == kRingFrames)
            slot = 0;
    }
    return true;
}

void Kretsen::write (int channel, const float* left, const float* right, int n, int64_t nowMs) noexcept
{
    if (n <= 0 || left == nullptr || right == nullptr)
        return;

    uint64_t* block = channelWords (channel);
    uint64_t* frames = block + kFirstFrameWord;
    const uint64_t written = Word (block[kFramesWrittenWord]).load (std::memory_order_relaxed); // one writer
    uint64_t slot = written % kRingFrames;
    for (int i = 0; i < n; ++i)
    {
        const uint64_t frame = std::bit_cast<uint32_t> (left[i]) | uint64_t { std::bit_cast<uint32_t> (right[i]) } << 32;
        Word (frames[slot]).store (frame, std::memory_order_relaxed);
        if (++slot == kRingFrames)
            slot = 0;
    }
    Word (block[kFramesWrittenWord]).store (written + static_cast<uint64_t> (n), std::memory_order_release);
    Word (block[kLastWriteWord]).store (static_cast<uint64_t> (nowMs), std::memory_order_release);
}

int64_t Kretsen::nowMs() noexcept
{
    using namespace std::chrono;
    return duration_cast<milliseconds> (system_clock::now().time_since_epoch()).count();
}

} // namespace gj
