/*
 * Exercises parts of the app server one at a time: picking an agent by model, turning batches of
 * folder changes into events, queuing git work, saving the registry and building fixed prompt
 * texts. Each test that needs a server makes its own ServerFixture, so no server state passes
 * between tests. Asynchronous work is driven to its end with awaitTask, and where there is no task
 * to await, a small coroutine polls a condition every millisecond. Several tests depend on the
 * order of their steps, holding work back or dropping the server first and then checking what
 * still happens.
 */
#include "AI/ClaudeCode/ClaudeAgent.h"
#include "AppServer/Sync/ServiceProjectList.h"
#include "AI/Codex/CodexAgent.h"
#include "ProjectProtocol/Protocol/AgentActionMessage.h"
#include "AppServer/Icons/IconStreams.h"
#include "AppServer/Registry/ShortProjectID.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "AppServerTestSupport.h"
#include "Base/Async/Sleep.h"
#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::awaitTask;
using test::ServerFixture;

// The parameters are taken by value because a coroutine keeps them in its frame; references could
// dangle once the caller's closure is gone.
Task<> record(std::shared_ptr<std::vector<std::string>> order, std::string name, std::optional<Event> waitFor)
{
    if (waitFor)
        co_await waitFor->wait();
    // The name is added only after the wait, so the vector shows the order in which the steps
    // completed, not the order in which they were queued.
    order->push_back(std::move(name));
}

TEST(AppServerAgentParameters, StandardCreationPicksTheDriverByModel)
{
    AgentParameters base { .projectURL = "/p", .additionalDirectoryURLs = { "/b" } };
    const struct {
        const char* name;
        std::optional<AIModel> model;
        bool codex;
    } cases[] = {
        { "GPT 5.4", AIModel(AIModel::GPTVersion::v5_4), true },
        { "GPT 5.5", AIModel(AIModel::GPTVersion::v5_5), true },
        { "Sonnet", AIModel(AIModel::SonnetVersion::v4_6), false },
        { "Opus", AIModel(AIModel::OpusVersion::v4_7), false },
        { "no model", std::nullopt, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parameters = base;
        parameters.model = c.model;
        const auto agent = AppServerEnvironment::createStandardAgent(parameters);
        const auto* codexAgent = dynamic_cast<const CodexAgent*>(agent.get());
        const auto* claudeAgent = dynamic_cast<const ClaudeAgent*>(agent.get());
        // Fatal checks, because the branches below dereference whichever cast succeeded.
        ASSERT_EQ(codexAgent != nullptr, c.codex);
        ASSERT_EQ(claudeAgent != nullptr, !c.codex);
        if (c.codex) {
            const auto& codex = codexAgent->configuration();
            EXPECT_EQ(codex.reasoningEffort, "medium");
            EXPECT_EQ(codex.modelName, c.model->modelIdentifier());
            // The base parameters name "/b", yet the Codex configuration must hold no additional
            // directories, whereas the Claude one keeps them.
            EXPECT_TRUE(codex.parameters.additionalDirectoryURLs.empty());
        } else {
            const auto& claude = claudeAgent->configuration();
            EXPECT_FALSE(claude.disableTools);
            EXPECT_FALSE(claude.forkSession);
            // In the "no model" case both sides are nullopt: a Claude agent is created without a
            // default model being filled in here.
            EXPECT_EQ(claude.parameters.model, c.model);
            EXPECT_EQ(claude.parameters.additionalDirectoryURLs, base.additionalDirectoryURLs);
        }
    }
}

TEST(AppServerEnvironment, OneEventPerBatchAndTheEndOfTheBatchesEndsTheStream)
{
    auto [batches, producer] = AsyncStream<DirectoryMonitor::Batch>::makeStream();
    auto events = AppServerEnvironment::eventsPerBatch(std::move(batches));
    // Three paths in one batch must give a single event. With the second batch that makes two
    // events, so the third next() reports the end.
    producer.yield({ { "/p/a", 0 }, { "/p/b", 0 }, { "/p/c", 0 } });
    producer.yield({ { "/p/d", 0 } });
    producer.finish();
    EXPECT_TRUE(awaitTask(events.next()));
    EXPECT_TRUE(awaitTask(events.next()));
    EXPECT_FALSE(awaitTask(events.next()));
}

TEST(AppServerEnvironment, EndingTheEventsStopsReadingTheBatches)
{
    auto [batches, producer] = AsyncStream<DirectoryMonitor::Batch>::makeStream();
    {
        // The inner scope destroys the event stream while the producer stays alive, so the
        // termination seen below comes from the consumer's side and not from finish().
        auto events = AppServerEnvironment::eventsPerBatch(std::move(batches));
        producer.yield({ { "/p/a", 0 } });
        EXPECT_TRUE(awaitTask(events.next()));
    }
    // The reader ends through the event loop once stopped.
    awaitTask([](AsyncStream<DirectoryMonitor::Batch>::Continuation p) -> Task<> {
        while (!p.isTerminated())
            co_await sleep(std::chrono::milliseconds(1));
    }(producer));
    EXPECT_TRUE(producer.isTerminated());
}

TEST(AppServerProjectSessions, GitWorkRunsInOrderPerProjectAndOtherProjectsDoNotWait)
{
    ServerFixture f;
    auto first = f.server->projectSessions().projectSession(AgentProject::ID("p1"));
    auto other = f.server->projectSessions().projectSession(AgentProject::ID("p2"));
    // Asking again for the same project must return the same session; the ordering checked below
    // is kept per session.
    EXPECT_EQ(f.server->projectSessions().projectSession(AgentProject::ID("p1")), first);
    EXPECT_EQ(first->projectURL, f.base / "Projects" / "p1");
    EXPECT_EQ(first->gitRepository.httpHeaders(), f.server->agentProvisioning().serviceGitAuthHeaders());
    EXPECT_EQ(first->gitRepository.sessionEmail, "dev@example.com");

    auto order = std::make_shared<std::vector<std::string>>();
    Event gate;
    auto step = [order](std::string name, std::optional<Event> waitFor) {
        // This lambda is no coroutine itself: it passes its captures on to record, so the returned
        // task does not depend on the closure. The copied Event still reacts to gate.set() below.
        return [order, name, waitFor]() -> Task<> { return record(order, name, waitFor); };
    };
    auto a = first->enqueueGitOperation(step("p1 first", gate));
    auto b = first->enqueueGitOperation(step("p1 second", std::nullopt));
    auto c = other->enqueueGitOperation(step("p2", std::nullopt));
    // The gate is still closed, so "p1 first" cannot complete. If the projects shared one queue,
    // this wait would never return.
    awaitTask(std::move(c));
    EXPECT_EQ(*order, std::vector<std::string> { "p2" });
    gate.set();
    awaitTask(first->waitForGitWork());
    // "p1 second" waits for no event of its own, so only the queue can keep it behind "p1 first".
    EXPECT_EQ(*order, (std::vector<std::string> { "p2", "p1 first", "p1 second" }));
    awaitTask(std::move(a));
    awaitTask(std::move(b));
}

TEST(AppServerProjectSessions, FolderWatchRescansPerEventAndEndsOnceTheServerIsGone)
{
    ServerFixture f;
    auto session = f.server->projectSessions().projectSession(AgentProject::ID("p1"));
    // Making the session must open exactly one watch. The check is fatal because front() on an
    // empty container is undefined.
    ASSERT_EQ(f.watches.size(), 1u);
    EXPECT_EQ(f.watchedFolders.front(), f.base / "Projects" / "p1");
    auto watch = f.watches.front();
    watch.yield({});
    watch.yield({});
    awaitTask([](test::ObservedAppServer* server) -> Task<> {
        while (server->rescans.size() < 2)
            co_await sleep(std::chrono::milliseconds(1));
    }(f.server.get()));
    // Two events give two rescans of the same project; they are not merged into one.
    EXPECT_EQ(f.server->rescans, (std::vector<AgentProject::ID> { AgentProject::ID("p1"), AgentProject::ID("p1") }));

    // The test still holds the session, so the watch has to end because the server is gone, not
    // because the session is. The event after the reset gives the watch something to react to.
    f.server.reset();
    watch.yield({});
    awaitTask([](AppServer::Environment::DirectoryEvents::Continuation w) -> Task<> {
        while (!w.isTerminated())
            co_await sleep(std::chrono::milliseconds(1));
    }(watch));
    EXPECT_TRUE(watch.isTerminated());
}

TEST(AppServerProjectSessions, APushRefreshesTheProjectsWhileTheServerExists)
{
    ServerFixture f;
    // The refresh as the project list's subscribers get it: the list's snapshot.
    test::QueueSubscriber list;
    // The subscriber has to be in place before the push, since the refresh is observed only
    // through what it is told.
    list.open(*f.server);
    list.subscribeToProjectList(*f.server, "list");
    auto session = f.server->projectSessions().projectSession(AgentProject::ID("p1"));
    awaitTask(session->gitRepository.didPushToRemote());
    const auto told = list.take();
    EXPECT_EQ(std::count_if(told.begin(), told.end(), [](const std::string& text) { return text.starts_with(R"(list {"snapshot")"); }), 1)
        << testing::PrintToString(told);
    list.close();
    // The manifest writer is finished before the server that owns the registry is destroyed.
    awaitTask(f.server->projectRegistry().manifestWriter().finish());
    f.server.reset();
    // The session outlives the server. Nothing is asserted here: the test passes if the call
    // completes without a server to refresh.
    awaitTask(session->gitRepository.didPushToRemote());
}

TEST(AppServerRegistry, TheLastSaveIsWhatTheFileHolds)
{
    ServerFixture f;
    f.server->projectRegistry().registerProject(AgentProject::ID("p1"), ServerFixture::localProject());
    f.server->projectRegistry().pass("seeding").end(ProjectRegistry::SaveFailure::thrown);
    f.server->projectRegistry().registerProject(AgentProject::ID("p2"), ServerFixture::gitHubProject());
    f.server->projectRegistry().pass("seeding").end(ProjectRegistry::SaveFailure::thrown);
    // Waits for the saves to be written before the file is read. Had the first save landed last,
    // the file would hold p1 alone and differ from the registry's p1 and p2.
    awaitTask(f.server->projectRegistry().manifestWriter().flush());
    EXPECT_EQ(ManifestWriter::loadProjects(f.server->projectRegistry().manifestWriter().fileURL()), f.server->projectRegistry().projects());
}

TEST(AgentActionMessage, InsertsTheBranchNameUnchanged)
{
    EXPECT_EQ(AgentActionMessage::openPullRequest.size(), 52u);
    // The branch is inserted without quoting, trimming or a fallback: an empty name leaves a bare
    // "origin/", and "feature/a b" keeps its slash and blank.
    const struct {
        const char* branch;
        const char* merge;
        const char* pull;
    } cases[] = {
        { "main", "Merge origin/main into the current branch", "Pull the latest changes from origin/main" },
        { "", "Merge origin/ into the current branch", "Pull the latest changes from origin/" },
        { "feature/a b", "Merge origin/feature/a b into the current branch", "Pull the latest changes from origin/feature/a b" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AgentActionMessage::mergeDefaultBranch(c.branch), c.merge);
        EXPECT_EQ(AgentActionMessage::pullLatestChanges(c.branch), c.pull);
    }
}

TEST(AppServerState, AFreshServerHoldsNothingYet)
{
    ServerFixture f;
    EXPECT_TRUE(f.server->projectRegistry().projects().empty());
    EXPECT_EQ(f.server->projectSessions().sessionCount(), 0u);
    EXPECT_FALSE(f.server->serviceProjectList().hostGitHubIsConnected());
    EXPECT_FALSE(f.server->agentProvisioning().mcpCommandServer());
    EXPECT_EQ(IconStreams::chunkSize, 65536);
    EXPECT_EQ(shortProjectID("abc"), "abc");
    // Ten characters are cut to the first eight, while the three of "abc" above stay as they are,
    // without padding.
    EXPECT_EQ(shortProjectID("0123456789"), "01234567");
}

} // namespace
} // namespace vorlix
