/*
 * Carries out the calls around signing in and the user's account. Most of them move their
 * arguments into a private request record, whose codingFields() name the JSON keys, await one
 * request and hand back the decoded answer. Signing in by e-mail takes two calls in order:
 * requestVerificationCode() yields the id that confirmVerificationCode() must be given together
 * with the code. The sign-ins end in an AuthResponse, and its session token is what me() can later
 * check. No state is kept here between calls, so the caller has to hold on to ids and tokens.
 */
#include "Service/Endpoints/SignInEndpoints.h"

#include "Service/Endpoints/EmptyRecords.h"
#include "Service/Endpoints/PathSegment.h"

namespace vorlix {

namespace {

// Nests the application's record under a key of its own, so the body reads {"app": {...}} and not
// the bare fields of AppInfo.
struct LaunchInfoRequest {
    AppInfo app;
    static constexpr auto codingFields() { return std::tuple { jsonField("app", &LaunchInfoRequest::app) }; }
};

struct VerificationCodeRequest {
    std::string email;
    static constexpr auto codingFields() { return std::tuple { jsonField("email", &VerificationCodeRequest::email) }; }
};

// Only unwraps the id: requestVerificationCode() returns codeID itself, so callers never see this
// record.
struct VerificationCodeResponse {
    VerificationCodeID codeID;
    static constexpr auto codingFields() { return std::tuple { jsonField("code_id", &VerificationCodeResponse::codeID) }; }
};

// Pairs the typed code with the id of the request it belongs to; the e-mail address is not sent a
// second time.
struct VerificationCodeConfirmationRequest {
    VerificationCodeID codeID;
    std::string verificationCode;
    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("code_id", &VerificationCodeConfirmationRequest::codeID),
            jsonField("verification_code", &VerificationCodeConfirmationRequest::verificationCode),
        };
    }
};

// Only the token and the client id are required. The other four are optional because a caller may
// have no value for them.
struct SignInWithAppleRequest {
    std::string identityToken;
    std::string clientID;
    std::optional<std::string> nonce;
    std::optional<std::string> email;
    std::optional<std::string> givenName;
    std::optional<std::string> familyName;
    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("identity_token", &SignInWithAppleRequest::identityToken),
            jsonField("client_id", &SignInWithAppleRequest::clientID),
            jsonField("nonce", &SignInWithAppleRequest::nonce),
            jsonField("email", &SignInWithAppleRequest::email),
            jsonField("given_name", &SignInWithAppleRequest::givenName),
            jsonField("family_name", &SignInWithAppleRequest::familyName),
        };
    }
};

struct SignInWithGoogleTokenRequest {
    std::string idToken;
    std::string clientID;
    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("id_token", &SignInWithGoogleTokenRequest::idToken),
            jsonField("client_id", &SignInWithGoogleTokenRequest::clientID),
        };
    }
};

struct ExchangeHandoffCodeRequest {
    std::string code;
    std::string codeVerifier;
    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("code", &ExchangeHandoffCodeRequest::code),
            jsonField("code_verifier", &ExchangeHandoffCodeRequest::codeVerifier),
        };
    }
};

// The current user, the instructions update: both answer with the user alone.
struct UserResponse {
    User user;
    static constexpr auto codingFields() { return std::tuple { jsonField("user", &UserResponse::user) }; }
};

// Holds the whole text of the instructions, with no field for a partial change.
struct UpdateInstructionsRequest {
    std::string instructions;
    static constexpr auto codingFields() { return std::tuple { jsonField("instructions", &UpdateInstructionsRequest::instructions) }; }
};

} // namespace

Task<LaunchInfo> launchInfo(APIClient client, AppInfo app, std::stop_token stop)
{
    // The request is a named local, so it lives in the coroutine frame until the awaited post has
    // finished.
    const LaunchInfoRequest request { std::move(app) };
    co_return co_await client.post<LaunchInfo>("launch", request, stop);
}

Task<VerificationCodeID> requestVerificationCode(APIClient client, std::string email, std::stop_token stop)
{
    const VerificationCodeRequest request { std::move(email) };
    const auto answer = co_await client.post<VerificationCodeResponse>("users/request-verification-code", request, stop);
    co_return answer.codeID;
}

Task<AuthResponse> confirmVerificationCode(APIClient client, VerificationCodeID codeID, std::string verificationCode, std::stop_token stop)
{
    const VerificationCodeConfirmationRequest request { std::move(codeID), std::move(verificationCode) };
    co_return co_await client.post<AuthResponse>("users/confirm-verification-code", request, stop);
}

Task<AuthResponse> signInWithApple(APIClient client, std::string identityToken, std::string clientID, std::optional<std::string> nonce,
    std::optional<std::string> email, std::optional<std::string> givenName, std::optional<std::string> familyName, std::stop_token stop)
{
    // The fields are filled by position. Four neighbours share the type
    // std::optional<std::string>, so a swapped pair would still compile and send, say, the family
    // name under "given_name". Keep this order equal to the order of the members.
    const SignInWithAppleRequest request { std::move(identityToken), std::move(clientID), std::move(nonce), std::move(email),
        std::move(givenName), std::move(familyName) };
    co_return co_await client.post<AuthResponse>("users/sign-in-with-apple", request, stop);
}

Task<AuthResponse> signInWithGoogle(APIClient client, std::string idToken, std::string clientID, std::stop_token stop)
{
    // Both members are strings too: the order here alone decides which one is sent as "id_token"
    // and which as "client_id".
    const SignInWithGoogleTokenRequest request { std::move(idToken), std::move(clientID) };
    co_return co_await client.post<AuthResponse>("users/sign-in-with-google-token", request, stop);
}

Task<AuthResponse> exchangeHandoffCode(APIClient client, std::string code, std::string codeVerifier, std::stop_token stop)
{
    // Both values travel in the JSON body and not in the path, so they need no percent-encoding,
    // unlike the identifier in goRecord().
    const ExchangeHandoffCodeRequest request { std::move(code), std::move(codeVerifier) };
    co_return co_await client.post<AuthResponse>("users/handoff-codes/exchange", request, stop);
}

Task<User> me(APIClient client, std::string sessionToken, std::stop_token stop)
{
    // The one anonymous call that carries a token: the stored one, still to be verified.
    auto answer = co_await sendJSONRequest<UserResponse>(
        client.httpClient(), "GET", "users/me", std::nullopt, std::move(sessionToken), client.environment(), stop);
    // A member of a local is not moved implicitly on co_return; std::move spares a copy of the
    // user, which is also why answer is not const.
    co_return std::move(answer.user);
}

// An identifier of "a/b" is requested as "go/a%2Fb", while an empty one, "." or ".." makes
// requirePathSegment() throw, so the get is never reached.
Task<GoRecord> goRecord(APIClient client, std::string identifier, std::stop_token stop)
{
    // The identifier comes from a link someone shared: it may name this resource only.
    const std::string path = "go/" + requirePathSegment(identifier);
    co_return co_await client.get<GoRecord>(path, stop);
}

// Returns the user as the service answers after the update, so a caller can replace its own copy
// instead of patching the instructions into it.
Task<User> updateInstructions(AuthenticatedAPIClient client, std::string instructions, std::stop_token stop)
{
    const UpdateInstructionsRequest request { std::move(instructions) };
    auto answer = co_await client.post<UserResponse>("users/me/instructions", request, stop);
    co_return std::move(answer.user);
}

// Uses the same path as me(); only the HTTP method tells reading the user from deleting the
// account.
Task<> deleteAccount(AuthenticatedAPIClient client, std::stop_token stop)
{
    co_await client.delete_("users/me", stop);
}

Task<> logout(AuthenticatedAPIClient client, std::stop_token stop)
{
    // There is nothing to tell the service beyond the call itself, so an empty record serves as
    // the body.
    const EmptyRequest body;
    co_await client.post<EmptyResponse>("users/logout", body, stop);
}

} // namespace vorlix
