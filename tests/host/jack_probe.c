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
 *
 * Its grid mode checks where a plug-in that plays only its kick lands on the transport's beat grid:
 *   jack_probe grid <plug-in client name> <bpm> <latency in samples> <seconds a take> <take>...
 * A take is a beat to start the stopped transport from ("9.5"), or a start and a beat to locate to while rolling
 * halfway through ("16:6.1"). A client name with a colon names the output ports' prefix after it ("FLIS:out_"). For every take it prints
 *   take=<take> onsets=<n> after_locate=<n> worst_ms=<x> mean_ms=<y>
 * with the distance of the onsets (less the latency) from the nearest beat of the host's timeline: the kick is
 * expected to play four to the bar.
 *
 * Its bare mode leaves the transport alone, as a host without one would (a fresh server's transport stands at 0 and
 * nobody tells the plug-in anything), and reports the loudest sample over a few seconds once connected:
 *   jack_probe bare <plug-in client name> <seconds>
 * prints "ready" once its client runs, then: bare_peak=<x> rolling=<0|1> xruns=<n>
 * Its beat mode listens to a client that plays on its own clock (the standalone app), whatever the transport does:
 *   jack_probe beat <client name> <seconds to settle> <seconds to record> [port prefix]
 * prints peak=<x> onsets=<n> interval_ms=<median distance of consecutive onsets> xruns=<n>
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

/* Grid mode: the mono sum of what the plug-in played, each cycle with the transport's frame. */
enum { kMaxTakeSeconds = 20, kMaxCycles = 1 << 16, kTakeAttempts = 4 };
static float* recording;
static size_t recordingCapacity;
static _Atomic size_t recorded = 0;
static _Atomic int recordingOn = 0;
static jack_nframes_t cycleFrame[kMaxCycles];
static int cycleRolling[kMaxCycles];
static size_t cycleStart[kMaxCycles];
static _Atomic size_t cycles = 0;

static void record (jack_client_t* client, jack_nframes_t n)
{
    const size_t at = atomic_load (&recorded), cycle = atomic_load (&cycles);
    if (at + n > recordingCapacity || cycle == kMaxCycles)
        return;
    jack_position_t pos;
    cycleRolling[cycle] = jack_transport_query (client, &pos) == JackTransportRolling;
    cycleFrame[cycle] = pos.frame;
    cycleStart[cycle] = at;
    const float* l = jack_port_get_buffer (inputs[0], n);
    const float* r = jack_port_get_buffer (inputs[1], n);
    for (jack_nframes_t i = 0; i < n; ++i)
        recording[at + i] = 0.5f * (l[i] + r[i]);
    atomic_store (&cycles, cycle + 1);
    atomic_store (&recorded, at + n);
}

static int process (jack_nframes_t n, void* arg)
{
    if (atomic_load (&recordingOn))
        record ((jack_client_t*) arg, n);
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

/* Opens the probe's client, takes the transport (stopped, at 0) unless bare, and connects the plug-in's outputs. */
static jack_client_t* open_probe (const char* target, const char* prefix, int bare)
{
    jack_status_t status;
    jack_client_t* client = jack_client_open ("flis_probe", JackNoStartServer, &status);
    if (client == NULL)
    {
        fprintf (stderr, "jack_probe: no JACK server (status 0x%x)\n", (unsigned) status);
        return NULL;
    }
    inputs[0] = jack_port_register (client, "in_l", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    inputs[1] = jack_port_register (client, "in_r", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback (client, process, client);
    jack_set_xrun_callback (client, xrun, NULL);
    if (! bare && jack_set_timebase_callback (client, 0, timebase, NULL) != 0)
    {
        fprintf (stderr, "jack_probe: cannot become timebase master\n");
        return NULL;
    }
    if (! bare)
    {
        jack_transport_stop (client);
        jack_transport_locate (client, 0);
    }
    if (jack_activate (client) != 0)
        return NULL;
    printf ("ready\n");
    fflush (stdout);

    char source[256], dest[256];
    snprintf (source, sizeof source, "%s:%s2", target, prefix);
    for (int tries = 0; jack_port_by_name (client, source) == NULL; ++tries)
    {
        if (tries == 200)
        {
            fprintf (stderr, "jack_probe: %s never appeared\n", source);
            return NULL;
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
                return NULL;
            }
            usleep (50000);
        }
    }
    if (bare)
        return client;

    /* jalv passes the transport on only when it changes, and what it passes before the plug-in runs is lost (at
       a start with xruns, the plug-in then never hears that the transport stands and plays on its own clock).
       Now that the plug-in runs, move the stopped transport away and back, so that it hears where it stands. */
    jack_transport_locate (client, 1);
    usleep (100000);
    jack_transport_locate (client, 0);
    usleep (100000);
    return client;
}

static jack_nframes_t frame_of_beat (jack_client_t* client, double beat)
{
    return (jack_nframes_t) llround (beat * 60.0 / bpm * jack_get_sample_rate (client));
}

/* The kick's onsets in the recording: where the sound rises out of a quiet stretch, taken back to its first
   audible sample. Each is measured against the beats of the transport's frame in its cycle. */
static void measure (const char* take, double rate, double latency, size_t locatedAt)
{
    const size_t n = atomic_load (&recorded), numCycles = atomic_load (&cycles);
    const size_t quiet = (size_t) (0.02 * rate);
    int onsets = 0, afterLocate = 0;
    double worst = 0.0, sum = 0.0;
    size_t cycle = 0, lastLoud = 0;
    int hadLoud = 0;
    for (size_t i = 0; i < n; ++i)
    {
        while (cycle + 1 < numCycles && cycleStart[cycle + 1] <= i)
            ++cycle;
        const float x = fabsf (recording[i]);
        if (x >= 0.05f && (! hadLoud || i - lastLoud > quiet) && cycleRolling[cycle])
        {
            size_t first = i;
            while (first > 0 && i - first < quiet && fabsf (recording[first - 1]) > 1.0e-3f)
                --first;
            while (cycle > 0 && cycleStart[cycle] > first)
                --cycle;
            const double frame = (double) cycleFrame[cycle] + (double) (first - cycleStart[cycle]) - latency;
            const double beats = frame / rate * bpm / 60.0;
            const double ms = (beats - round (beats)) * 60.0 / bpm * 1000.0;
            if (fabs (ms) > fabs (worst))
                worst = ms;
            sum += ms;
            ++onsets;
            if (locatedAt > 0 && first >= locatedAt)
                ++afterLocate;
        }
        if (x >= 0.05f)
        {
            hadLoud = 1;
            lastLoud = i;
        }
        else if (x > 1.0e-3f && hadLoud && i - lastLoud <= quiet)
        {
            lastLoud = i; /* still the same sound's tail */
        }
    }
    printf ("take=%s onsets=%d after_locate=%d worst_ms=%.3f mean_ms=%.3f\n", take, onsets, afterLocate, worst,
            onsets > 0 ? sum / onsets : 0.0);
    fflush (stdout);
}

static int grid (int argc, char** argv)
{
    if (argc < 7)
    {
        fprintf (stderr, "usage: %s grid <client> <bpm> <latency> <seconds a take> <take>...\n", argv[0]);
        return 2;
    }
    bpm = atof (argv[3]);
    const double latency = atof (argv[4]), seconds = atof (argv[5]);
    if (! (seconds > 0.0 && seconds <= kMaxTakeSeconds / 2))
        return 2;
    char target[128];
    snprintf (target, sizeof target, "%s", argv[2]);
    char* colon = strchr (target, ':');
    if (colon != NULL)
        *colon = 0;
    jack_client_t* client = open_probe (target, colon != NULL ? colon + 1 : "audio_out_", 0);
    if (client == NULL)
        return 1;
    const double rate = jack_get_sample_rate (client);
    recordingCapacity = (size_t) (kMaxTakeSeconds * rate) + 8192;
    recording = calloc (recordingCapacity, sizeof (float));
    if (recording == NULL)
        return 1;

    for (int t = 6; t < argc; ++t)
    {
        char* rest = NULL;
        const double from = strtod (argv[t], &rest);
        const int locates = *rest == ':';
        const double to = locates ? atof (rest + 1) : 0.0;

        /* A take during which the server missed cycles says nothing about the plug-in: a host that skips a
           cycle does not tell the plug-in its position again, so everything after it sounds late by the cycles
           lost. Such a take is recorded again, a few times at most. */
        size_t locatedAt = 0;
        for (int attempt = 0; attempt < kTakeAttempts; ++attempt)
        {
            /* Stand still long enough for the last take's sounds to die away. */
            jack_transport_stop (client);
            jack_transport_locate (client, frame_of_beat (client, from));
            usleep (1500000);
            const int xrunsBefore = atomic_load (&xruns);
            atomic_store (&cycles, 0);
            atomic_store (&recorded, 0);
            atomic_store (&recordingOn, 1);
            jack_transport_start (client);
            usleep ((useconds_t) (seconds * 1e6));
            locatedAt = 0;
            if (locates)
            {
                locatedAt = atomic_load (&recorded);
                jack_transport_locate (client, frame_of_beat (client, to));
                usleep ((useconds_t) (seconds * 1e6));
            }
            atomic_store (&recordingOn, 0);
            usleep (50000);
            if (atomic_load (&xruns) == xrunsBefore)
                break;
            fprintf (stderr, "jack_probe: take %s had %d xruns\n", argv[t], atomic_load (&xruns) - xrunsBefore);
        }
        measure (argv[t], rate, latency, locatedAt);
    }
    jack_transport_stop (client);
    printf ("xruns=%d\n", atomic_load (&xruns));
    jack_release_timebase (client);
    jack_client_close (client);
    free (recording);
    return 0;
}

static int bare (int argc, char** argv)
{
    if (argc < 4)
    {
        fprintf (stderr, "usage: %s bare <client> <seconds>\n", argv[0]);
        return 2;
    }
    jack_client_t* client = open_probe (argv[2], "audio_out_", 1);
    if (client == NULL)
        return 1;
    atomic_store (&phase, 2);
    usleep ((useconds_t) (atof (argv[3]) * 1e6));
    atomic_store (&phase, 3);
    jack_position_t pos;
    const int rolling = jack_transport_query (client, &pos) == JackTransportRolling;
    printf ("bare_peak=%g rolling=%d xruns=%d\n", atomic_load (&peaks[2]), rolling, atomic_load (&xruns));
    jack_client_close (client);
    return 0;
}

static int compare_doubles (const void* a, const void* b)
{
    const double x = *(const double*) a, y = *(const double*) b;
    return (x > y) - (x < y);
}

static int beat (int argc, char** argv)
{
    if (argc < 5)
    {
        fprintf (stderr, "usage: %s beat <client> <seconds to settle> <seconds to record> [port prefix]\n", argv[0]);
        return 2;
    }
    const double settle = atof (argv[3]), seconds = atof (argv[4]);
    if (! (seconds > 0.0 && seconds <= kMaxTakeSeconds))
        return 2;
    jack_client_t* client = open_probe (argv[2], argc > 5 ? argv[5] : "audio_out_", 0);
    if (client == NULL)
        return 1;
    const double rate = jack_get_sample_rate (client);
    recordingCapacity = (size_t) (kMaxTakeSeconds * rate) + 8192;
    recording = calloc (recordingCapacity, sizeof (float));
    double* onsets = calloc (recordingCapacity / 64, sizeof (double));
    if (recording == NULL || onsets == NULL)
        return 1;

    usleep ((useconds_t) (settle * 1e6));
    atomic_store (&recordingOn, 1);
    usleep ((useconds_t) (seconds * 1e6));
    atomic_store (&recordingOn, 0);
    usleep (50000);

    /* Onsets as the grid mode finds them: a rise past 0.05 after 20 ms below it. */
    const size_t n = atomic_load (&recorded), quiet = (size_t) (0.02 * rate), maxOnsets = recordingCapacity / 64;
    size_t count = 0, lastLoud = 0;
    int hadLoud = 0;
    float peak = 0.0f;
    for (size_t i = 0; i < n; ++i)
    {
        const float x = fabsf (recording[i]);
        if (x > peak)
            peak = x;
        if (x >= 0.05f)
        {
            if ((! hadLoud || i - lastLoud > quiet) && count < maxOnsets)
                onsets[count++] = (double) i;
            hadLoud = 1;
            lastLoud = i;
        }
    }
    double interval = 0.0;
    if (count > 1)
    {
        for (size_t i = 0; i + 1 < count; ++i)
            onsets[i] = (onsets[i + 1] - onsets[i]) / rate * 1000.0;
        qsort (onsets, count - 1, sizeof (double), compare_doubles);
        interval = onsets[(count - 1) / 2];
    }
    printf ("peak=%g onsets=%zu interval_ms=%.3f xruns=%d\n", peak, count, interval, atomic_load (&xruns));
    jack_release_timebase (client);
    jack_client_close (client);
    free (onsets);
    free (recording);
    return 0;
}

int main (int argc, char** argv)
{
    if (argc > 1 && strcmp (argv[1], "grid") == 0)
        return grid (argc, argv);
    if (argc > 1 && strcmp (argv[1], "bare") == 0)
        return bare (argc, argv);
    if (argc > 1 && strcmp (argv[1], "beat") == 0)
        return beat (argc, argv);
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

    jack_client_t* client = open_probe (target, prefix, 0);
    if (client == NULL)
        return 1;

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
