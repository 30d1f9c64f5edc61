// The shared ring file through which sibling plug-ins pass their last 20 s of output, in four channels.
// Opened on the message thread; read by the worker (ghosts) and the message thread (liveness) while other processes
// write, with no lock between processes; destroyed only after every reader is done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace gj
{

// Layout, per channel block of 7680064 bytes (four blocks, no file header, little-endian):
//
// | offset | width        | field                                                 |
// |--------|--------------|-------------------------------------------------------|
// | 0      | uint32       | magic 0x4B525453, bytes 53 54 52 4B                   |
// | 4      | uint32       | version 1                                             |
// | 8      | uint64       | framesWritten, only grows                             |
// | 16     | int64        | lastWriteMs, wall clock; 0 when never written         |
// | 24     | 40 bytes     | reserved, zero                                        |
// | 64     | 960000 x 8   | frames: float left, float right; frame k at k mod 960000 |
//
// Every frame and every counter is one aligned 64-bit word. Other processes may map the file and use single atomic
// 64-bit accesses; this class never maps it but reads and writes whole aligned words through its descriptor
// (pread/pwrite, which see the same page cache as a mapping). A file that another process cuts short then gives a
// short count where a mapped access would fault and kill us. The headers come from other processes and are never
// trusted: no value in them can make a read leave the file.
//
// The ring is whatever the path names: a file cut short, removed, or replaced by one of the wrong size is no ring
// (nothing alive, nothing read, nothing written) until a whole one is there again; a different whole file renamed
// over the path is opened and used from the next access on. Only open creates or replaces the file.
class Kretsen
{
public:
    static constexpr int kChannels = 4;
    static constexpr uint32_t kMagic = 0x4B525453u;
    static constexpr uint32_t kVersion = 1;
    static constexpr int kSampleRate = 48000;
    static constexpr uint64_t kRingFrames = 960000; // 20 s
    static constexpr uint64_t kReadFrames = 912000; // 19 s: the second left over is the writer's room while we copy
    static constexpr int64_t kAliveMs = 2999;       // a channel is alive up to this long after its last write
    static constexpr int64_t kAheadMs = 2999;       // and while its last write is at most this far ahead of now
    static constexpr size_t kHeaderBytes = 64;
    static constexpr size_t kChannelBytes = kHeaderBytes + kRingFrames * 8;
    static constexpr size_t kFileBytes = kChannels * kChannelBytes;

    // $XDG_CONFIG_HOME/Brusverk/Kretsen/kretsen.ring, with ~/.config when XDG_CONFIG_HOME is unset or empty.
    // Creates nothing; empty when there is no home folder either.
    static std::string defaultPath();

    // Which files at the path may become the ring. The plug-in's path is the family's own, so whatever regular file
    // sits there is taken or replaced; a tool given a path by hand must not destroy a file that merely has its name.
    enum class Takeover
    {
        anyFile,
        ringsOnly // a file is taken or replaced only when it starts with the magic, or is whole with a zero first word
                  // (a fresh ring put in place but not yet stamped); any other is left as it is
    };

    // Creates the folders, creates or replaces the file unless a right-sized regular file is there, maps it and
    // stamps every channel that lacks the magic. nullptr on any failure, when something other than a regular file
    // (a folder, a FIFO, a device) sits at the path, and when `takeover` turns away the file there. A file put at
    // the path later is taken up under the same rule.
    static std::unique_ptr<Kretsen> open (const std::string& path, Takeover takeover = Takeover::anyFile);

    ~Kretsen();
    Kretsen (const Kretsen&) = delete;
    Kretsen& operator= (const Kretsen&) = delete;

    // Channel numbers are 1..4; above 4 counts as 4, 0 or less as 1.
    static int channelIndex (int channel) noexcept;

    // The file at the path is a whole ring and lastWriteMs is above 0 and within 2999 ms of nowMs, before or after
    // it. A stamp further ahead is no sign of life: its writer may have died before the clock was set back.
    bool alive (int channel, int64_t nowMs) const noexcept;

    // false, with both vectors emptied, when the channel is not alive or the file shrinks during the copy; otherwise
    // its last min (framesWritten, 912000) frames, oldest first, at 48000 Hz. A sample that is not finite reads as 0.
    bool read (int channel, int64_t nowMs, std::vector<float>& left, std::vector<float>& right) const;

    // The writer's side of the contract, for tools and tests (this program never writes audio into the ring):
    // frames into slot framesWritten mod 960000 in order, then framesWritten advanced, then lastWriteMs = nowMs.
    // Nothing is written while the path holds no whole ring.
    void write (int channel, const float* left, const float* right, int n, int64_t nowMs) noexcept;

    // Wall clock in milliseconds since the Unix epoch.
    static int64_t nowMs() noexcept;

private:
    struct File; // an open descriptor of the ring and the file it names

    Kretsen (std::string pathIn, Takeover takeoverIn, std::shared_ptr<const File> fileIn) noexcept;

    // The file to use now, after a look at the path: nullptr when no whole ring is there.
    std::shared_ptr<const File> current() const noexcept;

    const std::string path;
    const Takeover takeover;
    mutable std::mutex fileLock;              // guards the pointer below, never held during file access
    mutable std::shared_ptr<const File> file; // replaced by whichever thread first sees a new file at the path
};

} // namespace gj
