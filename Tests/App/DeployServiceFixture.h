#pragma once

// The online service's distribution account endpoints as a loopback server, with a signed-in
// session of a client that talks to it.
#include "Service/Session/Session.h"
#include "Platform/Analytics/AnalyticsSDK.h"
#include "Support/HttpTestServer.h"

#include <QWidget>

#include <memory>
#include <vector>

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

// The rows of one kind under `root`, top to bottom: the rows carry no meta-object of their own.
template<class Row>
std::vector<Row*> rowsOf(QWidget* root)
{
    std::vector<Row*> rows;
    if (!root)
        return rows;
    for (QWidget* child : root->findChildren<QWidget*>())
        if (auto* row = dynamic_cast<Row*>(child))
            rows.push_back(row);
    return rows;
}

// Every event the analytics client is asked to send.
struct RecordedEvents : AnalyticsSDK::Plugin {
    std::vector<std::string> names;
    AnalyticsSDK::PluginType type() const override { return AnalyticsSDK::PluginType::before; }
    void execute(AnalyticsSDK::Event& event) override { names.push_back(event.eventType); }

    // Those of the distribution views, in order.
    std::vector<std::string> deployment() const
    {
        std::vector<std::string> found;
        for (const auto& name : names)
            if (name.starts_with("[App Store Deployment]"))
                found.push_back(name);
        return found;
    }
};

} // namespace vorlix::test
