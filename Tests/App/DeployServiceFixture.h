#pragma once

// The online service's distribution account endpoints as a loopback server, with a signed-in
// session of a client that talks to it.
#include "Client/Session/Session.h"
#include "Support/HttpTestServer.h"

#include <memory>

namespace vorlix::test {

inline const std::string linkedAccountJSON
    = R"({"app_store_account":{"id":"A1","username":"ada@example.com","first_name":"Ada","last_name":"Lovelace"}})";

struct DeployService {
    HttpTestServer server;
    VorlixClient client { VorlixClientEnvironment::makeLocal(server.port()), AnalyticsProduct::vorlix };
    std::unique_ptr<VorlixClient::Session> session;

    DeployService()
    {
        User user;
        user.id = User::ID("u1");
        user.email = "ada@example.com";
        session = std::make_unique<VorlixClient::Session>(client, "session-token", user);
    }

    std::size_t requestsTo(const std::string& method, const std::string& path) const
    {
        std::size_t count = 0;
        for (const auto& request : server.requests())
            count += request.method == method && request.path == path;
        return count;
    }
};

} // namespace vorlix::test
