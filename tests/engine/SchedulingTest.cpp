/*
 * Tests snapToScale, the built-in and custom groove tables, and how the engine schedules and fires
 * lane events. The Scheduling fixture mutes every lane and clears its patterns. `open` unmutes one
 * lane with a pattern written as a string, and `playTo` drives processChunk in 32-sample chunks at
 * 120 BPM, collecting the probe's pending events keyed by (lane, step). Fire adds a bank whose
 * slices differ only in length, so the sounding voice shows which drawer and slice were chosen.
 * Set up patterns and params before calling playTo, because playTo copies the roll into the engine
 * when it starts.
 */
#include "engine/Engine.h"
#include "engine/Scale.h"
#include "support/EngineProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace
{

// With scale 0, the off-scale values 1, 4, 6 and 11 are expected one semitone lower, while 0, 12
// and -14 stay. Negative values wrap by octave: -25 is -24 - 1, so it expects -24 - 2 = -26. With
// scale 4 the snaps can go up, as in 10 → 12 and 5 → 7.
TEST (Scale, SnapToScale)
{
    struct Case
    {
        int semis, scale, expected;
    };
    const Case cases[] {
        { 4, 0, 3 },
        { 6, 0, 5 },
        { -1, 0, -2 },
        { 11, 0, 10 },
        { 1, 0, 0 },
        { 0, 0, 0 },
        { 12, 0, 12 },
        { 13, 0, 12 },
        { 10, 4, 12 },
        { 2, 4, 0 },
        { 5, 4, 7 },
        { -3, 4, -5 },
        { 9, 1, 9 },
        { 1, 2, 1 },
        { 4, 3, 3 },
        { 4, 9, 7 },
        { -14, 0, -14 },
        { -25, 0, -26 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (fl::snapToScale (c.semis, c.scale), c.expected) << c.semis << " in scale " << c.scale;
}

TEST (Groove, RowsAndNames)
{
    EXPECT_STREQ (gj::dnaName (0), "909 RAK");
    EXPECT_STREQ (gj::dnaName (3), "BERUSAD GUNG");
    EXPECT_STREQ (gj::dnaName (7), "EGEN");
    EXPECT_EQ (gj::dnaTable (3).timing[11], 0.26f);
    EXPECT_EQ (gj::dnaTable (6).velocity[0], 0.9f);
    EXPECT_EQ (gj::dnaTable (2).ghost[15], 0.12f);
    // Out-of-range rows -1 and 9 must return the very same object as row 0, not a copy.
    EXPECT_EQ (&gj::dnaTable (-1), &gj::dnaTable (0));
    EXPECT_EQ (&gj::dnaTable (9), &gj::dnaTable (0));
    for (int row = 0; row < gj::kBuiltInGrooves; ++row)
    {
        EXPECT_EQ (gj::dnaTable (row).timing[0], 0.0f) << "the one is never shifted";
        for (const float v : gj::dnaTable (row).velocity)
        {
            EXPECT_GT (v, 0.0f);
            EXPECT_LE (v, 1.0f);
        }
    }
    for (const float t : gj::dnaTable (0).timing)
        EXPECT_EQ (t, 0.0f) << "909 RAK moves nothing";

    // Before anything is published, row 7 reads the custom buffer and every entry is zero.
    fl::CustomGrooveBuffer custom;
    const auto empty = fl::grooveFor (7, custom);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ (empty.velocity[i] + empty.timing[i] + empty.ghost[i], 0.0f);

    // Value i is written at index i, so the reads below show the layout: timing in 0..15, velocity
    // in 16..31 (velocity[3] is 19) and ghost in 32..47 (ghost[15] is 47).
    std::array<float, 48> values {};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float> (i);
    custom.publish (values);
    custom.publish (values); // both slots
    const auto row = fl::grooveFor (7, custom);
    EXPECT_EQ (row.timing[3], 3.0f);
    EXPECT_EQ (row.velocity[3], 19.0f);
    EXPECT_EQ (row.ghost[15], 47.0f);
    // Index 8 is expected to give built-in row 0, not the custom buffer.
    EXPECT_EQ (fl::grooveFor (8, custom).velocity[1], gj::dnaTable (0).velocity[1]);
}

// An engine with hand-made patterns, every lane muted unless a test opens it, and a log of scheduled events.
struct Scheduling : ::testing::Test
{
    // At 120 BPM and 48 kHz one step (a quarter beat) is 6000 samples, and each 32-sample chunk
    // advances ppq by 32 × 120 / 60 / 48000 ≈ 0.00133 beats.
    static constexpr double kBpm = 120.0;
    static constexpr int kChunk = 32;

    std::unique_ptr<fl::Engine> engine = std::make_unique<fl::Engine>();
    fl::EngineParams params;
    fl::Roll roll;
    std::vector<float> left = std::vector<float> (256), right = std::vector<float> (256);
    double ppq = 0.0;
    std::map<std::pair<int, int32_t>, fl::Engine::Pending> scheduled; // (lane, step) -> event
    std::vector<int64_t> stepStarts;                                  // absolute sample of each step

    // Every lane gets niva 0.8 but stays tyst, so nothing sounds until open() clears tyst. dna 0
    // with svang 0 adds no groove, ettan 0 adds no restarts, and both live and home patterns are
    // emptied.
    void SetUp() override
    {
        engine->prepare (48000.0f);
        for (auto& lane : params.lane)
        {
            lane.niva = 0.8f;
            lane.tyst = true;
        }
        params.dna = 0;
        params.svang = 0.0f;
        params.ettan = 0;
        for (auto& lane : roll.lanes)
            lane.live = lane.home = fl::Pattern {};
    }

    // Step characters map as follows: '.' is off, 'g' is a ghost, 'X' is an accent, and any other
    // character is a plain hit. Each step plays the slice numbered by its position, and home gets
    // the same pattern as live.
    void open (int lane, const std::string& steps)
    {
        params.lane[static_cast<size_t> (lane)].tyst = false;
        auto& p = roll.lanes[static_cast<size_t> (lane)];
        p.live = fl::Pattern {};
        p.live.length = static_cast<int32_t> (steps.size());
        for (size_t i = 0; i < steps.size(); ++i)
        {
            auto& s = p.live.steps[i];
            s.on = steps[i] != '.';
            s.ghost = steps[i] == 'g';
            s.accent = steps[i] == 'X';
            s.slice = static_cast<uint16_t> (i);
        }
        p.home = p.live;
        p.bar = 1 << 20; // never mutated in these tests
    }

    // Plays from beat 0 up to (not including) the given step; remembers every event scheduled on the way.
    void playTo (int64_t step)
    {
        fl::EngineProbe::replaceRoll (*engine, roll);
        // ppq × 4 is the position in steps, so the loop stops at the first chunk that starts at or
        // after the requested step.
        while (ppq * 4.0 < static_cast<double> (step))
        {
            engine->processChunk (params, kBpm, ppq, true, left.data(), right.data(), kChunk);
            ppq += kChunk * kBpm / 60.0 / 48000.0;
            // emplace leaves an existing key alone, so an event that stays pending across several
            // chunks keeps the copy first seen.
            for (int i = 0; i < fl::EngineProbe::pendingCount (*engine); ++i)
            {
                const auto& e = fl::EngineProbe::pendingEvent (*engine, i);
                scheduled.emplace (std::pair { e.lane, e.step }, e);
            }
        }
    }

    std::set<int32_t> stepsOf (int lane) const
    {
        std::set<int32_t> steps;
        for (const auto& [key, e] : scheduled)
            if (key.first == lane)
                steps.insert (key.second);
        return steps;
    }

    // Where step s starts, in the engine's sample clock (playing from beat 0 at a constant tempo).
    static double stepStart (int64_t s) { return static_cast<double> (s) * 48000.0 * 60.0 / kBpm / 4.0; }
};

// The 12-step lane fires every 12 steps. With ettan 4 it starts over at step 64 (4 bars of 16), so
// 64 and 76 replace the 72 that ettan 0 gives.
TEST_F (Scheduling, EttanRestartsEveryLaneTogether)
{
    open (6, "x..........."); // 12 steps

    params.ettan = 4;
    playTo (80);
    EXPECT_EQ (stepsOf (6), (std::set<int32_t> { 12, 24, 36, 48, 60, 64, 76 })) << "back on step 0 at step 64";

    // TEST_F runs SetUp only once, so the second run needs a fresh engine, ppq and log, reset by
    // hand.
    engine = std::make_unique<fl::Engine>();
    ppq = 0.0;
    scheduled.clear();
    SetUp();
    open (6, "x...........");
    params.ettan = 0;
    playTo (80);
    EXPECT_EQ (stepsOf (6), (std::set<int32_t> { 12, 24, 36, 48, 60, 72 }));
}

TEST_F (Scheduling, MutedOrSilentLanesScheduleNothing)
{
    open (2, "xxxx");
    open (3, "xxxx");
    params.lane[2].tyst = true;
    params.lane[3].niva = 0.0f;
    playTo (64);
    EXPECT_TRUE (stepsOf (2).empty());
    EXPECT_TRUE (stepsOf (3).empty());
}

TEST_F (Scheduling, GhostNotesOnlyAfterALaneHasSounded)
{
    // In the custom layout, indices 16..47 are velocity and ghost weights. Setting them to 1 makes
    // every empty step a certain ghost, while timing stays at zero.
    std::array<float, 48> groove {};
    for (size_t i = 16; i < 48; ++i)
        groove[i] = 1.0f; // full weight, a ghost chance of 1 everywhere
    engine->customGroove.publish (groove);
    params.dna = 7;
    params.svang = 1.2f;

    open (3, "................"); // TICK never plays on its own
    playTo (64);
    EXPECT_TRUE (stepsOf (3).empty());
    EXPECT_EQ (fl::EngineProbe::lastSlice (*engine, 3), -1);

    // This continues from where the first playTo stopped (step 64), and playTo loads the changed
    // roll before rendering.
    open (3, "........x......."); // now it sounds at step 8 of every bar
    playTo (128);
    const auto steps = stepsOf (3);
    EXPECT_GT (steps.size(), 40u) << "ghosts fill the empty steps once TICK has sounded";
    for (const auto& [key, e] : scheduled)
        if (key.first == 3 && key.second % 16 != 8)
        {
            EXPECT_TRUE (e.ghost);
            EXPECT_EQ (e.slice, 8) << "a ghost repeats the last slice";
            // 0.38 × (1 + 1 × 0.5 - 0.45) = 0.38 × 1.05 = 0.399.
            EXPECT_FLOAT_EQ (e.velocity, 0.38f * (1.0f + (1.0f * 0.5f - 0.45f)));
        }
}

TEST_F (Scheduling, MiddleBandIsSoftenedSpokeFirst)
{
    for (const int lane : { 2, 4, 5, 7 })
        open (lane, "x...");
    open (3, "x..."); // high band: not counted
    // Only step 4 is checked, with all five lanes firing together on it.
    playTo (8);
    const auto at4 = [&] (int lane) { return scheduled.at ({ lane, 4 }).velocity; };
    // Lanes 7 and 5 expect 0.78 × 0.7 = 0.546, while lanes 4 and 2 and the high-band lane 3 keep
    // 0.78.
    EXPECT_FLOAT_EQ (at4 (7), 0.78f * 0.7f);
    EXPECT_FLOAT_EQ (at4 (5), 0.78f * 0.7f);
    EXPECT_FLOAT_EQ (at4 (4), 0.78f);
    EXPECT_FLOAT_EQ (at4 (2), 0.78f);
    EXPECT_FLOAT_EQ (at4 (3), 0.78f);
}

TEST_F (Scheduling, GrooveTimingAndItsClamp)
{
    std::array<float, 48> groove {};
    groove[1] = 0.6f; // clamped to 0.45
    groove[2] = -0.3f;
    for (size_t i = 16; i < 32; ++i)
        groove[i] = 1.0f;
    engine->customGroove.publish (groove);
    params.dna = 7;
    params.svang = 1.0f;

    open (0, "xxxx"); // the kick is never shifted
    open (2, "xxxx");
    open (1, "xxxx"); // the bass takes half the groove
    playTo (20);

    // sps is 6000 samples. Lane 2's step 17 is expected at 102000 + 0.45 × 6000 = 104700. The bass
    // halves the unclamped 0.6 to 0.3, which is 1800 samples. Lane 2's step 18 lands at 108000 -
    // 1800 = 106200.
    const double sps = stepStart (1);
    EXPECT_EQ (scheduled.at ({ 0, 17 }).at, std::llround (stepStart (17)));
    EXPECT_EQ (scheduled.at ({ 2, 17 }).at, std::llround (stepStart (17) + 0.45 * sps));
    EXPECT_EQ (scheduled.at ({ 1, 17 }).at, std::llround (stepStart (17) + static_cast<double> (0.6f * 0.5f) * sps));
    EXPECT_EQ (scheduled.at ({ 2, 18 }).at, std::llround (stepStart (18) + static_cast<double> (-0.3f) * sps));
    EXPECT_LT (scheduled.at ({ 2, 18 }).at, std::llround (stepStart (18))) << "early events fire before their step";
}

TEST_F (Scheduling, ShuffledBassIsLateByEightHundredthsOfAStep)
{
    params.dna = 1; // 909 SHUFFLE
    params.svang = 1.0f;
    open (1, "xxxx");
    open (0, "xxxx");
    playTo (20);
    const double sps = stepStart (1);
    // 0.16 × 1 × 0.5 = 0.08 step, so the bass is expected 480 samples after 102000.
    EXPECT_EQ (scheduled.at ({ 1, 17 }).at, std::llround (stepStart (17) + static_cast<double> (0.16f * 1.0f * 0.5f) * sps));
    EXPECT_EQ (scheduled.at ({ 0, 17 }).at, std::llround (stepStart (17)));
}

TEST_F (Scheduling, CustomGrooveLeftEmptyPlaysFortyFivePercentSofter)
{
    // dna 7 with nothing published reads the all-zero custom row.
    params.dna = 7;
    params.svang = 1.0f;
    open (4, "x.x.");
    open (0, "x.x.");
    playTo (8);
    // 0.78 × 0.55 = 0.429, with timing left on the step itself.
    EXPECT_FLOAT_EQ (scheduled.at ({ 4, 2 }).velocity, 0.78f * 0.55f);
    EXPECT_FLOAT_EQ (scheduled.at ({ 0, 2 }).velocity, 0.78f) << "the kick is never shaded";
    EXPECT_EQ (scheduled.at ({ 4, 2 }).at, std::llround (stepStart (2)));
}

// A bank with one slice per drawer (or none), each slice recognisable by its length.
struct Fire : Scheduling
{
    // The engine receives this bank's address, so tests that edit drawers after SetUp change what
    // the engine plays.
    fl::Bank bank;

    // Builds a slice whose left and right channels are both constant 0.5, with the given length
    // and note.
    static fl::FlisPtr slice (int length, float note = 0.0f)
    {
        auto flis = std::make_shared<fl::Flis>();
        flis->left.assign (static_cast<size_t> (length), 0.5f);
        flis->right = flis->left;
        flis->note = note;
        return flis;
    }

    void SetUp() override
    {
        Scheduling::SetUp();
        // Drawers 0..4 hold two slices each, of lengths 10000 + d and 20000 + d, so a played
        // length identifies both the drawer and the slice.
        for (int d = 0; d < 5; ++d)
            bank.drawers[static_cast<size_t> (d)] = { slice (10000 + d), slice (20000 + d) };
        engine->bank.store (&bank);
    }

    // Returns the first active voice in the lane's pool, or nullptr when none is sounding.
    const fl::SliceVoice* sounding (int lane) const
    {
        for (const auto& v : fl::EngineProbe::voices (*engine, lane).voices())
            if (v.active)
                return &v;
        return nullptr;
    }

    // Sets the same pitch on every step and copies live to home, as open() does.
    void pitch (int lane, int semitones)
    {
        for (auto& s : roll.lanes[static_cast<size_t> (lane)].live.steps)
            s.pitch = static_cast<int8_t> (semitones);
        roll.lanes[static_cast<size_t> (lane)].home = roll.lanes[static_cast<size_t> (lane)].live;
    }
};

// Equal temperament with note 69 at 440 Hz. For example, note 33 gives 440 / 8 = 55 Hz.
float frequencyOf (float note) { return 440.0f * std::exp2 ((note - 69.0f) / 12.0f); }

TEST_F (Fire, BassNotesInKeyAndScale)
{
    struct Case
    {
        int tonart, skala, pitch, held;
        bool follow;
        float note;
    };
    // The root is the key's own note in the octave from A1 (33) to G#2 (44).
    std::vector<Case> cases { Case { 0, 4, 2, -1, true, 36.0f }, Case { 9, 4, 2, -1, true, 33.0f }, Case { 9, 0, 4, -1, true, 36.0f },
                              Case { 9, 0, 0, 50, true, 38.0f }, Case { 9, 0, 0, 50, false, 33.0f }, Case { 8, 0, 0, -1, true, 44.0f } };
    // tonic 9 gives 33 + 0 = 33, tonic 0 gives 33 + 3 = 36, and tonic 8 gives 33 + 11 = 44.
    for (int tonic = 0; tonic < 12; ++tonic) // 33 is an A: pitch class 9
        cases.push_back ({ tonic, 0, 0, -1, true, static_cast<float> (33 + (tonic + 3) % 12) });
    for (const auto& c : cases)
    {
        // Each case needs a fresh engine and fixture state, since SetUp runs only once per test.
        engine = std::make_unique<fl::Engine>();
        ppq = 0.0;
        SetUp();
        params.tonart = c.tonart;
        params.skala = c.skala;
        params.foljMidi = c.follow;
        // A held note of -1 means none. With follow on, held note 50 (pitch class 2) expects 33 +
        // (2 + 3) % 12 = 38, the same root as key 2. With follow off it stays at key 9's 33.
        engine->heldNote.store (c.held);
        open (1, "x...");
        pitch (1, c.pitch);
        playTo (6);
        EXPECT_FLOAT_EQ (fl::EngineProbe::bassVoice (*engine).frequency(), frequencyOf (c.note)) << c.tonart << " " << c.pitch;
    }
}

TEST_F (Fire, TonSlicesMoveToTheNearestOctaveOfTheTarget)
{
    struct Case
    {
        int pitch;
        float sliceNote, shift;
    };
    // Key of C minor: pitch 3 targets note 63, pitch 7 note 67.
    for (const auto c : { Case { 3, 48.0f, 3.0f }, Case { 7, 48.0f, -5.0f }, Case { 7, 0.0f, 7.0f }, Case { 4, 0.0f, 3.0f } })
    {
        engine = std::make_unique<fl::Engine>();
        ppq = 0.0;
        SetUp();
        // Drawer 3 becomes a single 48000-sample slice carrying the case's note, and lane 5 is
        // expected to play from it.
        bank.drawers[3] = { slice (48000, c.sliceNote) };
        params.tonart = 0;
        params.skala = 0;
        open (5, "x...");
        pitch (5, c.pitch);
        playTo (6);
        const auto* v = sounding (5);
        ASSERT_NE (v, nullptr);
        // rate = 2^(shift / 12). For example, 63 - 48 = 15 becomes +3 at the nearest octave, and
        // 67 - 48 = 19 becomes -5, a rate of about 0.749.
        EXPECT_NEAR (v->rate, std::exp2 (static_cast<double> (c.shift) / 12.0), 1e-9) << "pitch " << c.pitch << " note " << c.sliceNote;
    }
}

TEST_F (Fire, DrawerChoice)
{
    params.lane[4].lada = 0; // RÖST plays KLICK's drawer
    open (4, "x...");
    open (7, "x..."); // SPÖKE's drawer is empty: BRUS instead
    open (2, "x...");
    roll.lanes[2].live.steps[0].slice = 7; // 7 mod 2: the second slice
    roll.lanes[2].home = roll.lanes[2].live;
    playTo (5);
    // Reports -1 when the lane has no active voice or the voice has no slice.
    const auto lengthPlayed = [this] (int lane) {
        const auto* v = sounding (lane);
        return v != nullptr && v->flis != nullptr ? v->flis->length() : -1;
    };
    // Lane 4 plays drawer 0's first slice, lane 7 plays drawer 4's first slice (10004), and lane 2
    // plays drawer 0's second slice (20000).
    EXPECT_EQ (lengthPlayed (4), 10000);
    EXPECT_EQ (lengthPlayed (7), 10004);
    EXPECT_EQ (lengthPlayed (2), 20000);
}

TEST_F (Fire, WithoutSlicesALaneFlashesButPlaysNothing)
{
    // Emptying drawer 1 leaves lane 3 with nothing to play.
    bank.drawers[1].clear();
    open (3, "x...");
    playTo (6);
    EXPECT_GT (fl::EngineProbe::flash (*engine, 3), 0.0f) << "it flashed (and has been fading since)";
    EXPECT_EQ (sounding (3), nullptr);
    EXPECT_EQ (engine->notesFired (3), 0u);

    // With the bank removed, this playTo continues from step 6 to step 10.
    engine->bank.store (nullptr);
    open (0, "x...");
    open (1, "x...");
    open (2, "x...");
    playTo (10);
    EXPECT_GT (engine->notesFired (0), 0u) << "kick and bass play without a bank";
    EXPECT_GT (engine->notesFired (1), 0u);
    EXPECT_EQ (engine->notesFired (2), 0u);
}

TEST_F (Fire, HoldFollowsLengthAndRate)
{
    // Drawer 0 becomes one 48000-sample slice, so at rate 1 the playback length is 48000.
    bank.drawers[0] = { slice (48000) };
    params.lane[2].langd = 0.5f;
    params.lane[2].pan = 0.0f;
    open (2, "x...");
    playTo (5);
    const auto* v = sounding (2);
    ASSERT_NE (v, nullptr);
    ASSERT_FALSE (v->releasing);
    // (0.5 × 0.92 + 0.08) × 48000 = 0.54 × 48000 = 25920. hold plus age is expected to stay at
    // that sum while the voice plays.
    EXPECT_EQ (v->hold + v->age, static_cast<int> ((0.5f * 0.92f + 0.08f) * 48000.0f));
    // 0.78 × 0.85 = 0.663.
    EXPECT_FLOAT_EQ (v->gain, 0.78f * 0.85f);
    // cos(π / 4) ≈ 0.707.
    EXPECT_FLOAT_EQ (v->gainL, std::cos (std::numbers::pi_v<float> * 0.25f)) << "no spread: the middle";
}

} // namespace
