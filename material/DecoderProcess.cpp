#include "material/DecoderProcess.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fl
{

namespace
{
    // The answer: a header, both channels, and a closing mark, so that an answer cut short by a dying decoder is
    // never taken for a short file.
    constexpr std::array<char, 8> kOpening { 'F', 'L', 'I', 'S', 'D', 'E', 'C', '1' };
    constexpr std::array<char, 8> kClosing { 'F', 'L', 'I', 'S', 'E', 'N', 'D', '1' };

    struct Header
    {
        std::array<char, 8> opening {};
        double sampleRate = 0.0;
        int64_t sourceFrames = 0, frames = 0;
    };

    bool writeAll (int fd, const void* data, size_t bytes)
    {
        const auto* p = static_cast<const char*> (data);
        while (bytes > 0)
        {
            const auto written = ::write (fd, p, bytes);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            p += written;
            bytes -= static_cast<size_t> (written);
        }
        return true;
    }

    using Clock = std::chrono::steady_clock;

    // Reads exactly `bytes` before the deadline; false on the end of the stream, an error or the deadline.
    bool readAll (int fd, void* data, size_t bytes, Clock::time_point deadline)
    {
        auto* p = static_cast<char*> (data);
        while (bytes > 0)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            pollfd watch { fd, POLLIN, 0 };
            const int ready = ::poll (&watch, 1, static_cast<int> (std::min<long long> (left, 1000)));
            if (ready < 0 && errno != EINTR)
                return false;
            if (ready <= 0)
                continue;
            const auto got = ::read (fd, p, bytes);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            p += got;
            bytes -= static_cast<size_t> (got);
        }
        return true;
    }

    // Whether the stream ends here, before the deadline.
    bool endsHere (int fd, Clock::time_point deadline)
    {
        char extra = 0;
        for (;;)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            pollfd watch { fd, POLLIN, 0 };
            if (::poll (&watch, 1, static_cast<int> (std::min<long long> (left, 1000))) <= 0)
                continue;
            const auto got = ::read (fd, &extra, 1);
            if (got < 0 && errno == EINTR)
                continue;
            return got == 0;
        }
    }

    // The decoder's answer, or nothing when it is out of form or late.
    std::optional<Decoded> readAnswer (int fd, double maxSeconds, Clock::time_point deadline)
    {
        Header header;
        if (! readAll (fd, &header, sizeof header, deadline) || header.opening != kOpening)
            return std::nullopt;
        if (! (header.sampleRate >= 1000.0 && header.sampleRate <= 768000.0) || header.frames < 0 || header.sourceFrames < 0)
            return std::nullopt;
        const auto most = static_cast<int64_t> (std::ceil (maxSeconds * header.sampleRate)) + 1;
        if (header.frames > most || header.sourceFrames > static_cast<int64_t> (std::ceil (maxSeconds * 768000.0)))
            return std::nullopt;

        Decoded d;
        d.sampleRate = header.sampleRate;
        d.sourceFrames = header.sourceFrames;
        d.left.resize (static_cast<size_t> (header.frames));
        d.right.resize (static_cast<size_t> (header.frames));
        const auto bytes = static_cast<size_t> (header.frames) * sizeof (float);
        std::array<char, 8> closing {};
        if (! readAll (fd, d.left.data(), bytes, deadline) || ! readAll (fd, d.right.data(), bytes, deadline)
            || ! readAll (fd, closing.data(), closing.size(), deadline) || closing != kClosing || ! endsHere (fd, deadline))
            return std::nullopt;

        // Whatever the decoder sent, nothing that is not a number goes on.
        for (auto* channel : { &d.left, &d.right })
            for (float& x : *channel)
                if (! std::isfinite (x))
                    x = 0.0f;
        return d;
    }

    // Waits for the child until the deadline, then kills it; at once when `kill`. Its exit status, or nothing when
    // it is not ours to read (a host that reaps every child itself).
    std::optional<int> reap (pid_t child, bool kill, Clock::time_point deadline)
    {
        int status = 0;
        while (! kill)
        {
            const pid_t done = ::waitpid (child, &status, WNOHANG);
            if (done == child)
                return status;
            if (done < 0 && errno != EINTR)
                return std::nullopt;
            kill = Clock::now() >= deadline;
            if (! kill)
                ::usleep (1000);
        }
        ::kill (child, SIGKILL);
        for (;;)
        {
            const pid_t done = ::waitpid (child, &status, 0);
            if (done == child)
                return status;
            if (done < 0 && errno == EINTR)
                continue;
            return std::nullopt;
        }
    }

    // A descriptor that closes itself.
    struct Descriptor
    {
        int fd = -1;
        ~Descriptor()
        {
            if (fd >= 0)
                ::close (fd);
        }
    };

    struct SpawnActions
    {
        posix_spawn_file_actions_t actions {};
        posix_spawnattr_t attributes {};
        SpawnActions()
        {
            posix_spawn_file_actions_init (&actions);
            posix_spawnattr_init (&attributes);
        }
        ~SpawnActions()
        {
            posix_spawn_file_actions_destroy (&actions);
            posix_spawnattr_destroy (&attributes);
        }
        SpawnActions (const SpawnActions&) = delete;
        SpawnActions& operator= (const SpawnActions&) = delete;
    };
} // namespace

std::optional<std::string> findDecoder()
{
    // The file this code was loaded from: the plug-in's library, or the program itself.
    Dl_info info {};
    std::string module;
    if (::dladdr (reinterpret_cast<void*> (&findDecoder), &info) != 0 && info.dli_fname != nullptr && info.dli_fname[0] == '/')
        module = info.dli_fname;
    else
    {
        std::array<char, 4096> self {};
        const auto length = ::readlink ("/proc/self/exe", self.data(), self.size() - 1);
        if (length <= 0)
            return std::nullopt;
        module.assign (self.data(), static_cast<size_t> (length));
    }

    const auto slash = module.rfind ('/');
    if (slash == std::string::npos)
        return std::nullopt;
    auto decoder = module.substr (0, slash + 1) + "flis-decode";
    struct stat status
    {};
    if (::stat (decoder.c_str(), &status) != 0 || ! S_ISREG (status.st_mode) || ::access (decoder.c_str(), X_OK) != 0)
        return std::nullopt;
    return decoder;
}

std::optional<Decoded> decodeApart (const std::string& decoder, const juce::File& file, double maxSeconds, SoundRate rate,
                                    double timeoutSeconds)
{
    int ends[2] { -1, -1 };
    if (::pipe2 (ends, O_CLOEXEC) != 0)
        return std::nullopt;
    Descriptor reading { ends[0] }, writing { ends[1] };

    // The decoder hears nothing, says nothing but its answer, keeps none of the caller's other descriptors, and
    // starts with every signal at its default and none blocked, whatever the host did to its own threads.
    SpawnActions spawn;
    posix_spawn_file_actions_adddup2 (&spawn.actions, writing.fd, STDOUT_FILENO);
    posix_spawn_file_actions_addopen (&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&spawn.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np (&spawn.actions, STDERR_FILENO + 1);
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    posix_spawnattr_setsigmask (&spawn.attributes, &none);
    posix_spawnattr_setsigdefault (&spawn.attributes, &all);
    posix_spawnattr_setflags (&spawn.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The path goes as one argument, after "--": nothing in it is ever read as an option or by a shell.
    const std::string seconds = std::to_string (maxSeconds);
    const std::string path = file.getFullPathName().toStdString();
    const char* arguments[] { decoder.c_str(), "--seconds", seconds.c_str(), "--rate",
                              rate == SoundRate::chopper ? "chopper" : "file", "--", path.c_str(), nullptr };
    pid_t child = 0;
    if (::posix_spawn (&child, decoder.c_str(), &spawn.actions, &spawn.attributes, const_cast<char* const*> (arguments), environ) != 0)
        return std::nullopt;
    ::close (writing.fd);
    writing.fd = -1;

    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (timeoutSeconds));
    auto answer = readAnswer (reading.fd, maxSeconds, deadline);
    const auto status = reap (child, ! answer.has_value(), deadline);
    if (status && ! (WIFEXITED (*status) && WEXITSTATUS (*status) == 0))
        return std::nullopt;
    return answer;
}

bool writeDecoded (int fd, const Decoded& decoded)
{
    Header header;
    header.opening = kOpening;
    header.sampleRate = decoded.sampleRate;
    header.sourceFrames = decoded.sourceFrames;
    header.frames = decoded.frames();
    const auto bytes = static_cast<size_t> (decoded.frames()) * sizeof (float);
    return writeAll (fd, &header, sizeof header) && writeAll (fd, decoded.left.data(), bytes)
           && writeAll (fd, decoded.right.data(), bytes) && writeAll (fd, kClosing.data(), kClosing.size());
}

} // namespace fl
