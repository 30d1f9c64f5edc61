/*
 * Tests SafeFile, which writes a target through a hidden temporary in the same folder and puts it
 * in place only on commit. A caller takes stream(), releases it, then calls commit() or the static
 * commitAll() for several files. On failure, error() holds the cause and the old target stays. The
 * cases cover a full disk, a writer that seeks back, targets that are not regular files, an
 * over-long name caught at construction, kept permissions, removal of temporaries left by dead
 * processes, and all-or-nothing commits of a set.
 */
#include "recorder/SafeFile.h"

#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// The temporary file's unique name is used as a folder, and TearDown removes it with its contents.
struct SafeFileTest : ::testing::Test
{
    juce::TemporaryFile scratch;
    juce::File folder;

    void SetUp() override
    {
        folder = scratch.getFile();
        ASSERT_TRUE (folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }

    // Hidden ones included: that is where temporary files go.
    int filesInFolder() const { return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories); }
};

TEST_F (SafeFileTest, ReplacesTheTargetWholeOrNotAtAll)
{
    const auto target = folder.getChildFile ("take.txt");
    ASSERT_TRUE (target.replaceWithText ("old"));

    ASSERT_TRUE (gj::SafeFile::writeText (target, "new"));
    EXPECT_EQ (target.loadFileAsString(), "new");
    EXPECT_EQ (filesInFolder(), 1) << "no temporary file stays behind";

    // A write that runs out of room: the old file stays, the error names the cause, nothing else is left.
    {
        // Two 70000-byte blocks pass the 100000 limit during the second write, and commit has to
        // report that instead of installing a short file.
        const flis_test::FileSizeLimit limit (100000);
        gj::SafeFile file (target);
        auto out = file.stream();
        ASSERT_NE (out, nullptr);
        const std::vector<char> block (70000, 'x');
        out->write (block.data(), block.size());
        out->write (block.data(), block.size());
        out.reset();
        EXPECT_FALSE (file.commit());
        EXPECT_TRUE (file.error().isNotEmpty());
    }
    EXPECT_EQ (target.loadFileAsString(), "new");
    EXPECT_EQ (filesInFolder(), 1);

    // A writer that seeks back to finish a header, as the WAV writer does.
    {
        gj::SafeFile file (target);
        auto out = file.stream();
        out->writeText ("....body", false, false, nullptr);
        out->setPosition (0);
        out->writeText ("head", false, false, nullptr);
        out.reset();
        ASSERT_TRUE (file.commit());
    }
    // The seek overwrote the first four dots, so the temporary accepts positioned writes.
    EXPECT_EQ (target.loadFileAsString(), "headbody");
}

TEST_F (SafeFileTest, RefusesTargetsThatAreNotRegularFilesAndFoldersThatAreNotThere)
{
    const auto fifo = folder.getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto subfolder = folder.getChildFile ("sub.wav");
    ASSERT_TRUE (subfolder.createDirectory());

    // A FIFO, a directory, and a path whose parent folder does not exist: each must fail and give
    // a reason.
    for (const auto& target : { fifo, subfolder, folder.getChildFile ("missing").getChildFile ("take.wav") })
    {
        SCOPED_TRACE (target.getFullPathName());
        juce::String error;
        EXPECT_FALSE (gj::SafeFile::writeText (target, "x", &error));
        EXPECT_TRUE (error.isNotEmpty());
    }
    struct stat info
    {};
    ASSERT_EQ (::stat (fifo.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode)) << "the FIFO is still a FIFO";
    EXPECT_TRUE (subfolder.isDirectory());
    // Only the FIFO and the subfolder remain, so no temporary is left after a refusal.
    EXPECT_EQ (filesInFolder(), 2);
}

TEST_F (SafeFileTest, RefusesAtOnceWhatTheRenameWouldRefuseAtTheEnd)
{
    // A name longer than the folder can hold: known before a byte is written, not when the rename fails.
    gj::SafeFile file (folder.getChildFile (juce::String::repeatedString ("x", 300) + ".wav"));
    // 300 characters plus the extension exceed the usual 255-byte name limit, so ok() is false
    // right after construction and no temporary is made.
    EXPECT_FALSE (file.ok());
    EXPECT_TRUE (file.error().isNotEmpty());
    EXPECT_EQ (filesInFolder(), 0);
}

TEST_F (SafeFileTest, KeepsThePermissionsOfTheFileItReplaces)
{
    const auto target = folder.getChildFile ("secret.txt");
    const auto path = target.getFullPathName().toStdString();
    const auto modeOf = [&] {
        struct stat info
        {};
        ::stat (path.c_str(), &info);
        return info.st_mode & 0777;
    };
    // Each mode is set on the old file before it is replaced, and the new file has to carry that
    // mode, not the process default.
    for (const mode_t mode : { 0600, 0640, 0664 })
    {
        ASSERT_TRUE (target.replaceWithText ("old"));
        ASSERT_EQ (::chmod (path.c_str(), mode), 0);
        ASSERT_TRUE (gj::SafeFile::writeText (target, "new"));
        EXPECT_EQ (modeOf(), mode);
    }
}

TEST_F (SafeFileTest, ClearsAwayTheTemporariesOfWritersThatDied)
{
    // A writer that is gone: a child process that has ended.
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit (0);
    ASSERT_GT (dead, 0);
    ASSERT_EQ (::waitpid (dead, nullptr, 0), dead);

    const auto named = [] (pid_t pid, const char* rest) { return ".flis-" + juce::String (pid) + rest; };
    // Stale names follow .flis-<pid>-<n>-<n>.part for the dead pid. Each kept name breaks one part
    // of that pattern: a live pid, another extension, a missing, extra or empty field, a
    // non-numeric pid, or no prefix.
    const juce::StringArray stale { named (dead, "-0-1.part"), named (dead, "-17-2147483646.part") };
    const juce::StringArray kept { named (::getppid(), "-0-1.part"), named (dead, "-0-1.wav"), named (dead, "-0.part"),
                                   named (dead, "-0-1-2.part"), named (dead, "--0-1.part"), ".flis-x-0-1.part", "take.part" };
    for (const auto& name : stale)
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("left behind"));
    for (const auto& name : kept)
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("not ours to remove"));
    // Named as a dead writer's, but a folder, a link, and a file a live writer holds locked.
    ASSERT_TRUE (folder.getChildFile (named (dead, "-1-1.part")).createDirectory());
    ASSERT_EQ (::symlink ("take.part", folder.getChildFile (named (dead, "-2-1.part")).getFullPathName().toRawUTF8()), 0);
    const auto locked = folder.getChildFile (named (dead, "-3-1.part"));
    ASSERT_TRUE (locked.replaceWithText ("in use"));
    const int holder = ::open (locked.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    // The lock is held through the writeText call and released only afterwards.
    ASSERT_EQ (::flock (holder, LOCK_EX), 0);

    // Writing any target in the folder triggers the sweep of stale temporaries there.
    ASSERT_TRUE (gj::SafeFile::writeText (folder.getChildFile ("take.wav"), "new"));
    ::close (holder);

    for (const auto& name : stale)
        EXPECT_FALSE (folder.getChildFile (name).exists()) << name;
    for (const auto& name : kept)
        EXPECT_TRUE (folder.getChildFile (name).existsAsFile()) << name;
    EXPECT_TRUE (folder.getChildFile (named (dead, "-1-1.part")).isDirectory());
    EXPECT_TRUE (folder.getChildFile (named (dead, "-2-1.part")).isSymbolicLink());
    EXPECT_TRUE (locked.existsAsFile());
    // The 7 kept names plus the directory, the link, the locked file and take.wav.
    EXPECT_EQ (filesInFolder(), kept.size() + 4);
}

TEST_F (SafeFileTest, CommitsASetAllOrNothing)
{
    const auto a = folder.getChildFile ("a.wav"), b = folder.getChildFile ("b.mid");
    const auto sub = folder.getChildFile ("sub");
    ASSERT_TRUE (sub.createDirectory());
    const auto c = sub.getChildFile ("c.bin");
    const auto write = [] (gj::SafeFile& file, const juce::String& text) { file.stream()->writeText (text, false, false, nullptr); };

    // The last file's final bytes do not fit, or its temporary is taken away before its turn: neither the file
    // replacing one nor the new one before it stays in place, nor does anything else.
    for (const bool vanishes : { false, true })
    {
        // Both failures hit c, the last file: either a 1000-byte limit against its 2000 bytes, or
        // its temporary deleted before commit.
        SCOPED_TRACE (vanishes ? "a temporary taken away" : "a full disk at the last bytes");
        ASSERT_TRUE (a.replaceWithText ("old a"));
        ASSERT_TRUE (c.replaceWithText ("old c"));
        {
            std::optional<flis_test::FileSizeLimit> limit;
            if (! vanishes)
                limit.emplace (1000);
            gj::SafeFile fa (a), fb (b), fc (c);
            write (fa, "new a");
            write (fb, "new b");
            write (fc, juce::String::repeatedString ("c", 2000));
            if (vanishes)
            {
                // Matches only c's temporary, by its .flis- prefix, inside sub.
                for (const auto& temporary : sub.findChildFiles (juce::File::findFiles, false, ".flis-*"))
                    ASSERT_TRUE (temporary.deleteFile());
            }
            const std::array<gj::SafeFile*, 3> set { &fa, &fb, &fc };
            EXPECT_FALSE (gj::SafeFile::commitAll (set));
            // The failure is reported on fc, not on fa, whose own write was fine.
            EXPECT_TRUE (fa.error().isEmpty());
            EXPECT_TRUE (fc.error().isNotEmpty());
        }
        EXPECT_EQ (a.loadFileAsString(), "old a");
        EXPECT_FALSE (b.exists());
        EXPECT_EQ (c.loadFileAsString(), "old c");
        // The folder holds only a and sub, and sub only the old c: b and every temporary are gone.
        EXPECT_EQ (filesInFolder(), 2);
        EXPECT_EQ (sub.getNumberOfChildFiles (juce::File::findFiles), 1);
    }

    gj::SafeFile fa (a), fb (b), fc (c);
    write (fa, "new a");
    write (fb, "new b");
    write (fc, "new c");
    const std::array<gj::SafeFile*, 3> set { &fa, &fb, &fc };
    ASSERT_TRUE (gj::SafeFile::commitAll (set));
    EXPECT_EQ (a.loadFileAsString() + b.loadFileAsString() + c.loadFileAsString(), "new anew bnew c");
    // The three entries are a, b and sub, and no copy of the replaced a or c remains.
    EXPECT_EQ (filesInFolder(), 3) << "no replaced file kept aside";
    EXPECT_EQ (sub.getNumberOfChildFiles (juce::File::findFiles), 1);
}

} // namespace
