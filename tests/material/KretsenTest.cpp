#include "material/Kretsen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;
using gj::Kretsen;

constexpr size_t kFileBytes = Kretsen::kFileBytes;
constexpr size_t kChannelBytes = Kretsen::kChannelBytes;
constexpr int64_t kNow = 1'700'000'000'000; // a plausible wall clock

// Each test gets its own folder; the ring lives two folders below it, as it does below the config folder.
struct KretsenFile : ::testing::Test
{
    fs::path root;
    std::string path;

    void SetUp() override
    {
        std::string dir = (fs::temp_directory_path() / "kretsen-test-XXXXXX").string();
        ASSERT_NE (mkdtemp (dir.data()), nullptr);
        root = dir;
        path = (root / "Brusverk" / "Kretsen" / "kretsen.ring").string();
    }

    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all (root, ignored);
    }

    void makeFile (size_t size, unsigned char fill) const
    {
        fs::create_directories (fs::path (path).parent_path());
        const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE (fd, 0);
        const std::vector<unsigned char> block (1 << 20, fill);
        for (size_t done = 0; done < size;)
        {
            const size_t piece = std::min (size - done, block.size());
            ASSERT_EQ (::pwrite (fd, block.data(), piece, static_cast<off_t> (done)), static_cast<ssize_t> (piece));
            done += piece;
        }
        ::close (fd);
    }

    // Raw access to the file through a descriptor of its own, as another process has it.
    void put (size_t offset, const void* data, size_t size) const
    {
        const int fd = ::open (path.c_str(), O_WRONLY);
        ASSERT_GE (fd, 0);
        ASSERT_EQ (::pwrite (fd, data, size, static_cast<off_t> (offset)), static_cast<ssize_t> (size));
        ::close (fd);
    }

    template <typename T>
    void put (int block, size_t offset, T value) const
    {
        put (static_cast<size_t> (block) * kChannelBytes + offset, &value, sizeof value);
    }

    std::vector<unsigned char> bytes (size_t offset, size_t size) const
    {
        std::vector<unsigned char> data (size);
        const int fd = ::open (path.c_str(), O_RDONLY);
        EXPECT_GE (fd, 0);
        EXPECT_EQ (::pread (fd, data.data(), size, static_cast<off_t> (offset)), static_cast<ssize_t> (size));
        ::close (fd);
        return data;
    }

    template <typename T>
    T get (int block, size_t offset) const
    {
        const auto raw = bytes (static_cast<size_t> (block) * kChannelBytes + offset, sizeof (T));
        T value {};
        std::memcpy (&value, raw.data(), sizeof value);
        return value;
    }

    // The file exactly as a fresh ring: four stamped headers, every other byte zero.
    void expectFreshFile() const
    {
        ASSERT_EQ (fs::file_size (path), kFileBytes);
        auto all = bytes (0, kFileBytes);
        const std::vector<unsigned char> stamp { 0x53, 0x54, 0x52, 0x4B, 0x01, 0x00, 0x00, 0x00 };
        for (size_t block = 0; block < 4; ++block)
        {
            const auto at = all.begin() + static_cast<std::ptrdiff_t> (block * kChannelBytes);
            EXPECT_TRUE (std::equal (stamp.begin(), stamp.end(), at)) << "header of channel block " << block;
            std::fill (at, at + 8, 0);
        }
        EXPECT_TRUE (std::all_of (all.begin(), all.end(), [] (unsigned char b) { return b == 0; }));
    }

    // Everything at the path, or nothing when no file is there.
    std::optional<std::vector<unsigned char>> contents() const
    {
        std::error_code missing;
        const auto size = fs::file_size (path, missing);
        if (missing)
            return std::nullopt;
        return bytes (0, static_cast<size_t> (size));
    }

    // A file of zeros, not stamped, renamed over the ring as a sibling puts a new one in place.
    void renameIn (size_t size) const
    {
        const auto aside = path + ".new";
        const int fd = ::open (aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE (fd, 0);
        ASSERT_EQ (::ftruncate (fd, static_cast<off_t> (size)), 0);
        ::close (fd);
        ASSERT_EQ (::rename (aside.c_str(), path.c_str()), 0);
    }

    void cut (size_t size) const { ASSERT_EQ (::truncate (path.c_str(), static_cast<off_t> (size)), 0); }

    std::vector<std::string> folderEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator (fs::path (path).parent_path()))
            names.push_back (entry.path().filename().string());
        return names;
    }
};

TEST_F (KretsenFile, AMissingFileIsCreatedWithItsFoldersAndStamped)
{
    const auto ring = Kretsen::open (path);
    ASSERT_NE (ring, nullptr);
    expectFreshFile();
    EXPECT_EQ (folderEntries(), std::vector<std::string> { "kretsen.ring" }) << "no temporary file left behind";
}

TEST_F (KretsenFile, ARightSizedFileIsKeptAndOnlyChannelsWithoutTheMagicAreStamped)
{
    makeFile (kFileBytes, 0xAB);
    // Block 2 belongs to a writer already: its own version, counters and audio must survive a reader's start.
    put (2, 0, Kretsen::kMagic);
    put (2, 4, uint32_t { 7 });
    put (2, 8, uint64_t { 123456 });
    put (2, 16, int64_t { kNow - 500 });
    const auto writersBlock = bytes (2 * kChannelBytes, kChannelBytes);
    struct stat before
    {};
    ASSERT_EQ (::stat (path.c_str(), &before), 0);

    const auto ring = Kretsen::open (path);
    ASSERT_NE (ring, nullptr);

    struct stat after
    {};
    ASSERT_EQ (::stat (path.c_str(), &after), 0);
    EXPECT_EQ (after.st_ino, before.st_ino) << "a right-sized file is never replaced";
    EXPECT_EQ (bytes (2 * kChannelBytes, kChannelBytes), writersBlock);
    for (int block : { 0, 1, 3 })
    {
        EXPECT_EQ (get<uint32_t> (block, 0), Kretsen::kMagic) << block;
        EXPECT_EQ (get<uint32_t> (block, 4), 1u) << block;
        EXPECT_EQ (get<uint64_t> (block, 8), 0u) << block;
        EXPECT_EQ (get<int64_t> (block, 16), 0) << block;
        EXPECT_EQ (get<uint8_t> (block, 64 + 12345), 0xAB) << "frames are not rewritten, block " << block;
    }
    EXPECT_TRUE (ring->alive (3, kNow)) << "channel number 3 is block 2";
}

TEST_F (KretsenFile, AFileOfAnyOtherSizeIsReplacedByAFreshOne)
{
    for (const size_t size : { size_t { 0 }, size_t { 1 }, kFileBytes - 1, kFileBytes + 1, 2 * kFileBytes })
    {
        makeFile (size, 0xCD);
        const auto ring = Kretsen::open (path);
        ASSERT_NE (ring, nullptr) << size;
        expectFreshFile();
        EXPECT_EQ (folderEntries(), std::vector<std::string> { "kretsen.ring" }) << size;
    }
}

// A tool's ring path is typed by hand and may name any file. Under ringsOnly a file is replaced only when it is a
// ring's own (it starts with the magic) and stamped only when it is one or a fresh whole ring; a file put at the path
// later is taken up under the same rule. Anything else stays byte for byte as it was.
TEST_F (KretsenFile, RingsOnlyLeavesEveryOtherFileAsItIs)
{
    struct Case
    {
        const char* what;
        size_t size;
        std::optional<uint32_t> first; // the first word, over bytes of 0xCD
        bool taken;
    };
    const Case cases[] {
        { "empty", 0, std::nullopt, false },
        { "text", 100, 0x706f6873, false },
        { "whole, not a ring", kFileBytes, 0x46445025, false },
        { "a ring cut short", 1000, Kretsen::kMagic, true },
        { "a ring grown", kFileBytes + 8, Kretsen::kMagic, true },
        { "a fresh whole ring", kFileBytes, 0, true },
    };
    for (const auto& c : cases)
    {
        makeFile (c.size, 0xCD);
        if (c.first)
            put (0, 0, *c.first);
        const auto before = contents();
        const auto ring = Kretsen::open (path, Kretsen::Takeover::ringsOnly);
        EXPECT_EQ (ring != nullptr, c.taken) << c.what;
        if (! c.taken)
            EXPECT_TRUE (contents() == before) << c.what;
        else if (c.size != kFileBytes)
            expectFreshFile();
        else
            EXPECT_EQ (get<uint32_t> (3, 0), Kretsen::kMagic) << c.what << ": stamped";
    }

    fs::remove (path);
    const auto ring = Kretsen::open (path, Kretsen::Takeover::ringsOnly);
    ASSERT_NE (ring, nullptr) << "nothing there";
    expectFreshFile();

    const std::vector<float> sound (480, 0.5f);
    renameIn (kFileBytes);
    put (0, 0, uint32_t { 0x46445025 });
    const auto document = contents();
    ring->write (1, sound.data(), sound.data(), 480, kNow);
    EXPECT_FALSE (ring->alive (1, kNow));
    EXPECT_TRUE (contents() == document) << "a whole file that is no ring, put in place later";

    renameIn (kFileBytes);
    ring->write (1, sound.data(), sound.data(), 480, kNow);
    EXPECT_TRUE (ring->alive (1, kNow)) << "a fresh ring put in place later";
}

TEST_F (KretsenFile, SomethingOtherThanARegularFileGivesNoRingAndStaysAsItIs)
{
    fs::create_directories (fs::path (path).parent_path());
    struct Case
    {
        const char* what;
        void (*make) (const std::string&);
        fs::file_type type;
    };
    const Case cases[] {
        // A FIFO must neither block the opening nor be replaced.
        { "fifo", [] (const std::string& p) { ASSERT_EQ (::mkfifo (p.c_str(), 0600), 0); }, fs::file_type::fifo },
        { "folder", [] (const std::string& p) { fs::create_directory (p); }, fs::file_type::directory },
        { "device", [] (const std::string& p) { fs::create_symlink ("/dev/null", p); }, fs::file_type::character },
    };
    for (const auto& c : cases)
    {
        c.make (path);
        EXPECT_EQ (Kretsen::open (path), nullptr) << c.what;
        EXPECT_EQ (fs::status (path).type(), c.type) << c.what;
        fs::remove (path);
    }

    // Nor can a ring be made where its folder cannot be.
    makeFile (10, 0);
    EXPECT_EQ (Kretsen::open (path + "/Kretsen/kretsen.ring"), nullptr);
    EXPECT_EQ (fs::file_size (path), 10u);
}

TEST_F (KretsenFile, ReadingTakesTheLastFramesAcrossTheWrap)
{
    const auto ring = Kretsen::open (path);
    ASSERT_NE (ring, nullptr);

    // Slot s of block 0 holds left = s, right = s + 0.5, laid out by hand as the file's layout says.
    std::vector<float> slots (2 * Kretsen::kRingFrames);
    for (size_t s = 0; s < Kretsen::kRingFrames; ++s)
    {
        slots[2 * s] = static_cast<float> (s);
        slots[2 * s + 1] = static_cast<float> (s) + 0.5f;
    }
    put (64, slots.data(), slots.size() * sizeof (float));
    put (0, 16, kNow);

    struct Case
    {
        uint64_t written;
        size_t frames;
        size_t firstSlot;
    };
    const Case cases[] {
        { 0, 0, 0 },
        { 100, 100, 0 },
        { 912000, 912000, 0 },
        { 912001, 912000, 1 },
        { 960000, 912000, 48000 },
        { 2000000, 912000, 128000 }, // frames 1088000..1999999: slots 128000..959999, then 0..79999
    };
    std::vector<float> left, right;
    for (const auto& c : cases)
    {
        put (0, 8, c.written);
        ASSERT_TRUE (ring->read (1, kNow, left, right)) << c.written;
        ASSERT_EQ (left.size(), c.frames) << c.written;
        ASSERT_EQ (right.size(), c.frames) << c.written;
        for (size_t i = 0; i < c.frames; ++i)
        {
            const auto slot = static_cast<float> ((c.firstSlot + i) % Kretsen::kRingFrames);
            ASSERT_EQ (left[i], slot) << "W " << c.written << ", frame " << i;
            ASSERT_EQ (right[i], slot + 0.5f) << "W " << c.written << ", frame " << i;
        }
    }
    EXPECT_EQ (left.front(), 128000.0f);
    EXPECT_EQ (left[831999], 959999.0f);
    EXPECT_EQ (left[832000], 0.0f);
    EXPECT_EQ (left.back(), 79999.0f);
}

// A stamp ahead of the clock is believed only within the same margin: one far ahead is left by a writer that died
// before the clock was set back, or is garbage, and would hold a dead channel alive for ever.
TEST_F (KretsenFile, AChannelIsAliveWithin2999MillisecondsOfItsLastWrite)
{
    const auto ring = Kretsen::open (path);
    ASSERT_NE (ring, nullptr);
    constexpr auto kMin = std::numeric_limits<int64_t>::min(), kMax = std::numeric_limits<int64_t>::max();
    struct Case
    {
        int64_t lastWriteMs, nowMs;
        bool alive;
    };
    const Case cases[] {
        { kNow - 3000, kNow, false },
        { kNow - 2999, kNow, true },
        { kNow, kNow, true },
        { 0, kNow, false }, // never written
        { 0, 0, false },
        { -1, kNow, false },
        { kMin, kMax, false },
        { 1, kMax, false },
        { kNow + 2999, kNow, true }, // stamped a little ahead of our clock: just written
        { kNow + 3000, kNow, false },
        { kNow + 60000, kNow, false },
        { kNow + 60000, kNow + 60000 - 2999, true },
        { kMax, kNow, false },
        { kMax, kMin, false },
        { kMax, kMax - 2999, true },
        { 1, kMin, false },
    };
    put (0, 8, uint64_t { 500 });
    std::vector<float> left (3, 1.0f), right (3, 1.0f);
    for (const auto& c : cases)
    {
        put (0, 16, c.lastWriteMs);
        EXPECT_EQ (ring->alive (1, c.nowMs), c.alive) << c.lastWriteMs << " at " << c.nowMs;
        EXPECT_EQ (ring->read (1, c.nowMs, left, right), c.alive) << c.lastWriteMs << " at " << c.nowMs;
        EXPECT_EQ (left.size(), c.alive ? 500u : 0u);
        EXPECT_EQ (right.size(), left.size());
    }
}

TEST_F (KretsenFile, AHostileHeaderOrBadSamplesReadSafely)
{
    const auto ring = Kretsen::open (path);
    ASSERT_NE (ring, nullptr);
    put (3, 0, uint64_t { 0xDEADBEEFDEADBEEF }); // someone wrote over the magic after we stamped it
    put (3, 16, kNow);                           // a stamp far ahead is dead: the alive table covers it

    std::vector<float> left, right;
    for (const uint64_t written : { ~uint64_t { 0 }, uint64_t { 1 } << 63, uint64_t { 960000 } * 7 + 5, uint64_t { 911999 } })
    {
        // The newest frame carries a marker; wherever the counter points, it must come out last.
        const float marker = 42.0f;
        put (3 * kChannelBytes + 64 + ((written - 1) % Kretsen::kRingFrames) * 8, &marker, sizeof marker);
        put (3, 8, written);
        ASSERT_TRUE (ring->read (4, kNow, left, right)) << written;
        EXPECT_EQ (left.size(), std::min<uint64_t> (written, Kretsen::kReadFrames)) << written;
        EXPECT_EQ (left.back(), marker) << written;
    }

    // Samples that are not numbers must not reach the chopper.
    const float bad[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity(), 0.25f };
    put (3, 8, uint64_t { 2 });
    put (3 * kChannelBytes + 64, bad, sizeof bad);
    ASSERT_TRUE (ring->read (4, kNow, left, right));
    EXPECT_EQ (left, (std::vector<float> { 0.0f, 0.0f }));
    EXPECT_EQ (right, (std::vector<float> { 0.0f, 0.25f }));
}

TEST_F (KretsenFile, WhatOneInstanceWritesAnotherReads)
{
    const auto writer = Kretsen::open (path);
    const auto reader = Kretsen::open (path);
    ASSERT_NE (writer, nullptr);
    ASSERT_NE (reader, nullptr);

    // Uneven blocks, across the end of the ring and round it once more.
    constexpr uint64_t kTotal = 1'000'003;
    std::vector<float> l (7001), r (7001);
    int64_t lastTime = 0;
    for (uint64_t k = 0; k < kTotal;)
    {
        const int n = static_cast<int> (std::min<uint64_t> (l.size(), kTotal - k));
        for (int i = 0; i < n; ++i)
        {
            l[static_cast<size_t> (i)] = static_cast<float> (k + static_cast<uint64_t> (i));
            r[static_cast<size_t> (i)] = -l[static_cast<size_t> (i)];
        }
        lastTime = kNow + static_cast<int64_t> (k);
        writer->write (2, l.data(), r.data(), n, lastTime);
        k += static_cast<uint64_t> (n);
    }
    EXPECT_EQ (get<uint64_t> (1, 8), kTotal);
    EXPECT_EQ (get<int64_t> (1, 16), lastTime);
    EXPECT_EQ (get<float> (1, 64 + (kTotal - 1) % Kretsen::kRingFrames * 8), static_cast<float> (kTotal - 1));

    std::vector<float> left, right;
    ASSERT_TRUE (reader->read (2, lastTime + 2999, left, right));
    ASSERT_EQ (left.size(), Kretsen::kReadFrames);
    for (size_t i = 0; i < left.size(); ++i)
    {
        const auto expected = static_cast<float> (kTotal - Kretsen::kReadFrames + i);
        ASSERT_EQ (left[i], expected) << i;
        ASSERT_EQ (right[i], -expected) << i;
    }
    EXPECT_FALSE (reader->alive (1, lastTime)) << "the other channels are untouched";
}

// Another process may cut the ring short or put another file in its place at any moment. That must not bring this
// one down (a mapped page past the end of a file faults): until a whole ring is back at the path there is none, and
// a writer leaves whatever is there alone.
TEST_F (KretsenFile, ACutOrReplacedFileIsNoRingUntilAWholeOneIsBack)
{
    const auto writer = Kretsen::open (path);
    const auto reader = Kretsen::open (path);
    ASSERT_NE (writer, nullptr);
    ASSERT_NE (reader, nullptr);

    struct Case
    {
        const char* what;
        std::function<void()> spoil, restore;
    };
    const Case cases[] {
        { "cut to nothing", [&] { cut (0); }, [&] { cut (kFileBytes); } },
        { "cut in half", [&] { cut (kFileBytes / 2); }, [&] { cut (kFileBytes); } },
        { "one byte short", [&] { cut (kFileBytes - 1); }, [&] { cut (kFileBytes); } },
        { "replaced by a short file", [&] { renameIn (100); }, [&] { renameIn (kFileBytes); } },
        { "replaced by a long file", [&] { renameIn (kFileBytes + 8); }, [&] { renameIn (kFileBytes); } },
        { "removed", [&] { fs::remove (path); }, [&] { renameIn (kFileBytes); } },
    };

    std::vector<float> sound (480), left, right;
    float next = 1.0f;
    const auto newSound = [&] {
        for (auto& x : sound)
            x = next++;
    };
    for (const auto& c : cases)
    {
        newSound();
        writer->write (2, sound.data(), sound.data(), 480, kNow);
        ASSERT_TRUE (reader->alive (2, kNow)) << c.what;

        c.spoil();
        const auto spoilt = contents();
        for (int channel = 1; channel <= Kretsen::kChannels; ++channel)
        {
            writer->write (channel, sound.data(), sound.data(), 480, kNow);
            left.assign (3, 1.0f);
            right.assign (3, 1.0f);
            EXPECT_FALSE (reader->alive (channel, kNow)) << c.what << ", channel " << channel;
            EXPECT_FALSE (reader->read (channel, kNow, left, right)) << c.what << ", channel " << channel;
            EXPECT_TRUE (left.empty() && right.empty()) << c.what << ", channel " << channel;
        }
        EXPECT_TRUE (contents() == spoilt) << c.what << ": the writer wrote into (or grew) a file that is no ring";

        c.restore();
        newSound();
        writer->write (2, sound.data(), sound.data(), 480, kNow);
        ASSERT_TRUE (reader->read (2, kNow, left, right)) << c.what;
        ASSERT_GE (left.size(), sound.size()) << c.what;
        EXPECT_TRUE (std::equal (sound.begin(), sound.end(), left.end() - 480)) << c.what;
        const auto written = get<uint64_t> (1, 8);
        EXPECT_EQ (get<float> (1, 64 + (written - 1) % Kretsen::kRingFrames * 8), sound.back())
            << c.what << ": not written into the file at the path";
    }

    // A whole ring renamed over a live one is taken up at once, stamped as opening stamps: the old channel went with
    // the old file.
    ASSERT_TRUE (reader->alive (2, kNow));
    renameIn (kFileBytes);
    EXPECT_FALSE (reader->alive (2, kNow));
    for (int block = 0; block < Kretsen::kChannels; ++block)
        EXPECT_EQ (get<uint32_t> (block, 0), Kretsen::kMagic) << block;
    newSound();
    writer->write (3, sound.data(), sound.data(), 480, kNow);
    EXPECT_EQ (get<uint64_t> (2, 8), 480u);
    ASSERT_TRUE (reader->read (3, kNow, left, right));
    EXPECT_EQ (left, sound);
}

// Whatever checks the size first, the file can still shrink before the access: with a writer and a reader at work,
// and the reader's instance shared by the ghost job and the liveness check as in the plug-in, it is cut and
// replaced over and over. Nothing may fault, and the ring works once it is whole again.
TEST_F (KretsenFile, TheFileCanShrinkOrBeReplacedAtAnyMomentWhileBothSidesRun)
{
    const auto writer = Kretsen::open (path);
    const auto reader = Kretsen::open (path);
    ASSERT_NE (writer, nullptr);
    ASSERT_NE (reader, nullptr);

    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 };
    const std::vector<float> block (4800, 0.25f);
    std::thread writing ([&] {
        while (! stop.load())
        {
            writer->write (1, block.data(), block.data(), static_cast<int> (block.size()), Kretsen::nowMs());
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });
    std::thread ghosts ([&] {
        std::vector<float> left, right;
        while (! stop.load())
        {
            reader->read (1, Kretsen::nowMs(), left, right);
            reads.fetch_add (1);
        }
    });
    std::thread liveness ([&] {
        while (! stop.load())
            reader->alive (1, Kretsen::nowMs());
    });

    // Each state is held until the ghost job has been through it at least once.
    const auto hold = [&] {
        for (const int seen = reads.load(); reads.load() < seen + 2;)
            std::this_thread::sleep_for (std::chrono::microseconds (500));
    };
    for (int round = 0; round < 24; ++round)
    {
        cut (round % 2 == 0 ? 0 : kFileBytes / 2 + 4096);
        hold();
        if (round % 3 == 0)
            renameIn (kFileBytes);
        else
            cut (kFileBytes);
        hold();
    }
    stop = true;
    writing.join();
    ghosts.join();
    liveness.join();

    const float marker[] { 0.75f };
    writer->write (1, marker, marker, 1, Kretsen::nowMs());
    std::vector<float> left, right;
    ASSERT_TRUE (reader->read (1, Kretsen::nowMs(), left, right));
    EXPECT_EQ (left.back(), 0.75f);
}

TEST_F (KretsenFile, ChannelNumbersOutsideOneToFourAreClamped)
{
    const auto ring = Kretsen::open (path);
    ASSERT_NE (ring, nullptr);
    const float one[] { 1.0f }, four[] { 4.0f };
    ring->write (0, one, one, 1, kNow);
    ring->write (9, four, four, 1, kNow);
    EXPECT_EQ (get<uint64_t> (0, 8), 1u);
    EXPECT_EQ (get<uint64_t> (3, 8), 1u);

    std::vector<float> left, right;
    for (const int channel : { -7, 0, 1 })
    {
        ASSERT_TRUE (ring->read (channel, kNow, left, right)) << channel;
        EXPECT_EQ (left, std::vector<float> { 1.0f }) << channel;
    }
    for (const int channel : { 4, 5, 9, std::numeric_limits<int>::max() })
    {
        ASSERT_TRUE (ring->read (channel, kNow, left, right)) << channel;
        EXPECT_EQ (left, std::vector<float> { 4.0f }) << channel;
    }
    EXPECT_FALSE (ring->alive (2, kNow));
    EXPECT_FALSE (ring->alive (3, kNow));
}

// The ghost job copies while the writer keeps writing: every copy must be a run of consecutive frames that the
// writer had already counted.
TEST_F (KretsenFile, ACopyTakenWhileTheWriterRunsIsConsistent)
{
    const auto writer = Kretsen::open (path);
    const auto reader = Kretsen::open (path);
    ASSERT_NE (writer, nullptr);
    ASSERT_NE (reader, nullptr);

    std::vector<float> block (240);
    uint64_t next = 0;
    const auto writeBlock = [&] {
        for (auto& x : block)
            x = static_cast<float> (next++);
        writer->write (1, block.data(), block.data(), static_cast<int> (block.size()), Kretsen::nowMs());
    };
    while (next < 950'000) // the run below crosses the end of the ring
        writeBlock();

    std::atomic<bool> stop { false };
    std::thread writing ([&] {
        while (! stop.load())
        {
            writeBlock();
            std::this_thread::sleep_for (std::chrono::milliseconds (1)); // 240 frames a millisecond, 5 x real time
        }
    });

    // Copies go on until the writer is well past the end of the ring, however slowly a loaded machine lets it
    // run; a copy takes a few milliseconds, so the cap is reached only if the writer stalls altogether.
    const auto crossed = Kretsen::kRingFrames + 20 * block.size();
    uint64_t counted = 0;
    const auto copies = [&] { // returns at the first failure, so that the writer is always stopped
        std::vector<float> left, right;
        for (int copy = 0; copy < 20 || (counted <= crossed && copy < 5000); ++copy)
        {
            ASSERT_TRUE (reader->read (1, Kretsen::nowMs(), left, right));
            counted = get<uint64_t> (0, 8);
            ASSERT_EQ (left.size(), Kretsen::kReadFrames);
            ASSERT_LT (left.back(), static_cast<float> (counted));
            for (size_t i = 1; i < left.size(); ++i)
                ASSERT_EQ (left[i], left[i - 1] + 1.0f) << "copy " << copy << ", frame " << i;
        }
    };
    copies();
    stop = true;
    writing.join();
    EXPECT_GT (counted, crossed) << "the copies did not run while the writer crossed the end of the ring";
}

TEST (Kretsen, DefaultPathFollowsTheConfigFolder)
{
    const auto saved = [] (const char* name) -> std::optional<std::string> {
        const char* value = std::getenv (name);
        return value != nullptr ? std::optional<std::string> (value) : std::nullopt;
    };
    const auto config = saved ("XDG_CONFIG_HOME"), home = saved ("HOME");

    setenv ("HOME", "/home/someone", 1);
    setenv ("XDG_CONFIG_HOME", "/elsewhere/cfg", 1);
    EXPECT_EQ (Kretsen::defaultPath(), "/elsewhere/cfg/Brusverk/Kretsen/kretsen.ring");
    setenv ("XDG_CONFIG_HOME", "", 1);
    EXPECT_EQ (Kretsen::defaultPath(), "/home/someone/.config/Brusverk/Kretsen/kretsen.ring");
    setenv ("XDG_CONFIG_HOME", "relative/cfg", 1);
    EXPECT_EQ (Kretsen::defaultPath(), "/home/someone/.config/Brusverk/Kretsen/kretsen.ring") << "only an absolute path counts";
    unsetenv ("XDG_CONFIG_HOME");
    EXPECT_EQ (Kretsen::defaultPath(), "/home/someone/.config/Brusverk/Kretsen/kretsen.ring");

    for (const auto& [name, value] : { std::pair { "XDG_CONFIG_HOME", config }, std::pair { "HOME", home } })
    {
        if (value)
            setenv (name, value->c_str(), 1);
        else
            unsetenv (name);
    }
}

TEST (Kretsen, NowIsTheWallClockInMilliseconds)
{
    const auto before = static_cast<int64_t> (std::time (nullptr));
    const auto now = Kretsen::nowMs();
    const auto after = static_cast<int64_t> (std::time (nullptr));
    EXPECT_GE (now, before * 1000);
    EXPECT_LT (now, (after + 1) * 1000);
}

} // namespace
