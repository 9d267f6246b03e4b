#pragma once

#include "Base/Async/Task.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QTcpServer;
typedef struct AvahiClient AvahiClient;
typedef struct AvahiEntryGroup AvahiEntryGroup;

namespace vorlix {

class AvahiSession;
class AppTransport;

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

    // `name` absent: the machine's host name; `port` 0: a free port of the system's choosing.
    // Throws GenericError when the socket cannot listen or the avahi daemon cannot be
    // reached; nothing is left running.
    BonjourServerListener(ServeConnection serve, std::optional<std::string> name, std::uint16_t port);
    ~BonjourServerListener();
    BonjourServerListener(const BonjourServerListener&) = delete;
    BonjourServerListener& operator=(const BonjourServerListener&) = delete;

    // Withdraws the service and accepts nothing more; accepted connections go on.
    void stop();
    // The name the service is registered under, once avahi has taken it.
    std::optional<std::string> serviceName() const { return m_serviceName; }
    std::uint16_t port() const { return m_port; }

private:
    void clientStateChanged(AvahiClient* client, int state);
    void publish(AvahiClient* client);
    static void groupStateChanged(AvahiEntryGroup* group, int state, void* userdata);
    void acceptPending();

    ServeConnection m_serve;
    std::optional<std::string> m_requestedName;
    std::string m_nameToRegister;
    std::optional<std::string> m_serviceName;
    std::uint16_t m_port = 0;
    std::unique_ptr<QTcpServer> m_server;
    std::unique_ptr<AvahiSession> m_avahi;
    AvahiEntryGroup* m_group = nullptr;
};

} // namespace vorlix
