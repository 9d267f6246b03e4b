#include "Service/Transport/APIClient.h"

namespace vorlix {

namespace {
Task<> dropAnswer(Task<EmptyResponse> pending)
{
    co_await std::move(pending);
}
} // namespace

Task<> APIClientProtocol::delete_(std::string path, std::stop_token stop) const
{
    auto answer
        = sendJSONRequest<EmptyResponse>(httpClient(), "DELETE", std::move(path), std::nullopt, sessionToken(), environment(), stop);
    return dropAnswer(std::move(answer));
}

APIClient::APIClient(std::shared_ptr<HTTPClient> httpClient, VorlixClientEnvironment environment)
    : m_httpClient(std::move(httpClient))
    , m_environment(environment)
{ }

AuthenticatedAPIClient::AuthenticatedAPIClient(
    std::shared_ptr<HTTPClient> httpClient, std::string token, VorlixClientEnvironment environment)
    : m_httpClient(std::move(httpClient))
    , m_token(std::move(token))
    , m_environment(environment)
{ }

} // namespace vorlix
