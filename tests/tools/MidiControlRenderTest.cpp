// flis-render's --midi-in with the bindings of a loaded state: a controller bound to "ut" moves the level as the
// same values automated do, and a note bound to NÄSTA plays exactly what --command next does at the block where the
// note takes effect (the block after the one it arrives in, as the message thread performs it).
#include "processor/Actions.h"
#include "processor/PluginProcessor.h"
#include "support/RenderTool.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
constexpr double kRate = 48000.0;
constexpr double kSeconds = 12.0;

struct Folder
{
    juce::TemporaryFile temporary;
    juce::File dir = temporary.getFile();
    Folder() { dir.createDirectory(); }
    ~Folder() { dir.deleteRecursively(); }
};

// A state with controller 74 bound to "ut" and note 60 to NÄSTA.
juce::File boundState (const juce::File& dir)
{
    fl::FlisProcessor p;
    p.midiControl.bind ({ false, 74 }, p.midiControl.parameterTarget ("ut"));
    p.midiControl.bind ({ true, 60 }, fl::MidiControl::actionTarget (fl::actionIndex ("next"), 0));
    juce::MemoryBlock state;
    p.getStateInformation (state);
    const auto file = dir.getChildFile ("bound.state");
    file.replaceWithData (state.getData(), state.getSize());
    return file;
}

// Controller 74 at 0.5 s to 0 (below "ut", so it does not take hold), at 1 s to 110 (passing it), at 6 s to 40;
// with `note`, note 60 at 2 s. 960 ticks per quarter at the default 120 bpm: 1920 ticks a second.
juce::File midiFile (const juce::File& dir, bool note)
{
    juce::MidiMessageSequence track;
    const auto at = [] (double seconds) { return seconds * 1920.0; };
    track.addEvent (juce::MidiMessage::controllerEvent (1, 74, 0), at (0.5));
    track.addEvent (juce::MidiMessage::controllerEvent (1, 74, 110), at (1.0));
    track.addEvent (juce::MidiMessage::controllerEvent (1, 74, 40), at (6.0));
    if (note)
    {
        track.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), at (2.0));
        track.addEvent (juce::MidiMessage::noteOff (1, 60), at (2.1));
    }
    track.updateMatchedPairs();
    juce::MidiFile file;
    file.setTicksPerQuarterNote (960);
    file.addTrack (track);
    const auto out = dir.getChildFile (note ? "with-note.mid" : "controllers.mid");
    out.deleteFile();
    juce::FileOutputStream stream (out);
    file.writeTo (stream, 1);
    return out;
}

juce::MemoryBlock render (const juce::File& dir, const juce::StringArray& extra)
{
    const auto out = dir.getChildFile ("out.wav");
    juce::StringArray args { FLIS_RENDER, "-o", out.getFullPathName(), "--seconds", juce::String (kSeconds) };
    args.addArray (extra);
    const auto wav = flis_test::runRenderTool (args, out);
    out.deleteFile();
    return wav;
}

// The level of a stretch of a WAV in dB.
double levelDb (const juce::MemoryBlock& wav, double from, double to)
{
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::MemoryInputStream (wav, false), true));
    if (reader == nullptr)
        return -1000.0;
    const auto start = static_cast<juce::int64> (from * kRate);
    const auto n = static_cast<int> ((to - from) * kRate);
    juce::AudioBuffer<float> buffer (2, n);
    reader->read (&buffer, 0, n, start, true, true);
    double sum = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
        {
            const auto x = static_cast<double> (buffer.getSample (c, i));
            sum += x * x;
        }
    return 10.0 * std::log10 (sum / (2.0 * n) + 1e-30);
}
} // namespace

TEST (MidiControlRender, BoundControllerAndNoteDriveTheRenderAsAutomationAndCommandsDo)
{
    Folder folder;
    const auto state = boundState (folder.dir).getFullPathName();
    const auto withNote = midiFile (folder.dir, true).getFullPathName();
    const auto controllers = midiFile (folder.dir, false).getFullPathName();

    // The note bound to NÄSTA arrives in the block starting at 1.9947 s and is performed before the next one, the
    // first to start at or after 2 s: where --command 2:next performs.
    const auto byNote = render (folder.dir, { "--load-state", state, "--midi-in", withNote });
    const auto byCommand = render (folder.dir, { "--load-state", state, "--midi-in", controllers, "--command", "2:next" });
    ASSERT_GT (byNote.getSize(), static_cast<size_t> (kSeconds * kRate) * 6);
    EXPECT_TRUE (byNote == byCommand) << "the NÄSTA note plays differently from --command next at its block";
    EXPECT_FALSE (byNote == render (folder.dir, { "--load-state", state, "--midi-in", controllers })) << "the note changed nothing";

    // The same values of "ut" automated at the controller's times: 0 dB until it takes hold at 1 s.
    fl::FlisProcessor p;
    auto* ut = p.parameters.getParameter ("ut");
    const auto db = [ut] (int value) { return juce::String (ut->convertFrom0to1 (static_cast<float> (value) / 127.0f)); };
    const auto automated = render (folder.dir, { "--load-state", state, "--command", "2:next", "--automate",
                                                 "ut=0:0,1:0,1.003:" + db (110) + ",6:" + db (110) + ",6.003:" + db (40) });
    struct Window
    {
        double from, to;
    };
    for (const auto& w : { Window { 0.6, 0.95 }, Window { 1.5, 5.5 }, Window { 6.5, 11.5 } })
        EXPECT_NEAR (levelDb (byCommand, w.from, w.to), levelDb (automated, w.from, w.to), 0.1) << w.from << " s to " << w.to << " s";
    EXPECT_GT (levelDb (byCommand, 1.5, 5.5) - levelDb (byCommand, 6.5, 11.5), 10.0) << "the controller moved the level";
}
