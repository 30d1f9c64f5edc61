// flis-render's --command against the processor driven by hand: the same commands, sent through the calls the
// window's buttons make, at the same blocks, must give the same file byte for byte.
#include "processor/PluginProcessor.h"
#include "support/RenderTool.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr double kBpm = 124.0;
constexpr int kBlock = 512;
constexpr double kSeconds = 24.0;

// The renderer's transport: from beat 0, at a fixed tempo, reading its position from a sample count.
class SteadyPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (kBpm);
        info.setTimeInSamples (sample);
        info.setTimeInSeconds (static_cast<double> (sample) / kRate);
        info.setPpqPosition (static_cast<double> (sample) / kRate * kBpm / 60.0);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setIsPlaying (true);
        return info;
    }

    int64_t sample = 0;
};

struct Timed
{
    double seconds;
    const char* what; // as --command names it
    std::function<void (fl::FlisProcessor&)> perform;
};

// Every kind of command, a few of them in one block.
const std::vector<Timed>& commands()
{
    using fl::Command;
    using P = fl::FlisProcessor;
    static const std::vector<Timed> all {
        { 2.0, "next", [] (P& p) { p.sendCommand ({ Command::next, 0, p.session.nextRandom(), 0 }); } },
        { 3.0, "mark", [] (P& p) { p.session.markBookmark(); } },
        { 4.5, "next-lane:3", [] (P& p) { p.sendCommand ({ Command::nextLane, 2, p.session.nextRandom(), 0 }); } },
        { 4.5, "next-lane:6", [] (P& p) { p.sendCommand ({ Command::nextLane, 5, p.session.nextRandom(), 0 }); } },
        { 6.0, "freeze:4",
          [] (P& p) { p.parameters.getParameter ("l3_frys")->setValueNotifyingHost (1.0f); } },
        { 7.0, "randomize", [] (P& p) { p.session.randomizeAll(); } },
        { 9.0, "undo", [] (P& p) { p.session.undoLast(); } },
        { 10.0, "back", [] (P& p) { p.sendCommand ({ Command::back, 0, 0, 0 }); } },
        { 12.0, "recall:0", [] (P& p) { p.sendCommand ({ Command::recall, 0, 0, 0 }); } },
        { 14.0, "preset:12",
          [] (P& p) {
              p.session.applyPreset (12);
              p.session.sendPendingPresetCommand();
          } },
        { 17.0, "unfreeze:4",
          [] (P& p) { p.parameters.getParameter ("l3_frys")->setValueNotifyingHost (0.0f); } },
        { 19.0, "next", [] (P& p) { p.sendCommand ({ Command::next, 0, p.session.nextRandom(), 0 }); } },
    };
    return all;
}

// The processor played as the renderer plays it: seed 0, the timer every 100 ms of rendered audio with the jobs'
// banks landing at their fixed time, 24-bit WAV out, the processor's latency taken off the start and played on at
// the end. Each command is performed before the first block that starts at or after its time.
juce::MemoryBlock renderByHand (bool withCommands)
{
    fl::FlisProcessor processor;
    processor.session.sendPendingPresetCommand();
    std::atomic<uint32_t> renderedMs { 0 };
    processor.jobs.setClock ([&renderedMs] { return renderedMs.load(); });
    processor.jobs.holdResults();
    processor.seedRandom (0);
    processor.setPlayConfigDetails (0, 2, kRate, kBlock);
    SteadyPlayHead playHead;
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (kRate, kBlock);

    juce::MemoryBlock wav;
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (new juce::MemoryOutputStream (wav, false), kRate, 2, 24, {}, 0));

    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    size_t next = 0;
    const auto total = static_cast<int64_t> (kSeconds * kRate);
    const int latency = processor.getLatencySamples();
    for (int64_t done = 0; done < total + latency;)
    {
        const int n = static_cast<int> (std::min<int64_t> (kBlock, (done < total ? total : total + latency) - done));
        for (; withCommands && next < commands().size(); ++next)
        {
            const auto& command = commands()[next];
            if (static_cast<int64_t> (std::ceil (command.seconds * kRate - 1.0e-6)) > done)
                break;
            command.perform (processor);
        }
        buffer.setSize (2, n, false, false, true);
        processor.processBlock (buffer, midi);
        const auto late = static_cast<int> (std::clamp<int64_t> (latency - done, 0, n));
        writer->writeFromAudioSampleBuffer (buffer, late, n - late);

        playHead.sample += n;
        const auto tickBefore = static_cast<int64_t> (static_cast<double> (done) / kRate * 10.0);
        done += n;
        const auto tickAfter = static_cast<int64_t> (static_cast<double> (done) / kRate * 10.0);
        for (auto tick = tickBefore + 1; tick <= tickAfter; ++tick)
        {
            renderedMs = static_cast<uint32_t> (tick * 100);
            processor.jobs.landDue();
            processor.timerTick();
        }
    }
    writer.reset(); // writes the header's final sizes
    processor.setPlayHead (nullptr);
    return wav;
}

juce::MemoryBlock renderWithTool (const juce::File& folder)
{
    const auto out = folder.getChildFile ("commands.wav");
    juce::StringArray args { FLIS_RENDER, "-o", out.getFullPathName(), "--seconds", juce::String (kSeconds),
                             "--block", juce::String (kBlock), "--bpm", juce::String (kBpm) };
    for (const auto& command : commands())
        args.addArray ({ "--command", juce::String (command.seconds) + ":" + command.what });
    return flis_test::runRenderTool (args, out);
}
} // namespace

TEST (RenderCommands, TheRendererPlaysCommandsAsTheProcessorsOwnPathDoes)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());

    const auto byTool = renderWithTool (folder.getFile());
    const auto byHand = renderByHand (true);
    ASSERT_GT (byTool.getSize(), static_cast<size_t> (kSeconds * kRate) * 6);
    EXPECT_TRUE (byTool == byHand) << "the renderer's commands sound different from the same commands sent by hand";

    // The commands change what plays, so the equality above is not that of two plain renders.
    EXPECT_FALSE (renderByHand (false) == byHand);

    folder.getFile().deleteRecursively();
}
