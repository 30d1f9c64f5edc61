/*
 * Reads one named file whole into a memory block, or returns why it could not. It refuses anything
 * that is not a regular file, and anything holding more than a byte cap. On success it returns
 * nothing, and it touches the caller's block only then.
 */
#include "BoundedFile.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fl::render
{

std::optional<std::string> readBoundedFile (const juce::File& file, int64_t maxBytes, juce::MemoryBlock& into)
{
    // O_NONBLOCK keeps a FIFO with no writer from holding the open, so the fstat check below can
    // refuse it.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::strerror (errno);
    const juce::ScopeGuard closer { [fd] { ::close (fd); } };

    // The cap is shown in whole MiB: 64 << 20 bytes prints "64 MiB".
    const auto tooLarge = [maxBytes] { return "larger than " + std::to_string (maxBytes >> 20) + " MiB"; };
    struct stat info
    {};
    if (::fstat (fd, &info) != 0)
        return std::strerror (errno);
    if (! S_ISREG (info.st_mode))
        return std::string ("not a regular file");
    if (info.st_size > maxBytes)
        return tooLarge();

    // Read to the end, not to the size seen above: a file that grows meanwhile is still held to the cap.
    std::vector<char> bytes;
    std::array<char, 1 << 16> chunk {};
    for (;;)
    {
        const auto n = ::read (fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::strerror (errno);
        if (n == 0)
            break;
        // Checked before appending, so a file of exactly maxBytes passes and one byte more fails.
        if (static_cast<int64_t> (bytes.size()) + n > maxBytes)
            return tooLarge();
        bytes.insert (bytes.end(), chunk.data(), chunk.data() + n);
    }
    into.replaceAll (bytes.data(), bytes.size());
    return std::nullopt;
}

} // namespace fl::render
