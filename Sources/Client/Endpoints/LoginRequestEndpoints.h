#pragma once

#include "Client/Account/LoginRequest.h"
#include "Client/Transport/APIClient.h"

#include "Base/Async/Task.h"

namespace vorlix {

// The pending sign-in of another device, which the signed-in user may approve. Its expiry is
// handed on as it came, never compared with the clock here.
Task<LoginRequest> loginRequest(AuthenticatedAPIClient client, LoginRequest::ID id);
Task<> verifyLoginRequest(AuthenticatedAPIClient client, LoginRequest::ID id);

} // namespace vorlix
