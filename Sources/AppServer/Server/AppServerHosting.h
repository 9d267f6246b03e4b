#pragma once

#include "AppServer/Ports/ConnectionOpener.h"
#include "AppServer/Records/ServiceSession.h"
#include "AppServer/Lifetime/WeakPort.h"
#include "Base/Logging/Logger.h"

#include <functional>
#include <memory>
#include <string>

namespace vorlix {

class BonjourServerListener;

// Hosting for clients on other machines, each bridged to the connections it was made for.
//
// Local network: a listener advertised on the local network. Its traffic is neither encrypted
// nor authenticated, so the application never switches it on by itself. Starting makes a
// listener unless one runs; when none can be made (no avahi daemon, no system bus) hosting
// stays off without a report. Stopping withdraws it; accepted clients stay connected.
//
// Relay: this machine registered at the service's relay under the device name, each relay
// client bridged over an encrypted transport. One listener serves the whole process: it
// outlives a sign-out, and a later server finds the one an earlier server started. Starting
// does nothing while a listener is held, also while its registration is under way; a failed
// start is logged and lets a later start try again. Main thread only.
class AppServerHosting {
public:
    // `connections` is what accepted clients are bridged to.
    AppServerHosting(WeakPort<ConnectionOpener> connections, ServiceSession session);
    ~AppServerHosting();
    AppServerHosting(const AppServerHosting&) = delete;
    AppServerHosting& operator=(const AppServerHosting&) = delete;

    void startBonjourListener();
    void stopBonjourListener();
    BonjourServerListener* bonjourListener() const { return m_bonjourListener.get(); }

    void startRelayHost(std::string deviceName);
    void stopRelayHost();
    static bool isRelayHostActive();
    // Called on the main thread each time a relay client connects; taken by the next start.
    void setOnRemoteConnection(std::function<void()> onRemoteConnection) { m_onRemoteConnection = std::move(onRemoteConnection); }

private:
    WeakPort<ConnectionOpener> m_connections;
    ServiceSession m_session;
    Logger m_logger { "VorlixAppServer", "AppServer" };
    std::function<void()> m_onRemoteConnection;
    // Shared only so that the server's own files need not see the listener's type.
    std::shared_ptr<BonjourServerListener> m_bonjourListener;
};

} // namespace vorlix
