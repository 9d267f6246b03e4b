/*
 * Opens a client connection to the avahi daemon and passes its state changes to the handler given
 * to make(). avahi keeps the session's own address as callback data, so the session lives on the
 * heap and is never copied.
 */
#include "ProjectProtocol/Transport/AvahiSession.h"

#include "ProjectProtocol/Transport/AvahiLibrary.h"
#include "Net/LocalNetwork/BonjourTransport.h"
#include "Base/Core/Error.h"

#include <string>

namespace vorlix {

std::unique_ptr<AvahiSession> AvahiSession::make(StateHandler onState)
{
    const AvahiFunctions* functions = loadAvahi();
    if (!functions)
        throw GenericError("The local-network service daemon is not reachable: its library cannot be loaded");
    std::unique_ptr<AvahiSession> session(new AvahiSession(std::move(onState)));
    int error = 0;
    // Without AVAHI_CLIENT_NO_FAIL a missing daemon or bus fails here, which is what callers
    // want: no local-network hosting rather than one that silently waits.
    AvahiClient* client = functions->clientNew(session->m_poll.poll(), AvahiClientFlags(0), stateChanged, session.get(), &error);
    if (!client)
        throw GenericError(std::string("The local-network service daemon is not reachable: ") + functions->strerror(error));
    // Still null for state changes reported during clientNew, so a handler must use the client it
    // is passed.
    session->m_client = client;
    return session;
}

AvahiSession::~AvahiSession()
{
    // Null when make() threw after constructing the session. Freeing here comes before m_poll is
    // destroyed, which the client uses.
    if (m_client)
        avahi().clientFree(m_client);
}

std::string AvahiSession::serviceType()
{
    std::string type(BonjourTransport::serviceType);
    if (!type.empty() && type.back() == '.')
        type.pop_back();
    return type;
}

void AvahiSession::stateChanged(AvahiClient* client, AvahiClientState state, void* userdata)
{
    auto* session = static_cast<AvahiSession*>(userdata);
    if (session->m_onState)
        session->m_onState(client, state);
}

} // namespace vorlix
