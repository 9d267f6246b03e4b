#pragma once

#include "ProjectProtocol/Transport/AvahiQtPoll.h"

#include <avahi-client/client.h>

#include <functional>
#include <memory>
#include <string>

namespace vorlix {

// One connection to the system's avahi daemon over the system bus, driven by the Qt event
// loop of the thread that made it.
class AvahiSession {
public:
    // Called on every state change of the daemon connection, including ones during make().
    using StateHandler = std::function<void(AvahiClient*, AvahiClientState)>;

    // Throws GenericError with avahi's text when there is no system bus or no daemon.
    static std::unique_ptr<AvahiSession> make(StateHandler onState);
    ~AvahiSession();
    AvahiSession(const AvahiSession&) = delete;
    AvahiSession& operator=(const AvahiSession&) = delete;

    AvahiClient* client() const { return m_client; }

    // The project server's service type as avahi spells it (without the DNS form's final dot).
    static std::string serviceType();

private:
    explicit AvahiSession(StateHandler onState) : m_onState(std::move(onState)) { }
    static void stateChanged(AvahiClient* client, AvahiClientState state, void* userdata);

    AvahiQtPoll m_poll;
    StateHandler m_onState;
    AvahiClient* m_client = nullptr;
};

} // namespace vorlix
