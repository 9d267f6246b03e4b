#pragma once

// The real project server under a temporary folder with its requests recorded instead of carried
// out (no agent runs, its subscriptions are its own), a controller over the in-process client,
// a signed-in session and the send state over those: what the send pipeline and the views over
// it are tested against.
#include "AppServer/AppServerTestSupport.h"

#include "App/State/ProjectStateManager.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "Client/Session/Session.h"
#include "Support/AppServer/Settle.h"
#include "Support/AwaitTask.h"

#include <QBuffer>
#include <QImage>
#include <QMimeDatabase>

#include <gtest/gtest.h>

namespace vorlix::test {

// The recorded request's answer: nothing, or a refusal.
inline Task<> answer(bool refused)
{
    if (refused)
        throw GenericError("the server refused");
    co_return;
}

inline PhotoAttachment attachment(const char* format, const char* mimeType)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return PhotoAttachment { UUID::random().uuidString(), image, Data(bytes.begin(), bytes.end()), QMimeDatabase().mimeTypeForName(mimeType) };
}

// The real server under a temporary folder, its requests recorded instead of carried out (no
// agent runs), a controller over the in-process client and the send state over that.
struct SendRig {
    DrainEventsAtEnd drain;
    ServerFixture f;
    std::vector<AppServerClientMessage> received;
    bool refusingCreation = false;
    VorlixClient client { VorlixClientEnvironment::makeLocal(1), AnalyticsProduct::vorlix };
    std::unique_ptr<VorlixClient::Session> session;
    std::shared_ptr<AgentProjectController> controller;
    std::shared_ptr<ProjectStateManager> manager;

    SendRig()
    {
        f.server->scriptedHandler = [this](AppServerClientMessage message, AppServer::ConnectionID connectionID) -> Task<> {
            const bool creation = std::holds_alternative<AppServerClientMessage::CreateProject>(message.value);
            const bool subscription = message.handlerName().find("ubscribe") != std::string::npos;
            received.push_back(message);
            // Subscriptions are the server's own; the rest is only recorded, so no agent or git
            // work starts.
            if (subscription)
                return f.server->routeRequest(std::move(message), connectionID);
            return answer(creation && refusingCreation);
        };
        f.server->registerProject(AgentProject::ID("p1"), AppServerProjectRecord {});
        f.server->saveManifest();
        User user;
        user.id = User::ID("u1");
        user.email = "ada@example.com";
        user.instructions = "Be brief";
        session = std::make_unique<VorlixClient::Session>(client, "session-token", user);
        controller = AgentProjectController::make(std::make_shared<LocalAppClient>(*f.server), std::nullopt);
        EXPECT_TRUE(spinUntil([&] { return controller->hasCompletedInitialLoad.value() && controller->state(AgentProject::ID("p1")); }));
        manager = ProjectStateManager::make(controller);
    }
    ~SendRig()
    {
        manager.reset();
        if (controller && controller->connection.value())
            awaitTask(controller->connection.value()->disconnect());
        controller.reset();
        settle();
    }

    template<class M>
    std::vector<M> sent() const
    {
        std::vector<M> found;
        for (const auto& message : received)
            if (const auto* m = std::get_if<M>(&message.value))
                found.push_back(*m);
        return found;
    }
};

} // namespace vorlix::test
