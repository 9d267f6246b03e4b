#pragma once

#include "Base/JSON/JSONCodec.h"
#include "LocalService/Storage/DataFolder.h"
#include "Net/HTTPServer/HTTPServerMessages.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// The one account of the local service and its session (account.json): who it is, the
// instructions its agents follow, the session token, which signing out replaces, and the
// sign-ins of other devices waiting for its approval.
class LocalAccount {
public:
    explicit LocalAccount(const DataFolder& data);

    const std::string& sessionToken() const { return m_token; }
    // The session token as a bearer token, or as the password of basic authentication (git's
    // way), under any user name.
    bool authorized(const HTTPServerRequest& request) const;
    // The repositories take the session token as a bearer token, or as the password of basic
    // authentication under the user name the app's git sends ("t") and no other.
    bool gitAuthorized(const HTTPServerRequest& request) const;
    static constexpr std::string_view gitUserName = "t";
    // The user record as every sign-in answers it.
    JSON user() const;

    // What a client may ask without a session: the launch check, the sign-ins this service
    // does not offer, another device's request to sign in; none for other paths.
    std::optional<HTTPServerResponse> signedOutAnswer(const HTTPServerRequest& request);
    // "users/…" for the signed-in user; none for other paths.
    std::optional<HTTPServerResponse> answer(const HTTPServerRequest& request);

private:
    void save() const;

    const DataFolder& m_data;
    std::string m_userID;
    std::string m_email;
    std::string m_instructions;
    std::string m_token;
    // Other devices' sign-ins by id: their name and when they expire (seconds since the epoch).
    struct LoginRequest {
        std::string displayName;
        qint64 expiresAt = 0;
        bool verified = false;
    };
    std::map<std::string, LoginRequest> m_loginRequests;
};

} // namespace vorlix
