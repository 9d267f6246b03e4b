#pragma once

// A signed-in session whose classic project p1 lives on the scripted edit stream and whose
// in-app agent answers from the fake model API, with the send state over it: what the classic
// send, the connection view and the upgrade are tested against.
#include "Service/EditStreamTestsSupport.h"

#include "App/State/ProjectStateManager.h"
#include "Base/Logging/Console.h"
#include "Foundation/Platforms/BundleInfo.h"
#include "Service/Session/Session.h"
#include "Support/AwaitTask.h"
#include "Support/FakeMessagesServer.h"
#include "Support/HttpMessages.h"
#include "Support/HttpTestServer.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlix::test {

// The in-app agent of sessions made while it lives talks to this API.
struct ClassicAgentProxy {
    FakeMessagesServer api;
    ClassicAgentProxy()
    {
        ::setenv("VORLIX_AI_PROXY_URL", api.baseURL().c_str(), 1);
        ::setenv("VORLIX_AI_PROXY_KEY", "sk-proxy-classic-test", 1);
    }
    ~ClassicAgentProxy()
    {
        ::unsetenv("VORLIX_AI_PROXY_URL");
        ::unsetenv("VORLIX_AI_PROXY_KEY");
    }
};

// The stream's first content of p1 with `code`, changed as `adjust` says.
inline std::string snapshotWith(const std::string& code, const std::function<void(JSON& content)>& adjust)
{
    JSON frame = JSON::parse(snapshot(code));
    if (adjust)
        adjust(frame["content"]);
    return frame.dump();
}

// The usage the service answers a charge with: a free account's, 1,000 of 1,500 daily credits used.
inline constexpr const char* chargedUsageJSON = R"({"usage_type":"free",
    "free_daily_credits":{"total_amount":1500,"used_amount":1000,"resets_at":"2030-01-02T00:00:00Z"},
    "free_monthly_credits":{"total_amount":12500,"used_amount":10000,"resets_at":"2030-02-01T00:00:00Z"}})";

// The service's message credits, on the address of its streams: each send is asked for and
// charged here, and answered as the test sets.
struct CreditsService {
    HttpTestServer http;
    bool allowsSend = true;
    std::optional<HttpResponse> canSendAnswer;
    std::optional<HttpResponse> chargeAnswer;

    CreditsService()
    {
        http.setHandler([this](const HttpRequest& request) {
            if (request.path == "/messages/can-send")
                return canSendAnswer.value_or(HttpResponse::json(200, allowsSend ? R"({"can_send":true})" : R"({"can_send":false})"));
            if (request.path == "/messages/attempt-send")
                return chargeAnswer.value_or(HttpResponse::json(200, std::string(R"({"usage":)") + chargedUsageJSON + "}"));
            return HttpResponse::json(404, R"({"message":"Not found"})");
        });
    }
    std::vector<HttpRequest> calls(const std::string& path) const
    {
        std::vector<HttpRequest> found;
        for (const auto& request : http.requests())
            if (request.path == path)
                found.push_back(request);
        return found;
    }
};

// Who the application is, as the credit calls send it.
inline BundleInfo classicTestBundle()
{
    return BundleInfo { "app.vorlix.vorlixapp", "1.4.2", "42" };
}

struct ClassicSendRig {
    DrainEventsAtEnd drain;
    BundleInfo::Override bundle { classicTestBundle() };
    ClassicAgentProxy agent;
    CreditsService credits;
    EditService service;
    VorlixClient client { service.environment(), AnalyticsProduct::vorlix };
    std::unique_ptr<VorlixClient::Session> session;
    std::shared_ptr<ProjectStateManager> manager = ProjectStateManager::make(nullptr);
    // The code the service holds after each upload.
    std::string codeAfterUpload;

    explicit ClassicSendRig(const std::string& code = "import Foo\nlet a = 1", const std::function<void(JSON& content)>& adjust = {})
        : service({ snapshotWith(code, adjust) })
    {
        service.server.setHTTPBackend(credits.http.port());
        service.answerChanges = [this](const JSON& upload) {
            return resultFor(
                upload["request_id"].get<std::string>(), true, codeAfterUpload.empty() ? std::nullopt : std::optional(codeAfterUpload));
        };
        User signedIn = user("u1");
        signedIn.instructions = "Be brief";
        session = std::make_unique<VorlixClient::Session>(client, "token", signedIn);
        session->store({}, {}, { project("p1") });
    }
    ~ClassicSendRig()
    {
        manager.reset();
        drainEvents();
    }
};

} // namespace vorlix::test
