#include "recorder/SafeFile.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gj
{

// The temporary file and everything written to it. Writes are buffered and go out in full, through short writes
// and interruptions; the first error sticks and every later call does nothing.
struct SafeFile::Sink
{
    std::string target, temporary, folder;
    std::string aside; // while a set is committed: a second name for the file the target had
    int fd = -1;
    std::vector<char> buffer;
    int64_t position = 0; // where the next byte goes, buffered bytes included
    juce::String problem;
    bool committed = false;

    void fail (const juce::String& why)
    {
        if (problem.isEmpty())
            problem = why;
    }

    void failWithErrno() { fail (juce::String (std::strerror (errno))); }

    bool good() const noexcept { return fd >= 0 && problem.isEmpty(); }

    bool writeOut (const char* data, size_t size)
    {
        while (size > 0 && good())
        {
            const auto written = ::write (fd, data, size);
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                failWithErrno();
            else if (written == 0)
                fail ("nothing could be written");
            else
            {
                data += written;
                size -= static_cast<size_t> (written);
            }
        }
        return good();
    }

    bool flushBuffer()
    {
        const bool done = writeOut (buffer.data(), buffer.size());
        buffer.clear();
        return done;
    }

    bool append (const void* data, size_t size)
    {
        if (! good())
            return false;
        position += static_cast<int64_t> (size);
        if (buffer.size() + size > kBufferBytes && ! flushBuffer())
            return false;
        if (size >= kBufferBytes)
            return writeOut (static_cast<const char*> (data), size);
        buffer.insert (buffer.end(), static_cast<const char*> (data), static_cast<const char*> (data) + size);
        return true;
    }

    bool seek (int64_t to)
    {
        if (! good() || ! flushBuffer())
            return false;
        if (::lseek (fd, static_cast<off_t> (to), SEEK_SET) < 0)
        {
            failWithErrno();
            return false;
        }
        position = to;
        return true;
    }

    void discard()
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
        if (! temporary.empty())
            ::unlink (temporary.c_str());
        temporary.clear();
    }

    static constexpr size_t kBufferBytes = 1 << 16;
};

namespace
{
    // Forwards to the sink without owning it, so that a writer may own the stream.
    class SinkStream final : public juce::OutputStream
    {
    public:
        explicit SinkStream (SafeFile::Sink& s) : sink (s) {}

        void flush() override { sink.flushBuffer(); }
        bool setPosition (juce::int64 to) override { return sink.seek (to); }
        juce::int64 getPosition() override { return sink.position; }
        bool write (const void* data, size_t size) override { return sink.append (data, size); }

    private:
        SafeFile::Sink& sink;
    };

    // A name in the target's folder that no other writer, in this process or another, picks at the same time:
    // ".flis-PID-N-R.part", the writer's process id first, so that a later writer can tell what a dead one left.
    std::string temporaryName (const std::string& folder)
    {
        static std::atomic<uint32_t> counter { 0 };
        thread_local std::minstd_rand random (std::random_device {}());
        return folder + "/.flis-" + std::to_string (::getpid()) + "-" + std::to_string (counter.fetch_add (1)) + "-"
               + std::to_string (random()) + ".part";
    }

    // The process that wrote a temporary of that name, or 0 when the name is not one temporaryName() makes.
    pid_t writerOf (std::string_view name)
    {
        constexpr std::string_view head = ".flis-", tail = ".part";
        if (! name.starts_with (head) || ! name.ends_with (tail) || name.size() <= head.size() + tail.size())
            return 0;
        const char* p = name.data() + head.size();
        const char* const end = name.data() + name.size() - tail.size();
        uint64_t numbers[3] {}; // pid, counter, random
        for (size_t i = 0; i < 3; ++i)
        {
            const auto [next, error] = std::from_chars (p, end, numbers[i]);
            const bool last = i == 2;
            if (error != std::errc() || next == p || (last ? next != end : next == end || *next != '-'))
                return 0;
            p = last ? next : next + 1;
        }
        return numbers[0] > 0 && numbers[0] <= std::numeric_limits<pid_t>::max() ? static_cast<pid_t> (numbers[0]) : 0;
    }

    // Clears away what writers that died part-way (killed, crashed, the power cut) left in a folder: files named as
    // our temporaries, regular, of this user, whose process is gone and which no live writer holds locked (the pid
    // alone could belong to a writer in another process namespace). Once per folder and process.
    void removeStaleTemporaries (const std::string& folder)
    {
        static std::mutex sweeping;
        static std::set<std::string> swept;
        if (const std::lock_guard guard (sweeping); ! swept.insert (folder).second)
            return;

        DIR* dir = ::opendir (folder.c_str());
        if (dir == nullptr)
            return;
        const int at = ::dirfd (dir);
        while (const auto* entry = ::readdir (dir))
        {
            const pid_t pid = writerOf (entry->d_name);
            if (pid == 0 || pid == ::getpid() || ::kill (pid, 0) == 0 || errno != ESRCH)
                continue;
            struct stat info
            {};
            if (::fstatat (at, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != ::geteuid())
                continue;
            const int fd = ::openat (at, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0)
                continue;
            if (struct stat opened {}; ::fstat (fd, &opened) == 0 && opened.st_ino == info.st_ino && ::flock (fd, LOCK_EX | LOCK_NB) == 0)
                ::unlinkat (at, entry->d_name, 0);
            ::close (fd);
        }
        ::closedir (dir);
    }

    // Why no file can be written at `target`, or nothing; `mode` gets the permissions of the file it would replace.
    // What the final rename would refuse is found here, before anything is written: a name longer than the folder
    // holds, a path through a file, something in the way that is not a regular file.
    juce::String checkTarget (const std::string& target, std::optional<mode_t>& mode)
    {
        struct stat info
        {};
        if (::lstat (target.c_str(), &info) != 0)
            return errno == ENOENT ? juce::String() : juce::String (std::strerror (errno));
        if (S_ISLNK (info.st_mode) && ::stat (target.c_str(), &info) != 0)
            return {}; // a link to nothing is replaced like any name
        if (! S_ISREG (info.st_mode))
            return "not a regular file";
        mode = info.st_mode & 0777;
        return {};
    }

    // A folder with the links on its way resolved as far as it exists; the rest as it is written.
    std::string resolvedFolder (const juce::File& folder)
    {
        std::vector<std::string> rest; // the names below what exists, innermost first
        for (auto f = folder;; f = f.getParentDirectory())
        {
            const std::unique_ptr<char, decltype (&std::free)> real (::realpath (f.getFullPathName().toRawUTF8(), nullptr), &std::free);
            if (real != nullptr)
            {
                std::string path = std::string_view (real.get()) == "/" ? std::string() : std::string (real.get());
                for (auto name = rest.rbegin(); name != rest.rend(); ++name)
                    path.append ("/").append (*name);
                return path;
            }
            if (f == f.getParentDirectory())
                return folder.getFullPathName().toStdString();
            rest.push_back (f.getFileName().toStdString());
        }
    }

    // Everything but the rename: the last bytes written and synced, and the target still a place for a file.
    bool prepare (SafeFile::Sink& s)
    {
        if (s.good() && s.flushBuffer() && ::fsync (s.fd) != 0)
            s.failWithErrno();
        if (std::optional<mode_t> mode; s.good())
            s.fail (checkTarget (s.target, mode)); // what was checked at the start may have changed meanwhile
        if (s.fd < 0)
            s.fail ("the file was not made");
        return s.problem.isEmpty();
    }

    // Renames the temporary over the target, still open and so still locked. The file it replaces keeps a second
    // name until the whole set is in place: a hard link, the target staying in place throughout; or, where the file
    // system has none, the file itself moved aside, named so that no sweep takes it should the process die meanwhile.
    bool moveIntoPlace (SafeFile::Sink& s)
    {
        bool linked = false;
        if (struct stat info {}; ::lstat (s.target.c_str(), &info) == 0)
        {
            s.aside = temporaryName (s.folder);
            linked = ::linkat (AT_FDCWD, s.target.c_str(), AT_FDCWD, s.aside.c_str(), 0) == 0;
            if (! linked)
            {
                s.aside.replace (s.aside.size() - 4, 4, "kept");
                if (::rename (s.target.c_str(), s.aside.c_str()) != 0)
                {
                    s.aside.clear();
                    s.failWithErrno();
                    return false;
                }
            }
        }
        if (::rename (s.temporary.c_str(), s.target.c_str()) != 0)
        {
            s.failWithErrno();
            // The target is as it was: still the linked file, or the one moved aside, which goes back.
            if (linked ? ::unlink (s.aside.c_str()) == 0 : ! s.aside.empty() && ::rename (s.aside.c_str(), s.target.c_str()) == 0)
                s.aside.clear();
            return false;
        }
        s.temporary.clear();
        return true;
    }

    // Undoes moveIntoPlace(): the file the target had is back, or no file when it had none.
    void putBack (SafeFile::Sink& s)
    {
        if (s.aside.empty())
            ::unlink (s.target.c_str());
        else if (::rename (s.aside.c_str(), s.target.c_str()) == 0)
            s.aside.clear();
    }

    // The set is in place: the replaced files go, and the renames reach the disk with their folders.
    void finish (std::span<SafeFile::Sink* const> sinks)
    {
        std::set<std::string> folders;
        for (auto* s : sinks)
        {
            if (! s->aside.empty())
                ::unlink (s->aside.c_str());
            s->aside.clear();
            ::close (s->fd);
            s->fd = -1;
            s->committed = true;
            folders.insert (s->folder);
        }
        for (const auto& folder : folders)
            if (const int fd = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0)
            {
                ::fsync (fd);
                ::close (fd);
            }
    }
} // namespace

SafeFile::SafeFile (const juce::File& target) : sink (std::make_unique<Sink>())
{
    sink->target = target.getFullPathName().toStdString();
    sink->folder = target.getParentDirectory().getFullPathName().toStdString();
    sink->buffer.reserve (Sink::kBufferBytes);

    std::optional<mode_t> mode;
    if (const auto problem = checkTarget (sink->target, mode); problem.isNotEmpty())
    {
        sink->fail (problem);
        return;
    }

    removeStaleTemporaries (sink->folder);
    for (int attempt = 0; attempt < 16 && sink->fd < 0; ++attempt)
    {
        sink->temporary = temporaryName (sink->folder);
        // Created with the usual permissions (the process's umask applies), never over anything that is there; one
        // that replaces a file takes that file's permissions below.
        sink->fd = ::open (sink->temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (sink->fd < 0 && errno != EEXIST)
            break;
    }
    if (sink->fd < 0)
    {
        sink->failWithErrno();
        sink->temporary.clear();
        return;
    }
    // Held until the file is in place: a writer clearing the folder leaves a locked temporary alone.
    ::flock (sink->fd, LOCK_EX | LOCK_NB);
    // A file only its owner could read stays so, from its first byte on.
    if (mode)
        ::fchmod (sink->fd, *mode);
}

SafeFile::~SafeFile()
{
    if (! sink->committed)
        sink->discard();
}

bool SafeFile::ok() const noexcept
{
    return sink->good();
}

std::unique_ptr<juce::OutputStream> SafeFile::stream()
{
    if (sink->fd < 0)
        return nullptr;
    return std::make_unique<SinkStream> (*sink);
}

bool SafeFile::commit()
{
    SafeFile* const self = this;
    return commitAll ({ &self, 1 });
}

bool SafeFile::commitAll (std::span<SafeFile* const> files)
{
    std::vector<Sink*> sinks;
    for (auto* file : files)
        if (! file->sink->committed)
            sinks.push_back (file->sink.get());
    const auto abandon = [&sinks] {
        for (auto* s : sinks)
            s->discard();
        return false;
    };

    // Whatever can fail before a file is moved fails before the first one is.
    for (auto* s : sinks)
        if (! prepare (*s))
            return abandon();
    for (size_t i = 0; i < sinks.size(); ++i)
        if (! moveIntoPlace (*sinks[i]))
        {
            while (i-- > 0)
                putBack (*sinks[i]);
            return abandon();
        }
    finish (sinks);
    return true;
}

bool SafeFile::sameTarget (const juce::File& a, const juce::File& b)
{
    return a.getFileName() == b.getFileName() && resolvedFolder (a.getParentDirectory()) == resolvedFolder (b.getParentDirectory());
}

juce::String SafeFile::error() const
{
    return sink->problem;
}

bool SafeFile::writeText (const juce::File& target, const juce::String& text, juce::String* error)
{
    SafeFile file (target);
    if (auto out = file.stream())
        out->write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    const bool done = file.commit();
    if (error != nullptr)
        *error = file.error();
    return done;
}

} // namespace gj
