#pragma once

// A controller over a fake client of the project server whose list holds project p1, a
// signed-in session and the send state over those: what the send pipeline and the views over
// it are tested against. The requests they send are recorded and taken; no agent runs.
#include "App/State/ProjectStateManager.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "Service/Session/Session.h"
#include "Support/AppServer/Settle.h"
#include "Support/AwaitTask.h"
#include "Support/ProjectClient/FakeAppClient.h"

#include <QBuffer>
#include <QImage>
#include <QMimeDatabase>

#include <gtest/gtest.h>

namespace vorlix::test {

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

struct SendRig {
    DrainEventsAtEnd drain;
    // The server's side: its project list, the requests it got, the subscriptions open.
    std::shared_ptr<FakeAppClient> server = std::make_shared<FakeAppClient>();
    // While set, the server refuses to create a project.
    bool refusingCreation = false;
    VorlixClient client { VorlixClientEnvironment::makeLocal(1), AnalyticsProduct::vorlix };
    std::unique_ptr<VorlixClient::Session> session;
    std::shared_ptr<AgentProjectController> controller;
    std::shared_ptr<ProjectStateManager> manager;

    SendRig()
    {
        server->setAnswer([this](AppServerClientMessage message) -> Task<> {
            if (refusingCreation && std::holds_alternative<AppServerClientMessage::CreateProject>(message.value))
                throw GenericError("the server refused");
            co_return;
        });
        server->setProject(AgentProject::ID("p1"), AppServerProjectRecord {});
        User user;
        user.id = User::ID("u1");
        user.email = "ada@example.com";
        user.instructions = "Be brief";
        session = std::make_unique<VorlixClient::Session>(client, "session-token", user);
        controller = AgentProjectController::make(server, std::nullopt);
        EXPECT_TRUE(spinUntil([&] { return controller->hasCompletedInitialLoad.value() && controller->projectList().state(AgentProject::ID("p1")); }));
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

    const std::vector<AppServerClientMessage>& received() const { return server->received(); }
    template<class M>
    std::vector<M> sent() const
    {
        return server->sent<M>();
    }
};

} // namespace vorlix::test
