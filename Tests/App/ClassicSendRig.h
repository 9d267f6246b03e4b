#pragma once

// A signed-in session whose classic project p1 lives on the scripted edit stream and whose
// in-app agent answers from the fake model API, with the send state over it: what the classic
// send, the connection view and the upgrade are tested against.
#include "Service/EditStreamTestsSupport.h"

#include "App/State/ProjectStateManager.h"
#include "Base/Logging/Console.h"
#include "Service/Session/Session.h"
#include "Support/AwaitTask.h"
#include "Support/FakeMessagesServer.h"

#include <cstdlib>
#include <memory>
#include <string>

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

struct ClassicSendRig {
    DrainEventsAtEnd drain;
    ClassicAgentProxy agent;
    EditService service;
    VorlixClient client { service.environment(), AnalyticsProduct::vorlix };
    std::unique_ptr<VorlixClient::Session> session;
    std::shared_ptr<ProjectStateManager> manager = ProjectStateManager::make(nullptr);
    // The code the service holds after each upload.
    std::string codeAfterUpload;

    explicit ClassicSendRig(const std::string& code = "import Foo\nlet a = 1", const std::function<void(JSON& content)>& adjust = {})
        : service({ snapshotWith(code, adjust) })
    {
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
