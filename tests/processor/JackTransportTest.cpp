/*
 * Checks how a JACK transport state and position become a quarter-note position, a tempo and a
 * playing flag, and that opening fails with no reachable server. The table test calls fromPosition
 * directly, with 120 bpm as the app's tempo. The second test points the client at a server name
 * that does not exist, then clears the variable.
 */
#include "processor/JackTransport.h"

#include <gtest/gtest.h>

namespace
{

// Builds a BBT position at 1920 ticks per beat; bars and beats count from 1, so bbt (1, 1, 0, …)
// is the top.
jack_position_t bbt (int bar, int beat, int tick, double bpm, float perBar = 4.0f, float type = 4.0f)
{
    jack_position_t p {};
    p.valid = JackPositionBBT;
    p.frame_rate = 48000;
    p.frame = 123456;
    p.bar = bar;
    p.beat = beat;
    p.tick = tick;
    p.ticks_per_beat = 1920.0;
    p.beats_per_bar = perBar;
    p.beat_type = type;
    p.beats_per_minute = bpm;
    return p;
}

TEST (JackTransport, PositionsBecomeQuarterNotesAndRollingIsPlaying)
{
    struct Case
    {
        const char* what;
        jack_transport_state_t state;
        jack_position_t position;
        double ppq, bpm;
        bool playing;
    };
    jack_position_t frameOnly {};
    frameOnly.frame_rate = 48000;
    frameOnly.frame = 96000; // two seconds
    // Bar 3, beat 2, tick 960 gives 2·4 + 1.5 = 9.5 quarters. In 6/8, bar 2, beat 4 is 9 eighths,
    // so 4.5 quarters at 90 bpm. Without a usable BBT, 96000 frames at 48 kHz is 2 s, which is 4.0
    // quarters at 120 bpm, with the tempo reported as 0.
    const Case cases[] = {
        { "the top", JackTransportRolling, bbt (1, 1, 0, 120.0), 0.0, 120.0, true },
        { "bar 3, beat 2 and a half", JackTransportRolling, bbt (3, 2, 960, 90.0), 9.5, 90.0, true },
        { "stopped", JackTransportStopped, bbt (2, 1, 0, 120.0), 4.0, 120.0, false },
        { "starting is not yet playing", JackTransportStarting, bbt (2, 1, 0, 120.0), 4.0, 120.0, false },
        { "6/8: eighth notes", JackTransportRolling, bbt (2, 4, 0, 180.0, 6.0f, 8.0f), 4.5, 90.0, true },
        { "no timebase master: the frame at the app's tempo", JackTransportRolling, frameOnly, 4.0, 0.0, true },
        { "a broken BBT is not believed", JackTransportRolling, [] {
             auto p = bbt (0, 1, 0, 120.0);
             p.frame = 96000;
             return p;
         }(),
          4.0, 0.0, true },
    };
    for (const auto& c : cases)
    {
        const auto out = fl::JackTransport::fromPosition (c.state, c.position, 120.0);
        EXPECT_DOUBLE_EQ (out.ppq, c.ppq) << c.what;
        EXPECT_DOUBLE_EQ (out.bpm, c.bpm) << c.what;
        EXPECT_EQ (out.playing, c.playing) << c.what;
    }
}

TEST (JackTransport, WithoutAServerNothingOpensAndNothingIsFollowed)
{
    // Set before the client is built, so open cannot find any running server.
    setenv ("JACK_DEFAULT_SERVER", "flis-test-no-such-server", 1);
    fl::JackTransport jack;
    EXPECT_FALSE (jack.open());
    EXPECT_FALSE (jack.isOpen());
    fl::StandaloneTransport::Outside out;
    EXPECT_FALSE (jack.query (out, 120.0));
    unsetenv ("JACK_DEFAULT_SERVER");
}

} // namespace
