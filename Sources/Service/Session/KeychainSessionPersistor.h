#pragma once

#include "Base/Logging/Logger.h"
#include "Service/Session/SessionPersistor.h"

namespace vorlix {

// The session as one keychain item (service "app.vorlix.vorlix", account "sessionToken")
// holding its JSON, with an in-memory copy that, once known, is what load() returns.
// Failures are logged (never with the token) and the in-memory copy carries on; when the
// keychain is unavailable the session lives in memory only and the user signs in again
// next time.
class KeychainSessionPersistor : public SessionPersistor {
public:
    static constexpr std::string_view service = "app.vorlix.vorlix";
    static constexpr std::string_view account = "sessionToken";

    KeychainSessionPersistor();

    const std::optional<PersistedSessionData>& sessionData() const override { return m_sessionData; }
    void save(const VorlixClientEnvironment& environment, const std::string& sessionToken) override;
    std::optional<PersistedSessionData> load() override;
    void clear() override;

private:
    std::optional<PersistedSessionData> m_sessionData;
    Logger m_logger;
};

} // namespace vorlix
