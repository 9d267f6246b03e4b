#pragma once

#include "Service/Account/LoginRequest.h"
#include "Service/Transport/APIClient.h"

#include "Base/Async/Task.h"

namespace vorlix {

// The pending sign-in of another device, which the signed-in user may approve. Its expiry is
// handed on as it came, never compared with the clock here.
Task<LoginRequest> loginRequest(AuthenticatedAPIClient client, LoginRequest::ID id, std::stop_token stop = {});
Task<> verifyLoginRequest(AuthenticatedAPIClient client, LoginRequest::ID id, std::stop_token stop = {});

} // namespace vorlix
