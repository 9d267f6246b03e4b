#pragma once

#include "Base/Async/Task.h"
#include "Base/Observation/Observable.h"
#include "Service/Account/User.h"
#include "Service/Session/ObservedField.h"
#include "Service/Session/SessionLifetime.h"
#include "Service/Transport/APIClient.h"

#include <cstdint>
#include <stop_token>
#include <string>

namespace vorlix {

// Who a session is: the service client that carries its token, and the user as the service
// last described them. Main thread only.
class SessionCredentials {
public:
    SessionCredentials(const APIClient& root, std::string sessionToken, User user);

    const AuthenticatedAPIClient& apiClient() const { return m_apiClient; }
    const User& user() const { return m_user.value(); }
    void setUser(User user) { m_user.set(std::move(user)); }
    const Observable<std::uint64_t>& userChanges() const { return m_user.changes(); }

    // The session then holds the user the service returns.
    Task<> updateInstructions(std::string instructions, std::stop_token stop = {});

private:
    AuthenticatedAPIClient m_apiClient;
    ObservedField<User, FieldWrites::notifyAlways> m_user;
    SessionLifetime m_lifetime;
};

} // namespace vorlix
