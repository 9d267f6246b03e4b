#pragma once

// The client controller driving whole turns of the pinned Claude Code through the in-process
// project server, as a window does: the project is created through the controller and observed,
// the model is the fake Messages API behind the service's model proxy, and the project's remotes
// are git's HTTP backend on the service. Shared by the controller's peer tests and the views'.
#include "ProjectClient/Controller/AgentProjectController.h"
#include "AppServer/Agents/AppServerAgentSession.h"
#include "Base/Settings/UserDefaults.h"
#include "Foundation/Settings/TranscriptSyncingSetting.h"
#include "ProjectOpenTestSupport.h"
#include "Support/Agents/AgentPrograms.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/FakeMessagesServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace vorlix::test {

inline constexpr auto turnDeadline = std::chrono::seconds(180);
inline constexpr std::string_view titleMarker = "Write a git commit title";

inline bool holdsText(const AppServerTranscriptMessage& message, std::string_view text)
{
    return std::any_of(message.content.begin(), message.content.end(), [&](const AIMessage::ContentBlock& block) {
        if (const auto* plain = std::get_if<AITextBlock>(&block.value))
            return plain->text.find(text) != std::string::npos;
        if (const auto* result = std::get_if<AIToolResultBlock>(&block.value))
            return result->content.find(text) != std::string::npos;
        return false;
    });
}

class ControllerPeerFixture : public ProjectOpenFixture {
public:
    static inline const AgentProject::ID projectID { "made" };

protected:
    void SetUp() override
    {
        ProjectOpenFixture::SetUp();
        // The open's conversation restore would ask the service as well; the turns start afresh.
        UserDefaults::standard()->set(TranscriptSyncingSetting::key, UserDefaults::Value(false));
        programs.emplace(m_root);
        if (HasFailure())
            return;
        answerService = [this](const HttpRequest& request) { return answer(request); };
        // The remotes the new project's first commit is pushed to.
        git(m_root, { "init", "-q", "--bare", "-b", "main", projectRemote().string() });
        git(m_root, { "init", "-q", "--bare", "-b", "main", (projectRemote() / "metadata").string() });

        controller = AgentProjectController::make(std::make_shared<LocalAppClient>(server()), std::nullopt);
        controller->refreshMessageUsage = [this]() -> Task<> {
            ++usageRefreshes;
            co_return;
        };
        ASSERT_TRUE(spinUntil([&] { return controller->hasCompletedInitialLoad.value(); }));
    }

    void TearDown() override
    {
        messages.http().releaseHeld();
        if (controller) {
            if (controller->projectList().state(projectID))
                awaitTask(controller->releaseEditorObservation(projectID));
            if (controller->connection.value())
                awaitTask(controller->connection.value()->disconnect());
            controller.reset();
        }
        test::agentSessions(server()).forceStopAll();
        for (const auto& session : test::projectSessions(server()).takeSessions()) {
            awaitTask(session->waitForGitWork());
            session->monitorTask.cancel();
            EXPECT_TRUE(spinUntil([&] { return session->monitorTask.isFinished(); }));
        }
        UserDefaults::standard()->remove(TranscriptSyncingSetting::key);
        ProjectOpenFixture::TearDown();
    }

    std::unique_ptr<ObservedAppServer> makeServer(ServiceSession session, std::string email, AppServer::Environment environment) override
    {
        environment.createAgent = AppServer::Environment::createStandardAgent;
        auto made = std::make_unique<OpeningServer>(std::move(session), std::move(email), std::move(environment));
        made->scriptedMCPServers = std::vector<ResolvedUserMCPServer> {};
        return made;
    }

    std::filesystem::path projectRemote() const { return m_root / "service" / "repo" / projectID.rawValue(); }

    // The service: its project records, and its model proxy in front of the fake Messages API.
    std::optional<HttpResponse> answer(const HttpRequest& request)
    {
        if (request.path.starts_with("/anthropic/")) {
            auto forwarded = request;
            const std::size_t prefix = std::strlen("/anthropic");
            forwarded.path = request.path.substr(prefix);
            forwarded.target = request.target.substr(prefix);
            return messages.answerForwarded(std::move(forwarded));
        }
        // The creation, and the icon's upload after the first open.
        if ((request.method == "POST" && request.path == "/projects/v2") || (request.method == "PUT" && request.path.ends_with("/app-icon"))) {
            const auto body = request.method == "POST" ? JSONDecoder::parse(request.body) : JSON::object();
            JSON project { { "id", body.value("id", projectID.rawValue()) }, { "name", body.value("name", "Made") }, { "created_at", "2020-01-02T03:04:05Z" },
                { "updated_at", "2020-01-02T03:04:05Z" } };
            return HttpResponse::json(200, JSON { { "project", project } }.dump());
        }
        return std::nullopt;
    }

    // Creates the project through the controller and opens it as a window does.
    AgentProjectState& createAndObserve()
    {
        const auto made = awaitTask(controller->createProject(projectID, "Made", SupportedPlatforms(true, false, false, false), SystemAdditions {}));
        EXPECT_EQ(made, projectID);
        EXPECT_TRUE(spinUntil([&] { return controller->projectList().projectName(projectID) == "Made"; }));
        awaitTask(controller->beginEditorObservation(projectID));
        auto& state = *controller->projectList().state(projectID);
        EXPECT_TRUE(spinUntil([&] {
            const auto& transcript = state.transcriptSubscription.value();
            const auto& content = state.projectContentSubscription.value();
            return transcript && transcript->state().hasReceivedSnapshot && content && content->state().hasReceivedSnapshot;
        }));
        return state;
    }

    // Notes each pending text and each streamed assistant message the window would be shown.
    void watch(AgentProjectState& state)
    {
        watches.push_back(state.pendingUserMessageText.changes().observe([this, &state](std::uint64_t) {
            pendingTexts.push_back(state.pendingUserMessageText.value().value_or("(none)"));
        }));
        watches.push_back(state.transcriptSubscription.value()->observableState().observe([this](const TranscriptSubscription::State& transcript) {
            if (!transcript.messages.empty() && transcript.messages.items().back().role == AIMessage::Role::assistant
                && transcript.messages.items().back().isStreaming)
                ++streamedUpserts;
        }));
    }

    const AppServerTranscriptMessage* shownMessage(AgentProjectState& state, std::string_view text)
    {
        const auto& items = state.transcriptSubscription.value()->state().messages.items();
        const auto found = std::find_if(items.begin(), items.end(), [&](const AppServerTranscriptMessage& m) { return holdsText(m, text); });
        return found == items.end() ? nullptr : &*found;
    }

    std::optional<test::AgentProgramResources> programs;
    FakeMessagesServer messages;
    std::shared_ptr<AgentProjectController> controller;
    int usageRefreshes = 0;
    std::vector<std::string> pendingTexts;
    int streamedUpserts = 0;
    std::vector<ObservableSubscription> watches;
};

} // namespace vorlix::test
