/*
 * Reads and approves another device's sign-in request. Both calls build their path from the same
 * helper, so the id is checked in one place before anything is sent.
 */
#include "Service/Endpoints/LoginRequestEndpoints.h"

#include "Service/Endpoints/EmptyRecords.h"
#include "Service/Endpoints/PathSegment.h"

namespace vorlix {

namespace {

struct LoginRequestResponse {
    LoginRequest loginRequest;
    static constexpr auto codingFields() { return std::tuple { jsonField("login_request", &LoginRequestResponse::loginRequest) }; }
};

// Its status is required but never read.
struct VerifyLoginRequestResponse {
    std::string status;
    static constexpr auto codingFields() { return std::tuple { jsonField("status", &VerifyLoginRequestResponse::status) }; }
};

// The id becomes part of the URL path, so it must go through requirePathSegment before it is
// joined to the fixed prefix.
std::string loginRequestPath(const LoginRequest::ID& id)
{
    return "users/login-requests/" + requirePathSegment(id.string);
}

} // namespace

Task<LoginRequest> loginRequest(AuthenticatedAPIClient client, LoginRequest::ID id, std::stop_token stop)
{
    const std::string path = loginRequestPath(id);
    auto answer = co_await client.get<LoginRequestResponse>(path, stop);
    co_return std::move(answer.loginRequest);
}

Task<> verifyLoginRequest(AuthenticatedAPIClient client, LoginRequest::ID id, std::stop_token stop)
{
    const std::string path = loginRequestPath(id) + "/verify";
    const EmptyRequest body;
    // The answer is decoded and then dropped: success means that the request and the decoding
    // raised no error.
    co_await client.post<VerifyLoginRequestResponse>(path, body, stop);
}

} // namespace vorlix
