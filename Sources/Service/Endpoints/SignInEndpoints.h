#pragma once

#include "Base/JSON/JSONCoding.h"
#include "Service/Account/User.h"
#include "Service/Records/Identifiers.h"
#include "Service/Classic/GoRecord.h"
#include "Service/Classic/LaunchInfo.h"
#include "Service/Environment/AppInfo.h"
#include "Service/Transport/APIClient.h"

#include "Base/Async/Task.h"

#include <optional>
#include <string>

namespace vorlix {

// The answer of every sign-in: the user and the token of the new session.
struct AuthResponse {
    User user;
    std::string sessionToken;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("user", &AuthResponse::user),
            jsonField("session_token", &AuthResponse::sessionToken),
        };
    }
};

// Calls made before a session exists: no "Authorization" header, except for me(), which
// checks a stored token before any session is made from it.
Task<LaunchInfo> launchInfo(APIClient client, AppInfo app, std::stop_token stop = {});
Task<VerificationCodeID> requestVerificationCode(APIClient client, std::string email, std::stop_token stop = {});
Task<AuthResponse> confirmVerificationCode(
    APIClient client, VerificationCodeID codeID, std::string verificationCode, std::stop_token stop = {});
Task<AuthResponse> signInWithApple(APIClient client, std::string identityToken, std::string clientID,
    std::optional<std::string> nonce = std::nullopt, std::optional<std::string> email = std::nullopt,
    std::optional<std::string> givenName = std::nullopt, std::optional<std::string> familyName = std::nullopt, std::stop_token stop = {});
Task<AuthResponse> signInWithGoogle(APIClient client, std::string idToken, std::string clientID, std::stop_token stop = {});
// Ends the browser sign-in.
Task<AuthResponse> exchangeHandoffCode(APIClient client, std::string code, std::string codeVerifier, std::stop_token stop = {});
Task<User> me(APIClient client, std::string sessionToken, std::stop_token stop = {});
// A classic project shared under a code ("go/<identifier>"); the identifier is one path segment.
Task<GoRecord> goRecord(APIClient client, std::string identifier, std::stop_token stop = {});

// Calls for the signed-in user.
Task<User> updateInstructions(AuthenticatedAPIClient client, std::string instructions, std::stop_token stop = {});
Task<> deleteAccount(AuthenticatedAPIClient client, std::stop_token stop = {});
Task<> logout(AuthenticatedAPIClient client, std::stop_token stop = {});

} // namespace vorlix
