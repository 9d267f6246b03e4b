#include "AI/ClaudeCode/ClaudeAgent.h"
#include "AppServer/Sync/ProjectSync.h"
#include "AI/Codex/CodexAgent.h"
#include "ProjectProtocol/Protocol/AgentActionMessage.h"
#include "ProjectProtocol/Storage/ProjectStorage.h"
#include "AppServer/Icons/IconStreams.h"
#include "AppServerTestSupport.h"
#include "Base/Core/Data.h"
#include "Base/Async/Sleep.h"
#include "Base/Files/AppPaths.h"
#include "Base/Files/FileSystemError.h"
#include "Support/AwaitTask.h"
#include "Tools/CommandSocket/MCPCommandClient.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace vorlix {
namespace {

using test::awaitTask;
using test::ScopedVariable;
using test::ServerFixture;

Task<> record(std::shared_ptr<std::vector<std::string>> order, std::string name, std::optional<Event> waitFor)
{
    if (waitFor)
        co_await waitFor->wait();
    order->push_back(std::move(name));
}

std::string basic(std::string_view credential)
{
    return "Authorization: Basic " + base64Encode(Data(credential.begin(), credential.end()));
}

TEST(AppServerPaths, LieUnderTheBaseFolderAndCreateNothing)
{
    ServerFixture f;
    const AgentProject::ID id("3f2a9c1e-project");
    const auto& server = *f.server;
    EXPECT_EQ(server.manifestURL(), f.base / "Projects.json");
    EXPECT_EQ(server.projectDirectoryURL(id), f.base / "Projects" / "3f2a9c1e-project");
    EXPECT_EQ(server.gitDirectoryURL(id), server.projectDirectoryURL(id) / ".git");
    EXPECT_EQ(server.buildsDirectoryURL(id), f.base / "Builds" / "3f2a9c1e-project");
    EXPECT_EQ(server.agentConfigurationDirectoryURL(AIModel::Family::opus), f.base / "ClaudeConfig");
    EXPECT_EQ(server.agentConfigurationDirectoryURL(AIModel::Family::gpt5_5), f.base / "CodexConfig");
    EXPECT_FALSE(std::filesystem::exists(f.base));

    EXPECT_EQ(ProjectStorage::projectURL(id), AppPaths::library() / "Vorlix" / "Projects" / "3f2a9c1e-project");
    EXPECT_EQ(ProjectStorage::buildURL(id), AppPaths::library() / "Vorlix" / "Builds" / "3f2a9c1e-project");
    EXPECT_EQ(
        ProjectStorage::lexicalAbsolutePath(ProjectFilePath("App/Main.swift"), id), *ProjectStorage::projectURL(id) / "App" / "Main.swift");
    for (const char* outside : { "../other/Main.swift", "App/../../x", "/etc/passwd" })
        EXPECT_FALSE(ProjectStorage::lexicalAbsolutePath(ProjectFilePath(outside), id)) << outside;
}

TEST(AppServerPaths, RefuseAnIdentifierThatIsNotOneFolderName)
{
    ServerFixture f;
    for (const char* text : { "", ".", "..", "../escape", "a/b", "/abs" }) {
        SCOPED_TRACE(text);
        const AgentProject::ID id(text);
        EXPECT_THROW(static_cast<void>(f.server->projectDirectoryURL(id)), FileSystemError);
        EXPECT_THROW(static_cast<void>(f.server->buildsDirectoryURL(id)), FileSystemError);
        EXPECT_THROW(static_cast<void>(f.server->gitDirectoryURL(id)), FileSystemError);
        EXPECT_FALSE(ProjectStorage::projectURL(id));
        EXPECT_FALSE(ProjectStorage::buildURL(id));
    }
}

TEST(AppServerRemotes, ServiceRemoteIsTheAPIBaseThenRepoThenTheEncodedIdentifier)
{
    const struct {
        const char* base;
        const char* path;
        const char* remote;
    } cases[] = {
        { "https://api.example.com", "p1", "https://api.example.com/repo/p1" },
        { "https://api.example.com/v1", "p1", "https://api.example.com/v1/repo/p1" },
        { "https://api.example.com/v1/", "p1", "https://api.example.com/v1/repo/p1" },
        { "http://localhost:3000", "a/b?c#d", "http://localhost:3000/repo/a%2Fb%3Fc%23d" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(AppServer::serviceGitRemoteURL(QUrl(c.base), c.path), c.remote);
    }
    EXPECT_ANY_THROW(AppServer::serviceGitRemoteURL(QUrl("https://api.example.com"), ".."));

    ServerFixture f(VorlixClientEnvironment::makeLocal(4321));
    EXPECT_EQ(f.server->serviceGitRemoteURL("p1"), "http://localhost:4321/repo/p1");
    EXPECT_EQ(f.server->anthropicBaseURL(), "http://localhost:4321/anthropic");
    EXPECT_EQ(f.server->openAIBaseURL(), "http://localhost:4321/openai");
}

TEST(AppServerRemotes, ServiceHeaderReadsTheSessionTokenAtEachCall)
{
    ServerFixture f;
    EXPECT_EQ(f.server->serviceGitAuthHeaders(), std::vector<std::string> { basic("t:session-token-1") });
    *f.token = "session-token-2";
    EXPECT_EQ(f.server->serviceGitAuthHeaders(), std::vector<std::string> { basic("t:session-token-2") });
    // The token agents get is the one of the server's start.
    EXPECT_EQ(f.server->sessionToken(), "session-token-1");
}

TEST(AppServerRemotes, LocalOnlyMeansKnownAndNotImported)
{
    ServerFixture f;
    f.server->registerProject(AgentProject::ID("local"), ServerFixture::localProject());
    f.server->registerProject(AgentProject::ID("imported"), ServerFixture::gitHubProject());
    EXPECT_TRUE(f.server->isLocalOnlyProject(AgentProject::ID("local")));
    EXPECT_FALSE(f.server->isLocalOnlyProject(AgentProject::ID("imported")));
    EXPECT_FALSE(f.server->isLocalOnlyProject(AgentProject::ID("unknown")));
    // Not imported: no GitHub header, and the broker is not asked.
    EXPECT_FALSE(awaitTask(f.server->gitHubAuthHeaders(AgentProject::ID("local"))));
    EXPECT_FALSE(awaitTask(f.server->gitHubAuthHeaders(AgentProject::ID("unknown"))));
    EXPECT_FALSE(f.server->gitHubTokenBroker().isMinting(77));
}

TEST(AppServerAgentEnvironment, MCPEntryNamesTheProjectAndTheSocketWhateverTheProject)
{
    ServerFixture f;
    const std::map<std::string, std::string> expected {
        { "VORLIX_PROJECT_ID", "unknown" },
        { "VORLIX_MCP_SOCKET", (f.base / "mcp-server.sock").string() },
        { "VORLIX_RUN_SECRET", "run-secret" },
    };
    EXPECT_EQ(f.server->mcpEnvironment("unknown", "run-secret"), expected);
}

TEST(AppServerAgentEnvironment, PutsTheAgentToolsFirstAndGitHubCredentialsOnlyForImports)
{
    ServerFixture f;
    f.server->registerProject(AgentProject::ID("local"), ServerFixture::localProject());
    f.server->registerProject(AgentProject::ID("imported"), ServerFixture::gitHubProject());
    const auto resources = test::temporaryRoot() / "it's resources";
    const auto agent = resources / "riviza-zover";
    ScopedVariable resourcesVariable("VORLIX_RESOURCES_DIR", resources.string());
    // The agents' own "gh" is the agent-side tool; the real one is wherever the user's PATH has it.
    const auto program = [](const std::filesystem::path& path) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "#!/bin/sh\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    };
    program(agent / "vorlixMCP");
    std::filesystem::create_directories(agent / "bin");
    std::filesystem::create_symlink("../vorlixMCP", agent / "bin" / "gh");
    const auto tools = test::temporaryRoot() / "tools";
    program(tools / "gh");
    const auto otherTools = test::temporaryRoot() / "other tools";
    program(otherTools / "gh");
    const auto notRunnable = test::temporaryRoot() / "not runnable";
    std::filesystem::create_directories(notRunnable);
    std::ofstream(notRunnable / "gh") << "#!/bin/sh\n";
    const auto wrapperElsewhere = test::temporaryRoot() / "wrapper elsewhere";
    std::filesystem::create_directories(wrapperElsewhere);
    std::filesystem::create_symlink(agent / "vorlixMCP", wrapperElsewhere / "gh");

    const std::string head = (agent / "bin").string() + ":";
    const struct {
        const char* name;
        std::optional<std::string> path;
        const char* project;
        std::optional<std::filesystem::path> gitHubCLI;
        bool gitHub;
    } cases[] = {
        { "no PATH", std::nullopt, "local", std::nullopt, false },
        { "own PATH", "/opt/tools:/usr/bin", "local", std::nullopt, false },
        { "unknown project", "/usr/bin", "unknown", std::nullopt, false },
        { "GitHub import", tools.string() + ":/usr/bin", "imported", tools / "gh", true },
        { "the agents' own gh and others that are no real one come first", (agent / "bin").string() + ":tools:" + notRunnable.string() + ":"
            + wrapperElsewhere.string() + ":" + otherTools.string(), "imported", otherTools / "gh", true },
        { "no gh on PATH", notRunnable.string(), "imported", std::nullopt, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedVariable path("PATH", c.path);
        const auto environment = f.server->agentEnvironment(c.project, "run-secret");
        const std::string expectedPath = head + c.path.value_or("/usr/bin:/bin:/usr/local/bin");
        EXPECT_EQ(environment.at("PATH"), expectedPath);
        if (!c.gitHub) {
            EXPECT_EQ(environment.size(), 1u);
            continue;
        }
        std::map<std::string, std::string> expected {
            { "PATH", expectedPath },
            { "VORLIX_PROJECT_ID", "imported" },
            { "VORLIX_MCP_SOCKET", (f.base / "mcp-server.sock").string() },
            { "VORLIX_RUN_SECRET", "run-secret" },
            { "GIT_CONFIG_COUNT", "2" },
            { "GIT_CONFIG_KEY_0", "credential.https://github.com.helper" },
            { "GIT_CONFIG_VALUE_0", "" },
            { "GIT_CONFIG_KEY_1", "credential.https://github.com.helper" },
            { "GIT_CONFIG_VALUE_1", "!'" + test::temporaryRoot().string() + "/it'\\''s resources/riviza-zover/vorlixMCP' credhelper" },
        };
        // Without a real one the variable is left out, and the agent-side tool says gh is not
        // available.
        if (c.gitHubCLI)
            expected.emplace("VORLIX_GH_BINARY", c.gitHubCLI->string());
        EXPECT_EQ(environment, expected);
    }

    // Without the variable the tools are the ones installed beside the program.
    ScopedVariable noResources("VORLIX_RESOURCES_DIR", std::nullopt);
    const auto beside = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "Resources/riviza-zover/bin";
    EXPECT_TRUE(f.server->agentEnvironment("imported", "run-secret").at("PATH").starts_with(beside.string() + ":"));
}

TEST(AppServerAgentParameters, FamilyChoosesModelFolderAndServiceURL)
{
    ServerFixture f;
    f.server->scriptedMCPServers = std::vector<ResolvedUserMCPServer> {};
    const AgentProject::ID id("p1");
    const struct {
        const char* name;
        std::optional<AIModel::Family> family;
        AIModel model;
        std::filesystem::path config;
        std::string baseURL;
    } cases[] = {
        { "no family", std::nullopt, AIModel(AIModel::SonnetVersion::v4_6), f.base / "ClaudeConfig", f.server->anthropicBaseURL() },
        { "opus", AIModel::Family::opus, AIModel(AIModel::OpusVersion::v4_7), f.base / "ClaudeConfig", f.server->anthropicBaseURL() },
        { "haiku", AIModel::Family::haiku, AIModel(AIModel::HaikuVersion::v4_5), f.base / "ClaudeConfig", f.server->anthropicBaseURL() },
        { "gpt5_5", AIModel::Family::gpt5_5, AIModel(AIModel::GPTVersion::v5_5), f.base / "CodexConfig", f.server->openAIBaseURL() },
        { "gpt5_4", AIModel::Family::gpt5_4, AIModel(AIModel::GPTVersion::v5_4), f.base / "CodexConfig", f.server->openAIBaseURL() },
    };
    std::set<std::string> secrets;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TurnRequest request { c.family, "conversation-1", "Be brief", std::nullopt };
        const auto parameters = awaitTask(f.server->agentParameters(id, request));
        EXPECT_EQ(parameters.model, c.model);
        EXPECT_EQ(parameters.configDirectoryURL, c.config);
        EXPECT_EQ(parameters.baseURL, c.baseURL);
        EXPECT_EQ(parameters.projectURL, f.base / "Projects" / "p1");
        EXPECT_EQ(parameters.additionalDirectoryURLs, std::vector<std::filesystem::path> { f.base / "Builds" / "p1" });
        EXPECT_EQ(parameters.oauthToken, "session-token-1");
        EXPECT_EQ(parameters.conversationID, "conversation-1");
        EXPECT_EQ(parameters.customInstructions, "Be brief");
        // Each run a secret of its own, the same in both environments.
        const auto secret = parameters.mcpEnvironment.at("VORLIX_RUN_SECRET");
        EXPECT_TRUE(secrets.insert(secret).second);
        EXPECT_EQ(secret.size(), 64u);
        EXPECT_EQ(parameters.mcpEnvironment, f.server->mcpEnvironment("p1", secret));
    }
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
        ASSERT_EQ(codexAgent != nullptr, c.codex);
        ASSERT_EQ(claudeAgent != nullptr, !c.codex);
        if (c.codex) {
            const auto& codex = codexAgent->configuration();
            EXPECT_EQ(codex.reasoningEffort, "medium");
            EXPECT_EQ(codex.modelName, c.model->modelIdentifier());
            EXPECT_TRUE(codex.parameters.additionalDirectoryURLs.empty());
        } else {
            const auto& claude = claudeAgent->configuration();
            EXPECT_FALSE(claude.disableTools);
            EXPECT_FALSE(claude.forkSession);
            EXPECT_EQ(claude.parameters.model, c.model);
            EXPECT_EQ(claude.parameters.additionalDirectoryURLs, base.additionalDirectoryURLs);
        }
    }
}

TEST(AppServerEnvironment, OneEventPerBatchAndTheEndOfTheBatchesEndsTheStream)
{
    auto [batches, producer] = AsyncStream<DirectoryMonitor::Batch>::makeStream();
    auto events = AppServerEnvironment::eventsPerBatch(std::move(batches));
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
    auto first = f.server->projectSession(AgentProject::ID("p1"));
    auto other = f.server->projectSession(AgentProject::ID("p2"));
    EXPECT_EQ(f.server->projectSession(AgentProject::ID("p1")), first);
    EXPECT_EQ(first->projectURL, f.base / "Projects" / "p1");
    EXPECT_EQ(first->gitRepository.httpHeaders(), f.server->serviceGitAuthHeaders());
    EXPECT_EQ(first->gitRepository.sessionEmail, "dev@example.com");

    auto order = std::make_shared<std::vector<std::string>>();
    Event gate;
    auto step = [order](std::string name, std::optional<Event> waitFor) {
        return [order, name, waitFor]() -> Task<> { return record(order, name, waitFor); };
    };
    auto a = first->enqueueGitOperation(step("p1 first", gate));
    auto b = first->enqueueGitOperation(step("p1 second", std::nullopt));
    auto c = other->enqueueGitOperation(step("p2", std::nullopt));
    awaitTask(std::move(c));
    EXPECT_EQ(*order, std::vector<std::string> { "p2" });
    gate.set();
    awaitTask(first->waitForGitWork());
    EXPECT_EQ(*order, (std::vector<std::string> { "p2", "p1 first", "p1 second" }));
    awaitTask(std::move(a));
    awaitTask(std::move(b));
}

TEST(AppServerProjectSessions, FolderWatchRescansPerEventAndEndsOnceTheServerIsGone)
{
    ServerFixture f;
    auto session = f.server->projectSession(AgentProject::ID("p1"));
    ASSERT_EQ(f.watches.size(), 1u);
    EXPECT_EQ(f.watchedFolders.front(), f.base / "Projects" / "p1");
    auto watch = f.watches.front();
    watch.yield({});
    watch.yield({});
    awaitTask([](test::ObservedAppServer* server) -> Task<> {
        while (server->rescans.size() < 2)
            co_await sleep(std::chrono::milliseconds(1));
    }(f.server.get()));
    EXPECT_EQ(f.server->rescans, (std::vector<AgentProject::ID> { AgentProject::ID("p1"), AgentProject::ID("p1") }));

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
    auto session = f.server->projectSession(AgentProject::ID("p1"));
    awaitTask(session->gitRepository.didPushToRemote());
    EXPECT_EQ(f.server->refreshes, 1);
    awaitTask(f.server->manifestWriter().finish());
    f.server.reset();
    awaitTask(session->gitRepository.didPushToRemote());
}

TEST(AppServerRegistry, TheLastSaveIsWhatTheFileHolds)
{
    ServerFixture f;
    f.server->registerProject(AgentProject::ID("p1"), ServerFixture::localProject());
    f.server->saveManifest();
    f.server->registerProject(AgentProject::ID("p2"), ServerFixture::gitHubProject());
    f.server->saveManifest();
    awaitTask(f.server->manifestWriter().flush());
    EXPECT_EQ(ManifestWriter::loadProjects(f.server->manifestURL()), f.server->projectRegistry().projects());
}

TEST(AppServerCommandSocket, StartsOnceOnTheBaseFoldersSocket)
{
    ServerFixture f;
    f.server->startMCPCommandServer();
    auto* first = f.server->mcpCommandServer();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->socketPath(), f.base / "mcp-server.sock");
    EXPECT_TRUE(first->isListening());
    f.server->startMCPCommandServer();
    EXPECT_EQ(f.server->mcpCommandServer(), first);
}

TEST(AppServerCommandSocket, AnswersARunOnlyForItsOwnProject)
{
    ServerFixture f;
    f.server->scriptedMCPServers = std::vector<ResolvedUserMCPServer> {};
    f.server->registerProject(AgentProject::ID("local"), ServerFixture::localProject());
    f.server->registerProject(AgentProject::ID("imported"), ServerFixture::gitHubProject());
    f.server->startMCPCommandServer();
    const auto parameters = awaitTask(f.server->agentParameters(AgentProject::ID("local"), {}));
    const auto secret = parameters.mcpEnvironment.at("VORLIX_RUN_SECRET");
    auto askAs = [&](std::string projectID) {
        const MCPCommandClient client((f.base / "mcp-server.sock").string(), std::move(projectID), secret);
        try {
            awaitTask(client.perform(MCPCommandServer::Request::Method(MCPCommandServer::Request::Method::getGitCredential { "github.com" })));
        } catch (const MCPCommandClientError& error) {
            return error.message();
        }
        return std::string("a credential");
    };
    // The run's own project is looked up (and is no GitHub import); the imported one, whose
    // installation token the agent is after, is not even asked about.
    EXPECT_EQ(askAs("local"), "gitHubAuth:notAGitHubImport");
    EXPECT_EQ(askAs("imported"), "gitHubAuth:projectNotFound");
    EXPECT_FALSE(f.server->gitHubTokenBroker().isMinting(77));
}

TEST(AgentActionMessage, InsertsTheBranchNameUnchanged)
{
    EXPECT_EQ(AgentActionMessage::openPullRequest.size(), 52u);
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
    EXPECT_EQ(f.server->projectRegistry().sessionCount(), 0u);
    EXPECT_FALSE(f.server->projectSync().hostGitHubIsConnected());
    EXPECT_FALSE(f.server->mcpCommandServer());
    EXPECT_EQ(IconStreams::chunkSize, 65536);
    EXPECT_EQ(AppServer::shortProjectID("abc"), "abc");
    EXPECT_EQ(AppServer::shortProjectID("0123456789"), "01234567");
}

} // namespace
} // namespace vorlix
