/* A JACK client that plays host for an LV2 plug-in running in jalv: it is the transport's timebase master
 * (so the plug-in is told the tempo), records the plug-in's output, and reports the loudest sample while the
 * transport is stopped and while it rolls.
 *
 * It takes the transport before the plug-in is loaded, waits for the plug-in's ports, lets it settle, then
 * measures.
 *
 * usage: jack_probe <plug-in client name> <seconds to settle> <seconds stopped> <seconds rolling> [bpm [port prefix]]
 * (the plug-in's output ports are <prefix>1 and <prefix>2, "audio_out_" unless given)
 * prints "ready" once it owns the transport, then: stopped_peak=<x> rolling_peak=<y> xruns=<n>
 */
#include <jack/jack.h>
#include <jack/transport.h>

#include <math.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static jack_port_t* inputs[2];
static _Atomic int phase = 0; /* 0 not measuring, 1 stopped, 2 rolling, 3 done */
static _Atomic float peaks[3];
static _Atomic int xruns = 0;
static double bpm = 124.0;

static int process (jack_nframes_t n, void* arg)
{
    (void) arg;
    const int p = atomic_load (&phase);
    if (p < 1 || p > 2)
        return 0;
    float peak = atomic_load (&peaks[p]);
    for (int c = 0; c < 2; ++c)
    {
        const float* x = jack_port_get_buffer (inputs[c], n);
        for (jack_nframes_t i = 0; i < n; ++i)
            if (fabsf (x[i]) > peak)
                peak = fabsf (x[i]);
    }
    atomic_store (&peaks[p], peak);
    return 0;
}

static void timebase (jack_transport_state_t state, jack_nframes_t n, jack_position_t* pos, int newPos, void* arg)
{
    (void) state; (void) n; (void) newPos; (void) arg;
    const double beats = (double) pos->frame / pos->frame_rate * bpm / 60.0;
    pos->valid = JackPositionBBT;
    pos->beats_per_bar = 4.0f;
    pos->beat_type = 4.0f;
    pos->ticks_per_beat = 1920.0;
    pos->beats_per_minute = bpm;
    pos->bar = (int32_t) (beats / 4.0) + 1;
    pos->beat = (int32_t) fmod (beats, 4.0) + 1;
    pos->tick = (int32_t) ((beats - floor (beats)) * 1920.0);
    pos->bar_start_tick = (double) (pos->bar - 1) * 4.0 * 1920.0;
}

static int xrun (void* arg)
{
    (void) arg;
    atomic_fetch_add (&xruns, 1);
    return 0;
}

int main (int argc, char** argv)
{
    if (argc < 5)
    {
        fprintf (stderr, "usage: %s <client> <seconds to settle> <seconds stopped> <seconds rolling> [bpm [port prefix]]\n", argv[0]);
        return 2;
    }
    const char* target = argv[1];
    const double settle = atof (argv[2]), stopped = atof (argv[3]), rolling = atof (argv[4]);
    if (argc > 5)
        bpm = atof (argv[5]);
    const char* prefix = argc > 6 ? argv[6] : "audio_out_";

    jack_status_t status;
    jack_client_t* client = jack_client_open ("flis_probe", JackNoStartServer, &status);
    if (client == NULL)
    {
        fprintf (stderr, "jack_probe: no JACK server (status 0x%x)\n", (unsigned) status);
        return 1;
    }
    inputs[0] = jack_port_register (client, "in_l", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    inputs[1] = jack_port_register (client, "in_r", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback (client, process, NULL);
    jack_set_xrun_callback (client, xrun, NULL);
    if (jack_set_timebase_callback (client, 0, timebase, NULL) != 0)
    {
        fprintf (stderr, "jack_probe: cannot become timebase master\n");
        return 1;
    }
    jack_transport_stop (client);
    jack_transport_locate (client, 0);
    if (jack_activate (client) != 0)
        return 1;
    printf ("ready\n");
    fflush (stdout);

    char source[256], dest[256];
    snprintf (source, sizeof source, "%s:%s2", target, prefix);
    for (int tries = 0; jack_port_by_name (client, source) == NULL; ++tries)
    {
        if (tries == 200)
        {
            fprintf (stderr, "jack_probe: %s never appeared\n", source);
            return 1;
        }
        usleep (50000);
    }
    for (int c = 0; c < 2; ++c)
    {
        snprintf (source, sizeof source, "%s:%s%d", target, prefix, c + 1);
        snprintf (dest, sizeof dest, "flis_probe:%s", c == 0 ? "in_l" : "in_r");
        /* A host registers its ports before it activates its client, and ports of an inactive client cannot be
           connected yet: try again for a while. */
        int tries = 0;
        while (jack_connect (client, source, dest) != 0)
        {
            if (++tries == 200)
            {
                fprintf (stderr, "jack_probe: cannot connect %s\n", source);
                return 1;
            }
            usleep (50000);
        }
    }

    usleep ((useconds_t) (settle * 1e6));
    atomic_store (&phase, 1);
    usleep ((useconds_t) (stopped * 1e6));
    atomic_store (&phase, 0); /* the start reaches the plug-in within a cycle or two: measure neither */
    jack_transport_start (client);
    usleep (200000);
    atomic_store (&phase, 2);
    usleep ((useconds_t) (rolling * 1e6));
    atomic_store (&phase, 3);
    jack_transport_stop (client);
    usleep (100000);

    printf ("stopped_peak=%g rolling_peak=%g xruns=%d\n", atomic_load (&peaks[1]), atomic_load (&peaks[2]), atomic_load (&xruns));
    jack_release_timebase (client);
    jack_client_close (client);
    return 0;
}
