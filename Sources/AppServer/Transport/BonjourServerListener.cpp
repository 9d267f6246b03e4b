/*
 * Opens a TCP listening socket, advertises it through avahi and runs a detached task for each
 * admitted connection. The socket comes first because the registration needs its port; after that
 * avahi's callbacks drive everything: client states decide when to publish or withdraw, group
 * states confirm the name or move on to another. On the connection side, admitConnection() gates
 * on a shared count, and serveConnection() wraps the transport in a byte budget before handing it
 * to serveAndClose(). The tasks get the count, not a pointer to the listener, so they can go on
 * after it is destroyed.
 */
#include "AppServer/Transport/BonjourServerListener.h"

#include "AppServer/Connection/BudgetedTransport.h"
#include "ProjectProtocol/Protocol/AppServerHello.h"
#include "ProjectProtocol/Transport/AvahiLibrary.h"
#include "ProjectProtocol/Transport/AvahiSession.h"
#include "Net/LocalNetwork/BonjourTransport.h"
#include "Net/LocalNetwork/LocalNetworkListener.h"
#include "Base/Async/Detach.h"
#include "Service/Relay/RelayHostDeviceType.h"
#include "Base/Core/Error.h"
#include "Base/Logging/Logger.h"

namespace vorlix {

namespace {

const Logger& listenerLogger()
{
    static const Logger logger("VorlixAppServer", "BonjourServerListener");
    return logger;
}

// Counts the connection while its service runs, however it ends.
struct ConnectionSlot {
    std::shared_ptr<std::size_t> count;
    explicit ConnectionSlot(std::shared_ptr<std::size_t> c) : count(std::move(c)) { ++*count; }
    ~ConnectionSlot() { --*count; }
    // A copy would lower the count at its end without ever having raised it.
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;
};

// Everything is taken by value so that it lives in the coroutine's frame across suspensions. That
// matters for `serve` too: if it wraps a coroutine lambda, the captures live inside the function
// object.
Task<> serveAndClose(BonjourServerListener::ServeConnection serve, std::shared_ptr<AppTransport> served,
    std::shared_ptr<BonjourTransport> transport, [[maybe_unused]] std::shared_ptr<ConnectionSlot> slot)
{
    // The slot is held by this frame: the connection counts until its service ends.
    try {
        co_await serve(served);
    } catch (...) {
        // A handler cannot contain co_await, so a failure closes the socket's transport
        // synchronously, beneath the budget wrapper, before the exception travels on.
        transport->closeNow();
        throw;
    }
    co_await served->close();
}

} // namespace

const Logger& BonjourServerListener::logger()
{
    return listenerLogger();
}

BonjourServerListener::BonjourServerListener(ServeConnection serve, std::optional<std::string> name, std::uint16_t port)
    : BonjourServerListener(std::move(serve), std::move(name), port, Limits {}, Clock::current())
{
}

BonjourServerListener::BonjourServerListener(
    ServeConnection serve, std::optional<std::string> name, std::uint16_t port, Limits limits, Clock& clock)
    : m_serve(std::move(serve))
    , m_limits(limits)
    , m_clock(&clock)
    , m_requestedName(std::move(name))
{
    BonjourTransport::Limits transportLimits;
    transportLimits.maximumIncomingLength = m_limits.maximumRequestLength;
    transportLimits.clock = m_clock;
    transportLimits.frameGrace = m_limits.requestGrace;
    transportLimits.minimumFrameRate = m_limits.minimumRequestRate;
    // Both callbacks capture a raw `this`; the LocalNetworkListener they are given to is a member
    // of this object.
    m_listener = std::make_unique<LocalNetworkListener>(
        port, transportLimits, [this] { return admitConnection(); },
        [this](std::shared_ptr<BonjourTransport> transport) { serveConnection(std::move(transport)); });
    // Read back rather than taken from the parameter: with port 0 the system picks the number, and
    // that is the one to advertise.
    m_port = m_listener->port();
    // Made last, since clientStateChanged() dereferences m_listener and publish() reads m_port.
    m_avahi = AvahiSession::make([this](AvahiClient* client, AvahiClientState state) { clientStateChanged(client, state); });
}

BonjourServerListener::~BonjourServerListener()
{
    // The group is freed before the session is released: avahi frees a client's groups together
    // with the client, and a group must not be freed a second time.
    stop();
    m_avahi.reset();
}

void BonjourServerListener::stop()
{
    if (m_group) {
        avahi().entryGroupFree(m_group);
        // Nulled so that a second stop(), such as the destructor's after an explicit one, does not
        // free the group again.
        m_group = nullptr;
    }
    m_serviceName.reset();
    if (m_listener)
        m_listener->close();
}

void BonjourServerListener::clientStateChanged(AvahiClient* client, int state)
{
    // The avahi session lives until the destructor, so states can still arrive after stop().
    // Without this check a restarted daemon would find m_group null and the closed port would be
    // advertised again.
    if (!m_listener->isListening())
        return;
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        // A group that already has entries is left alone; adding the service again would collide
        // with our own registration.
        if (!m_group || avahi().entryGroupIsEmpty(m_group))
            publish(client);
        break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
        // The daemon renamed the host or restarts its registrations; ours comes back when it
        // runs again.
        if (m_group)
            avahi().entryGroupReset(m_group);
        m_serviceName.reset();
        break;
    default:
        break;
    }
}

void BonjourServerListener::publish(AvahiClient* client)
{
    // Chosen once and then kept, so a name reached through collisions survives a daemon restart
    // instead of starting over from the requested one.
    if (m_nameToRegister.empty())
        m_nameToRegister = m_requestedName.value_or(avahi().clientGetHostName(client) ? avahi().clientGetHostName(client) : "Vorlix");
    // The group is reused after a reset. The lambda captures nothing, as a C callback requires,
    // and `this` travels as userdata.
    if (!m_group)
        m_group = avahi().entryGroupNew(client,
            [](AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata) { groupStateChanged(group, state, userdata); }, this);
    if (!m_group) {
        listenerLogger().error("Cannot advertise the project server: {}", avahi().strerror(avahi().clientErrno(client)));
        return;
    }
    const std::string version = std::to_string(currentProtocolVersion);
    // The entries are named locals because the call below is given pointers into them. Minimum and
    // maximum carry the same number: exactly one protocol version is offered.
    const std::string minV = std::string(BonjourTransport::TXTKey::minProtocolVersion) + "=" + version;
    const std::string maxV = std::string(BonjourTransport::TXTKey::maxProtocolVersion) + "=" + version;
    const std::string devT = std::string(BonjourTransport::TXTKey::deviceType) + "=" + std::string(rawValue(currentRelayHostDeviceType()));
    const std::string type = AvahiSession::serviceType();
    // No domain and no host means avahi's defaults, on all interfaces and both IP versions. The
    // last nullptr ends the variadic list of TXT entries.
    int result = avahi().entryGroupAddService(m_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
        m_nameToRegister.c_str(), type.c_str(), nullptr, nullptr, m_port, minV.c_str(), maxV.c_str(), devT.c_str(), nullptr);
    // The name is already taken on this machine, which avahi reports at once; a clash with another
    // machine arrives later in groupStateChanged(). Nothing was added, so the retry needs no
    // reset: "Studio" becomes "Studio #2", then "Studio #3".
    if (result == AVAHI_ERR_COLLISION) {
        char* alternative = avahi().alternativeServiceName(m_nameToRegister.c_str());
        m_nameToRegister = alternative;
        avahi().free(alternative);
        publish(client);
        return;
    }
    // A successful commit only starts the registration; m_serviceName is set once the group
    // reports that it is established.
    if (result >= 0)
        result = avahi().entryGroupCommit(m_group);
    if (result < 0)
        listenerLogger().error("Cannot advertise the project server: {}", avahi().strerror(result));
}

void BonjourServerListener::groupStateChanged(AvahiEntryGroup* group, int state, void* userdata)
{
    auto* self = static_cast<BonjourServerListener*>(userdata);
    // avahi can call back from inside entryGroupNew(), before publish() has stored the result, so
    // the group is recorded here as well.
    if (!self->m_group)
        self->m_group = group;
    switch (state) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
        self->m_serviceName = self->m_nameToRegister;
        break;
    case AVAHI_ENTRY_GROUP_COLLISION: {
        // Another machine has the name: take the next one in avahi's sequence, as the
        // platform's own advertising does.
        char* alternative = avahi().alternativeServiceName(self->m_nameToRegister.c_str());
        self->m_nameToRegister = alternative;
        avahi().free(alternative);
        avahi().entryGroupReset(group);
        self->m_serviceName.reset();
        self->publish(avahi().entryGroupGetClient(group));
        break;
    }
    default:
        break;
    }
}

bool BonjourServerListener::admitConnection()
{
    // Nothing is reserved here; the count rises in serveConnection(). With the default of 16, a
    // peer is refused while 16 are being served and admitted again at 15.
    if (*m_connectionCount >= m_limits.maximumConnections) {
        // Once per spell at the cap: a peer that keeps trying must not fill the log either.
        if (!m_atCapacity)
            listenerLogger().error("Refusing local-network connections: {} are served already", *m_connectionCount);
        m_atCapacity = true;
        return false;
    }
    m_atCapacity = false;
    return true;
}

void BonjourServerListener::serveConnection(std::shared_ptr<BonjourTransport> transport)
{
    auto slot = std::make_shared<ConnectionSlot>(m_connectionCount);
    const std::size_t budget = m_limits.byteBudget;
    // The weak pointer keeps this callback from prolonging the connection's life.
    auto onOverBudget = [weak = std::weak_ptr<BonjourTransport>(transport), budget] {
        listenerLogger().error("Closing a local-network connection: more than {} bytes wait for the server", budget);
        if (auto alive = weak.lock())
            alive->closeNow();
    };
    auto served = std::make_shared<BudgetedTransport>(transport, budget, PeerMessageCharge::decoded, std::move(onOverBudget));
    // m_serve is copied because later connections need it too. The raw transport goes along beside
    // its wrapper so that a failure can close it directly.
    detach(serveAndClose(m_serve, std::move(served), std::move(transport), std::move(slot)), listenerLogger());
}

} // namespace vorlix
