#pragma once

#include "Net/Environment/VorlixClientEnvironment.h"
#include "Service/Transport/APIClient.h"
#include "Net/HTTP/HTTPClient.h"

#include <functional>
#include <memory>
#include <string>

namespace vorlix {

class SessionAgentProjects;

// The signed-in service session as the project server uses it: the transport, the deployment,
// and the session token, read afresh at every use because the session may renew it while the
// server runs; and the session's own agent-project actions, through which every change of an
// agent project on the service goes (the server hands them to the services that make one).
struct ServiceSession {
    std::shared_ptr<HTTPClient> httpClient;
    VorlixClientEnvironment environment;
    std::function<std::string()> token;
    std::shared_ptr<SessionAgentProjects> agentProjects;

    AuthenticatedAPIClient client() const { return AuthenticatedAPIClient(httpClient, token(), environment); }
};

} // namespace vorlix
