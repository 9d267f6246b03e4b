#pragma once

#include "ProjectClient/Connection/RemoteAppClient.h"
#include "ProjectProtocol/Protocol/AppServerHello.h"
#include "Base/Observation/Observable.h"
#include "Service/Relay/RelayHostDeviceType.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

typedef struct AvahiServiceBrowser AvahiServiceBrowser;
typedef struct AvahiServiceResolver AvahiServiceResolver;

namespace vorlix {

class AvahiSession;

// The identity of a discovered server in lists and selections.
struct BonjourServerID {
    std::string rawValue;
    bool operator==(const BonjourServerID&) const = default;
    auto operator<=>(const BonjourServerID&) const = default;
};

// Watches the local network for project servers advertised by a BonjourServerListener and
// keeps them in a list sorted by name, with what their TXT records say. Main thread only.
class BonjourBrowser {
public:
    // Where a discovered service can be reached.
    struct Endpoint {
        std::string name;
        std::string type;
        std::string domain;
        int interfaceIndex = -1;
        std::string hostName;
        std::string address;
        std::uint16_t port = 0;
        bool operator==(const Endpoint&) const = default;
    };

    // What a server's TXT record says; a missing or malformed entry is absent.
    struct TXTValues {
        std::optional<RelayHostDeviceType> deviceType;
        std::optional<std::int64_t> minProtocolVersion;
        std::optional<std::int64_t> maxProtocolVersion;
        bool operator==(const TXTValues&) const = default;
    };

    struct DiscoveredServer {
        BonjourServerID id;
        std::string name;
        Endpoint endpoint;
        std::optional<RelayHostDeviceType> deviceType;
        std::optional<std::int64_t> minProtocolVersion;
        std::optional<std::int64_t> maxProtocolVersion;
        bool operator==(const DiscoveredServer&) const = default;
    };

    BonjourBrowser();
    ~BonjourBrowser();
    BonjourBrowser(const BonjourBrowser&) = delete;
    BonjourBrowser& operator=(const BonjourBrowser&) = delete;

    // Starts browsing unless a browser already runs (or failed and was not stopped).
    void startBrowsing();
    // Ends browsing, empties the list and clears isBrowsing.
    void stopBrowsing();

    const Observable<std::vector<DiscoveredServer>>& discoveredServers() const { return m_discoveredServers; }
    const Observable<bool>& isBrowsing() const { return m_isBrowsing; }

    // A client of a discovered server over a new TCP connection to its endpoint, which starts
    // at once; the hello exchange happens when the client connects. Touches no browser state.
    static RemoteAppClient makeClient(const DiscoveredServer& server, AppServerHello hello);

    // Reads the three entries of a TXT record given as its key=value strings.
    static TXTValues readTXTRecord(const std::vector<std::string>& entries);
    // Sorts by name, case-insensitively, keeping the order of names that compare equal.
    static void sortByName(std::vector<DiscoveredServer>& servers);

private:
    using ResultKey = std::tuple<int, int, std::string, std::string, std::string>;
    struct Result {
        AvahiServiceResolver* resolver = nullptr;
        std::optional<DiscoveredServer> server;
    };
    struct Browsing;

    static void browseEvent(AvahiServiceBrowser*, int interfaceIndex, int protocol, int event, const char* name,
        const char* type, const char* domain, int flags, void* userdata);
    void rebuild();

    Observable<std::vector<DiscoveredServer>> m_discoveredServers;
    Observable<bool> m_isBrowsing { false };
    std::unique_ptr<Browsing> m_browser;
};

} // namespace vorlix
