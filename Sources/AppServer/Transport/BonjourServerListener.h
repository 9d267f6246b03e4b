#pragma once

#include "Base/Async/Clock.h"
#include "Base/Async/Task.h"
#include "Base/Logging/Logger.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

typedef struct AvahiClient AvahiClient;
typedef struct AvahiEntryGroup AvahiEntryGroup;

namespace vorlix {

class AvahiSession;
class AppTransport;
class BonjourTransport;
class LocalNetworkListener;

// Makes the project server reachable on the local network: a TCP listening socket advertised
// as a "_vorlix._tcp" service whose TXT record tells browsers the protocol versions it
// accepts and what kind of machine it runs on. Every accepted connection becomes a
// BonjourTransport handed to `serve` in a task of its own, closed when `serve` returns.
// Main thread only. The traffic is neither encrypted nor authenticated, which is why the
// application never starts one by itself.
class BonjourServerListener {
public:
    // Runs the hello exchange and the bridge to the project server over one connection.
    using ServeConnection = std::function<Task<>(std::shared_ptr<AppTransport>)>;

    // What any peer on the local network can make us hold. Nothing authenticates a peer here,
    // so each figure is set from what real clients need, not from trust.
    struct Limits {
        // Connections served at once: a household or a team brings a handful of devices, each
        // holding one connection (two for a moment while one reconnects).
        std::size_t maximumConnections = 16;
        // What one peer may have sent that the server has not carried out yet, each request at
        // what decoding it will take: as much as a relay client may have waiting.
        std::size_t byteBudget = std::size_t(64) << 20;
        // The longest request taken. The same requests travel through the relay, whose frames
        // stop at 3 MiB, so no request a client relies on is longer; one that is would cost many
        // times its length to decode.
        std::uint32_t maximumRequestLength = 4u << 20;
        // A request that has begun must be whole this long after its first byte, plus a second
        // for every `minimumRequestRate` bytes it announces (a request of the largest size
        // then has 26 seconds, far more than any local network needs).
        std::chrono::seconds requestGrace { 10 };
        std::size_t minimumRequestRate = 256 * 1024;
    };

    // `name` absent: the machine's host name; `port` 0: a free port of the system's choosing.
    // Throws GenericError when the socket cannot listen or the avahi daemon cannot be
    // reached; nothing is left running. The clock times requests that are under way.
    BonjourServerListener(ServeConnection serve, std::optional<std::string> name, std::uint16_t port);
    BonjourServerListener(ServeConnection serve, std::optional<std::string> name, std::uint16_t port, Limits limits, Clock& clock);
    ~BonjourServerListener();
    BonjourServerListener(const BonjourServerListener&) = delete;
    BonjourServerListener& operator=(const BonjourServerListener&) = delete;

    // Withdraws the service and accepts nothing more; accepted connections go on.
    void stop();
    // The name the service is registered under, once avahi has taken it.
    std::optional<std::string> serviceName() const { return m_serviceName; }
    std::uint16_t port() const { return m_port; }
    // The accepted connections whose service has not ended yet.
    std::size_t connectionCount() const { return *m_connectionCount; }

    static const Logger& logger();

private:
    void clientStateChanged(AvahiClient* client, int state);
    void publish(AvahiClient* client);
    static void groupStateChanged(AvahiEntryGroup* group, int state, void* userdata);
    bool admitConnection();
    void serveConnection(std::shared_ptr<BonjourTransport> transport);

    ServeConnection m_serve;
    Limits m_limits;
    Clock* m_clock;
    // Shared with the connections' tasks, which may outlive the listener.
    std::shared_ptr<std::size_t> m_connectionCount = std::make_shared<std::size_t>(0);
    // Connections are being refused; said once until one is accepted again.
    bool m_atCapacity = false;
    std::optional<std::string> m_requestedName;
    std::string m_nameToRegister;
    std::optional<std::string> m_serviceName;
    std::uint16_t m_port = 0;
    std::unique_ptr<LocalNetworkListener> m_listener;
    std::unique_ptr<AvahiSession> m_avahi;
    AvahiEntryGroup* m_group = nullptr;
};

} // namespace vorlix
