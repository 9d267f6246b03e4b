#include "AI/Agent/AgentServiceAddress.h"

#include "Base/Process/LoopbackHosts.h"
#include "Base/Process/ProvenService.h"

#include <utility>

namespace vorlix::AgentServiceAddress {

Task<std::optional<std::string>> provenURL(std::optional<std::string> url, std::stop_token stop)
{
    if (!url || !LoopbackHosts::isLoopbackURL(*url))
        co_return url;
    co_return co_await ProvenService::address(std::move(*url), std::move(stop));
}

std::optional<std::optional<std::string>> provenURLNow(const std::optional<std::string>& url)
{
    if (!url || !LoopbackHosts::isLoopbackURL(*url))
        return url;
    auto now = ProvenService::addressNow(*url);
    if (!now)
        return std::nullopt;
    return std::optional<std::string>(std::move(*now));
}

Task<AgentParameters> proven(AgentParameters parameters, std::stop_token stop)
{
    parameters.baseURL = co_await provenURL(std::move(parameters.baseURL), stop);
    for (auto& server : parameters.userMCPServers) {
        const std::string url = server.url.toString(QUrl::FullyEncoded).toStdString();
        if (!LoopbackHosts::isLoopbackURL(url))
            continue;
        const auto moved = co_await ProvenService::address(url, stop);
        if (moved != url)
            server.url = QUrl(QString::fromStdString(moved), QUrl::StrictMode);
    }
    co_return parameters;
}

} // namespace vorlix::AgentServiceAddress
