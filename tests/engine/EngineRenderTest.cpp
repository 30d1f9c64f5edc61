// The engine's sound as a whole: ten seconds at the default settings with the factory material.
#include "engine/Engine.h"
#include "material/Factory.h"
#include "support/EngineProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

namespace
{

// The factory material, built once for every render here.
const fl::Bank& factoryBank()
{
    static const auto bank = fl::factory::build();
    return *bank;
}

struct Rendered
{
    uint64_t hash = 0xCBF29CE484222325ull; // FNV-1a over the output's bits
    double peak = 0.0, sumSquares = 0.0;
    size_t samples = 0;
    std::array<uint64_t, fl::kLanes> notes {};
};

Rendered renderDefault (double seconds, int chunk, float gain = 1.0f)
{
    auto engine = std::make_unique<fl::Engine>();
    engine->prepare (48000.0f);
    engine->bank.store (&factoryBank());

    fl::EngineParams params;
    params.gain = gain;
    std::vector<float> left (256), right (256);
    Rendered r;
    const auto total = static_cast<int> (seconds * 48000.0);
    double ppq = 0.0;
    for (int done = 0; done < total; done += chunk)
    {
        engine->processChunk (params, 124.0, ppq, true, left.data(), right.data(), chunk);
        ppq += chunk * 124.0 / 60.0 / 48000.0;
        for (int i = 0; i < chunk; ++i)
            for (const float x : { left[static_cast<size_t> (i)], right[static_cast<size_t> (i)] })
            {
                r.hash = (r.hash ^ std::bit_cast<uint32_t> (x)) * 0x100000001B3ull;
                r.peak = std::max (r.peak, std::abs (static_cast<double> (x)));
                r.sumSquares += static_cast<double> (x) * static_cast<double> (x);
                ++r.samples;
            }
    }
    for (int k = 0; k < fl::kLanes; ++k)
        r.notes[static_cast<size_t> (k)] = engine->notesFired (k);
    return r;
}

TEST (EngineRender, EveryLanePlaysAndTheLevelIsSane)
{
    const auto r = renderDefault (10.0, 256);
    for (int k = 0; k < fl::kLanes; ++k)
        EXPECT_GT (r.notes[static_cast<size_t> (k)], 0u) << "lane " << k;
    EXPECT_EQ (r.notes[0], 21u) << "four on the floor at 124 bpm from the very first downbeat";
    EXPECT_GT (r.peak, 0.1);
    EXPECT_LE (r.peak, static_cast<double> (fl::MasterChain::kCeiling));
    const double rms = std::sqrt (r.sumSquares / static_cast<double> (r.samples));
    EXPECT_GT (rms, 0.02);
}

TEST (EngineRender, ChunkSizeDoesNotChangeTheMusic)
{
    // Notes land on the same samples; only per-chunk decisions (coefficient updates, the silence skip) differ. At
    // -12 dB, below the limiter: its peak hold would answer those tiny differences each in its own time.
    const auto a = renderDefault (4.0, 256, 0.25f);
    const auto b = renderDefault (4.0, 64, 0.25f);
    EXPECT_EQ (a.notes, b.notes);
    EXPECT_NEAR (a.peak, b.peak, a.peak * 0.01);
    EXPECT_NEAR (a.sumSquares, b.sumSquares, a.sumSquares * 0.01);
}

TEST (EngineRender, EveryFiredNoteIsInTheRecordersLog)
{
    auto engine = std::make_unique<fl::Engine>();
    engine->guld.size (48000.0, 5);
    engine->prepare (48000.0f);
    engine->bank.store (&factoryBank());

    const fl::EngineParams params;
    std::vector<float> left (256), right (256);
    double ppq = 0.0;
    for (int chunk = 0; chunk < 48000 * 8 / 256; ++chunk)
    {
        engine->processChunk (params, 124.0, ppq, true, left.data(), right.data(), 256);
        ppq += 256 * 124.0 / 60.0 / 48000.0;
    }

    const auto& guld = engine->guld;
    uint64_t fired = 0;
    for (int k = 0; k < fl::kLanes; ++k)
        fired += engine->notesFired (k);
    ASSERT_EQ (guld.eventCount.load(), fired);

    std::array<uint64_t, fl::kLanes> logged {};
    for (uint64_t i = 0; i < fired; ++i)
    {
        const auto& e = guld.events[static_cast<size_t> (i)];
        ASSERT_LT (e.lane, fl::kLanes);
        ++logged[e.lane];
        EXPECT_LT (e.frame, guld.writePosition.load() + static_cast<uint64_t> (engine->latency()));
        EXPECT_GE (e.velocity, 1);
        EXPECT_LE (e.velocity, 127);
        if (e.lane == 0)
        {
            EXPECT_EQ (e.note, 36);
        }
        if (e.lane == 1)
        {
            EXPECT_GE (e.length, 1);
            EXPECT_LE (e.length, 64);
        }
        else
        {
            EXPECT_EQ (e.length, 1);
        }
        if (i > 0)
        {
            EXPECT_GE (e.frame, guld.events[static_cast<size_t> (i - 1)].frame) << "in the order they fired";
        }
    }
    for (int k = 0; k < fl::kLanes; ++k)
        EXPECT_EQ (logged[static_cast<size_t> (k)], engine->notesFired (k)) << "lane " << k;
}

// A render of the default sound at 128 bpm in which `move` changes the settings at `at` seconds (never, when
// negative); both channels, interleaved.
std::vector<float> renderMoving (const std::function<void (fl::EngineParams&)>& setUp,
                                 const std::function<void (fl::EngineParams&)>& move, double at, double seconds)
{
    auto engine = std::make_unique<fl::Engine>();
    engine->prepare (48000.0f);
    engine->bank.store (&factoryBank());

    fl::EngineParams params;
    setUp (params);
    std::vector<float> left (256), right (256), out;
    const auto total = static_cast<int> (seconds * 48000.0);
    const auto moveAt = at < 0.0 ? total : static_cast<int> (at * 48000.0);
    double ppq = 0.0;
    for (int done = 0; done < total; done += 256)
    {
        if (done == moveAt)
            move (params);
        engine->processChunk (params, 128.0, ppq, true, left.data(), right.data(), 256);
        ppq += 256 * 128.0 / 60.0 / 48000.0;
        for (size_t i = 0; i < 256; ++i)
            out.insert (out.end(), { left[i], right[i] });
    }
    return out;
}

// The largest change from one sample to the next on either channel, in frames [from, to).
float largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    float step = 0.0f;
    for (size_t i = std::max<size_t> (from, 1); i < to; ++i)
        for (size_t c = 0; c < 2; ++c)
            step = std::max (step, std::abs (x[2 * i + c] - x[2 * (i - 1) + c]));
    return step;
}

// One lane on its own, everything else muted, without the vinyl's hiss, at 128 bpm; the recorder's log and the
// output (left channel) of `seconds`.
struct Solo
{
    std::vector<gj::GuldEvent> log;
    std::vector<float> out;
    uint64_t fired = 0;
};

Solo renderSolo (int lane, fl::EngineParams params, float rate, double seconds, const fl::Roll* roll = nullptr)
{
    auto engine = std::make_unique<fl::Engine>();
    engine->guld.size (static_cast<double> (rate), 1); // the log is all that is read
    engine->prepare (rate);
    engine->bank.store (&factoryBank());
    if (roll != nullptr)
        fl::EngineProbe::replaceRoll (*engine, *roll);

    params.skiva = 0.0f;
    for (int k = 0; k < fl::kLanes; ++k)
        params.lane[static_cast<size_t> (k)].tyst = k != lane;

    Solo solo;
    std::vector<float> left (256), right (256);
    double ppq = 0.0;
    for (int done = 0; done < static_cast<int> (seconds * static_cast<double> (rate)); done += 256)
    {
        engine->processChunk (params, 128.0, ppq, true, left.data(), right.data(), 256);
        ppq += 256 * 128.0 / 60.0 / static_cast<double> (rate);
        solo.out.insert (solo.out.end(), left.begin(), left.end());
    }
    const auto& guld = engine->guld;
    for (uint64_t i = 0; i < guld.eventCount.load(); ++i)
        solo.log.push_back (guld.events[static_cast<size_t> (i)]);
    solo.fired = engine->notesFired (lane);
    return solo;
}

TEST (EngineRender, ALoggedNoteStartsWhereItsSoundStarts)
{
    // Each lane plays one note a bar, on a different step for each lane and nudged by a different amount so that
    // the groove and the nudge move them differently. Its first note comes out of digital silence: its sound
    // must start within 1 ms of the logged frame. No age colour: a 12-bit one holds a quiet attack at exactly zero
    // until it passes the first step.
    fl::EngineParams params;
    params.alder = 0;
    fl::Roll roll;
    for (int k = 0; k < fl::kLanes; ++k)
    {
        auto& lane = roll.lanes[static_cast<size_t> (k)];
        lane.home = fl::Pattern {};
        auto& step = lane.home.steps[static_cast<size_t> ((k * 5 + 1) % 16)];
        step.on = true;
        step.accent = k % 2 == 0;
        step.nudge = static_cast<int8_t> (k * 6 - 20);
        lane.live = lane.home;
        params.lane[static_cast<size_t> (k)].frys = true;
    }

    for (int k = 0; k < fl::kLanes; ++k)
    {
        const auto solo = renderSolo (k, params, 48000.0f, 2.0, &roll);
        ASSERT_FALSE (solo.log.empty()) << "lane " << k;
        const auto t = static_cast<size_t> (solo.log.front().frame);
        ASSERT_EQ (solo.log.front().lane, k);
        const auto onset = static_cast<size_t> (std::find_if (solo.out.begin(), solo.out.end(), [] (float x) { return std::abs (x) > 1.0e-6f; })
                                                - solo.out.begin());
        EXPECT_LE (std::max (onset, t) - std::min (onset, t), 48u) << "lane " << k << ": logged at " << t << ", sounds at " << onset;
    }
}

TEST (EngineRender, NotesOfALaneTheArcHasFadedOutAreNotLogged)
{
    // The first half minute of a deep Arc (which starts low), at a low rate to keep it quick. Every logged note is heard: within
    // 100 ms of it the lane's output reaches -120 dBFS (a lane the Arc has taken out sinks far below that).
    fl::EngineParams params;
    params.bage = 1.0f;
    params.bageMin = 6;
    constexpr float kRate = 8000.0f;
    uint64_t unheard = 0;
    for (int k = 2; k < fl::kLanes; ++k)
    {
        const auto solo = renderSolo (k, params, kRate, 30.0);
        for (const auto& e : solo.log)
        {
            const auto t = static_cast<size_t> (e.frame);
            float peak = 0.0f;
            for (size_t i = t; i < std::min (solo.out.size(), t + 800); ++i)
                peak = std::max (peak, std::abs (solo.out[i]));
            EXPECT_GT (peak, 1.0e-6f) << "lane " << k << ", note at " << static_cast<float> (t) / kRate << " s";
        }
        unheard += solo.fired - solo.log.size();
    }
    EXPECT_GT (unheard, 0u) << "the Arc took lanes out for a while, and their notes were not logged";
}

struct Move
{
    const char* what;
    std::function<void (fl::EngineParams&)> from, to;
    float skiva = 0.0f; // the vinyl amount on either side of the move
};

TEST (EngineRender, MovingALevelOrAColourStageAddsNoStepBeyondWhatTheMusicMakes)
{
    const auto dB = [] (float x) { return std::pow (10.0f, x / 20.0f); };
    const std::vector<Move> moves {
        { "ut 0 to -12 dB", [] (auto& p) { p.skiva = 0.0f; }, [&] (auto& p) { p.gain = dB (-12.0f); } },
        { "ut -24 to +6 dB", [&] (auto& p) { p.skiva = 0.0f, p.gain = dB (-24.0f); }, [&] (auto& p) { p.gain = dB (6.0f); } },
        { "kick level to 0.1", [] (auto& p) { p.skiva = 0.0f; }, [] (auto& p) { p.lane[0].niva = 0.1f; } },
        { "bass level to 1", [] (auto& p) { p.skiva = 0.0f; }, [] (auto& p) { p.lane[1].niva = 1.0f; } },
        { "vinyl off", [] (auto& p) { p.skiva = 0.3f; }, [] (auto& p) { p.skiva = 0.0f; }, 0.3f },
        { "vinyl on", [] (auto& p) { p.skiva = 0.0f; }, [] (auto& p) { p.skiva = 0.3f; }, 0.3f },
        { "vinyl 0.15 to 1", [] (auto&) {}, [] (auto& p) { p.skiva = 1.0f; }, 1.0f },
        // The tape below the limiter: what the limiter does around a click depends on how loud the last 100 ms were,
        // which the tape changes.
        { "tape off", [&] (auto& p) { p.skiva = 0.0f, p.band = 1.0f, p.gain = dB (-12.0f); }, [] (auto& p) { p.band = 0.0f; } },
        { "tape on", [&] (auto& p) { p.skiva = 0.0f, p.band = 0.0f, p.gain = dB (-12.0f); }, [] (auto& p) { p.band = 1.0f; } },
    };

    // Around the move (2 ms before to 60 ms after) no step may be larger than the music makes there with the
    // settings before or after the move (give or take a tenth: the limiter meets a gliding level), plus, with
    // the vinyl on, the largest step of one crackle (which falls at
    // random moments): twice the crackle filter's coefficient at 3.5 kHz, times 0.25, times the vinyl amount.
    // Moves on a kick (beat 5 at 128 bpm) and between two steps.
    for (const double at : { 60.0 / 128.0 * 4.0, 2.0 })
    {
        const auto frame = static_cast<size_t> (at * 48000.0) / 256 * 256;
        const size_t from = frame - 96, to = frame + 48 * 60;
        for (const auto& m : moves)
        {
            const auto moved = renderMoving (m.from, m.to, static_cast<double> (frame) / 48000.0, 2.2);
            const float before = largestStep (renderMoving (m.from, m.to, -1.0, 2.2), from, to);
            const float after = largestStep (renderMoving ([&] (auto& p) { m.from (p), m.to (p); }, m.to, -1.0, 2.2), from, to);
            const float crackle = 2.0f * (1.0f - std::exp (-2.0f * std::numbers::pi_v<float> * 3500.0f / 48000.0f)) * 0.25f * m.skiva;
            EXPECT_LE (largestStep (moved, from, to), std::max (before, after) * 1.1f + crackle)
                << m.what << " at " << at << " s (the music steps by " << before << " and " << after << ")";
        }
    }
}

TEST (EngineRender, GoldenHash)
{
    // Bit-exact output of this build's engine: optimisations must leave it unchanged.
    EXPECT_EQ (renderDefault (10.0, 256).hash, 0x4DBE768C27B74042ull);
}

} // namespace

// The stems are exactly what enters the master chain: a second master chain fed the tapped lane buses gives the
// engine's own output bit for bit, with vinyl and tape on; and tapping changes nothing the engine plays.
TEST (EngineRender, TheStemTapHandsOnWhatEntersTheMasterChain)
{
    struct Tap final : fl::StemTap
    {
        fl::MasterChain master;
        gj::GuldRecorder recorder;
        fl::MasterSettings settings;
        std::vector<float> left, right;

        void take (const fl::LaneBuses& buses, int n) noexcept override
        {
            std::vector<float> l (static_cast<size_t> (n)), r (static_cast<size_t> (n));
            master.process (settings, buses, l.data(), r.data(), n, true, recorder);
            left.insert (left.end(), l.begin(), l.end());
            right.insert (right.end(), r.begin(), r.end());
        }
    };

    fl::EngineParams params;
    params.skiva = 0.6f;
    params.band = 0.5f;
    params.gain = 0.8f;

    const auto render = [&] (fl::StemTap* tap) {
        auto engine = std::make_unique<fl::Engine>();
        engine->guld.size (48000.0, 1);
        engine->prepare (48000.0f);
        engine->bank.store (&factoryBank());
        engine->setStemTap (tap);
        std::vector<float> out;
        std::array<float, 256> left {}, right {};
        double ppq = 0.0;
        for (int done = 0; done < 4 * 48000; done += 200)
        {
            engine->processChunk (params, 124.0, ppq, true, left.data(), right.data(), 200);
            ppq += 200 * 124.0 / 60.0 / 48000.0;
            for (size_t i = 0; i < 200; ++i)
            {
                out.push_back (left[i]);
                out.push_back (right[i]);
            }
        }
        return out;
    };

    Tap tap;
    tap.recorder.size (48000.0, 1);
    tap.master.prepare (48000.0f);
    tap.settings = { params.skiva, params.band, params.gain };
    const auto tapped = render (&tap);
    EXPECT_EQ (tapped, render (nullptr)) << "tapping changes nothing";

    ASSERT_EQ (tap.left.size() * 2, tapped.size());
    for (size_t i = 0; i < tap.left.size(); ++i)
    {
        ASSERT_EQ (std::bit_cast<uint32_t> (tap.left[i]), std::bit_cast<uint32_t> (tapped[2 * i])) << i;
        ASSERT_EQ (std::bit_cast<uint32_t> (tap.right[i]), std::bit_cast<uint32_t> (tapped[2 * i + 1])) << i;
    }
}
