// The outputs a host may add: every lane on an output of its own, and the lanes' notes as MIDI.
#include "processor/MidiOut.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace
{

using flis_test::Host;

constexpr int kMaxBlock = 8192;

// Records every chunk's lane buses as the master chain receives them.
struct LaneTap final : fl::StemTap
{
    std::array<std::vector<float>, 2 * fl::kLanes> lanes;

    void take (const fl::LaneBuses& buses, int numSamples) noexcept override
    {
        for (size_t ch = 0; ch < lanes.size(); ++ch)
            lanes[ch].insert (lanes[ch].end(), buses[ch / 2][ch % 2].data(), buses[ch / 2][ch % 2].data() + numSamples);
    }
};

// What a host heard: the mix's channels, then each lane's left and right when the lanes are on.
struct Heard
{
    std::vector<std::vector<float>> channels;

    void take (const juce::AudioBuffer<float>& buffer, int n)
    {
        channels.resize (static_cast<size_t> (buffer.getNumChannels()));
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            channels[static_cast<size_t> (ch)].insert (channels[static_cast<size_t> (ch)].end(), buffer.getReadPointer (ch),
                                                       buffer.getReadPointer (ch) + n);
    }
};

// The host enables every lane output and prepares again, as a host does after changing the layout.
void enableLanes (Host& host)
{
    ASSERT_TRUE (host.processor->enableAllBuses());
    host.processor->prepareToPlay (host.sampleRate, kMaxBlock);
    host.buffer.setSize (host.processor->getTotalNumOutputChannels(), kMaxBlock);
}

// Blocks of many sizes over a few bars: rolling from the start, a stop, a jump back into bar 2.
template <typename EachBlock>
void play (Host& host, EachBlock&& each)
{
    static constexpr int sizes[] { 1, 64, 255, 256, 257, 512, 1000, 4096, 3, 2048 };
    const auto seconds = [&] (double s) { return static_cast<int> (s * host.sampleRate); };
    int done = 0;
    for (int i = 0; done < seconds (6.0); ++i)
    {
        if (done >= seconds (3.0) && done < seconds (3.5))
            host.playHead.playing = false;
        else if (! host.playHead.playing)
        {
            host.playHead.playing = true;
            host.playHead.ppq = 8.0;
        }
        const int n = sizes[static_cast<size_t> (i) % std::size (sizes)];
        host.block (n);
        each (n);
        done += n;
    }
}

struct LaneCase
{
    double sampleRate;
    int mixChannels;
};

TEST (LaneOutputs, CarryEachLaneAsTheMasterChainGetsItLinedUpWithAnUnchangedMix)
{
    for (const auto& c : { LaneCase { 48000.0, 2 }, LaneCase { 44100.0, 1 }, LaneCase { 96000.0, 2 } })
    {
        const std::string label = std::to_string (static_cast<int> (c.sampleRate)) + " Hz, mix of " + std::to_string (c.mixChannels);
        Host plain (c.mixChannels, kMaxBlock, c.sampleRate), lanes (c.mixChannels, kMaxBlock, c.sampleRate);
        plain.processor->prepareToPlay (c.sampleRate, kMaxBlock); // prepared as often as the other
        enableLanes (lanes);
        ASSERT_EQ (lanes.buffer.getNumChannels(), c.mixChannels + 2 * fl::kLanes) << label;

        LaneTap tap;
        lanes.processor->engine.setStemTap (&tap);
        Heard withLanes, without;
        play (lanes, [&] (int n) { withLanes.take (lanes.buffer, n); });
        play (plain, [&] (int n) { without.take (plain.buffer, n); });
        lanes.processor->engine.setStemTap (nullptr);

        for (int ch = 0; ch < c.mixChannels; ++ch)
            EXPECT_TRUE (withLanes.channels[static_cast<size_t> (ch)] == without.channels[static_cast<size_t> (ch)])
                << label << ": the mix's channel " << ch << " is as it is without the lane outputs";

        // Each lane output is the lane's bus, the master chain's latency late: bit for bit, so their sum is the
        // chain's input (before the ducking, which stays on the mix).
        const auto latency = static_cast<size_t> (lanes.processor->getLatencySamples());
        ASSERT_GT (latency, 0u);
        for (size_t ch = 0; ch < tap.lanes.size(); ++ch)
        {
            const auto& out = withLanes.channels[static_cast<size_t> (c.mixChannels) + ch];
            const auto& in = tap.lanes[ch];
            ASSERT_EQ (out.size(), in.size());
            size_t wrong = 0, first = out.size();
            for (size_t t = 0; t < out.size(); ++t)
                if (out[t] != (t < latency ? 0.0f : in[t - latency]) && wrong++ == 0)
                    first = t;
            EXPECT_EQ (wrong, 0u) << label << ": lane " << fl::laneName (static_cast<int> (ch / 2)) << " channel " << ch % 2
                                  << ", first at sample " << first;
        }

        float kick = 0.0f;
        for (const float v : withLanes.channels[static_cast<size_t> (c.mixChannels)])
            kick = std::max (kick, std::abs (v));
        EXPECT_GT (kick, 0.1f) << label << ": the kick plays on its output";
    }
}

// What the plug-in sent, at the samples of the host's running count.
struct Sent
{
    int64_t at;
    int status, note, velocity;
};

// n samples in blocks of the sizes given in turn; the host hands every block an empty MIDI buffer, as hosts do.
std::vector<Sent> playFor (Host& host, int64_t& clock, int64_t n)
{
    static constexpr int sizes[] { 512, 1, 300, 4096, 255, 257, 64, 2048 };
    std::vector<Sent> sent;
    for (size_t i = 0; n > 0; ++i)
    {
        const int size = static_cast<int> (std::min<int64_t> (sizes[i % std::size (sizes)], n));
        host.midi.clear();
        host.block (size);
        for (const auto event : host.midi)
            sent.push_back ({ clock + event.samplePosition, event.data[0], event.data[1], event.data[2] });
        clock += size;
        n -= size;
    }
    host.midi.clear();
    return sent;
}

void set (Host& host, const char* id, float value)
{
    auto* p = host.processor->parameters.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

// Every note-on ended by a note-off on its channel, none begun again while it sounds; what is still sounding.
int unended (const std::vector<Sent>& sent, std::string& problem)
{
    std::map<std::pair<int, int>, int> sounding;
    for (const auto& m : sent)
    {
        auto& n = sounding[{ m.status & 0x0f, m.note }];
        if ((m.status & 0xf0) == 0x90)
        {
            if (n++ > 0 && problem.empty())
                problem = "note " + std::to_string (m.note) + " begun again while it sounds, at " + std::to_string (m.at);
        }
        else if ((m.status & 0xf0) == 0x80 && n-- == 0 && problem.empty())
            problem = "a note-off without its note, at " + std::to_string (m.at);
    }
    int left = 0;
    for (const auto& [key, n] : sounding)
        left += n;
    return left;
}

struct MidiCase
{
    const char* label;
    std::vector<std::pair<const char*, float>> settings;
    std::vector<int> silentLanes; // lanes that must send nothing
};

// Eight bars rolling, then stopped for two seconds: the notes sent are the recorder's log of those bars, each on its
// lane's channel at the very sample the log gives, and every one has ended once the transport has stopped.
TEST (MidiOut, SendsTheLoggedNotesOfTheAudibleLanesAtTheirSamples)
{
    const MidiCase cases[] {
        { "TON and LUFT muted", { { "l5_tyst", 1.0f }, { "l6_tyst", 1.0f } }, { 5, 6 } },
        { "the Arc low", { { "bage", 1.0f }, { "bagelangd", 0.0f } }, { 2, 4, 5, 6, 7 } }, // intensity 0.22 to 0.3
    };
    for (const auto& c : cases)
    {
        Host host;
        set (host, "midiut", 1.0f);
        for (const auto& [id, value] : c.settings)
            set (host, id, value);
        int64_t clock = 0;
        const auto bars = static_cast<int64_t> (8 * 4 * 60.0 / 124.0 * host.sampleRate);
        auto sent = playFor (host, clock, bars);
        host.playHead.playing = false;
        const auto after = playFor (host, clock, static_cast<int64_t> (2 * host.sampleRate));
        sent.insert (sent.end(), after.begin(), after.end());

        const auto& guld = host.processor->engine.guld;
        std::vector<Sent> logged, ons;
        for (uint64_t i = 0; i < guld.eventCount.load(); ++i)
        {
            const auto& e = guld.events[static_cast<size_t> (i % gj::GuldRecorder::kEvents)];
            if (static_cast<int64_t> (e.frame) < bars) // the recording counts every sample while the transport rolls
                logged.push_back ({ static_cast<int64_t> (e.frame), 0x90 | e.lane, e.note, e.velocity });
        }
        for (const auto& m : sent)
            if ((m.status & 0xf0) == 0x90 && m.at < bars)
                ons.push_back (m);
        const auto order = [] (const Sent& a, const Sent& b) { return std::tie (a.at, a.status, a.note) < std::tie (b.at, b.status, b.note); };
        std::sort (logged.begin(), logged.end(), order);
        std::sort (ons.begin(), ons.end(), order);

        ASSERT_GT (logged.size(), 30u) << c.label;
        ASSERT_EQ (ons.size(), logged.size()) << c.label;
        for (size_t i = 0; i < ons.size(); ++i)
        {
            const auto& on = ons[i];
            const auto& want = logged[i];
            ASSERT_TRUE (on.at == want.at && on.status == want.status && on.note == want.note && on.velocity == want.velocity)
                << c.label << ": note " << i << " sent at " << on.at << " (status " << on.status << ", " << on.note << ", "
                << on.velocity << "), logged at " << want.at << " (" << want.status << ", " << want.note << ", " << want.velocity << ")";
        }
        for (const int lane : c.silentLanes)
            EXPECT_EQ (std::count_if (sent.begin(), sent.end(), [&] (const Sent& m) { return (m.status & 0x0f) == lane; }), 0)
                << c.label << ": lane " << fl::laneName (lane);

        std::string problem;
        EXPECT_EQ (unended (sent, problem), 0) << c.label << ": notes still sounding two seconds after the stop";
        EXPECT_EQ (problem, "") << c.label;
        EXPECT_TRUE (std::none_of (sent.begin(), sent.end(), [&] (const Sent& m) { return (m.status & 0xf0) == 0x90 && m.at >= bars + 2 * host.processor->getLatencySamples(); }))
            << c.label << ": nothing begins after the stop";
    }
}

// Off, nothing is sent; turned off while notes sound, those end at once and nothing begins after.
TEST (MidiOut, OffSendsNothingAndTurningItOffEndsWhatSounds)
{
    Host host;
    int64_t clock = 0;
    EXPECT_TRUE (playFor (host, clock, 96000).empty());

    set (host, "midiut", 1.0f);
    // Into a stretch where the bass and the kick sound, then off.
    auto sent = playFor (host, clock, 96000 + 700);
    ASSERT_FALSE (sent.empty());
    std::string problem;
    ASSERT_GT (unended (sent, problem), 0) << "a note sounds when the switch goes off";

    set (host, "midiut", 0.0f);
    const auto offAt = clock;
    const auto after = playFor (host, clock, 96000);
    for (const auto& m : after)
        EXPECT_TRUE ((m.status & 0xf0) == 0x80 && m.at == offAt) << "at " << m.at << ": status " << m.status;
    sent.insert (sent.end(), after.begin(), after.end());
    EXPECT_EQ (unended (sent, problem), 0);
    EXPECT_EQ (problem, "");
}

// The scheduler alone, block by block: a note begun again before its note-off ends first, at the same sample; one
// that would start with an earlier one replaces it; stop ends what has begun and drops what has not.
TEST (MidiOut, NotesOverlapNeverAndStopEndsWhatBegan)
{
    fl::MidiOut out;
    std::vector<Sent> sent;
    int64_t clock = 0;
    const auto block = [&] (int n) {
        out.emit (clock, n, [&] (int at, int status, int note, int velocity) { sent.push_back ({ clock + at, status, note, velocity }); });
        clock += n;
    };
    out.add (10, 1, 40, 100, 2, 100.0f); // 180 samples long
    out.add (60, 1, 40, 90, 1, 100.0f);  // begins while the first sounds
    out.add (60, 2, 40, 80, 1, 100.0f);  // the same note on another lane is another note
    out.add (300, 3, 50, 70, 1, 100.0f);
    out.add (300, 3, 50, 75, 1, 100.0f); // at the same sample: replaces the one before
    block (64);
    block (256);
    out.add (400, 4, 60, 64, 1, 100.0f);
    out.add (900, 5, 61, 64, 1, 100.0f);
    block (100); // 320..420: the note at 400 begins
    out.stop();
    block (100);

    const std::vector<std::tuple<int64_t, int, int, int>> expected {
        { 10, 0x91, 40, 100 },
        { 60, 0x81, 40, 0 },
        { 60, 0x91, 40, 90 },
        { 60, 0x92, 40, 80 },
        { 150, 0x81, 40, 0 },
        { 150, 0x82, 40, 0 },
        { 300, 0x93, 50, 75 },
        { 390, 0x83, 50, 0 },
        { 400, 0x94, 60, 64 },
        { 420, 0x84, 60, 0 },
    };
    std::vector<std::tuple<int64_t, int, int, int>> got;
    for (const auto& m : sent)
        got.emplace_back (m.at, m.status, m.note, m.velocity);
    EXPECT_EQ (got, expected);
    EXPECT_TRUE (out.idle());
}

// A project saved before the switch existed never sent MIDI, and loads with it off whatever the instance had; one
// saved with it on brings it back on.
TEST (MidiOut, TheSwitchInSavedStates)
{
    fl::FlisProcessor p;
    auto* midiut = p.parameters.getParameter ("midiut");
    midiut->setValueNotifyingHost (1.0f);
    juce::MemoryBlock on;
    p.getStateInformation (on);

    const auto old = flis_test::wrapState (R"(<FLIS preset="3"><PARAM id="tonart" value="2"/></FLIS>)");
    ASSERT_TRUE (p.loadState (old.getData(), static_cast<int> (old.getSize())));
    EXPECT_EQ (p.parameters.getRawParameterValue ("tonart")->load(), 2.0f);
    EXPECT_EQ (p.parameters.getRawParameterValue ("midiut")->load(), 0.0f);

    ASSERT_TRUE (p.loadState (on.getData(), static_cast<int> (on.getSize())));
    EXPECT_EQ (p.parameters.getRawParameterValue ("midiut")->load(), 1.0f);
    EXPECT_EQ (p.parameters.getRawParameterValue ("tonart")->load(), 9.0f);
}

} // namespace
