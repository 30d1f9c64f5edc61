// The processor's timer and background jobs: the radio seeker, the ghost, the sibling's sound, retiring banks.
#include "support/ProcessorHarness.h"
#include "support/WavFile.h"

#include "material/Chopper.h"
#include "material/Kretsen.h"
#include "material/SoundFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{

// A processor whose timer runs on a clock the test sets.
struct Lifecycle : ::testing::Test
{
    std::unique_ptr<fl::FlisProcessor> processor = std::make_unique<fl::FlisProcessor>();
    uint32_t clockMs = 1000;
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("flis-lifecycle", "");

    void SetUp() override
    {
        processor->jobs.setClock ([this] { return clockMs; });
        folder.createDirectory();
    }

    void TearDown() override { folder.deleteRecursively(); }

    void set (const char* id, float value)
    {
        auto* p = processor->parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    juce::File soundFile (const juce::String& name, double seconds, int channels = 2, double rate = 44100.0)
    {
        const auto file = folder.getChildFile (name);
        flis_test::writeWav (file, rate, channels, static_cast<int> (seconds * rate),
                             [rate] (int c, int i) { return flis_test::musicalSample (c, i, rate); });
        return file;
    }

    void tick (int64_t bar, bool playing = true)
    {
        processor->engine.currentBar = bar;
        processor->engine.playingFlag = playing;
        processor->timerTick();
        processor->jobs.waitForJobs();
    }

    std::array<size_t, 6> drawers() const
    {
        std::array<size_t, 6> sizes {};
        const auto bank = processor->currentBank();
        for (size_t d = 0; d < sizes.size(); ++d)
            sizes[d] = bank->drawers[d].size();
        return sizes;
    }
};

TEST_F (Lifecycle, RadioCountsItsIntervalFromTheFirstTick)
{
    set ("radio", 1.0f);
    set ("radiotakt", 1.0f); // 8 bars
    processor->library.set ({ soundFile ("a.wav", 4.0).getFullPathName() });
    clockMs = 1000; // no ghost yet (the last ghost time is 0: more than 8 s must pass)

    const int installs = processor->jobs.installs();
    tick (100);
    EXPECT_EQ (processor->jobs.installs(), installs) << "the first tick only remembers the bar";
    tick (107);
    EXPECT_EQ (processor->jobs.installs(), installs);
    tick (108);
    EXPECT_EQ (processor->jobs.installs(), installs + 1) << "eight bars later the radio loads a file";
    EXPECT_EQ (processor->jobs.loadsInFlight(), 0);

    tick (50); // the host jumped back: the interval counts from here
    tick (57);
    EXPECT_EQ (processor->jobs.installs(), installs + 1);
    tick (58);
    EXPECT_EQ (processor->jobs.installs(), installs + 2);
}

TEST_F (Lifecycle, NothingRunsWhileStoppedButOldBanksAreFreed)
{
    set ("radio", 1.0f);
    processor->library.set ({ soundFile ("a.wav", 4.0).getFullPathName() });
    std::weak_ptr<const fl::Bank> old = processor->currentBank();
    processor->jobs.install (std::make_shared<fl::Bank>());
    processor->engine.audioMicros = 0;

    const int installs = processor->jobs.installs();
    clockMs = 100000;
    processor->engine.audioMicros = 6'000'000;
    tick (500, false);
    EXPECT_EQ (processor->jobs.installs(), installs) << "no radio and no ghost while stopped";
    EXPECT_TRUE (old.expired()) << "retired banks are still freed";
}

TEST_F (Lifecycle, ARunningLoadHoldsTheRadioBack)
{
    set ("radio", 1.0f);
    set ("radiotakt", 0.0f); // 4 bars
    processor->library.set ({ soundFile ("long.wav", 120.0).getFullPathName() });
    processor->engine.currentBar = 0;
    processor->engine.playingFlag = true;
    processor->timerTick();
    processor->engine.currentBar = 4;
    processor->timerTick(); // queues the load of a long file
    EXPECT_EQ (processor->jobs.loadsInFlight(), 1);
    processor->engine.currentBar = 8;
    processor->timerTick(); // the interval has passed again, but a load is still running
    EXPECT_LE (processor->jobs.loadsInFlight(), 1);
    processor->jobs.waitForJobs();
    EXPECT_EQ (processor->jobs.loadsInFlight(), 0);
}

TEST_F (Lifecycle, GhostsFromTheOwnOutput)
{
    flis_test::Host host;
    auto& p = *host.processor;
    p.jobs.setClock ([this] { return clockMs; });
    for (int i = 0; i < 100; ++i)
        host.block (4096); // about 8.5 s of music in the recorder
    ASSERT_EQ (p.currentBank()->drawers[5].size(), 0u);

    clockMs = 20000;
    p.timerTick();
    p.jobs.waitForJobs();
    const auto ghosts = p.currentBank()->drawers[5];
    EXPECT_GT (ghosts.size(), 0u);
    EXPECT_LE (ghosts.size(), 48u);
    for (const auto& g : ghosts)
        EXPECT_EQ (g->drawer, 5);
    EXPECT_EQ (p.currentBank()->drawers[0].size(), 48u) << "the other drawers keep what they had";

    // The host stops calling the plug-in while playing: nothing new to hear, so no new banks.
    const int installs = p.jobs.installs();
    for (int i = 0; i < 10; ++i)
    {
        clockMs += 9000;
        p.timerTick();
    }
    p.jobs.waitForJobs();
    EXPECT_EQ (p.jobs.installs(), installs);
}

TEST_F (Lifecycle, TooLittleOwnOutputLeavesTheGhostsAlone)
{
    const int installs = processor->jobs.installs();
    clockMs = 20000;
    tick (3);
    EXPECT_EQ (processor->jobs.installs(), installs);
}

TEST_F (Lifecycle, GhostsAlternateBetweenRingAndOwnOutput)
{
    // A live ring channel with two seconds of a tone, and some own output in the recorder.
    auto writer = gj::Kretsen::open (gj::Kretsen::defaultPath());
    ASSERT_NE (writer, nullptr);
    ASSERT_NE (processor->ring(), nullptr);
    std::vector<float> tone (96000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * std::sin (static_cast<float> (i) * 0.05f) * (i % 12000 < 200 ? 1.0f : 0.6f);
    writer->write (1, tone.data(), tone.data(), static_cast<int> (tone.size()), gj::Kretsen::nowMs());

    flis_test::Host host;
    auto& p = *host.processor;
    p.jobs.setClock ([this] { return clockMs; });
    for (int i = 0; i < 100; ++i)
        host.block (4096);
    auto* source = p.parameters.getParameter ("spokekalla");
    source->setValueNotifyingHost (source->convertTo0to1 (2.0f)); // BÅDA

    // The total length of the ghosts tells where they came from: the ring held two seconds.
    std::vector<bool> fromRing;
    for (int run = 0; run < 4; ++run)
    {
        writer->write (1, tone.data(), tone.data(), 1, gj::Kretsen::nowMs()); // keep the channel alive
        clockMs += 9000;
        host.block (256);
        p.timerTick();
        p.jobs.waitForJobs();
        double seconds = 0.0;
        for (const auto& g : p.currentBank()->drawers[5])
            seconds += g->length() / 48000.0;
        fromRing.push_back (seconds < 2.1);
    }
    EXPECT_NE (fromRing[0], fromRing[1]);
    EXPECT_EQ (fromRing[0], fromRing[2]);
    EXPECT_EQ (fromRing[1], fromRing[3]);
}

TEST_F (Lifecycle, TheSiblingsLastSavedSoundBecomesGhosts)
{
    const auto kolven = juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Brusverk/KOLVEN GULD");
    kolven.createDirectory();
    const auto older = kolven.getChildFile ("KOLVEN GULD 1.wav");
    flis_test::writeWav (older, 48000.0, 2, 48000, [] (int, int) { return 0.0f; });
    older.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));
    flis_test::writeWav (kolven.getChildFile ("KOLVEN GULD 2.wav"), 48000.0, 2, 5 * 48000,
                         [] (int c, int i) { return flis_test::musicalSample (c, i, 48000.0); });

    processor->jobs.queueKolvenLoad();
    processor->jobs.waitForJobs();
    EXPECT_GT (drawers()[5], 0u) << "the newest file, not the silent older one";
    kolven.deleteRecursively();
}

TEST_F (Lifecycle, AShortSiblingSoundAtAHighRateStillBecomesGhosts)
{
    // 6000 frames at 96 kHz: enough for the ghosts, which count frames at the file's rate, though 3000 at 48 kHz.
    const auto kolven = juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Brusverk/KOLVEN GULD");
    kolven.createDirectory();
    flis_test::writeWav (kolven.getChildFile ("KOLVEN GULD 1.wav"), 96000.0, 2, 6000,
                         [] (int c, int i) { return flis_test::musicalSample (c, i, 96000.0); });

    processor->jobs.queueKolvenLoad();
    processor->jobs.waitForJobs();
    EXPECT_GT (drawers()[5], 0u);
    kolven.deleteRecursively();
}

TEST_F (Lifecycle, TheLibraryTakesNoPathThatWouldComeBackAsTwo)
{
    // The saved state keeps one path a line: a line feed in a name would split it in two when read back.
    const auto good = soundFile ("good.wav", 0.5);
    const auto split = soundFile ("two\nlines.wav", 0.5);
    const auto back = soundFile ("carriage\rreturn.wav", 0.5);
    processor->library.add ({ folder.getFullPathName(), split.getFullPathName(), back.getFullPathName() });
    EXPECT_EQ (processor->library.paths(), juce::StringArray (good.getFullPathName()));

    juce::MemoryBlock state;
    processor->getStateInformation (state);
    processor->library.clear();
    processor->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_EQ (processor->library.paths(), juce::StringArray (good.getFullPathName()));
}

TEST_F (Lifecycle, AFolderWithLinksBackIsAddedOnce)
{
    // Entered through a link, with two links back to the real folder: the framework's cycle check compares link
    // targets with the paths walked so far, which here never hold the real folder, and the walk doubled at each
    // level.
    const auto root = folder.getChildFile ("real");
    const auto sound = root.getChildFile ("sub").getChildFile ("loop.wav");
    ASSERT_TRUE (sound.getParentDirectory().createDirectory());
    flis_test::writeWav (sound, 44100.0, 1, 4410, [] (int, int) { return 0.1f; });
    const auto entrance = folder.getChildFile ("entrance");
    for (const auto& at : { root.getChildFile ("sub").getChildFile ("back"), root.getChildFile ("again"), entrance })
        ASSERT_EQ (::symlink (root.getFullPathName().toRawUTF8(), at.getFullPathName().toRawUTF8()), 0);

    processor->library.add ({ entrance.getFullPathName() });
    EXPECT_EQ (processor->library.paths(), juce::StringArray (entrance.getChildFile ("sub/loop.wav").getFullPathName()));
}

TEST (SoundFiles, ReadingRules)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("flis-sound", "");
    folder.createDirectory();

    // Only the first 240 seconds; a mono file fills both channels.
    const auto longFile = folder.getChildFile ("long.wav");
    flis_test::writeWav (longFile, 8000.0, 1, 8000 * 300, [] (int, int i) { return (i % 100) / 100.0f; });
    const auto sound = fl::readSoundFile (longFile);
    ASSERT_TRUE (sound.has_value());
    EXPECT_EQ (sound->frames(), 8000 * 240);
    EXPECT_EQ (sound->left, sound->right);

    // The same path always cuts the same way.
    const auto a = fl::chop (sound->left.data(), sound->right.data(), static_cast<int> (sound->frames()), sound->sampleRate, 120,
                             fl::pathHash (longFile.getFullPathName()), -1);
    const auto b = fl::chop (sound->left.data(), sound->right.data(), static_cast<int> (sound->frames()), sound->sampleRate, 120,
                             fl::pathHash (longFile.getFullPathName()), -1);
    ASSERT_EQ (a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ (a[i]->left, b[i]->left);
    EXPECT_EQ (fl::pathHash ("ab"), 31u * 'a' + 'b');
    EXPECT_EQ (fl::pathHash (""), 0u);

    // A FIFO would block the worker for good; a truncated file and garbage change nothing.
    const auto fifo = folder.getChildFile ("pipe.wav");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (fl::readSoundFile (fifo).has_value());

    const auto truncated = folder.getChildFile ("truncated.wav");
    juce::MemoryBlock bytes;
    longFile.loadFileAsData (bytes);
    truncated.replaceWithData (bytes.getData(), bytes.getSize() / 3);
    EXPECT_FALSE (fl::readSoundFile (truncated).has_value());

    const auto garbage = folder.getChildFile ("garbage.flac");
    garbage.replaceWithText (juce::String::repeatedString ("not audio ", 1000));
    EXPECT_FALSE (fl::readSoundFile (garbage).has_value());
    EXPECT_FALSE (fl::readSoundFile (folder.getChildFile ("missing.wav")).has_value());
    EXPECT_FALSE (fl::readSoundFile (folder.getChildFile ("notes.txt")).has_value());

    // A float file may hold values that are not numbers; they read as silence rather than poisoning the filters.
    const auto poisoned = folder.getChildFile ("poisoned.wav");
    flis_test::writeWav (
        poisoned, 8000.0, 2, 800, [] (int c, int i) {
            if (i == 10)
                return c == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
            return 0.5f;
        },
        32);
    const auto cleaned = fl::readSoundFile (poisoned);
    ASSERT_TRUE (cleaned.has_value());
    EXPECT_EQ (cleaned->left[10], 0.0f);
    EXPECT_EQ (cleaned->right[10], 0.0f);
    EXPECT_EQ (cleaned->left[11], 0.5f);

    folder.deleteRecursively();
}

} // namespace
