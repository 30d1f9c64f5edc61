#include "recorder/SafeFile.h"

#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{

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
    EXPECT_EQ (target.loadFileAsString(), "headbody");
}

TEST_F (SafeFileTest, RefusesTargetsThatAreNotRegularFilesAndFoldersThatAreNotThere)
{
    const auto fifo = folder.getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto subfolder = folder.getChildFile ("sub.wav");
    ASSERT_TRUE (subfolder.createDirectory());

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
    EXPECT_EQ (filesInFolder(), 2);
}

TEST_F (SafeFileTest, RefusesAtOnceWhatTheRenameWouldRefuseAtTheEnd)
{
    // A name longer than the folder can hold: known before a byte is written, not when the rename fails.
    gj::SafeFile file (folder.getChildFile (juce::String::repeatedString ("x", 300) + ".wav"));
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
    for (const mode_t mode : { 0600, 0640, 0664 })
    {
        ASSERT_TRUE (target.replaceWithText ("old"));
        ASSERT_EQ (::chmod (path.c_str(), mode), 0);
        ASSERT_TRUE (gj::SafeFile::writeText (target, "new"));
        EXPECT_EQ (modeOf(), mode);
    }
}

} // namespace
