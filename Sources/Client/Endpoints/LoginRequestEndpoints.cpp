#include "Client/Endpoints/LoginRequestEndpoints.h"

#include "Client/Endpoints/EmptyRecords.h"
#include "Client/Endpoints/PathSegment.h"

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

std::string loginRequestPath(const LoginRequest::ID& id)
{
    return "users/login-requests/" + requirePathSegment(id.string);
}

} // namespace

Task<LoginRequest> loginRequest(AuthenticatedAPIClient client, LoginRequest::ID id)
{
    const std::string path = loginRequestPath(id);
    auto answer = co_await client.get<LoginRequestResponse>(path);
    co_return std::move(answer.loginRequest);
}

Task<> verifyLoginRequest(AuthenticatedAPIClient client, LoginRequest::ID id)
{
    const std::string path = loginRequestPath(id) + "/verify";
    const EmptyRequest body;
    co_await client.post<VerifyLoginRequestResponse>(path, body);
}

} // namespace vorlix
