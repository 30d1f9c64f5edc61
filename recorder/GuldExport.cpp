#include "recorder/GuldExport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace gj
{

namespace
{
    constexpr int kTicksPerQuarter = 960;

    bool writeFrames (const std::vector<float>& left, const std::vector<float>& right, double sampleRate, SafeFile& file)
    {
        auto stream = file.stream();
        if (stream == nullptr)
            return false;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release(); // the writer owns it now

        const float* channels[] { left.data(), right.data() };
        const bool written = writer->writeFromFloatArrays (channels, 2, static_cast<int> (left.size()));
        writer.reset(); // completes the header
        return written && file.ok();
    }

    bool writeMidi (const juce::MidiFile& midi, SafeFile& file)
    {
        auto stream = file.stream();
        return stream != nullptr && midi.writeTo (*stream, 1) && file.ok();
    }

    // Moves a written file into place; when that or the writing failed, says why and leaves no file.
    bool commit (SafeFile& file, bool written, juce::String* error)
    {
        if (written && file.commit())
            return true;
        if (error != nullptr)
            *error = file.error().isNotEmpty() ? file.error() : juce::String ("the file could not be made");
        return false;
    }

    // One note of a track, in ticks from the start of the export.
    struct Note
    {
        double on = 0.0, off = 0.0;
        int note = 0, velocity = 0;
    };
} // namespace

juce::File guldFolderOf (const juce::String& product)
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Brusverk").getChildFile (product + " GULD");
}

juce::File guldFolder (const juce::String& product)
{
    const auto folder = guldFolderOf (product);
    folder.createDirectory();
    return folder;
}

juce::File guldFile (const juce::String& product, const juce::String& extension)
{
    const auto time = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H.%M.%S");
    return guldFolder (product).getChildFile (product + " GULD " + time + "." + extension);
}

bool writeGuldWav (const GuldExport& selection, SafeFile& file)
{
    std::vector<float> left, right;
    const auto n = selection.recorder.copyOut (selection.start, selection.end, left, right);
    return n >= 1 && writeFrames (left, right, selection.recorder.sampleRate, file);
}

bool buildGuldMidi (const GuldExport& selection, juce::MidiFile& midi)
{
    const auto& recorder = selection.recorder;
    const auto lock = recorder.reading();
    if (recorder.events.empty() || recorder.sampleRate <= 0.0)
        return false;

    // The frames the WAV export holds. Every note logged for a frame before the write position was logged before
    // that position was published, so the count read after it covers them.
    const auto span = recorder.held (selection.start, selection.end);
    if (span.start >= span.end)
        return false;
    const uint64_t count = recorder.eventCount.load (std::memory_order_acquire);
    const uint64_t first = count - std::min<uint64_t> (count, GuldRecorder::kEvents);

    std::vector<std::pair<uint64_t, GuldEvent>> logged; // by log number
    for (uint64_t c = first; c < count; ++c)
        if (const auto& e = recorder.events[static_cast<size_t> (c % GuldRecorder::kEvents)]; e.frame >= span.start && e.frame < span.end)
            logged.emplace_back (c, e);

    // The audio thread logs on meanwhile: entries it may have written over while they were read (the one it is
    // writing included) are left out. They are the oldest, so only the first notes go.
    std::atomic_thread_fence (std::memory_order_acquire);
    const uint64_t after = recorder.eventCount.load (std::memory_order_relaxed);
    std::erase_if (logged, [after] (const auto& entry) { return entry.first + GuldRecorder::kEvents <= after; });
    std::stable_sort (logged.begin(), logged.end(), [] (const auto& a, const auto& b) { return a.second.frame < b.second.frame; });

    std::vector<GuldEvent> notes;
    notes.reserve (logged.size());
    for (const auto& entry : logged)
        notes.push_back (entry.second);
    return buildNoteMidi (notes, span.start, span.end, recorder.tempo.load (std::memory_order_acquire), recorder.sampleRate.load(),
                          selection.laneCount, selection.laneName, midi);
}

bool buildNoteMidi (const std::vector<GuldEvent>& events, uint64_t start, uint64_t end, double tempo, double sampleRate,
                    int laneCount, const std::function<juce::String (int lane)>& laneName, juce::MidiFile& midi)
{
    if (! (tempo > 0.0 && sampleRate > 0.0))
        return false;
    const double ticksPerFrame = tempo * kTicksPerQuarter / 60.0 / sampleRate;
    // Whole ticks, as the file holds them: a note-off and the next note-on of its key then compare as written.
    const auto tickOf = [&] (uint64_t frame) { return std::round (static_cast<double> (frame - start) * ticksPerFrame); };
    const double last = tickOf (end);

    midi.clear();
    midi.setTicksPerQuarterNote (kTicksPerQuarter);

    juce::MidiMessageSequence conductor;
    conductor.addEvent (juce::MidiMessage::tempoMetaEvent (static_cast<int> (60000000.0 / tempo)), 0.0);
    conductor.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);
    midi.addTrack (conductor);

    bool anyNote = false;
    for (int lane = 0; lane < laneCount; ++lane)
    {
        std::vector<Note> notes;
        std::array<std::optional<size_t>, 128> sounding {}; // the latest note of each key
        for (const auto& e : events)
        {
            if (e.lane != lane || e.frame < start || e.frame >= end)
                continue;
            const double on = tickOf (e.frame);
            if (on >= last)
                continue;
            const int key = e.note & 0x7F;
            const int velocity = std::clamp<int> (e.velocity, 1, 127);
            const double off = std::min (on + std::round (std::max (e.length * 240.0 * 0.9, 30.0)), last);

            if (const auto previous = sounding[static_cast<size_t> (key)])
            {
                auto& p = notes[*previous];
                if (p.on == on)
                {
                    // The same key twice at once sounds as one note.
                    p.off = std::max (p.off, off);
                    p.velocity = std::max (p.velocity, velocity);
                    continue;
                }
                p.off = std::min (p.off, on);
            }
            sounding[static_cast<size_t> (key)] = notes.size();
            notes.push_back ({ on, off, key, velocity });
        }

        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::textMetaEvent (3, laneName (lane)), 0.0);
        // In order of their starts, each off right after its on: an off lands before a note-on at the same tick.
        for (const auto& n : notes)
        {
            track.addEvent (juce::MidiMessage::noteOn (lane + 1, n.note, static_cast<juce::uint8> (n.velocity)), n.on);
            track.addEvent (juce::MidiMessage::noteOff (lane + 1, n.note, static_cast<juce::uint8> (0)), n.off);
        }
        track.updateMatchedPairs();
        midi.addTrack (track);
        anyNote = anyNote || ! notes.empty();
    }
    return anyNote;
}

bool writeGuldMidi (const GuldExport& selection, SafeFile& file)
{
    juce::MidiFile midi;
    return buildGuldMidi (selection, midi) && writeMidi (midi, file);
}

juce::File makeGuldWav (const GuldExport& selection, juce::String* error)
{
    if (error != nullptr)
        error->clear();
    std::vector<float> left, right;
    if (selection.recorder.copyOut (selection.start, selection.end, left, right) < 1)
        return {};
    const auto target = guldFile (selection.product, "wav");
    SafeFile file (target);
    return commit (file, writeFrames (left, right, selection.recorder.sampleRate, file), error) ? target : juce::File();
}

juce::File makeGuldMidi (const GuldExport& selection, juce::String* error)
{
    if (error != nullptr)
        error->clear();
    juce::MidiFile midi;
    if (! buildGuldMidi (selection, midi))
        return {};
    const auto target = guldFile (selection.product, "mid");
    SafeFile file (target);
    return commit (file, writeMidi (midi, file), error) ? target : juce::File();
}

} // namespace gj
