#include "Service/Session/SessionCredentials.h"

#include "Service/Endpoints/SignInEndpoints.h"

namespace vorlix {

SessionCredentials::SessionCredentials(const APIClient& root, std::string sessionToken, User user)
    : m_apiClient(root.httpClient(), std::move(sessionToken), root.environment())
    , m_user(std::move(user))
{
}

Task<> SessionCredentials::updateInstructions(std::string instructions, std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_lifetime.token();
    User updated = co_await vorlix::updateInstructions(m_apiClient, std::move(instructions), stop);
    SessionLifetime::require(alive);
    // The user the service returns, not the text sent, is what the session holds.
    setUser(std::move(updated));
}

} // namespace vorlix
