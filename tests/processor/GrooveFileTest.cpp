// A drum loop's swing, heard from a file and taken as the "EGEN" groove.
#include "support/WavFile.h"

#include "engine/Groove.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Each test gets a fresh folder under the temp directory, removed with everything in it after the
// test.
struct GrooveFile : ::testing::Test
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("flis-groove", "");

    void SetUp() override { folder.createDirectory(); }
    void TearDown() override { folder.deleteRecursively(); }

    // Two bars at 120 bpm of sixteenth hits, every second one 0.16 step late and quieter.
    juce::File swungLoop()
    {
        // A step of 0.125 s is one sixteenth at 120 bpm; 32 steps come to 4 s, which is 176400
        // frames at 44100.
        const double rate = 44100.0, step = 0.125;
        std::vector<float> x (static_cast<size_t> (32 * step * rate));
        for (int s = 0; s < 32; ++s)
        {
            const bool off = s % 2 == 1;
            const auto start = static_cast<size_t> ((s + (off ? 0.16 : 0.0)) * step * rate);
            // Each hit is 1300 samples of a sine decaying with a time constant of 176 samples, at
            // 0.9 on the beat and 0.35 on the offbeat; the loop stops at the end of the buffer.
            for (size_t i = 0; i < 1300 && start + i < x.size(); ++i)
                x[start + i] = (off ? 0.35f : 0.9f) * static_cast<float> (std::exp (-static_cast<double> (i) / 176.0) * std::sin (static_cast<double> (i) * 1.7));
        }
        const auto file = folder.getChildFile ("loop.wav");
        // The lambda ignores its channel index, so both channels carry the same signal.
        flis_test::writeWav (file, rate, 2, static_cast<int> (x.size()), [&] (int, int i) { return x[static_cast<size_t> (i)]; });
        return file;
    }
};

TEST_F (GrooveFile, ASwungLoopBecomesTheCustomGroove)
{
    // The first 16 values are the sixteenths' offsets in steps: about 0.16 on odd sixteenths and 0
    // on even ones, within 0.03.
    const auto groove = fl::Jobs::hearGroove (swungLoop());
    ASSERT_TRUE (groove.has_value());
    for (size_t g = 0; g < 16; ++g)
        EXPECT_NEAR ((*groove)[g], g % 2 == 1 ? 0.16f : 0.0f, 0.03f) << "sixteenth " << g;

    fl::FlisProcessor processor;
    EXPECT_FALSE (processor.customGrooveValues().has_value());
    // takeGroove stores the values and switches "dna" to the custom groove.
    processor.takeGroove (*groove);
    ASSERT_TRUE (processor.customGrooveValues().has_value());
    EXPECT_EQ (*processor.customGrooveValues(), *groove);
    EXPECT_EQ (static_cast<int> (processor.parameters.getRawParameterValue ("dna")->load()), gj::kCustomGroove) << "EGEN is chosen";

    // The groove is saved in the state and read back by a fresh processor, so the restored values
    // equal the stored ones.
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    fl::FlisProcessor restored;
    restored.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_EQ (restored.customGrooveValues(), processor.customGrooveValues()) << "the project keeps it";
}

TEST_F (GrooveFile, FilesWithoutALoopGiveNothing)
{
    const auto silent = folder.getChildFile ("silent.wav");
    flis_test::writeWav (silent, 44100.0, 2, 88200, [] (int, int) { return 0.0f; });
    const auto text = folder.getChildFile ("notes.wav");
    text.replaceWithText ("not a sound at all");
    // The copy is cut to its first 3000 bytes, so its header is valid but its audio is too short
    // to hold a loop.
    auto truncated = folder.getChildFile ("cut.wav");
    swungLoop().copyFileTo (truncated);
    juce::MemoryBlock head;
    truncated.loadFileAsData (head);
    truncated.replaceWithData (head.getData(), 3000);

    // A silent file, text with a .wav name, a truncated file, a missing file and a folder must
    // each give no groove.
    for (const auto& file : { silent, text, truncated, folder.getChildFile ("missing.wav"), folder })
        EXPECT_FALSE (fl::Jobs::hearGroove (file).has_value()) << file.getFileName();
}

} // namespace
