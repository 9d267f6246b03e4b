#pragma once

#include "Net/LocalNetwork/BonjourTransport.h"

#include <cstdint>
#include <functional>
#include <memory>

class QTcpServer;

namespace vorlix {

// The listening side of the local network: a TCP socket on every interface whose accepted
// connections become BonjourTransports held to the given limits. Whoever owns it decides what a
// connection is for and how many it takes. Main thread only.
class LocalNetworkListener {
public:
    // Asked before each connection is taken; false drops it at once, before it is read from.
    using Admit = std::function<bool()>;
    using Accepted = std::function<void(std::shared_ptr<BonjourTransport>)>;

    // Listens at once on `port` (0: a free port of the system's choosing). Throws GenericError
    // when the socket cannot listen.
    LocalNetworkListener(std::uint16_t port, BonjourTransport::Limits limits, Admit admit, Accepted accepted);
    ~LocalNetworkListener();
    LocalNetworkListener(const LocalNetworkListener&) = delete;
    LocalNetworkListener& operator=(const LocalNetworkListener&) = delete;

    std::uint16_t port() const { return m_port; }
    bool isListening() const;
    // Accepts nothing more; accepted connections go on.
    void close();

private:
    void acceptPending();

    BonjourTransport::Limits m_limits;
    Admit m_admit;
    Accepted m_accepted;
    std::uint16_t m_port = 0;
    std::unique_ptr<QTcpServer> m_server;
};

} // namespace vorlix
