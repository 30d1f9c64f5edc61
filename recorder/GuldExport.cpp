#include "recorder/GuldExport.h"

#include <algorithm>

namespace gj
{

namespace
{
    constexpr int kTicksPerQuarter = 960;

    // Opens a fresh file for writing, replacing any file of that name.
    std::unique_ptr<juce::FileOutputStream> createFresh (const juce::File& file)
    {
        if (file.exists() && ! file.deleteFile())
            return nullptr;
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        return stream->openedOk() ? std::move (stream) : nullptr;
    }
    bool writeFrames (const std::vector<float>& left, const std::vector<float>& right, double sampleRate, const juce::File& file)
    {
        auto stream = createFresh (file);
        if (stream == nullptr)
            return false;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0));
        if (writer == nullptr)
        {
            stream.reset();
            file.deleteFile();
            return false;
        }
        stream.release(); // the writer owns it now

        const float* channels[] { left.data(), right.data() };
        const bool written = writer->writeFromFloatArrays (channels, 2, static_cast<int> (left.size()));
        writer.reset(); // completes the header
        if (! written)
            file.deleteFile();
        return written;
    }

    bool writeMidi (const juce::MidiFile& midi, const juce::File& file)
    {
        auto stream = createFresh (file);
        if (stream == nullptr)
            return false;
        const bool written = midi.writeTo (*stream, 1) && stream->getStatus().wasOk();
        stream.reset();
        if (! written)
            file.deleteFile();
        return written;
    }
} // namespace

juce::File guldFolder (const juce::String& product)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userMusicDirectory)
                            .getChildFile ("Brusverk")
                            .getChildFile (product + " GULD");
    folder.createDirectory();
    return folder;
}

juce::File guldFile (const juce::String& product, const juce::String& extension)
{
    const auto time = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H.%M.%S");
    return guldFolder (product).getChildFile (product + " GULD " + time + "." + extension);
}

bool writeGuldWav (const GuldExport& selection, const juce::File& file)
{
    std::vector<float> left, right;
    const auto n = selection.recorder.copyOut (selection.start, selection.end, left, right);
    return n >= 1 && writeFrames (left, right, selection.recorder.sampleRate, file);
}

bool buildGuldMidi (const GuldExport& selection, juce::MidiFile& midi)
{
    const auto& recorder = selection.recorder;
    const auto lock = recorder.reading();
    const uint64_t count = recorder.eventCount.load (std::memory_order_acquire);
    const uint64_t kept = std::min<uint64_t> (count, GuldRecorder::kEvents);
    if (recorder.events.empty() || recorder.sampleRate <= 0.0)
        return false;

    const double tempo = recorder.tempo.load (std::memory_order_acquire);
    const double ticksPerFrame = tempo * kTicksPerQuarter / 60.0 / recorder.sampleRate.load();

    midi.clear();
    midi.setTicksPerQuarterNote (kTicksPerQuarter);

    juce::MidiMessageSequence conductor;
    conductor.addEvent (juce::MidiMessage::tempoMetaEvent (static_cast<int> (60000000.0 / tempo)), 0.0);
    conductor.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);
    midi.addTrack (conductor);

    bool anyNote = false;
    for (int lane = 0; lane < selection.laneCount; ++lane)
    {
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::textMetaEvent (3, selection.laneName (lane)), 0.0);

        for (uint64_t c = count - kept; c < count; ++c)
        {
            const auto& e = recorder.events[static_cast<size_t> (c % GuldRecorder::kEvents)];
            if (e.lane != lane || e.frame < selection.start || e.frame >= selection.end)
                continue;

            const double on = static_cast<double> (e.frame - selection.start) * ticksPerFrame;
            const double length = std::max (e.length * 240.0 * 0.9, 30.0);
            const int note = e.note & 0x7F;
            track.addEvent (juce::MidiMessage::noteOn (lane + 1, note, static_cast<juce::uint8> (std::min<int> (e.velocity, 127))), on);
            track.addEvent (juce::MidiMessage::noteOff (lane + 1, note, static_cast<juce::uint8> (0)), on + length);
            anyNote = true;
        }

        track.updateMatchedPairs();
        midi.addTrack (track);
    }
    return anyNote;
}

bool writeGuldMidi (const GuldExport& selection, const juce::File& file)
{
    juce::MidiFile midi;
    return buildGuldMidi (selection, midi) && writeMidi (midi, file);
}

juce::File makeGuldWav (const GuldExport& selection)
{
    std::vector<float> left, right;
    if (selection.recorder.copyOut (selection.start, selection.end, left, right) < 1)
        return {};
    const auto file = guldFile (selection.product, "wav");
    return writeFrames (left, right, selection.recorder.sampleRate, file) ? file : juce::File();
}

juce::File makeGuldMidi (const GuldExport& selection)
{
    juce::MidiFile midi;
    if (! buildGuldMidi (selection, midi))
        return {};
    const auto file = guldFile (selection.product, "mid");
    return writeMidi (midi, file) ? file : juce::File();
}

} // namespace gj
