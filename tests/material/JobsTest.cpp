// The background jobs on their own: a shelf, a recorder, a library and a clock, no processor.
#include "support/WavFile.h"

#include "material/Jobs.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

// Wires one fl::Jobs to a shelf that publishes through `published`, plus atomics for audio time,
// play state and bar, a recorder, a library, a seeded random and four radio and ghost controls.
// The test drives time itself through clockMs.
struct JobsTest : ::testing::Test
{
    std::atomic<const fl::Bank*> published { nullptr };
    fl::BankShelf banks { published };
    std::atomic<int64_t> audioMicros { 0 }, bar { 0 };
    std::atomic<bool> playing { true };
    gj::GuldRecorder recorder;
    fl::Library library;
    juce::Random random { 7 };
    std::atomic<float> radio { 0.0f }, radioBars { 0.0f }, ghostSource { 0.0f }, ringChannel { 1.0f };
    uint32_t clockMs = 1000;
    // Jobs is built from references to the members above. Members are initialised in declaration
    // order, so it must stay declared after all of them.
    fl::Jobs jobs { { banks, audioMicros, playing, bar, recorder, nullptr, library, random, { &radio, &radioBars, &ghostSource, &ringChannel } } };
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("flis-jobs", "");

    void SetUp() override
    {
        // The injected clock means time moves only when a test changes clockMs.
        jobs.setClock ([this] { return clockMs; });
        folder.createDirectory();
        recorder.size (48000.0, 5);
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Captures whole one-second blocks: record (20.0) makes 20 captures of 48000 frames and
    // advances audioMicros by 20,000,000. A fractional part would be counted in audioMicros but
    // never captured.
    void record (double seconds)
    {
        std::vector<float> left (48000), right (48000);
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = flis_test::musicalSample (0, static_cast<int> (i), 48000.0);
        for (int s = 0; s < static_cast<int> (seconds); ++s)
            recorder.capture (left.data(), right.data(), 48000, true);
        audioMicros += static_cast<int64_t> (seconds * 1e6);
    }

    // Number of slices in the ghost drawer of the bank currently on the shelf.
    size_t ghosts() const { return banks.current()->drawers[static_cast<size_t> (fl::kGhostDrawer)].size(); }
};

TEST_F (JobsTest, GhostsComeFromTheRecordingEveryEightSecondsOfPlayOnly)
{
    jobs.restoreFactory();
    const auto factory = banks.current();
    record (20.0);

    playing = false;
    // 9000 ms is past the 8 s spacing, but while stopped no capture may start.
    clockMs += 9000;
    jobs.tick();
    jobs.waitForJobs();
    EXPECT_EQ (banks.current(), factory) << "nothing runs while stopped";

    playing = true;
    jobs.tick();
    jobs.waitForJobs();
    ASSERT_NE (banks.current(), factory);
    EXPECT_GT (ghosts(), 0u);
    EXPECT_EQ (banks.current()->drawers[0], factory->drawers[0]) << "the other drawers are carried over";

    const int installs = jobs.installs();
    // Only 4 s after the last capture, short of the 8 s spacing, so no new install follows.
    clockMs += 4000;
    record (4.0);
    jobs.tick();
    jobs.waitForJobs();
    EXPECT_EQ (jobs.installs(), installs) << "the next capture waits 8 s";
}

TEST_F (JobsTest, TheRadioAndTheDiceDrawFromTheLibrary)
{
    jobs.newChips();
    ASSERT_NE (banks.current(), nullptr) << "an empty library gives factory material";
    EXPECT_TRUE (banks.current()->fromFactory[0]);

    const auto file = folder.getChildFile ("loop.wav");
    flis_test::writeWav (file, 44100.0, 2, 4 * 44100, [] (int c, int i) { return flis_test::musicalSample (c, i, 44100.0); });
    library.add ({ file.getFullPathName(), folder.getChildFile ("missing.wav").getFullPathName() });
    ASSERT_EQ (library.size(), 1);

    jobs.newChips();
    jobs.waitForJobs();
    const auto& fromFactory = banks.current()->fromFactory;
    EXPECT_NE (std::count (fromFactory.begin(), fromFactory.end(), false), 0) << "the dice chopped the library's file";

    // At one install every 4 bars, bars 10 and 13 add nothing and bar 14 adds exactly one.
    radio = 1.0f; // every 4 bars
    const int installs = jobs.installs();
    for (const int64_t at : { 10, 13 })
    {
        bar = at;
        jobs.tick();
        jobs.waitForJobs();
    }
    EXPECT_EQ (jobs.installs(), installs);
    bar = 14;
    jobs.tick();
    jobs.waitForJobs();
    EXPECT_EQ (jobs.installs(), installs + 1);
}

TEST_F (JobsTest, HeldBanksLandAFixedTimeAfterTheirJobInTheOrderQueued)
{
    // From here, finished jobs wait kHeldMs on the clock before they land.
    jobs.holdResults();
    jobs.restoreFactory(); // not a job: at once
    const auto factory = banks.current();
    record (20.0);
    const auto file = folder.getChildFile ("loop.wav");
    flis_test::writeWav (file, 44100.0, 2, 4 * 44100, [] (int c, int i) { return flis_test::musicalSample (c, i, 44100.0); });
    library.add ({ file.getFullPathName() });

    clockMs = 9000;
    jobs.tick();     // a ghost capture
    jobs.newChips(); // then a library load
    jobs.waitForJobs();
    EXPECT_EQ (banks.current(), factory) << "done, but held";
    EXPECT_EQ (jobs.loadsInFlight(), 1) << "the radio waits until the load has landed";

    // 100 ms short of the hold, nothing lands. At the full hold both results land in queue order,
    // giving three installs with the restore, and the load builds on the ghosts that landed first.
    clockMs += fl::Jobs::kHeldMs - 100;
    jobs.landDue();
    EXPECT_EQ (banks.current(), factory);

    clockMs += 100;
    jobs.landDue();
    EXPECT_EQ (jobs.installs(), 3);
    EXPECT_EQ (jobs.loadsInFlight(), 0);
    EXPECT_GT (ghosts(), 0u) << "the load built on the ghosts that landed before it";
    const auto& fromFactory = banks.current()->fromFactory;
    EXPECT_NE (std::count (fromFactory.begin(), fromFactory.end(), false), 0);

    // A job not done by its time is waited for.
    record (10.0);
    // A capture starts here, and landDue after the full hold waits for it to finish before
    // installing.
    clockMs += 100;
    jobs.tick();
    clockMs += fl::Jobs::kHeldMs;
    jobs.landDue();
    EXPECT_EQ (jobs.installs(), 4);
}

} // namespace
