/*
 * Drives the server's branch tracking with a real git repository and a scripted GitHub API. A test
 * picks the kind of project with setImported(), moves HEAD with git, then has the server read the
 * branch again. What came of it is checked in three places: the events the subscriber received,
 * the values held by projectTracking(), and the number of requests that reached the fake servers.
 * The last test skips refresh() and schedules the GitHub part directly, so that two lookups can
 * overlap.
 */
#include "AppServer/Connection/AppServerConnectionState.h"
#include "AppServer/Projects/ProjectFiles.h"
#include "AppServer/Projects/ProjectTracking.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "GitHubServiceFixture.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::HttpResponse;
using test::spinUntil;

constexpr const char* pullRequests = R"([{"html_url":"https://github.com/octo/app/pull/7"}])";

// A project folder that is a real repository, a server whose service and GitHub API are
// scripted, and a content subscriber.
class ProjectBranchState : public test::GitHubServiceFixture {
protected:
    const AgentProject::ID projectID { "p1" };
    test::QueueSubscriber subscriber;
    fs::path folder;

    void SetUp() override
    {
        GitProjectFixture::SetUp();
        startServer(pullRequests);

        folder = f->server->agentProvisioning().projectDirectoryURL(projectID);
        fs::create_directories(folder);
        // Naming the branch here keeps the tests independent of the machine's init.defaultBranch
        // setting.
        git(folder, { "init", "-q", "-b", "main" });
        git(folder, { "config", "user.name", "Tester" });
        git(folder, { "config", "user.email", "tester@example.com" });
        test::writeFile(folder / "a.txt", "a\n");
        git(folder, { "add", "-A" });
        // HEAD needs a commit to point at, or the detached checkout in a later test would fail.
        git(folder, { "commit", "-q", "-m", "first" });

        subscriber.open(*f->server);
        // The id "content" comes back as the prefix of each payload, which events() cuts off.
        subscriber.subscribe(*f->server, "content", "projectContent", ProjectContentSubscription { AgentProjectID("p1") });
    }

    void TearDown() override
    {
        // A refresh still under way uses the server, so it has to end before the subscriber closes
        // and f is reset.
        ASSERT_TRUE(spinUntil([&] { return !f->server->projectTracking().hasPendingRefresh(projectID); }));
        subscriber.close();
        f.reset();
        test::drainEvents();
        GitProjectFixture::TearDown();
    }

    void setImported(bool imported)
    {
        f->server->projectRegistry().registerProject(
            projectID, imported ? test::ServerFixture::gitHubProject() : test::ServerFixture::localProject());
    }

    // Goes through projectSession(projectID), so the tests call setImported() first. The awaited
    // task covers the branch name; the wait after it covers the GitHub refresh that may still be
    // pending.
    void refresh()
    {
        awaitTask(f->server->projectFiles().refreshCurrentBranch(projectID, f->server->projectSessions().projectSession(projectID)->gitRepository));
        ASSERT_TRUE(spinUntil([&] { return !f->server->projectTracking().hasPendingRefresh(projectID); }));
    }

    // The content subscription's payloads so far.
    std::vector<std::string> events()
    {
        std::vector<std::string> texts;
        // Turns `content {"currentBranchNameChanged":{}}` into the bare JSON. The first test
        // counts on take() removing what it returns: its second call must see just the newer
        // events.
        for (auto& text : subscriber.take())
            texts.push_back(text.substr(std::string_view("content ").size()));
        return texts;
    }

    // None also while nothing is stored.
    std::optional<QUrl> storedURL() const
    {
        const auto stored = f->server->projectTracking().pullRequestURL(projectID);
        // Two levels become one: no entry at all and an entry holding none both come out as none.
        // Tests that must tell them apart read projectTracking() itself.
        return stored ? stored->value : std::nullopt;
    }
    std::optional<DefaultBranchUpdateStatus> storedStatus() const
    {
        const auto stored = f->server->projectTracking().defaultBranchUpdateStatus(projectID);
        return stored ? stored->value : std::nullopt;
    }
};

TEST_F(ProjectBranchState, ANewBranchIsToldOnceAndARepeatedNameBroadcastsNothing)
{
    setImported(false);
    git(folder, { "checkout", "-q", "-b", "feature" });
    refresh();
    const auto told = events();
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front(), R"({"currentBranchNameChanged":{"_0":"feature"}})");
    EXPECT_EQ(f->server->projectTracking().currentBranchName(projectID), std::optional<std::optional<std::string>>("feature"));
    const auto token = f->server->projectTracking().lastRefreshToken();

    refresh();
    EXPECT_TRUE(events().empty());
    // Nor is the GitHub state refreshed again.
    EXPECT_EQ(f->server->projectTracking().lastRefreshToken(), token);
}

TEST_F(ProjectBranchState, ADetachedHeadStoresNoName)
{
    setImported(true);
    git(folder, { "checkout", "-q", "--detach" });
    refresh();
    const auto told = events();
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front(), R"({"currentBranchNameChanged":{}})");
    // The outer optional says whether a name was recorded, the inner one holds it. A detached HEAD
    // is a recorded none, unlike a project that was not refreshed yet.
    const auto known = f->server->projectTracking().currentBranchName(projectID);
    ASSERT_TRUE(known);
    EXPECT_FALSE(*known);
    EXPECT_EQ(f->server->projectTracking().pullRequestURL(projectID)->branch, "");
    EXPECT_FALSE(storedURL());
    EXPECT_FALSE(storedStatus());
    EXPECT_EQ(gitHubAPI->requestCount(), 0u);
}

TEST_F(ProjectBranchState, DefaultBranchesNeverAskForAPullRequest)
{
    setImported(true);
    for (const char* branch : { "main", "master", "trunk" }) {
        SCOPED_TRACE(branch);
        // -B also accepts a branch that exists, as main does here, where -b would fail. All three
        // names sit on the same commit, so just the name varies.
        git(folder, { "checkout", "-q", "-B", branch });
        refresh();
        EXPECT_FALSE(storedURL());
    }
    EXPECT_EQ(gitHubAPI->requestCount(), 0u);

    git(folder, { "checkout", "-q", "-b", "feature" });
    refresh();
    // The count was zero before this branch, so request(0) below is the lookup for feature.
    ASSERT_EQ(gitHubAPI->requestCount(), 1u);
    EXPECT_EQ(gitHubAPI->request(0).header("Authorization"), "Bearer ghs_install");
    EXPECT_EQ(storedURL(), QUrl("https://github.com/octo/app/pull/7"));
    EXPECT_EQ(f->server->projectTracking().pullRequestURL(projectID)->branch, "feature");
}

TEST_F(ProjectBranchState, ProjectsNotImportedEndWithNone)
{
    // The same branch name leads to a lookup in an imported project, so the missing requests come
    // from the kind of project.
    setImported(false);
    git(folder, { "checkout", "-q", "-b", "feature" });
    refresh();
    EXPECT_FALSE(storedURL());
    EXPECT_FALSE(storedStatus());
    EXPECT_EQ(gitHubAPI->requestCount(), 0u);
    EXPECT_EQ(service->requestCount(), 0u);
}

TEST_F(ProjectBranchState, OfTwoSchedulesOnlyTheSecondStores)
{
    setImported(true);
    git(folder, { "checkout", "-q", "-b", "feature" });
    // The first refresh's lookup is held until the second has stored its answer.
    std::size_t asked = 0;
    gitHubAPI->setHandler([&](const test::HttpRequest&) {
        // The increment happens here, so the check below sees the new count: request 1 gets pull/1
        // and is held, request 2 gets pull/7 at once. Different numbers show whose answer was
        // stored.
        auto response = HttpResponse::json(200, ++asked == 1 ? R"([{"html_url":"https://github.com/octo/app/pull/1"}])" : pullRequests);
        if (asked == 1)
            response.hold = HttpResponse::Hold::BeforeHead;
        return response;
    });
    f->server->projectFiles().scheduleGitHubBranchRefresh(projectID);
    // Waiting for the held request fixes the order: the first schedule owns request 1, and the
    // token read next belongs to it. refresh() would not do here, as it waits for pending work to
    // end.
    ASSERT_TRUE(spinUntil([&] { return gitHubAPI->heldCount() == 1; }));
    const auto first = f->server->projectTracking().lastRefreshToken();
    f->server->projectFiles().scheduleGitHubBranchRefresh(projectID);
    ASSERT_TRUE(spinUntil([&] { return storedURL() == QUrl("https://github.com/octo/app/pull/7"); }));
    EXPECT_GT(f->server->projectTracking().lastRefreshToken(), first);

    // The older answer, pull/1, now arrives last. The wait and the drained events give it time to
    // be handled, so finding pull/7 afterwards shows that it was dropped.
    gitHubAPI->releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return !f->server->projectTracking().hasPendingRefresh(projectID); }));
    test::drainEvents();
    EXPECT_EQ(storedURL(), QUrl("https://github.com/octo/app/pull/7"));
}

} // namespace
} // namespace vorlix
