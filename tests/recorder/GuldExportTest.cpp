#include "recorder/GuldExport.h"

#include <gtest/gtest.h>

namespace
{

void capture (gj::GuldRecorder& r, float left, float right) { r.capture (&left, &right, 1, true); }

struct GuldExport : ::testing::Test
{
    gj::GuldRecorder recorder;

    void SetUp() override
    {
        recorder.size (48000.0, 1);
        recorder.tempo = 120.0;
        guldFolder().deleteRecursively();
    }

    static juce::File guldFolder() { return gj::guldFolder ("FLIS"); }

    gj::GuldExport selection (uint64_t start, uint64_t end)
    {
        gj::GuldExport s { recorder };
        s.start = start;
        s.end = end;
        s.product = "FLIS";
        s.laneName = [] (int lane) { return juce::String ("L") + juce::String (lane); };
        return s;
    }

    static std::vector<const juce::MidiMessageSequence::MidiEventHolder*> notesOf (const juce::MidiFile& midi, int track)
    {
        std::vector<const juce::MidiMessageSequence::MidiEventHolder*> notes;
        for (const auto* e : *midi.getTrack (track))
            if (e->message.isNoteOn())
                notes.push_back (e);
        return notes;
    }
};

TEST_F (GuldExport, FolderIsUnderTheMusicFolder)
{
    const auto folder = guldFolder();
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (folder.getFileName(), "FLIS GULD");
    EXPECT_EQ (folder.getParentDirectory().getFileName(), "Brusverk");
    EXPECT_TRUE (folder.isAChildOf (juce::File::getSpecialLocation (juce::File::userHomeDirectory))) << "tests run in a scratch home";
}

TEST_F (GuldExport, OneBarAsWav)
{
    for (int i = 0; i < 100000; ++i)
        capture (recorder, 0.5f * std::sin (static_cast<float> (i) * 0.01f), 2.0f);

    const auto file = gj::makeGuldWav (selection (1000, 97000));
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (file.getFileName().startsWith ("FLIS GULD "));
    EXPECT_TRUE (file.hasFileExtension ("wav"));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->lengthInSamples, 96000);
    juce::AudioBuffer<float> audio (2, 10);
    reader->read (&audio, 0, 10, 0, true, true);
    EXPECT_NEAR (audio.getSample (0, 0), 0.5f * std::sin (1000.0f * 0.01f), 1e-4f);
    EXPECT_NEAR (audio.getSample (1, 0), 1.0f, 1e-4f) << "clipped when it was recorded";
}

TEST_F (GuldExport, NothingToExportGivesNoFile)
{
    EXPECT_EQ (gj::makeGuldWav (selection (0, 100)), juce::File()) << "nothing recorded";
    EXPECT_EQ (gj::makeGuldMidi (selection (0, 100)), juce::File()) << "no notes";
    for (int i = 0; i < 100; ++i)
        capture (recorder, 0.1f, 0.1f);
    EXPECT_EQ (gj::makeGuldWav (selection (50, 50)), juce::File()) << "empty selection";
    EXPECT_EQ (guldFolder().getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST_F (GuldExport, MidiTimingTracksAndTempo)
{
    // One beat at 120 bpm and 48 kHz is 24000 frames, 960 ticks.
    recorder.log ({ 10000 + 24000, 2, 37, 100, 1 });
    recorder.log ({ 10000 + 48000, 1, 45, 127, 64 });
    recorder.log ({ 10000 + 48000, 7, 50, 90, 0 });
    recorder.log ({ 5000, 3, 42, 80, 1 });   // before the selection
    recorder.log ({ 90000, 3, 42, 80, 1 });  // after it

    juce::MidiFile midi;
    ASSERT_TRUE (gj::buildGuldMidi (selection (10000, 80000), midi));
    ASSERT_EQ (midi.getNumTracks(), 9);
    EXPECT_EQ (midi.getTimeFormat(), 960);

    const auto& conductor = *midi.getTrack (0);
    ASSERT_GE (conductor.getNumEvents(), 2);
    EXPECT_TRUE (conductor.getEventPointer (0)->message.isTempoMetaEvent());
    EXPECT_NEAR (conductor.getEventPointer (0)->message.getTempoSecondsPerQuarterNote(), 0.5, 1e-9);
    const auto& signature = conductor.getEventPointer (1)->message;
    const juce::uint8 expected[] { 0xFF, 0x58, 0x04, 0x04, 0x02, 0x01, 0x60 };
    ASSERT_EQ (signature.getRawDataSize(), 7);
    EXPECT_EQ (std::memcmp (signature.getRawData(), expected, 7), 0);

    for (int lane = 0; lane < 8; ++lane)
    {
        const auto& first = midi.getTrack (lane + 1)->getEventPointer (0)->message;
        EXPECT_TRUE (first.isTrackNameEvent());
        EXPECT_EQ (first.getTextFromTextMetaEvent(), "L" + juce::String (lane));
    }

    const auto click = notesOf (midi, 3);
    ASSERT_EQ (click.size(), 1u);
    EXPECT_EQ (click[0]->message.getTimeStamp(), 960.0);
    EXPECT_EQ (click[0]->message.getChannel(), 3);
    ASSERT_NE (click[0]->noteOffObject, nullptr);
    EXPECT_EQ (click[0]->noteOffObject->message.getTimeStamp(), 1176.0);

    const auto bass = notesOf (midi, 2);
    ASSERT_EQ (bass.size(), 1u);
    EXPECT_EQ (bass[0]->noteOffObject->message.getTimeStamp() - bass[0]->message.getTimeStamp(), 13824.0);
    const auto ghost = notesOf (midi, 8);
    ASSERT_EQ (ghost.size(), 1u);
    EXPECT_EQ (ghost[0]->message.getChannel(), 8);
    EXPECT_EQ (ghost[0]->noteOffObject->message.getTimeStamp() - ghost[0]->message.getTimeStamp(), 30.0);
    EXPECT_TRUE (notesOf (midi, 4).empty()) << "notes outside the selection are left out";

    recorder.tempo = 124.0;
    ASSERT_TRUE (gj::buildGuldMidi (selection (10000, 80000), midi));
    EXPECT_EQ (juce::MidiMessage::tempoMetaEvent (483870).getRawDataSize(), midi.getTrack (0)->getEventPointer (0)->message.getRawDataSize());
    EXPECT_EQ (std::memcmp (juce::MidiMessage::tempoMetaEvent (483870).getRawData(),
                            midi.getTrack (0)->getEventPointer (0)->message.getRawData(), 6), 0);
}

TEST_F (GuldExport, TheSameSecondReplacesTheFile)
{
    for (int i = 0; i < 1000; ++i)
        capture (recorder, 0.1f, 0.1f);
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        guldFolder().deleteRecursively();
        const auto a = gj::makeGuldWav (selection (0, 1000));
        const auto b = gj::makeGuldWav (selection (0, 500));
        if (a != b)
            continue; // a second boundary fell between them
        EXPECT_EQ (guldFolder().getNumberOfChildFiles (juce::File::findFiles), 1);
        EXPECT_LT (b.getSize(), 1000 * 6) << "the second export replaced the first";
        return;
    }
    FAIL() << "never managed two exports within one second";
}

} // namespace
