// Follows a JACK server's transport through a light client of our own that only asks where the transport stands
// (the framework's JACK client is its own business). libjack is loaded when first needed, so that nothing else
// depends on it. Threads: the message thread opens; the audio thread queries; the client closes with the object.
#pragma once

#include "processor/StandaloneTransport.h"

#include <jack/transport.h>

#include <atomic>

namespace fl
{

class JackTransport
{
public:
    JackTransport() = default;
    ~JackTransport();
    JackTransport (const JackTransport&) = delete;
    JackTransport& operator= (const JackTransport&) = delete;

    // Opens the client on the running server ($JACK_DEFAULT_SERVER or the default); never starts one. False when
    // libjack or the server is missing. Message thread.
    bool open();
    bool isOpen() const noexcept { return client.load (std::memory_order_acquire) != nullptr; }

    // Where the server's transport stands now (fallbackBpm when it tells no tempo); false when the client is not open. Real-time safe (a query of the
    // server's shared transport state). Audio thread.
    bool query (StandaloneTransport::Outside& out, double fallbackBpm) const noexcept;

    // A transport state and position as the app follows it: beats from bar, beat and tick when the timebase
    // master gives them, else from the frame at fallbackBpm; rolling (not starting) is playing.
    static StandaloneTransport::Outside fromPosition (jack_transport_state_t state, const jack_position_t& position,
                                                      double fallbackBpm) noexcept;

private:
    using Query = jack_transport_state_t (*) (const jack_client_t*, jack_position_t*);
    using Close = int (*) (jack_client_t*);

    void* library = nullptr;
    std::atomic<jack_client_t*> client { nullptr };
    Query queryFunction = nullptr;
    Close closeFunction = nullptr;
};

} // namespace fl
