/*
 * Tests the export of a selected range of recorder frames to a 24-bit stereo WAV and a nine-track
 * MIDI file in the per-product folder, driving a gj::GuldRecorder directly. Each test fills the
 * recorder through capture and log, builds a selection with the fixture, then calls the makers,
 * the builder buildGuldMidi or the writers with a SafeFile, and reads the result back with JUCE.
 * SetUp empties the folder first, so counting its files shows what an export left behind. The
 * cases cover timing in ticks, clamping to the selection, empty input, same-second name clashes, a
 * full disk and a ring that has wrapped many times.
 */
#include "recorder/GuldExport.h"

#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <map>

namespace
{

// Feeds exactly one stereo frame, passing the addresses of the by-value samples as one-sample
// channel buffers.
void capture (gj::GuldRecorder& r, float left, float right) { r.capture (&left, &right, 1, true); }

struct GuldExport : ::testing::Test
{
    gj::GuldRecorder recorder;

    // At 48 kHz and 120 bpm a beat is 24000 frames; deleting the folder makes every file count in
    // a test start from zero.
    void SetUp() override
    {
        recorder.size (48000.0, 1);
        recorder.tempo = 120.0;
        guldFolder().deleteRecursively();
    }

    static juce::File guldFolder() { return gj::guldFolder ("FLIS"); }

    // Hidden ones included: that is where temporary files go.
    static int filesInFolder() { return guldFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories); }

    // Start and end are recorder frames with the end left out: selection (50, 50) is empty and a
    // note at frame 10 falls outside selection (0, 10). Lanes are named L0, L1 and so on, so track
    // names can be checked.
    gj::GuldExport selection (uint64_t start, uint64_t end)
    {
        gj::GuldExport s { recorder };
        s.start = start;
        s.end = end;
        s.product = "FLIS";
        s.laneName = [] (int lane) { return juce::String ("L") + juce::String (lane); };
        return s;
    }

    // Collects one track's note-ons in order; the tests read each note's end through the holder's
    // noteOffObject.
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
    // guldFolder is expected to hand back an existing directory even though SetUp has just deleted
    // it.
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (folder.getFileName(), "FLIS GULD");
    EXPECT_EQ (folder.getParentDirectory().getFileName(), "Brusverk");
    EXPECT_TRUE (folder.isAChildOf (juce::File::getSpecialLocation (juce::File::userHomeDirectory))) << "tests run in a scratch home";
}

TEST_F (GuldExport, OneBarAsWav)
{
    for (int i = 0; i < 100000; ++i)
        capture (recorder, 0.5f * std::sin (static_cast<float> (i) * 0.01f), 2.0f);

    // Frames 1000 to 97000 are 96000 frames: two seconds at 48 kHz, four beats at 120 bpm.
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
    // The first exported sample is recorded frame 1000, so the file starts at the selection's
    // start, not at frame 0.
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
    // The first field is the frame, the second the lane, the third the key and the last the length
    // in steps, as the later tests bear out.
    recorder.log ({ 10, 0, 36, 100, 1 });
    // Preset to a non-empty text so the check below proves the maker clears it rather than leaving
    // it untouched.
    juce::String error = "x";
    EXPECT_EQ (gj::makeGuldMidi (selection (0, 10), &error), juce::File()) << "the note starts where the selection ends";
    EXPECT_TRUE (error.isEmpty()) << "nothing to export is no failure";
    EXPECT_EQ (guldFolder().getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST_F (GuldExport, MidiTimingTracksAndTempo)
{
    // One beat at 120 bpm and 48 kHz is 24000 frames, 960 ticks.
    for (int i = 0; i < 100000; ++i)
        capture (recorder, 0.1f, 0.1f);
    // Frame 34000 is 24000 frames, one beat, after the selection start, so this lane 2 note on
    // track 3 and channel 3 starts at 960 ticks; its one step ends at 1176, 216 ticks later.
    recorder.log ({ 10000 + 24000, 2, 37, 100, 1 });
    // Starts two beats in, at 1920 ticks; 64 steps would run far past frame 80000, which is 70000
    // frames or 2800 ticks after the start, so the note-off lands there.
    recorder.log ({ 10000 + 48000, 1, 45, 127, 64 });
    // Zero steps still give a note 30 ticks long, on track 8 and channel 8.
    recorder.log ({ 10000 + 48000, 7, 50, 90, 0 });
    recorder.log ({ 5000, 3, 42, 80, 1 });  // before the selection
    recorder.log ({ 90000, 3, 42, 80, 1 }); // after it

    juce::MidiFile midi;
    // Track 0 holds tempo and time signature; tracks 1 to 8 hold lanes 0 to 7, each opened by its
    // lane name.
    ASSERT_TRUE (gj::buildGuldMidi (selection (10000, 80000), midi));
    ASSERT_EQ (midi.getNumTracks(), 9);
    EXPECT_EQ (midi.getTimeFormat(), 960);

    const auto& conductor = *midi.getTrack (0);
    ASSERT_GE (conductor.getNumEvents(), 2);
    EXPECT_TRUE (conductor.getEventPointer (0)->message.isTempoMetaEvent());
    EXPECT_NEAR (conductor.getEventPointer (0)->message.getTempoSecondsPerQuarterNote(), 0.5, 1e-9);
    const auto& signature = conductor.getEventPointer (1)->message;
    // Compared byte for byte with a fixed time-signature meta event.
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
    EXPECT_EQ (bass[0]->message.getTimeStamp(), 1920.0);
    EXPECT_EQ (bass[0]->noteOffObject->message.getTimeStamp(), 2800.0) << "64 steps run past the selection: closed at its end";
    const auto ghost = notesOf (midi, 8);
    ASSERT_EQ (ghost.size(), 1u);
    EXPECT_EQ (ghost[0]->message.getChannel(), 8);
    EXPECT_EQ (ghost[0]->noteOffObject->message.getTimeStamp() - ghost[0]->message.getTimeStamp(), 30.0);
    EXPECT_TRUE (notesOf (midi, 4).empty()) << "notes outside the selection are left out";

    // 60,000,000 microseconds divided by 124 is 483870.97, so the tempo event must carry 483870,
    // the value cut rather than rounded. Reusing the same MidiFile also shows the builder replaces
    // what it held: event 0 is the new tempo.
    recorder.tempo = 124.0;
    ASSERT_TRUE (gj::buildGuldMidi (selection (10000, 80000), midi));
    EXPECT_EQ (juce::MidiMessage::tempoMetaEvent (483870).getRawDataSize(), midi.getTrack (0)->getEventPointer (0)->message.getRawDataSize());
    EXPECT_EQ (std::memcmp (juce::MidiMessage::tempoMetaEvent (483870).getRawData(),
                            midi.getTrack (0)->getEventPointer (0)->message.getRawData(), 6),
               0);
}

TEST_F (GuldExport, TheSameSecondReplacesTheFile)
{
    for (int i = 0; i < 1000; ++i)
        capture (recorder, 0.1f, 0.1f);
    // Two exports within one second are expected to get the same name; three tries allow for a
    // second boundary falling between them.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        guldFolder().deleteRecursively();
        const auto a = gj::makeGuldWav (selection (0, 1000));
        const auto b = gj::makeGuldWav (selection (0, 500));
        if (a != b)
            continue; // a second boundary fell between them
        EXPECT_EQ (guldFolder().getNumberOfChildFiles (juce::File::findFiles), 1);
        // 1000 frames of 24-bit stereo are 6000 bytes of samples alone, so a smaller file can only
        // hold the 500-frame export.
        EXPECT_LT (b.getSize(), 1000 * 6) << "the second export replaced the first";
        return;
    }
    FAIL() << "never managed two exports within one second";
}

// Reads a written MIDI file back as it is on disk, without JUCE closing notes for it.
juce::MidiFile readMidi (const juce::File& file)
{
    juce::MidiFile midi;
    juce::FileInputStream in (file);
    // EXPECT rather than ASSERT, since gtest's ASSERT only works in functions returning void; a
    // failed read hands back an empty MidiFile.
    EXPECT_TRUE (in.openedOk() && midi.readFrom (in, false)) << file.getFullPathName();
    return midi;
}

TEST_F (GuldExport, AFullDiskLeavesNoFileAndSaysWhy)
{
    for (int i = 0; i < 100000; ++i)
        capture (recorder, 0.1f, -0.1f);
    // A note every 100 frames, cycling through lanes 0 to 7 and keys 36 to 59: 1000 notes, 125 on
    // each lane.
    for (uint64_t frame = 0; frame < 100000; frame += 100)
        recorder.log ({ frame, static_cast<uint8_t> (frame / 100 % 8), static_cast<uint8_t> (36 + frame / 100 % 24), 100, 1 });
    const auto all = selection (0, 100000);
    juce::MidiFile probe;
    // Proves there is something to export, so an empty result under the limit below can only come
    // from the failed write.
    ASSERT_TRUE (gj::buildGuldMidi (all, probe));

    // The window's makers: a WAV of 600 kB and a MIDI file of about 8 kB, against room for 1000 bytes.
    {
        // The limit lasts only for this block; 100000 frames at 6 bytes each are the 600 kB of WAV
        // samples.
        const flis_test::FileSizeLimit limit (1000);
        juce::String error;
        EXPECT_EQ (gj::makeGuldWav (all, &error), juce::File());
        EXPECT_TRUE (error.isNotEmpty());
        error.clear();
        EXPECT_EQ (gj::makeGuldMidi (all, &error), juce::File());
        EXPECT_TRUE (error.isNotEmpty()) << "a failed write is not taken for nothing to export";
    }
    EXPECT_EQ (filesInFolder(), 0) << "neither a truncated file nor a temporary one";

    // The renderer's writers leave the commit to their caller: a write that did not fit fails there at the latest.
    for (const bool midi : { false, true })
    {
        {
            const flis_test::FileSizeLimit limit (1000);
            // Commits only if the write reported success; the limit may show in either step, and
            // both must leave an error text.
            gj::SafeFile file (guldFolder().getChildFile ("out"));
            const bool written = midi ? gj::writeGuldMidi (all, file) : gj::writeGuldWav (all, file);
            EXPECT_FALSE (written && file.commit()) << midi;
            EXPECT_TRUE (file.error().isNotEmpty());
        }
        EXPECT_EQ (filesInFolder(), 0);
    }

    // With room again the same exports are whole.
    juce::String error;
    const auto wav = gj::makeGuldWav (all, &error);
    EXPECT_TRUE (error.isEmpty());
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 100000);
    // Track 1 holds lane 0's 125 notes, so with their note-offs and the name it has well over 100
    // events.
    EXPECT_GT (readMidi (gj::makeGuldMidi (all)).getTrack (1)->getNumEvents(), 100);
}

TEST_F (GuldExport, MidiCoversTheFramesOfTheWavAfterHoursOfRecording)
{
    // A one-minute ring at 1024 Hz and 120 bpm: a beat is 512 frames, 960 ticks; a step 128 frames. Hours of
    // steps scroll it round many times and the note log more than once. The kick sounds on every beat, 100 frames
    // in, as a lone full-scale frame; the bass plays every step, four steps long, on one key for a bar at a time,
    // and now and then strikes the same key twice at once.
    recorder.size (1024.0, 1);
    recorder.tempo = 120.0;
    // Every check below is stated in terms of the ring's length rather than a fixed count.
    const uint64_t cap = recorder.capacity;
    // 120000 steps of 128 frames are 15,360,000 frames, 15000 seconds at 1024 Hz.
    constexpr int kSteps = 120000;
    std::vector<float> silence (128, 0.0f), click (128, 0.0f);
    click[100] = 1.0f;
    for (int step = 0; step < kSteps; ++step)
    {
        // Notes are logged relative to the write position before the step's audio is captured, so
        // the kick at at + 100 lands on sample 100 of the same block, where the click is.
        const uint64_t at = recorder.writePosition.load();
        const bool beat = step % 4 == 0;
        if (beat)
            recorder.log ({ at + 100, 0, 36, 110, 1 });
        const auto key = static_cast<uint8_t> (33 + (step / 16) % 3);
        recorder.log ({ at + 7, 1, key, 90, 4 });
        // Every 37th step adds a second, two-step note on the same key at the same frame, so the
        // exporter must not strike a key that is still sounding.
        if (step % 37 == 0)
            recorder.log ({ at + 7, 1, key, 120, 2 });
        const auto& audio = beat ? click : silence;
        recorder.capture (audio.data(), audio.data(), 128, true);
    }
    // Both the audio ring and the note log have wrapped, so the export must read each from its
    // oldest surviving entries.
    ASSERT_GT (recorder.writePosition.load(), 100 * cap);
    ASSERT_GT (recorder.eventCount.load(), gj::GuldRecorder::kEvents);

    // Asks from frame 0, long gone from the ring; the WAV's length below shows the export keeps
    // only the frames still held.
    const auto all = selection (0, recorder.writePosition.load());
    const auto wavFile = gj::makeGuldWav (all);
    const auto midiFile = gj::makeGuldMidi (all);
    ASSERT_TRUE (wavFile.existsAsFile());
    ASSERT_TRUE (midiFile.existsAsFile());

    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wavFile.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->lengthInSamples, static_cast<juce::int64> (cap)) << "the WAV holds what the ring still holds";
    juce::AudioBuffer<float> audio (2, static_cast<int> (cap));
    reader->read (&audio, 0, static_cast<int> (cap), 0, true, true);
    std::vector<double> clicks; // in ticks from the WAV's first frame
    for (int i = 0; i < audio.getNumSamples(); ++i)
        if (audio.getSample (0, i) > 0.5f)
            clicks.push_back (i * 1.875);
    // One click per beat of 512 frames across the ring's span.
    ASSERT_EQ (clicks.size(), cap / 512);

    const auto midi = readMidi (midiFile);
    ASSERT_EQ (midi.getNumTracks(), 9);
    std::vector<double> kicks;
    for (const auto* e : *midi.getTrack (1))
        if (e->message.isNoteOn())
            kicks.push_back (e->message.getTimeStamp());
    ASSERT_EQ (kicks.size(), clicks.size()) << "a kick for every click in the WAV, none from before it";
    for (size_t i = 0; i < kicks.size(); ++i)
        ASSERT_NEAR (kicks[i], clicks[i], 0.5) << "kick " << i;

    // Every track on its own: a key sounds until its note-off, each note-off ends a sounding key, and nothing
    // outlasts the WAV.
    const double end = static_cast<double> (cap) * 1.875;
    int bassNotes = 0;
    for (int t = 1; t < midi.getNumTracks(); ++t)
    {
        std::map<int, bool> sounding;
        for (const auto* e : *midi.getTrack (t))
        {
            const auto& m = e->message;
            if (! m.isNoteOnOrOff())
                continue;
            ASSERT_LE (m.getTimeStamp(), end) << "track " << t;
            // A key first seen on this track starts out as not sounding.
            auto& on = sounding[m.getNoteNumber()];
            if (m.isNoteOn())
            {
                ASSERT_FALSE (on) << "track " << t << ": key " << m.getNoteNumber() << " struck again while it sounds, at " << m.getTimeStamp();
                // Only track 2, which holds lane 1, carries the bass.
                bassNotes += t == 2 ? 1 : 0;
            }
            else
                ASSERT_TRUE (on) << "track " << t << ": note-off without a note-on, key " << m.getNoteNumber() << " at " << m.getTimeStamp();
            on = m.isNoteOn();
        }
        for (const auto& [key, on] : sounding)
            EXPECT_FALSE (on) << "track " << t << ": key " << key << " never ends";
    }
    EXPECT_GE (bassNotes, static_cast<int> (cap / 128) - 1) << "one bass note a step, the first perhaps begun before the WAV";
}

} // namespace
