#include "ProjectClient/Connection/BonjourBrowser.h"

#include "ProjectProtocol/Transport/AvahiLibrary.h"
#include "ProjectProtocol/Transport/AvahiSession.h"
#include "Net/LocalNetwork/BonjourTransport.h"
#include "Base/Core/Error.h"
#include "Base/Text/Text.h"

#include <algorithm>
#include <charconv>

namespace vorlix {

namespace {

std::optional<std::int64_t> readInteger(std::string_view text)
{
    // from_chars takes a minus sign but not a plus sign; a lone sign or trailing text fails.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-')
            return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

struct BonjourBrowser::Browsing {
    std::unique_ptr<AvahiSession> avahi;
    AvahiServiceBrowser* browser = nullptr;
    // In the order avahi reported them, so equal names keep that order after sorting.
    std::vector<std::pair<ResultKey, Result>> results;

    ~Browsing()
    {
        for (auto& [key, result] : results)
            if (result.resolver)
                vorlix::avahi().serviceResolverFree(result.resolver);
        if (browser)
            vorlix::avahi().serviceBrowserFree(browser);
    }
};

BonjourBrowser::BonjourBrowser() = default;

BonjourBrowser::~BonjourBrowser() = default;

RemoteAppClient BonjourBrowser::makeClient(const DiscoveredServer& server, AppServerHello hello)
{
    auto transport = BonjourTransport::connectTo(server.endpoint.address, server.endpoint.hostName, server.endpoint.port, server.endpoint.interfaceIndex);
    return RemoteAppClient(std::move(transport), std::move(hello));
}

BonjourBrowser::TXTValues BonjourBrowser::readTXTRecord(const std::vector<std::string>& entries)
{
    auto lookup = [&](std::string_view key) -> std::optional<std::string> {
        // DNS-SD keys compare case-insensitively and the first occurrence counts.
        for (const auto& entry : entries) {
            const auto equals = entry.find('=');
            const std::string_view entryKey = std::string_view(entry).substr(0, equals);
            if (caseInsensitiveCompare(entryKey, key) == 0)
                return equals == std::string::npos ? std::string() : entry.substr(equals + 1);
        }
        return std::nullopt;
    };
    TXTValues values;
    if (auto device = lookup(BonjourTransport::TXTKey::deviceType))
        values.deviceType = fromRawValue<RelayHostDeviceType>(*device);
    if (auto minV = lookup(BonjourTransport::TXTKey::minProtocolVersion))
        values.minProtocolVersion = readInteger(*minV);
    if (auto maxV = lookup(BonjourTransport::TXTKey::maxProtocolVersion))
        values.maxProtocolVersion = readInteger(*maxV);
    return values;
}

void BonjourBrowser::sortByName(std::vector<DiscoveredServer>& servers)
{
    std::stable_sort(servers.begin(), servers.end(),
        [](const DiscoveredServer& a, const DiscoveredServer& b) { return caseInsensitiveCompare(a.name, b.name) < 0; });
}

void BonjourBrowser::startBrowsing()
{
    if (m_browser)
        return;
    auto browsing = std::make_unique<Browsing>();
    try {
        browsing->avahi = AvahiSession::make([this](AvahiClient*, AvahiClientState state) {
            if (state == AVAHI_CLIENT_FAILURE && m_browser)
                m_isBrowsing.set(false);
        });
    } catch (const Error&) {
        // No daemon: a browser that failed, kept until stopBrowsing().
        m_browser = std::move(browsing);
        m_isBrowsing.set(false);
        return;
    }
    const std::string type = AvahiSession::serviceType();
    browsing->browser = vorlix::avahi().serviceBrowserNew(browsing->avahi->client(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
        type.c_str(), nullptr, AvahiLookupFlags(0),
        [](AvahiServiceBrowser* browser, AvahiIfIndex interfaceIndex, AvahiProtocol protocol, AvahiBrowserEvent event,
            const char* name, const char* serviceType, const char* domain, AvahiLookupResultFlags flags, void* userdata) {
            browseEvent(browser, interfaceIndex, protocol, event, name, serviceType, domain, flags, userdata);
        },
        this);
    m_browser = std::move(browsing);
    m_isBrowsing.set(m_browser->browser != nullptr);
}

void BonjourBrowser::stopBrowsing()
{
    m_browser.reset();
    m_discoveredServers.set({});
    m_isBrowsing.set(false);
}

void BonjourBrowser::browseEvent(AvahiServiceBrowser*, int interfaceIndex, int protocol, int event, const char* name,
    const char* type, const char* domain, int, void* userdata)
{
    auto* self = static_cast<BonjourBrowser*>(userdata);
    Browsing* browsing = self->m_browser.get();
    if (!browsing)
        return;
    switch (event) {
    case AVAHI_BROWSER_NEW: {
        ResultKey key { interfaceIndex, protocol, name, type, domain };
        Result result;
        result.resolver = vorlix::avahi().serviceResolverNew(browsing->avahi->client(), interfaceIndex, protocol, name, type, domain,
            AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0),
            [](AvahiServiceResolver* resolver, AvahiIfIndex resolvedInterface, AvahiProtocol, AvahiResolverEvent resolved,
                const char* serviceName, const char* serviceType, const char* serviceDomain, const char* hostName,
                const AvahiAddress* address, uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags, void* context) {
                auto* owner = static_cast<BonjourBrowser*>(context);
                if (!owner->m_browser)
                    return;
                for (auto& [resultKey, entry] : owner->m_browser->results) {
                    if (entry.resolver != resolver)
                        continue;
                    if (resolved != AVAHI_RESOLVER_FOUND) {
                        // Not reachable (yet): unlisted until avahi reports it afresh.
                        entry.server.reset();
                    } else {
                        DiscoveredServer server;
                        server.name = serviceName;
                        server.id = BonjourServerID { std::string(serviceName) + "." + serviceType + serviceDomain };
                        char text[AVAHI_ADDRESS_STR_MAX] = {};
                        vorlix::avahi().addressSnprint(text, sizeof(text), address);
                        server.endpoint = Endpoint { serviceName, serviceType, serviceDomain, resolvedInterface,
                            hostName ? hostName : "", text, port };
                        std::vector<std::string> entries;
                        for (AvahiStringList* item = txt; item; item = vorlix::avahi().stringListGetNext(item))
                            entries.emplace_back(reinterpret_cast<const char*>(vorlix::avahi().stringListGetText(item)),
                                vorlix::avahi().stringListGetSize(item));
                        // avahi keeps the entries last-first; the record's own order is first-first.
                        std::reverse(entries.begin(), entries.end());
                        const TXTValues values = readTXTRecord(entries);
                        server.deviceType = values.deviceType;
                        server.minProtocolVersion = values.minProtocolVersion;
                        server.maxProtocolVersion = values.maxProtocolVersion;
                        entry.server = std::move(server);
                    }
                    owner->rebuild();
                    return;
                }
            },
            self);
        if (result.resolver)
            browsing->results.emplace_back(std::move(key), std::move(result));
        break;
    }
    case AVAHI_BROWSER_REMOVE: {
        ResultKey key { interfaceIndex, protocol, name, type, domain };
        auto found = std::find_if(browsing->results.begin(), browsing->results.end(),
            [&](const auto& entry) { return entry.first == key; });
        if (found != browsing->results.end()) {
            if (found->second.resolver)
                vorlix::avahi().serviceResolverFree(found->second.resolver);
            browsing->results.erase(found);
            self->rebuild();
        }
        break;
    }
    case AVAHI_BROWSER_FAILURE:
        self->m_isBrowsing.set(false);
        break;
    default:
        break;
    }
}

void BonjourBrowser::rebuild()
{
    std::vector<DiscoveredServer> servers;
    for (const auto& [key, result] : m_browser->results)
        if (result.server)
            servers.push_back(*result.server);
    sortByName(servers);
    m_discoveredServers.set(std::move(servers));
}

} // namespace vorlix
