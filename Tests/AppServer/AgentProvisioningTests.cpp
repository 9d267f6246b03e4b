/*
 * Checks where the server puts each project's files and what an agent run is given: its folders,
 * environment, model, service address and credentials. Paths and remotes are worked out from the
 * base folder and the service address, and an identifier that could leave its folder is refused.
 * Asking for a run's parameters also makes the secret that its agent later shows on the command
 * socket, which answers for that run's project alone. The tests use a server fixture with its own
 * base folder, and change environment variables through scoped objects so that one case does not
 * leak into the next.
 */
#include "AppServer/Server/AgentProvisioning.h"

#include "AppServerTestSupport.h"
#include "Base/Core/Data.h"
#include "Base/Files/AppPaths.h"
#include "Base/Files/FileSystemError.h"
#include "ProjectProtocol/Storage/ProjectStorage.h"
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

// The header value as git expects it, base64 of the whole "user:password" text. The tests spell
// out the credential, so a wrong user part would fail as well.
std::string basic(std::string_view credential)
{
    return "Authorization: Basic " + base64Encode(Data(credential.begin(), credential.end()));
}

// The functions only work out paths. Folders are made by whoever uses them, so asking for a path
// leaves the disk as it was.
TEST(AgentProvisioningPaths, LieUnderTheBaseFolderAndCreateNothing)
{
    ServerFixture f;
    const AgentProject::ID id("3f2a9c1e-project");
    const auto& server = *f.server;
    EXPECT_EQ(f.server->projectRegistry().manifestWriter().fileURL(), f.base / "Projects.json");
    EXPECT_EQ(server.agentProvisioning().projectDirectoryURL(id), f.base / "Projects" / "3f2a9c1e-project");
    EXPECT_EQ(server.agentProvisioning().gitDirectoryURL(id), server.agentProvisioning().projectDirectoryURL(id) / ".git");
    EXPECT_EQ(server.agentProvisioning().buildsDirectoryURL(id), f.base / "Builds" / "3f2a9c1e-project");
    // The folder depends on the kind of agent and not on the project: an Anthropic model leads to
    // one and a GPT model to the other.
    EXPECT_EQ(server.agentProvisioning().agentConfigurationDirectoryURL(AIModel::Family::opus), f.base / "ClaudeConfig");
    EXPECT_EQ(server.agentProvisioning().agentConfigurationDirectoryURL(AIModel::Family::gpt5_5), f.base / "CodexConfig");
    // Has to come after all the calls above, as it shows that none of them made the base folder.
    EXPECT_FALSE(std::filesystem::exists(f.base));

    // The shared storage paths start from the user's library folder and not from the fixture's
    // base, but end in the same "Projects" and "Builds" layout.
    EXPECT_EQ(ProjectStorage::projectURL(id), AppPaths::library() / "Vorlix" / "Projects" / "3f2a9c1e-project");
    EXPECT_EQ(ProjectStorage::buildURL(id), AppPaths::library() / "Vorlix" / "Builds" / "3f2a9c1e-project");
}

// An identifier becomes a folder name as it stands, so it must be exactly one path component.
TEST(AgentProvisioningPaths, RefuseAnIdentifierThatIsNotOneFolderName)
{
    ServerFixture f;
    // Joined to the projects folder, the empty text and "." would mean that folder itself, ".."
    // and "../escape" would lead out of it, "a/b" would be two levels, and an absolute path would
    // replace the base altogether.
    for (const char* text : { "", ".", "..", "../escape", "a/b", "/abs" }) {
        SCOPED_TRACE(text);
        const AgentProject::ID id(text);
        EXPECT_THROW(static_cast<void>(f.server->agentProvisioning().projectDirectoryURL(id)), FileSystemError);
        EXPECT_THROW(static_cast<void>(f.server->agentProvisioning().buildsDirectoryURL(id)), FileSystemError);
        EXPECT_THROW(static_cast<void>(f.server->agentProvisioning().gitDirectoryURL(id)), FileSystemError);
        // The same rule with another way of failing: here the caller gets an empty result, while
        // the server's functions throw.
        EXPECT_FALSE(ProjectStorage::projectURL(id));
        EXPECT_FALSE(ProjectStorage::buildURL(id));
    }
}

TEST(AgentProvisioningRemotes, ServiceRemoteIsTheAPIBaseThenRepoThenTheEncodedIdentifier)
{
    // A base with or without a closing slash must give the same remote, and a path in the base
    // such as "/v1" is kept. In "a/b?c#d" the slash, question mark and hash become %2F, %3F and
    // %23, so the identifier stays one component and starts neither a query nor a fragment.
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
        EXPECT_EQ(AgentProvisioning::serviceGitRemoteURL(QUrl(c.base), c.path), c.remote);
    }
    // Percent-encoding leaves dots alone, so ".." would survive it and step up a level; it has to
    // be refused instead.
    EXPECT_ANY_THROW(AgentProvisioning::serviceGitRemoteURL(QUrl("https://api.example.com"), ".."));

    // The member functions take their base from the server's environment, so a local one on port
    // 4321 shows up in all three addresses.
    ServerFixture f(VorlixClientEnvironment::makeLocal(4321));
    EXPECT_EQ(f.server->agentProvisioning().serviceGitRemoteURL("p1"), "http://localhost:4321/repo/p1");
    EXPECT_EQ(f.server->agentProvisioning().anthropicBaseURL(), "http://localhost:4321/anthropic");
    EXPECT_EQ(f.server->agentProvisioning().openAIBaseURL(), "http://localhost:4321/openai");
}

// Headers for the service's remote must follow a renewed session, so the token is read anew on
// each call and not kept from the first.
TEST(AgentProvisioningRemotes, ServiceHeaderReadsTheSessionTokenAtEachCall)
{
    ServerFixture f;
    EXPECT_EQ(f.server->agentProvisioning().serviceGitAuthHeaders(), std::vector<std::string> { basic("t:session-token-1") });
    *f.token = "session-token-2";
    // Same server and same call as above; just the token behind it has changed.
    EXPECT_EQ(f.server->agentProvisioning().serviceGitAuthHeaders(), std::vector<std::string> { basic("t:session-token-2") });
    // The token agents get is the one of the server's start.
    EXPECT_EQ(f.server->agentProvisioning().sessionToken(), "session-token-1");
}

// Being local-only takes a record. An unknown project is not local-only, although it has no import
// either.
TEST(AgentProvisioningRemotes, LocalOnlyMeansKnownAndNotImported)
{
    ServerFixture f;
    f.server->projectRegistry().registerProject(AgentProject::ID("local"), ServerFixture::localProject());
    f.server->projectRegistry().registerProject(AgentProject::ID("imported"), ServerFixture::gitHubProject());
    EXPECT_TRUE(f.server->projectRegistry().isLocalOnlyProject(AgentProject::ID("local")));
    EXPECT_FALSE(f.server->projectRegistry().isLocalOnlyProject(AgentProject::ID("imported")));
    EXPECT_FALSE(f.server->projectRegistry().isLocalOnlyProject(AgentProject::ID("unknown")));
    // Not imported: no GitHub header, and the broker is not asked.
    EXPECT_FALSE(awaitTask(f.server->agentProvisioning().gitHubAuthHeaders(AgentProject::ID("local"))));
    EXPECT_FALSE(awaitTask(f.server->agentProvisioning().gitHubAuthHeaders(AgentProject::ID("unknown"))));
    EXPECT_FALSE(f.server->agentProvisioning().gitHubTokenBroker().isMinting(77));
}

// The values are passed on without a look at the registry, so an unregistered project gets a
// complete entry too.
TEST(AgentProvisioningAgentEnvironment, MCPEntryNamesTheProjectAndTheSocketWhateverTheProject)
{
    ServerFixture f;
    const std::map<std::string, std::string> expected {
        { "VORLIX_PROJECT_ID", "unknown" },
        { "VORLIX_MCP_SOCKET", (f.base / "mcp-server.sock").string() },
        { "VORLIX_RUN_SECRET", "run-secret" },
    };
    EXPECT_EQ(f.server->agentProvisioning().mcpEnvironment("unknown", "run-secret"), expected);
}

// Every agent finds the agent tools ahead of the rest of its PATH. Only a project imported from
// GitHub gets the socket, the run secret, the git credential helper and, if one is found, the real
// gh as well.
TEST(AgentProvisioningAgentEnvironment, PutsTheAgentToolsFirstAndGitHubCredentialsOnlyForImports)
{
    ServerFixture f;
    f.server->projectRegistry().registerProject(AgentProject::ID("local"), ServerFixture::localProject());
    f.server->projectRegistry().registerProject(AgentProject::ID("imported"), ServerFixture::gitHubProject());
    // The space and the apostrophe are deliberate: this path ends up inside a shell command, where
    // wrong quoting would break it.
    const auto resources = test::temporaryRoot() / "it's resources";
    const auto agent = resources / "riviza-zover";
    ScopedVariable resourcesVariable("VORLIX_RESOURCES_DIR", resources.string());
    // The agents' own "gh" is the agent-side tool; the real one is wherever the user's PATH has it.
    const auto program = [](const std::filesystem::path& path) {
        // Makes a file that counts as a program, parent folder included. The owner's execute
        // permission is what sets it apart from the "not runnable" file below.
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "#!/bin/sh\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    };
    program(agent / "vorlixMCP");
    std::filesystem::create_directories(agent / "bin");
    // The link target is relative to the link's own folder, so from "bin" it leads to the
    // vorlixMCP file one level up.
    std::filesystem::create_symlink("../vorlixMCP", agent / "bin" / "gh");
    const auto tools = test::temporaryRoot() / "tools";
    program(tools / "gh");
    const auto otherTools = test::temporaryRoot() / "other tools";
    program(otherTools / "gh");
    const auto notRunnable = test::temporaryRoot() / "not runnable";
    std::filesystem::create_directories(notRunnable);
    // Named gh but without execute permission, so the search must pass over it.
    std::ofstream(notRunnable / "gh") << "#!/bin/sh\n";
    const auto wrapperElsewhere = test::temporaryRoot() / "wrapper elsewhere";
    std::filesystem::create_directories(wrapperElsewhere);
    // Another link to the agent-side tool, outside the agents' folder. Skipping that folder alone
    // would not be enough; the search has to see where a link leads.
    std::filesystem::create_symlink(agent / "vorlixMCP", wrapperElsewhere / "gh");

    const std::string head = (agent / "bin").string() + ":";
    // An empty path means PATH is not set at all. An empty gitHubCLI together with gitHub set
    // means an import for which no real gh can be found.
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
        { "the agents' own gh and others that are no real one come first",
            (agent / "bin").string() + ":tools:" + notRunnable.string() + ":" + wrapperElsewhere.string() + ":" + otherTools.string(),
            "imported", otherTools / "gh", true },
        { "no gh on PATH", notRunnable.string(), "imported", std::nullopt, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one round of the loop, so each case starts from its own PATH.
        ScopedVariable path("PATH", c.path);
        const auto environment = f.server->agentProvisioning().agentEnvironment(c.project, "run-secret");
        // Without a PATH of the user's own, a fixed list of system folders takes its place behind
        // the agent tools.
        const std::string expectedPath = head + c.path.value_or("/usr/bin:/bin:/usr/local/bin");
        EXPECT_EQ(environment.at("PATH"), expectedPath);
        if (!c.gitHub) {
            // The size rules out any credential or run variable for a project that is not an
            // import, whatever its name.
            EXPECT_EQ(environment.size(), 1u);
            continue;
        }
        // Git reads as many numbered key and value pairs as GIT_CONFIG_COUNT says, so the count
        // must match them. A helper that begins with "!" is run by the shell, hence the single
        // quotes around the path. The apostrophe in "it's" is written as '\'' there: close the
        // quote, add an escaped apostrophe, open it again.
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
        // The whole map is compared, so a variable too many fails just as a missing one does.
        EXPECT_EQ(environment, expected);
    }

    // Without the variable the tools are the ones installed beside the program.
    ScopedVariable noResources("VORLIX_RESOURCES_DIR", std::nullopt);
    // Linux gives the running program's own path through this link, which here is the test binary.
    const auto beside = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "Resources/riviza-zover/bin";
    EXPECT_TRUE(f.server->agentProvisioning().agentEnvironment("imported", "run-secret").at("PATH").starts_with(beside.string() + ":"));
}

// The model family of the request decides three things together: the model, the configuration
// folder and the service address. Without a family the request falls back to Sonnet.
TEST(AgentProvisioningAgentParameters, FamilyChoosesModelFolderAndServiceURL)
{
    ServerFixture f;
    // Fixes the user's MCP servers at none before any parameters are asked for.
    f.server->scriptedMCPServers = std::vector<ResolvedUserMCPServer> {};
    const AgentProject::ID id("p1");
    const struct {
        const char* name;
        std::optional<AIModel::Family> family;
        AIModel model;
        std::filesystem::path config;
        std::string baseURL;
    } cases[] = {
        { "no family", std::nullopt, AIModel(AIModel::SonnetVersion::v4_6), f.base / "ClaudeConfig",
            f.server->agentProvisioning().anthropicBaseURL() },
        { "opus", AIModel::Family::opus, AIModel(AIModel::OpusVersion::v4_7), f.base / "ClaudeConfig",
            f.server->agentProvisioning().anthropicBaseURL() },
        { "haiku", AIModel::Family::haiku, AIModel(AIModel::HaikuVersion::v4_5), f.base / "ClaudeConfig",
            f.server->agentProvisioning().anthropicBaseURL() },
        { "gpt5_5", AIModel::Family::gpt5_5, AIModel(AIModel::GPTVersion::v5_5), f.base / "CodexConfig",
            f.server->agentProvisioning().openAIBaseURL() },
        { "gpt5_4", AIModel::Family::gpt5_4, AIModel(AIModel::GPTVersion::v5_4), f.base / "CodexConfig",
            f.server->agentProvisioning().openAIBaseURL() },
    };
    // Kept outside the loop, so a secret is compared with those of all earlier runs and not just
    // within one case.
    std::set<std::string> secrets;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TurnRequest request { c.family, "conversation-1", "Be brief", std::nullopt };
        const auto parameters = awaitTask(f.server->agentProvisioning().agentParameters(id, request));
        EXPECT_EQ(parameters.model, c.model);
        EXPECT_EQ(parameters.configDirectoryURL, c.config);
        EXPECT_EQ(parameters.baseURL, c.baseURL);
        // "p1" was never registered; the folders follow from the identifier alone.
        EXPECT_EQ(parameters.projectURL, f.base / "Projects" / "p1");
        EXPECT_EQ(parameters.additionalDirectoryURLs, std::vector<std::filesystem::path> { f.base / "Builds" / "p1" });
        EXPECT_EQ(parameters.oauthToken, "session-token-1");
        EXPECT_EQ(parameters.conversationID, "conversation-1");
        EXPECT_EQ(parameters.customInstructions, "Be brief");
        // Each run a secret of its own, the same in both environments.
        const auto secret = parameters.mcpEnvironment.at("VORLIX_RUN_SECRET");
        // The insert reports false for a value already in the set, so a secret used twice fails
        // here.
        EXPECT_TRUE(secrets.insert(secret).second);
        EXPECT_EQ(secret.size(), 64u);
        // Rebuilding the map with the run's secret shows that the parameters carry the same
        // entries as a direct call would give.
        EXPECT_EQ(parameters.mcpEnvironment, f.server->agentProvisioning().mcpEnvironment("p1", secret));
    }
}

// Starting is safe to repeat: the second call leaves the listening server in place.
TEST(AgentProvisioningCommandSocket, StartsOnceOnTheBaseFoldersSocket)
{
    ServerFixture f;
    f.server->agentProvisioning().startMCPCommandServer();
    auto* first = f.server->agentProvisioning().mcpCommandServer();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->socketPath(), f.base / "mcp-server.sock");
    EXPECT_TRUE(first->isListening());
    f.server->agentProvisioning().startMCPCommandServer();
    // The same pointer proves that no second server has replaced the first, which would have cut
    // off agents already connected.
    EXPECT_EQ(f.server->agentProvisioning().mcpCommandServer(), first);
}

// A run's secret is bound to the project it was made for. Showing it with another project's
// identifier must get nowhere, even if that project is registered.
TEST(AgentProvisioningCommandSocket, AnswersARunOnlyForItsOwnProject)
{
    ServerFixture f;
    f.server->scriptedMCPServers = std::vector<ResolvedUserMCPServer> {};
    f.server->projectRegistry().registerProject(AgentProject::ID("local"), ServerFixture::localProject());
    f.server->projectRegistry().registerProject(AgentProject::ID("imported"), ServerFixture::gitHubProject());
    f.server->agentProvisioning().startMCPCommandServer();
    // This call comes before any question on the socket, because it makes the secret that the
    // client shows there.
    const auto parameters = awaitTask(f.server->agentProvisioning().agentParameters(AgentProject::ID("local"), {}));
    const auto secret = parameters.mcpEnvironment.at("VORLIX_RUN_SECRET");
    // Puts the same secret behind whichever project identifier is passed in, as an agent could
    // that names a project other than its own.
    auto askAs = [&](std::string projectID) {
        const MCPCommandClient client((f.base / "mcp-server.sock").string(), std::move(projectID), secret);
        try {
            // Waits for the reply, so a refusal surfaces here as the exception caught below.
            awaitTask(
                client.perform(MCPCommandServer::Request::Method(MCPCommandServer::Request::Method::getGitCredential { "github.com" })));
        } catch (const MCPCommandClientError& error) {
            return error.message();
        }
        // Reached only if the request succeeded. The text matches neither expected message, so a
        // credential handed out by mistake fails the test.
        return std::string("a credential");
    };
    // The run's own project is looked up (and is no GitHub import); the imported one, whose
    // installation token the agent is after, is not even asked about.
    EXPECT_EQ(askAs("local"), "gitHubAuth:notAGitHubImport");
    // The project does exist, yet the answer is the one for an unknown project, so the run does
    // not learn that it is there.
    EXPECT_EQ(askAs("imported"), "gitHubAuth:projectNotFound");
    EXPECT_FALSE(f.server->agentProvisioning().gitHubTokenBroker().isMinting(77));
}

} // namespace
} // namespace vorlix
