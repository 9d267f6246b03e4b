#pragma once

// A classic project's settings model over the scripted edit stream of project p1, on a clock
// the test moves, with the service that takes its icon uploads and deletions.
#include "App/ClassicSendRig.h"

#include "App/ProjectSettings/ProjectSettingsViewModel.h"
#include "Base/Async/Clock.h"
#include "Service/Streams/EditorSocketConnection.h"
#include "Support/HttpTestServer.h"

#include <functional>
#include <memory>
#include <vector>

namespace vorlix::test {

// The project p1 on the scripted edit stream, its connection open, a settings model over it on a
// clock the test moves, and the service that takes icon uploads and deletions.
struct SettingsRig {
    ClassicSendRig stream;
    HttpTestServer iconService;
    VorlixClient iconClient { VorlixClientEnvironment::makeLocal(iconService.port()), AnalyticsProduct::vorlix };
    VorlixClient::Session iconSession { iconClient, "token", user("u1") };
    ManualClock clock;
    std::shared_ptr<EditorSocketConnection> connection;
    std::shared_ptr<ProjectSettingsViewModel> model;

    explicit SettingsRig(const std::function<void(JSON&)>& adjust = {}, bool open = true) : stream("let a = 1", adjust)
    {
        // The service takes every change and hands the new values back, as the real one does.
        stream.service.answerChanges = [](const JSON& upload) {
            JSON result = JSON::parse(resultFor(upload["request_id"].get<std::string>(), true));
            for (const auto& operation : upload["operations"])
                for (const auto& [key, value] : operation.items())
                    if (key != "type")
                        result["updates"][key] = value;
            return result.dump();
        };
        connection = std::make_shared<EditorSocketConnection>(*stream.session, ClassicProjectID("p1"));
        if (open) {
            connection->connect();
            awaitTask(connection->waitForInitialContentLoad());
        }
        model = ProjectSettingsViewModel::make(connection, ClassicProjectID("p1"), iconSession, clock);
    }
    ~SettingsRig()
    {
        // A save still waiting holds the model: let it run.
        clock.advance(ProjectSettingsViewModel::saveDelay);
        drainEvents();
        model.reset();
        connection->disconnect();
    }

    std::vector<JSON> uploads() const { return stream.service.uploads(); }
    // The set-content operations of every upload so far, in order, each without its "type".
    std::vector<JSON> operations() const
    {
        std::vector<JSON> all;
        for (const auto& upload : uploads())
            for (JSON operation : upload["operations"]) {
                EXPECT_EQ(operation["type"], "set_content");
                operation.erase("type");
                all.push_back(operation);
            }
        return all;
    }
    void edit(const std::function<void(DraftProjectSettings&)>& change)
    {
        auto draft = model->draft().value();
        change(draft);
        model->setDraft(std::move(draft));
    }
    void settle() { drainEvents(); }
};

} // namespace vorlix::test
