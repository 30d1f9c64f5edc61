#include "processor/JackTransport.h"

#include <jack/jack.h>

#include <cmath>
#include <dlfcn.h>

namespace fl
{

JackTransport::~JackTransport()
{
    // The library stays loaded: libjack is not made to be unloaded (its threads and handlers outlive a client), and
    // the framework's own JACK device holds it for the life of the process anyway.
    if (auto* c = client.exchange (nullptr))
        closeFunction (c);
}

bool JackTransport::open()
{
    if (isOpen())
        return true;
    if (library == nullptr)
        library = dlopen ("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return false;

    using Open = jack_client_t* (*)(const char*, jack_options_t, jack_status_t*, ...);
    const auto openFunction = reinterpret_cast<Open> (dlsym (library, "jack_client_open"));
    queryFunction = reinterpret_cast<Query> (dlsym (library, "jack_transport_query"));
    closeFunction = reinterpret_cast<Close> (dlsym (library, "jack_client_close"));
    if (openFunction == nullptr || queryFunction == nullptr || closeFunction == nullptr)
        return false;

    // libjack prints its complaints (no server yet, while we try again every two seconds) to stderr: not here.
    using SetPrinter = void (*) (void (*) (const char*));
    if (const auto quiet = reinterpret_cast<SetPrinter> (dlsym (library, "jack_set_error_function")))
        quiet ([] (const char*) {});

    // Never activated: the client takes no part in the server's cycle, it only reads the transport.
    jack_status_t status {};
    auto* opened = openFunction ("FLIS transport", static_cast<jack_options_t> (JackNoStartServer | JackUseExactName), &status);
    if (opened == nullptr)
        opened = openFunction ("FLIS transport", JackNoStartServer, &status); // a second app takes another name
    client.store (opened, std::memory_order_release);
    return opened != nullptr;
}

bool JackTransport::query (StandaloneTransport::Outside& out, double fallbackBpm) const noexcept
{
    auto* c = client.load (std::memory_order_acquire);
    if (c == nullptr)
        return false;
    jack_position_t position {};
    const auto state = queryFunction (c, &position);
    out = fromPosition (state, position, fallbackBpm);
    return true;
}

StandaloneTransport::Outside JackTransport::fromPosition (jack_transport_state_t state, const jack_position_t& position,
                                                          double fallbackBpm) noexcept
{
    StandaloneTransport::Outside out;
    out.playing = state == JackTransportRolling;
    const bool bbt = (position.valid & JackPositionBBT) != 0 && position.beats_per_minute > 0.0 && position.bar >= 1
                     && position.beat >= 1 && position.beats_per_bar > 0.0f && position.beat_type > 0.0f
                     && position.ticks_per_beat > 0.0;
    if (bbt)
    {
        // Beats of the time signature, counted from the first bar, turned into quarter notes.
        const double beats = (position.bar - 1) * static_cast<double> (position.beats_per_bar) + (position.beat - 1)
                             + position.tick / position.ticks_per_beat;
        out.ppq = beats * 4.0 / static_cast<double> (position.beat_type);
        out.bpm = position.beats_per_minute * 4.0 / static_cast<double> (position.beat_type);
        return out;
    }
    const double rate = position.frame_rate > 0 ? static_cast<double> (position.frame_rate) : 48000.0;
    out.ppq = static_cast<double> (position.frame) / rate * fallbackBpm / 60.0;
    return out;
}

} // namespace fl
