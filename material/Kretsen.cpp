#include "material/Kretsen.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <new>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gj
{

namespace
{
    static_assert (std::endian::native == std::endian::little, "the ring's words are copied as little-endian");
    static_assert (Kretsen::kChannelBytes == 7680064 && Kretsen::kFileBytes == 30720256);
    static_assert (Kretsen::kChannelBytes % 8 == 0, "every channel block starts on a 64-bit word");

    constexpr size_t kMagicWord = 0, kFramesWrittenWord = 1, kLastWriteWord = 2, kFirstFrameWord = 8;
    constexpr size_t kPieceFrames = 16384; // frames a read copies at a time

    // Where word w of a channel block lies in the file; the frames are words kFirstFrameWord onwards.
    off_t wordOffset (int channelIndex, size_t word) noexcept
    {
        return static_cast<off_t> (static_cast<size_t> (channelIndex) * Kretsen::kChannelBytes + word * 8);
    }

    // The whole range or nothing: a short count means the file ends before it, which is the one thing a mapping
    // could not have told us without a fault.
    bool readAt (int fd, void* into, size_t bytes, off_t offset) noexcept
    {
        auto* at = static_cast<char*> (into);
        while (bytes > 0)
        {
            const auto got = ::pread (fd, at, bytes, offset);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            at += got;
            bytes -= static_cast<size_t> (got);
            offset += got;
        }
        return true;
    }

    bool writeAt (int fd, const void* from, size_t bytes, off_t offset) noexcept
    {
        const auto* at = static_cast<const char*> (from);
        while (bytes > 0)
        {
            const auto put = ::pwrite (fd, at, bytes, offset);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            at += put;
            bytes -= static_cast<size_t> (put);
            offset += put;
        }
        return true;
    }

    bool loadWord (int fd, int channelIndex, size_t word, uint64_t& value) noexcept
    {
        return readAt (fd, &value, sizeof value, wordOffset (channelIndex, word));
    }

    bool storeWord (int fd, int channelIndex, size_t word, uint64_t value) noexcept
    {
        return writeAt (fd, &value, sizeof value, wordOffset (channelIndex, word));
    }

    bool isWholeRing (const struct stat& info) noexcept
    {
        return S_ISREG (info.st_mode) && info.st_size == static_cast<off_t> (Kretsen::kFileBytes);
    }

    // Whether a regular file may become the ring under the rule. A file shorter than a word has no magic.
    bool mayTake (int fd, const struct stat& info, Kretsen::Takeover takeover) noexcept
    {
        if (takeover == Kretsen::Takeover::anyFile)
            return true;
        uint32_t first = 0;
        if (info.st_size >= static_cast<off_t> (sizeof first) && ! readAt (fd, &first, sizeof first, 0))
            return false;
        return first == Kretsen::kMagic || (first == 0 && isWholeRing (info));
    }

    // The counters are zeroed before the magic is written, so that anyone who sees the magic sees zero counters.
    // A channel that carries the magic belongs to its writer and is left exactly as it is.
    void stamp (int fd) noexcept
    {
        for (int channel = 0; channel < Kretsen::kChannels; ++channel)
        {
            uint64_t magic = 0;
            if (! loadWord (fd, channel, kMagicWord, magic))
                return; // cut short meanwhile: no ring to stamp
            if (static_cast<uint32_t> (magic) == Kretsen::kMagic)
                continue;
            if (! storeWord (fd, channel, kFramesWrittenWord, 0) || ! storeWord (fd, channel, kLastWriteWord, 0))
                return;
            storeWord (fd, channel, kMagicWord, Kretsen::kMagic | (uint64_t { Kretsen::kVersion } << 32));
        }
    }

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

    // Within 2999 ms of now, either way: a little ahead is a writer whose clock reads differently from ours, far
    // ahead a writer gone since the clock was set back, or a damaged header. Each subtraction is taken only where
    // its sign is known and lastWriteMs is positive, so no pair of values can overflow it.
    bool fresh (int64_t lastWriteMs, int64_t nowMs) noexcept
    {
        if (lastWriteMs <= 0)
            return false;
        if (nowMs < lastWriteMs)
            return nowMs >= lastWriteMs - Kretsen::kAheadMs;
        return nowMs - lastWriteMs <= Kretsen::kAliveMs;
    }

    float sample (uint32_t bits) noexcept
    {
        const auto value = std::bit_cast<float> (bits);
        return std::isfinite (value) ? value : 0.0f;
    }
} // namespace

// One open descriptor of the ring, closed when the last thread using it lets go.
struct Kretsen::File
{
    File (int fdIn, const struct stat& info) noexcept : fd (fdIn), device (info.st_dev), inode (info.st_ino) {}
    ~File() { ::close (fd); }
    File (const File&) = delete;
    File& operator= (const File&) = delete;

    bool names (const struct stat& info) const noexcept { return info.st_dev == device && info.st_ino == inode; }

    // Takes over the descriptor of a whole ring and stamps it; nullptr, with the descriptor closed, when out of memory.
    static std::shared_ptr<const File> adopt (int fd, const struct stat& info) noexcept
    {
        std::shared_ptr<const File> file;
        try
        {
            file = std::make_shared<const File> (fd, info);
        }
        catch (...)
        {
            ::close (fd);
            return nullptr;
        }
        stamp (fd);
        return file;
    }

    const int fd;
    const dev_t device;
    const ino_t inode;
};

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

std::unique_ptr<Kretsen> Kretsen::open (const std::string& name, Takeover takeover)
{
    if (name.empty())
        return nullptr;

    // The path is looked at again on every access, from wherever the working folder is by then.
    std::error_code ignored;
    const auto absolute = std::filesystem::absolute (name, ignored);
    const std::string path = absolute.empty() ? name : absolute.string();

    // A folder that cannot be made shows as a file that cannot be opened.
    if (const auto folder = std::filesystem::path (path).parent_path(); ! folder.empty())
        std::filesystem::create_directories (folder, ignored);

    // A file we put in place is opened again by name: another instance may have renamed its own fresh file over
    // ours meanwhile, and every instance must end up on the same file.
    for (int round = 0; round < 3; ++round)
    {
        // Whatever is not a regular file stays where it is, and is not even opened: no ring.
        struct stat info
        {};
        if (::stat (path.c_str(), &info) == 0 && ! S_ISREG (info.st_mode))
            return nullptr;

        // Non-blocking, so that a FIFO swapped in after the check cannot hold the open.
        const int fd = ::open (path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0)
        {
            if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || ! mayTake (fd, info, takeover))
            {
                ::close (fd);
                return nullptr;
            }
            if (isWholeRing (info))
            {
                auto file = File::adopt (fd, info);
                if (file == nullptr)
                    return nullptr;
                return std::unique_ptr<Kretsen> (new (std::nothrow) Kretsen (path, takeover, std::move (file)));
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

Kretsen::Kretsen (std::string pathIn, Takeover takeoverIn, std::shared_ptr<const File> fileIn) noexcept
    : path (std::move (pathIn)), takeover (takeoverIn), file (std::move (fileIn))
{
}

Kretsen::~Kretsen() = default;

int Kretsen::channelIndex (int channel) noexcept
{
    return std::clamp (channel, 1, kChannels) - 1;
}

// One stat of the path per access. The file can still be cut short right after it: the short count of the access
// itself is what tells the caller then.
std::shared_ptr<const Kretsen::File> Kretsen::current() const noexcept
{
    struct stat info
    {};
    if (::stat (path.c_str(), &info) != 0 || ! isWholeRing (info))
        return nullptr;
    {
        const std::lock_guard lock (fileLock);
        if (file != nullptr && file->names (info))
            return file;
    }

    // Another whole file has been put at the path. Opened without blocking, in case a FIFO has taken its place
    // since, and looked at again through the descriptor; never created or replaced from here, as that is open's job.
    const int fd = ::open (path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    if (::fstat (fd, &info) != 0 || ! isWholeRing (info) || ! mayTake (fd, info, takeover))
    {
        ::close (fd);
        return nullptr;
    }
    auto fresh = File::adopt (fd, info);
    if (fresh != nullptr)
    {
        const std::lock_guard lock (fileLock);
        file = fresh; // another thread may have taken up the same file meanwhile: either is as good
    }
    return fresh;
}

bool Kretsen::alive (int channel, int64_t nowMs) const noexcept
{
    const auto ring = current();
    uint64_t last = 0;
    return ring != nullptr && loadWord (ring->fd, channelIndex (channel), kLastWriteWord, last)
           && fresh (static_cast<int64_t> (last), nowMs);
}

bool Kretsen::read (int channel, int64_t nowMs, std::vector<float>& left, std::vector<float>& right) const
{
    left.clear();
    right.clear();
    const auto ring = current();
    if (ring == nullptr)
        return false;
    const int block = channelIndex (channel);
    uint64_t last = 0, written = 0;
    if (! loadWord (ring->fd, block, kLastWriteWord, last) || ! fresh (static_cast<int64_t> (last), nowMs))
        return false;

    // framesWritten counts frames already in place; whatever its value, the slots below stay inside the ring.
    if (! loadWord (ring->fd, block, kFramesWrittenWord, written))
        return false;
    const auto n = static_cast<size_t> (std::min (written, kReadFrames));
    left.resize (n);
    right.resize (n);

    std::vector<uint64_t> piece (std::min (n, kPieceFrames));
    auto slot = static_cast<size_t> ((written - n) % kRingFrames);
    for (size_t i = 0; i < n;)
    {
        const size_t count = std::min ({ n - i, piece.size(), kRingFrames - slot });
        if (! readAt (ring->fd, piece.data(), count * 8, wordOffset (block, kFirstFrameWord + slot)))
        {
            left.clear(); // cut short during the copy
            right.clear();
            return false;
        }
        for (size_t j = 0; j < count; ++j)
        {
            left[i + j] = sample (static_cast<uint32_t> (piece[j]));
            right[i + j] = sample (static_cast<uint32_t> (piece[j] >> 32));
        }
        i += count;
        slot = (slot + count) % kRingFrames;
    }
    return true;
}

void Kretsen::write (int channel, const float* left, const float* right, int n, int64_t nowMs) noexcept
{
    if (n <= 0 || left == nullptr || right == nullptr)
        return;
    const auto ring = current();
    if (ring == nullptr)
        return;

    const int block = channelIndex (channel);
    uint64_t written = 0; // one writer: nobody else moves it
    if (! loadWord (ring->fd, block, kFramesWrittenWord, written))
        return;

    std::array<uint64_t, 1024> piece;
    auto slot = static_cast<size_t> (written % kRingFrames);
    for (size_t i = 0, total = static_cast<size_t> (n); i < total;)
    {
        const size_t count = std::min ({ total - i, piece.size(), kRingFrames - slot });
        for (size_t j = 0; j < count; ++j)
        {
            const uint64_t high = std::bit_cast<uint32_t> (right[i + j]);
            piece[j] = std::bit_cast<uint32_t> (left[i + j]) | high << 32;
        }
        if (! writeAt (ring->fd, piece.data(), count * 8, wordOffset (block, kFirstFrameWord + slot)))
            return;
        i += count;
        slot = (slot + count) % kRingFrames;
    }
    if (storeWord (ring->fd, block, kFramesWrittenWord, written + static_cast<uint64_t> (n)))
        storeWord (ring->fd, block, kLastWriteWord, static_cast<uint64_t> (nowMs));
}

int64_t Kretsen::nowMs() noexcept
{
    using namespace std::chrono;
    return duration_cast<milliseconds> (system_clock::now().time_since_epoch()).count();
}

} // namespace gj
