// The library: folders the window adds are walked away from the caller, every file once, in order; a new list
// (a loaded project, RENSA) drops what a walk still had to add.
#include "material/Library.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{

struct Folder
{
    juce::File dir = juce::File::createTempFile ("library");
    Folder() { dir.createDirectory(); }
    ~Folder() { dir.deleteRecursively(); }
};

// n empty sound files in a folder (their content is not read when they are listed).
void fill (const juce::File& folder, int n)
{
    folder.createDirectory();
    for (int i = 0; i < n; ++i)
        folder.getChildFile (juce::String::formatted ("%06d.wav", i)).create();
}

bool waitWhileSearching (const fl::Library& library)
{
    for (int i = 0; i < 6000 && library.searching(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    return ! library.searching();
}

TEST (Library, AFolderOfThousandsIsWalkedAwayFromTheCallerEveryFileOnce)
{
    Folder folder;
    const auto big = folder.dir.getChildFile ("big");
    fill (big, 20000);
    fill (folder.dir.getChildFile ("small"), 3);

    fl::Library library;
    library.add ({ folder.dir.getChildFile ("small/000001.wav").getFullPathName() });
    library.addLater ({ big.getFullPathName() });
    EXPECT_TRUE (library.searching()) << "the call returned before the walk was done";
    library.addLater ({ folder.dir.getChildFile ("small").getFullPathName(), big.getFullPathName() });
    ASSERT_TRUE (waitWhileSearching (library));

    // The first file, then the big folder's in order, then the small folder's other two: nothing twice.
    const auto paths = library.paths();
    ASSERT_EQ (paths.size(), 20003);
    EXPECT_TRUE (paths[0].endsWith ("small/000001.wav"));
    EXPECT_TRUE (paths[1].endsWith ("big/000000.wav"));
    EXPECT_TRUE (paths[20000].endsWith ("big/019999.wav"));
    EXPECT_TRUE (paths[20001].endsWith ("small/000000.wav"));
    EXPECT_TRUE (paths[20002].endsWith ("small/000002.wav"));
    EXPECT_EQ (library.found(), 20003) << "the last walk's count";
}

TEST (Library, ANewListDropsWhatAWalkStillHadToAdd)
{
    Folder folder;
    const auto big = folder.dir.getChildFile ("big");
    fill (big, 20000);

    fl::Library library;
    library.addLater ({ big.getFullPathName() });
    library.set ({ "/music/kept.wav" });
    ASSERT_TRUE (waitWhileSearching (library));
    EXPECT_EQ (library.paths(), juce::StringArray ({ "/music/kept.wav" }));

    library.addLater ({ big.getFullPathName() });
    library.clear();
    ASSERT_TRUE (waitWhileSearching (library));
    EXPECT_TRUE (library.empty());

    // A library that goes while it walks stops and goes.
    auto walking = std::make_unique<fl::Library>();
    walking->addLater ({ big.getFullPathName(), big.getFullPathName() });
    walking.reset();
}

} // namespace
