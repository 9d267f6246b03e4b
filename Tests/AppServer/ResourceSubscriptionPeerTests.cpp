/*
 * Holds a project's git operation open and subscribes to its restore timeline meanwhile, to show
 * that the timeline is read only when that operation is over. This runs once over a local and once
 * over a remote connection, each with its own server and project.
 */
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "DispatchTestSupport.h"
#include "GitProjectFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlix {
namespace {

using test::awaitTask;
using test::Clients;
using test::ServerFixture;
using test::settle;
using test::spinUntil;
using test::Via;

class ResourceSubscriptionPeer : public test::GitProjectFixture { };

// Both arguments are taken by value, so the coroutine's frame keeps them alive while it waits. The
// flag tells the test that the operation is really running.
Task<> heldUntil(Event release, std::shared_ptr<bool> started)
{
    *started = true;
    co_await release.wait();
}

TEST_F(ResourceSubscriptionPeer, ARestoreTimelineIsReadOnlyAfterTheProjectsRunningGitOperation)
{
    for (const Via via : { Via::local, Via::remote }) {
        SCOPED_TRACE(test::describe(via));
        ServerFixture fixture;
        auto& server = *fixture.server;
        // Each pass its own project: the fixtures share one temporary folder.
        const std::string projectID = via == Via::local ? "p-local" : "p-remote";
        makeProject(std::filesystem::relative(fixture.base / "Projects" / projectID, m_root).string(), { "First", "Second" });
        auto session = server.projectSessions().projectSession(AgentProject::ID(projectID));
        Event release;
        auto started = std::make_shared<bool>(false);
        auto running = session->enqueueGitOperation([release, started] { return heldUntil(release, started); });
        // Subscribing before the operation has begun would prove nothing about waiting for it.
        ASSERT_TRUE(spinUntil([&] { return *started; }));

        Clients clients(server);
        auto connection = clients.connect(via);
        auto timeline = awaitTask(connection->subscribe(RestoreTimelineSubscription { AgentProjectID(projectID) }));
        test::drain(*connection);
        settle();
        // The subscription itself is already answered, but its state has no timeline yet.
        EXPECT_FALSE(timeline->state().timeline);

        release.set();
        awaitTask(std::move(running));
        ASSERT_TRUE(spinUntil([&] { return timeline->state().timeline.has_value(); }));
        std::vector<std::string> subjects;
        for (const auto& entry : timeline->state().timeline->entries)
            subjects.push_back(entry.message);
        // Entries come newest first, the reverse of the order in which the commits were made.
        EXPECT_EQ(subjects, (std::vector<std::string> { "Second", "First" }));
        EXPECT_FALSE(timeline->state().timeline->isDetachedHead);
    }
}

} // namespace
} // namespace vorlix
