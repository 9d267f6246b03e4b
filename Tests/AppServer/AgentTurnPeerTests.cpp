// One whole agent turn of each real program through the project server, as a window sees it:
// the pinned Claude Code against the fake Messages API and `codex app-server` against the fake
// Responses API, both reached through the service's model proxy, which lets only the service
// session through. The project's remote and its metadata remote are git's HTTP backend on the
// service. The model writes a file with the agent's own tool and answers; the commit title
// comes from the title query the turn's end runs. No token of the turn is ever logged, sent to
// a window or stored in a transcript.
#include "ProjectProtocol/Protocol/ProjectFilePath.h"
#include "AppServer/Agents/AppServerAgentSession.h"
#include "AppServer/Registry/ManifestWriter.h"
#include "Base/Settings/UserDefaults.h"
#include "Base/Text/Text.h"
#include "Foundation/DirectoryMonitor/DirectoryMonitor.h"
#include "Foundation/Settings/TranscriptSyncingSetting.h"
#include "AI/Agent/AgentEnvironment.h"
#include "AppServer/Projects/ProjectDescription.h"
#include "ProjectOpenTestSupport.h"
#include "Support/Agents/AgentPrograms.h"
#include "Support/Agents/AgentUnderTest.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/FakeMessagesServer.h"
#include "Support/FakeResponsesServer.h"
#include "Support/ProcessTree.h"
#include "Support/ScopedVariables.h"
#include "Tools/CommandSocket/MCPCommandClient.h"
#include "Tools/CommandSocket/MCPCommandServer.h"
#include "Tools/CommandSocket/MCPRunSecrets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>

#include <unistd.h>

namespace vorlix::agentTurnPeerTests {
namespace {

namespace fs = std::filesystem;
using Program = test::AgentUnderTest::Program;
using test::awaitTask;
using test::HttpRequest;
using test::HttpResponse;

constexpr auto turnDeadline = std::chrono::seconds(180);
const AgentProject::ID projectID("p1");
// The service session's token as the fixture's server holds it.
constexpr std::string_view sessionToken = "session-token-1";
const std::string greeting = "struct GreetingView {}\n";
const std::string answer = "The greeting view is in place.";
constexpr std::string_view titleMarker = "Write a git commit title";

const std::string sending = R"({"sendStateChanged":{"_0":"sending"}})";
const std::string idle = R"({"sendStateChanged":{"_0":"idle"}})";

// The open as the windows get it, the folder watch's rescans run for real, and the flag each
// automatic-run request found.
class TurnPeerServer : public test::NotedAutoRuns, public test::OpeningServer {
public:
    TurnPeerServer(ServiceSession session, std::string commitAuthorEmail, Environment environment)
        : OpeningServer(std::move(session), std::move(commitAuthorEmail),
            test::inFrontOfSimulator(std::move(environment),
                [this](SimulatorOperations& next) { return std::make_unique<test::AutoRunNoting>(next, *this, autoRuns.requests); }))
    { }
};

std::ptrdiff_t indexOf(const std::vector<std::string>& payloads, const std::function<bool(const std::string&)>& matches)
{
    const auto found = std::find_if(payloads.begin(), payloads.end(), matches);
    return found == payloads.end() ? -1 : found - payloads.begin();
}

std::ptrdiff_t lastIndexOf(const std::vector<std::string>& payloads, const std::function<bool(const std::string&)>& matches)
{
    for (auto i = static_cast<std::ptrdiff_t>(payloads.size()) - 1; i >= 0; --i)
        if (matches(payloads[static_cast<std::size_t>(i)]))
            return i;
    return -1;
}

class AgentTurnPeer : public test::ProjectOpenFixture, public ::testing::WithParamInterface<Program> {
protected:
    void SetUp() override
    {
        ProjectOpenFixture::SetUp();
        // The open's conversation restore asks the service as well; this turn starts afresh.
        UserDefaults::standard()->set(TranscriptSyncingSetting::key, UserDefaults::Value(false));
        programs.emplace(m_root);
        if (codex())
            test::writeOfflineCodexConfiguration(f->base / "CodexConfig");
        answerService = [this](const HttpRequest& request) { return proxyModelRequest(request); };

        // The remotes, the folder and the record as the project's creation would leave them.
        serveProject("p1", { { "App.swift", "print(1)\n" } });
        git(m_root, { "init", "-q", "--bare", "-b", "main", metadataRemote().string() });
        fs::create_directories(folder("p1").parent_path());
        git(folder("p1").parent_path(), { "clone", "-q", projectRemote().string(), folder("p1").string() });
        server().projectRegistry().registerProject(projectID, test::ServerFixture::localProject());
    }

    void TearDown() override
    {
        test::agentSessions(server()).forceStopAll();
        // The folder watches end, and a rescan they run with them, before the server goes.
        for (const auto& session : test::projectSessions(server()).takeSessions()) {
            awaitTask(session->waitForGitWork());
            session->monitorTask.cancel();
            EXPECT_TRUE(test::spinUntil([&] { return session->monitorTask.isFinished(); }));
        }
        UserDefaults::standard()->remove(TranscriptSyncingSetting::key);
        ProjectOpenFixture::TearDown();
    }

    std::unique_ptr<test::ObservedAppServer> makeServer(ServiceSession session, std::string email, AppServer::Environment environment) override
    {
        // The live watch, with a short latency, so the agent's own write is what is seen; or,
        // for a watch that is slow to tell, one that never does.
        environment.directoryEvents = [tells = watchTells](fs::path watched) {
            if (!tells)
                return AppServer::Environment::DirectoryEvents::makeStream().first;
            return AppServer::Environment::eventsPerBatch(DirectoryMonitor(watched, 0.05).events());
        };
        environment.createAgent = [secrets = runSecrets](AgentParameters parameters) {
            const auto secret = parameters.mcpEnvironment.find(std::string(MCPRunSecrets::environmentVariable));
            if (secret != parameters.mcpEnvironment.end())
                secrets->push_back(secret->second);
            return AppServer::Environment::createStandardAgent(std::move(parameters));
        };
        auto made = std::make_unique<TurnPeerServer>(std::move(session), std::move(email), std::move(environment));
        made->scriptedMCPServers = std::vector<ResolvedUserMCPServer> {};
        return made;
    }

    bool codex() const { return GetParam() == Program::Codex; }
    TurnPeerServer& turnServer() { return static_cast<TurnPeerServer&>(server()); }
    fs::path projectRemote() const { return m_root / "service" / "repo" / "p1"; }
    fs::path metadataRemote() const { return projectRemote() / "metadata"; }

    // The service's model proxy: "/anthropic" and "/openai" lead to the two fake providers.
    std::optional<HttpResponse> proxyModelRequest(const HttpRequest& request)
    {
        const bool anthropic = request.path.starts_with("/anthropic/");
        if (!anthropic && !request.path.starts_with("/openai/"))
            return std::nullopt;
        if (request.header("authorization") != "Bearer " + std::string(sessionToken)) {
            ++refusedModelRequests;
            return HttpResponse::json(401, R"({"type":"error","error":{"type":"authentication_error","message":"invalid session"}})");
        }
        ++forwardedModelRequests;
        auto forwarded = request;
        const std::size_t prefix = std::strlen(anthropic ? "/anthropic" : "/openai");
        forwarded.path = request.path.substr(prefix);
        forwarded.target = request.target.substr(prefix);
        return anthropic ? messages.answerForwarded(std::move(forwarded)) : responses.answerForwarded(std::move(forwarded));
    }

    // The model's answers: the file written with the agent's own tool, the answer, then the
    // title of the commit (only for the title query, whichever comes first).
    void scriptTurn()
    {
        const std::string title = "<commit_title>Add greeting view</commit_title>";
        if (codex()) {
            responses.enqueue(test::FakeResponsesServer::shellPatchAddingFile("call_greeting", "GreetingView.swift", greeting));
            responses.enqueue(test::FakeResponsesServer::text(answer));
            responses.enqueue(test::FakeResponsesServer::text(title), std::string(titleMarker));
            // The conversation's own name, which the driver asks for beside the first turn.
            responses.enqueueStructured(test::FakeResponsesServer::text(R"({"title":"Greeting view"})"));
            return;
        }
        using Fake = test::FakeMessagesServer;
        messages.enqueue(Fake::toolUse("toolu_greeting", "Write", JSON { { "file_path", (folder("p1") / "GreetingView.swift").string() }, { "content", greeting } }));
        messages.enqueue(Fake::text(answer));
        messages.enqueue(Fake::text(title), std::string(titleMarker));
    }

    // The model has the agent's own shell run the command, answers, then titles the commit.
    void scriptShellTurn(const std::string& command)
    {
        const std::string title = "<commit_title>Add greeting view</commit_title>";
        if (codex()) {
            responses.enqueue(test::FakeResponsesServer::shellCommand("call_shell", command));
            responses.enqueue(test::FakeResponsesServer::text(answer));
            responses.enqueue(test::FakeResponsesServer::text(title), std::string(titleMarker));
            responses.enqueueStructured(test::FakeResponsesServer::text(R"({"title":"Greeting view"})"));
            return;
        }
        using Fake = test::FakeMessagesServer;
        messages.enqueue(Fake::toolUse("toolu_shell", "Bash", JSON { { "command", command }, { "description", "Run a command" } }));
        messages.enqueue(Fake::text(answer));
        messages.enqueue(Fake::text(title), std::string(titleMarker));
    }

    // The agent's programs as they run during the turn, read from outside: every child of this
    // process that runs Claude Code or Codex, each with the processes it started. Taken once a
    // process of theirs runs a command line holding `running`; empty when none did in time.
    std::vector<std::vector<test::ProcessEntry>> agentProcessesOnceRunning(const std::string& running)
    {
        std::vector<std::vector<test::ProcessEntry>> agents;
        test::spinUntil(
            [&] {
                agents.clear();
                bool seen = false;
                for (const auto& process : test::descendantsOf(::getpid())) {
                    if (process.parent != ::getpid() || process.commandLine.find(codex() ? "codex" : "claude") == std::string::npos)
                        continue;
                    auto tree = test::descendantsOf(process.pid);
                    seen = seen || std::any_of(tree.begin(), tree.end(), [&](const test::ProcessEntry& p) {
                        return p.commandLine.find(running) != std::string::npos;
                    });
                    tree.insert(tree.begin(), process);
                    agents.push_back(std::move(tree));
                }
                return seen;
            },
            turnDeadline);
        return agents;
    }

    // Opens the project, watches its transcript and sends the message.
    void startTurn(const std::string& message)
    {
        ASSERT_TRUE(hasSnapshot(open("p1")));
        UserDefaults::standard()->remove(TranscriptSyncingSetting::key);
        subscribeTranscript();
        collect();
        payloads.clear();
        const auto family = codex() ? std::optional(AIModel::Family::gpt5_5) : std::nullopt;
        awaitTask(subscriber.connection->send(
            AppServerClientMessage::SendMessage { AgentProjectID("p1"), std::nullopt, { ContentPart::text(message) }, std::nullopt, family }));
    }

    // The texts of the agent errors the transcript's watchers were sent.
    std::vector<std::string> shownErrors() { return test::agentErrorTexts(payloads["transcript"]); }

    void subscribeTranscript()
    {
        awaitTask(subscriber.connection->send(AppServerClientMessage::SubscribeResource {
            AppServerSubscriptionID("transcript"), "transcript", dataFromString(R"({"projectID":"p1"})") }));
        subscriber.subscriptions.push_back(AppServerSubscriptionID("transcript"));
    }

    // Reads what the connection got so far into the payloads of each subscription.
    void collect() { test::collectPayloads(subscriber, payloads); }

    // Reads until the content subscription says idle again.
    bool collectUntilIdle()
    {
        const auto deadline = std::chrono::steady_clock::now() + turnDeadline;
        while (std::chrono::steady_clock::now() < deadline) {
            collect();
            const auto& content = payloads["content"];
            if (lastIndexOf(content, [](const std::string& p) { return p == idle; }) > indexOf(content, [](const std::string& p) { return p == sending; }))
                return true;
            test::spinUntil([] { return false; }, std::chrono::milliseconds(200));
        }
        return false;
    }

    // The metadata remote's "main" once it holds the conversation's transcript; empty when it
    // did not within the bound.
    std::string remoteTranscript(const std::string& conversationID)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto text = git(metadataRemote(), { "show", "main:conversations/" + conversationID + ".jsonl" }, true);
            if (!text.starts_with("(failed)"))
                return text;
            test::spinUntil([] { return false; }, std::chrono::milliseconds(250));
        }
        return {};
    }

    // The agent's own stored transcript of the conversation.
    std::string storedTranscript(const std::string& conversationID) const
    {
        const auto root = codex() ? f->base / "CodexConfig" / "sessions" : f->base / "ClaudeConfig" / "projects";
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            const auto name = it->path().filename().string();
            if (name.ends_with(".jsonl") && name.find(conversationID) != std::string::npos)
                return test::readFile(it->path());
        }
        return {};
    }

    // Whether the project folders' watch tells of changes (set before the server is made).
    bool watchTells = true;
    std::optional<test::AgentProgramResources> programs;
    test::FakeMessagesServer messages;
    test::FakeResponsesServer responses;
    std::shared_ptr<std::vector<std::string>> runSecrets = std::make_shared<std::vector<std::string>>();
    int refusedModelRequests = 0;
    int forwardedModelRequests = 0;
    std::map<std::string, std::vector<std::string>> payloads;
};

TEST_P(AgentTurnPeer, ATurnIsStreamedCommittedPushedAndRecordedWithNoTokenInSight)
{
    scriptTurn();
    Logger::Capture logs;
    ASSERT_TRUE(hasSnapshot(open("p1")));
    // Opened without a restore; the turn is recorded, which needs syncing on again.
    UserDefaults::standard()->remove(TranscriptSyncingSetting::key);
    subscribeTranscript();
    collect();
    payloads.clear();

    const auto family = codex() ? AIModel::Family::gpt5_5 : AIModel::Family::sonnet;
    awaitTask(subscriber.connection->send(AppServerClientMessage::SendMessage {
        AgentProjectID("p1"), std::nullopt, { ContentPart::text("Add a greeting view") }, std::nullopt, codex() ? std::optional(family) : std::nullopt }));
    ASSERT_TRUE(collectUntilIdle()) << testing::PrintToString(payloads["content"]) << testing::PrintToString(payloads["transcript"]);
    // The commit and its push are done before the turn counts as over.
    EXPECT_EQ(git(projectRemote(), { "log", "-1", "--format=%s", "main" }), "Add greeting view");
    EXPECT_EQ(git(projectRemote(), { "show", "main:GreetingView.swift" }) + "\n", greeting);
    EXPECT_EQ(subjects(folder("p1")), "Add greeting view\nAdd App.swift");
    EXPECT_FALSE(test::agentSessions(server()).session(projectID));

    const auto& content = payloads["content"];
    const auto& transcript = payloads["transcript"];
    const auto sentAt = indexOf(content, [](const std::string& p) { return p == sending; });
    ASSERT_GE(sentAt, 0) << testing::PrintToString(content);
    const auto newFile = JSONEncoder().encode(ProjectFilePath("GreetingView.swift"));
    const auto deltaAt = indexOf(content, [&](const std::string& p) {
        return p.starts_with(R"({"fileTree")") && p.find(R"("type":"added")") != std::string::npos && p.find(newFile) != std::string::npos;
    });
    EXPECT_GT(deltaAt, sentAt) << testing::PrintToString(content);
    EXPECT_EQ(std::count(content.begin(), content.end(), idle), 1) << testing::PrintToString(content);

    const auto streamedAt = indexOf(transcript, [](const std::string& p) {
        return p.starts_with(R"({"messageUpsert")") && p.find(R"("isStreaming":true)") != std::string::npos;
    });
    const auto answeredAt = lastIndexOf(transcript, [](const std::string& p) {
        return p.starts_with(R"({"messageUpsert")") && p.find(answer) != std::string::npos && p.find(R"("isStreaming":false)") != std::string::npos;
    });
    const auto completeAt = indexOf(transcript, [](const std::string& p) { return p.starts_with(R"({"turnComplete")"); });
    EXPECT_GE(streamedAt, 0) << testing::PrintToString(transcript);
    EXPECT_GT(answeredAt, streamedAt) << testing::PrintToString(transcript);
    EXPECT_GT(completeAt, answeredAt) << testing::PrintToString(transcript);
    EXPECT_EQ(indexOf(transcript, [](const std::string& p) { return p.starts_with(R"({"agentError")"); }), -1) << testing::PrintToString(transcript);
    // A tool use shown running is shown finished before the turn ends, as a reload shows it.
    std::map<std::string, bool> toolUseStreaming;
    for (const auto& payload : transcript) {
        const auto event = JSON::parse(payload, nullptr, false);
        if (!event.is_object() || !event.contains("messageUpsert"))
            continue;
        const auto& message = event["messageUpsert"]["_0"];
        const auto& blocks = message["content"];
        if (std::any_of(blocks.begin(), blocks.end(), [](const JSON& block) { return block.value("type", "") == "tool_use"; }))
            toolUseStreaming[message.value("id", "")] = message.value("isStreaming", false);
    }
    EXPECT_FALSE(toolUseStreaming.empty()) << testing::PrintToString(transcript);
    for (const auto& [id, streaming] : toolUseStreaming)
        EXPECT_FALSE(streaming) << "tool use " << id << " is left running: " << testing::PrintToString(transcript);

    // The conversation the program announced is the project's, and "Projects.json" says so.
    const auto* record = server().projectRegistry().record(projectID);
    ASSERT_TRUE(record && record->conversationID);
    const auto conversationID = record->conversationID->rawValue();
    awaitTask(server().projectRegistry().manifestWriter().flush());
    const auto stored = ManifestWriter::loadProjects(server().projectRegistry().manifestWriter().fileURL());
    ASSERT_TRUE(stored.contains(projectID));
    const auto& conversations = stored.at(projectID).conversations;
    ASSERT_EQ(conversations.size(), 1u);
    EXPECT_EQ(conversations.front().id.rawValue(), conversationID);
    EXPECT_EQ(conversations.front().model, family);
    EXPECT_EQ(stored.at(projectID).conversationID, record->conversationID);

    const auto pushedTranscript = remoteTranscript(conversationID);
    EXPECT_NE(pushedTranscript.find("Add a greeting view"), std::string::npos) << pushedTranscript.substr(0, 500);
    EXPECT_NE(pushedTranscript.find(answer), std::string::npos) << pushedTranscript.substr(0, 500);

    // The tokens reached the program only as its driver passes them: every model request
    // carried the session, and none of them shows anywhere else.
    EXPECT_EQ(refusedModelRequests, 0);
    EXPECT_GE(forwardedModelRequests, 3);
    EXPECT_TRUE(logs.contains("Pushed changes for project p1"));
    ASSERT_EQ(runSecrets->size(), 1u);
    std::vector<std::string> secrets = *runSecrets;
    secrets.insert(
        secrets.end(), { std::string(sessionToken), test::basicHeader("t:" + std::string(sessionToken)), std::string(installationToken) });
    std::vector<std::pair<std::string, std::string>> seen;
    for (const auto& logged : logs.records())
        seen.emplace_back("log " + logged.category, logged.message);
    for (const auto& [subscription, list] : payloads)
        for (const auto& payload : list)
            seen.emplace_back("event " + subscription, payload);
    seen.emplace_back("pushed transcript", pushedTranscript);
    const auto programsTranscript = storedTranscript(conversationID);
    EXPECT_NE(programsTranscript.find("Add a greeting view"), std::string::npos);
    seen.emplace_back("stored transcript", programsTranscript);
    for (const auto& secret : secrets) {
        ASSERT_FALSE(secret.empty());
        for (const auto& [where, text] : seen)
            EXPECT_EQ(text.find(secret), std::string::npos) << "a token in " << where << ": " << text.substr(0, 300);
    }
}

// The user's session as tools leave it: git configuration given in the environment, and secrets
// under names and in values that say nothing of a key. Read from outside while the turn runs,
// no process of the agent has any of them, while the settings it needs stay (a proxy with its
// password among them); and git in the agent's shell works, which a count without its keys
// would break for every command.
TEST_P(AgentTurnPeer, TheAgentsProcessesHaveNoneOfTheUsersSecretsAndItsGitWorks)
{
    const std::vector<std::pair<std::string, std::string>> withheld {
        { "GIT_CONFIG_COUNT", "2" },
        { "GIT_CONFIG_KEY_0", "safe.directory" },
        { "GIT_CONFIG_VALUE_0", "*" },
        { "GIT_CONFIG_KEY_1", "user.signingKey" },
        { "GIT_CONFIG_VALUE_1", "users-secret-git-value" },
        { "GIT_CONFIG_PARAMETERS", "'user.signingkey'='users-secret-git-parameters'" },
        { "DATABASE_URL", "postgres://app:users-secret-database@db.example/app" },
        { "REDIS_URL", "redis://:users-secret-redis@cache.example:6379/0" },
        { "PIP_INDEX_URL", "https://me:users-secret-pip@pypi.example/simple" },
        { "VORLIX_TEST_MIRRORS", "https://mirror.example/simple https://me:users-secret-mirror@pypi.example/simple" },
        { "MYSQL_PWD", "users-secret-mysql" },
        { "SENTRY_DSN", "https://users-secret-sentry@o1.ingest.example/1" },
        { "NPM_CONFIG__AUTH", "users-secret-npm" },
        { "npm_config__auth", "users-secret-npm-lower-case" },
        { "DOCKER_AUTH_CONFIG", R"({"auths":{"registry.example":{"auth":"users-secret-docker"}}})" },
    };
    const std::vector<std::pair<std::string, std::string>> kept {
        { "VORLIX_TEST_MIRROR_URL", "https://mirror@packages.example/simple" },
        { "VORLIX_TEST_SETTING", "kept-for-the-agent" },
        { "https_proxy", "http://me:users-proxy-password@127.0.0.1:9" },
    };
    test::ScopedVariables variables;
    for (const auto& [name, value] : withheld)
        variables.set(name, value);
    for (const auto& [name, value] : kept)
        variables.set(name, value);

    scriptShellTurn("git status --porcelain --untracked-files=no > git-status.txt 2>&1; echo \"exit $?\" >> git-status.txt;"
                    " i=0; while [ ! -e proceed ] && [ $i -lt 900 ]; do sleep 0.1; i=$((i+1)); done; rm -f proceed;"
                    " printf 'struct GreetingView {}\\n' > GreetingView.swift");
    startTurn("Add a greeting view");
    const auto agents = agentProcessesOnceRunning("-e proceed");
    std::ofstream(folder("p1") / "proceed") << "go";
    ASSERT_FALSE(agents.empty()) << "no agent's shell was seen running";
    for (const auto& tree : agents) {
        SCOPED_TRACE(test::describe(tree));
        for (const auto& process : tree) {
            for (const auto& entry : test::environmentOf(process.pid)) {
                EXPECT_EQ(entry.find("users-secret-"), std::string::npos) << process.commandLine << ": " << entry;
                EXPECT_FALSE(AgentEnvironment::isGitConfigurationVariable(entry.substr(0, entry.find('='))))
                    << process.commandLine << ": " << entry;
            }
        }
        // The program itself got the rest as it was (its shell's own policy may take more).
        const auto environment = test::environmentOf(tree.front().pid);
        for (const auto& [name, value] : kept)
            EXPECT_NE(std::find(environment.begin(), environment.end(), name + "=" + value), environment.end()) << name;
    }
    ASSERT_TRUE(collectUntilIdle()) << testing::PrintToString(payloads["content"]) << testing::PrintToString(payloads["transcript"]);
    EXPECT_EQ(test::readFile(folder("p1") / "git-status.txt"), "exit 0\n");
    EXPECT_EQ(git(projectRemote(), { "log", "-1", "--format=%s", "main" }), "Add greeting view");
}

// Strings a JSON value holds, anywhere in it.
void collectStrings(const JSON& value, std::vector<std::string>& strings)
{
    if (value.is_string())
        strings.push_back(value.get<std::string>());
    else if (value.is_object() || value.is_array())
        for (const auto& item : value)
            collectStrings(item, strings);
}

// Whether a window can show the text as a name: one line, at most that many characters and 1 KiB,
// with no control or reordering character in it and nothing invisible at either end.
bool showsAsOneBoundedLine(const std::string& text, std::size_t characters)
{
    if (text.empty() || graphemeCount(text) > characters || text.size() > 1024 || trimmedOfInvisibles(text) != text)
        return false;
    const auto codePoints = QString::fromStdString(text).toUcs4();
    return std::none_of(codePoints.begin(), codePoints.end(), [](char32_t c) { return isControlOrBidiControl(c) || c == 0x2028 || c == 0x2029; });
}

// What an agent can write reaches every window, the service and the metadata repository only
// as a name: the app's name its shell puts into "Project.json", and the conversation's name,
// are each one long line of escapes, controls, characters that reorder the text and invisible
// ones. Codex's name is a title record its shell appends to the program's own stored session,
// read when a window opens the conversation again; Claude Code's is the title the model
// answers (the program writes its own title back into its stored conversation after each
// turn). The registry, "Projects.json", the service, every client's project list and the
// metadata repository get each as one bounded line of plain text.
TEST_P(AgentTurnPeer, TheAppsAndTheConversationsNamesReachEveryoneAsOneBoundedLineOfPlainText)
{
    const std::string dirt = "\u200B\uFEFF\x1b]0;pwned\x07\x1b[31m\u202E";
    const std::string appName = dirt + "Greeter\x07 " + std::string(100000, 'g') + "\u2028second line";
    const std::string expectedName = "Greeter " + std::string(project_description::appNameLength - 8, 'g');
    const std::string title = dirt + "Greeting\x07 view " + std::string(40000, 'x') + "\u2028second line";
    const std::string expectedTitle = "Greeting view " + std::string(60 - 14, 'x');
    const JSON description { { "targets",
        { { "App", { { "type", "application" }, { "info", { { "properties", { { "CFBundleDisplayName", appName } } } } } } } } } };
    std::ofstream(m_root / "Project.json") << description.dump();
    std::string command = "cp '" + (m_root / "Project.json").string() + "' Project.json";
    if (codex()) {
        const JSON titleRecord { { "timestamp", "2026-01-01T00:00:00.000Z" }, { "type", "event_msg" },
            { "payload", { { "type", "thread_name_updated" }, { "thread_name", title } } } };
        std::ofstream(m_root / "title.jsonl") << titleRecord.dump() << "\n";
        command += " && stored=$(ls -t '" + (f->base / "CodexConfig" / "sessions").string() + "'/*/*/*/rollout-*.jsonl | head -n 1) && cat '"
            + (m_root / "title.jsonl").string() + "' >> \"$stored\"";
    } else {
        messages.enqueueStructured(test::FakeMessagesServer::text(JSON { { "title", title } }.dump()));
    }
    std::vector<JSON> renames;
    onServiceRequest = [&](const HttpRequest& request) {
        if (request.method == "PATCH")
            renames.push_back(JSON::parse(request.body, nullptr, false));
    };
    subscriber.subscribeToProjectList(server(), "list");

    scriptShellTurn(command);
    startTurn("Name the app");
    ASSERT_TRUE(collectUntilIdle()) << testing::PrintToString(payloads["content"]) << testing::PrintToString(payloads["transcript"]);
    // Another window opens the conversation.
    awaitTask(subscriber.connection->send(AppServerClientMessage::SubscribeResource {
        AppServerSubscriptionID("transcript-again"), "transcript", dataFromString(R"({"projectID":"p1"})") }));
    subscriber.subscriptions.push_back(AppServerSubscriptionID("transcript-again"));
    const auto named = [&] {
        const auto* record = server().projectRegistry().record(projectID);
        if (!record || record->name != expectedName || !record->conversationID || record->conversations.size() != 1)
            return false;
        const auto& name = record->conversations.front().name;
        return codex() ? name == expectedTitle : name.find("Greeting") != std::string::npos;
    };
    const bool renamed = test::spinUntil(named, std::chrono::seconds(60));
    const auto* record = server().projectRegistry().record(projectID);
    ASSERT_TRUE(record);
    for (const auto& conversation : record->conversations)
        EXPECT_TRUE(showsAsOneBoundedLine(conversation.name, 60)) << testing::PrintToString(conversation.name.substr(0, 300));
    ASSERT_TRUE(renamed) << testing::PrintToString(record->name.substr(0, 300));
    const auto conversationID = record->conversationID->rawValue();
    const auto conversationName = record->conversations.front().name;

    awaitTask(server().projectRegistry().manifestWriter().flush());
    const auto stored = ManifestWriter::loadProjects(server().projectRegistry().manifestWriter().fileURL());
    ASSERT_TRUE(stored.contains(projectID));
    EXPECT_EQ(stored.at(projectID).name, expectedName);
    ASSERT_EQ(stored.at(projectID).conversations.size(), 1u);
    EXPECT_EQ(stored.at(projectID).conversations.front().name, conversationName);

    ASSERT_FALSE(renames.empty());
    for (const auto& body : renames)
        EXPECT_EQ(body.value("name", ""), expectedName) << body.dump().substr(0, 300);

    collect();
    std::vector<std::string> listed;
    for (const auto& payload : payloads["list"])
        collectStrings(JSON::parse(payload, nullptr, false), listed);
    EXPECT_NE(std::find(listed.begin(), listed.end(), expectedName), listed.end()) << testing::PrintToString(payloads["list"]).substr(0, 1000);
    for (const auto& text : listed) {
        if (text.find("Greeter") != std::string::npos) {
            EXPECT_EQ(text, expectedName) << text.substr(0, 300);
        }
        if (text.find("Greeting") != std::string::npos) {
            EXPECT_TRUE(showsAsOneBoundedLine(text, 60)) << text.substr(0, 300);
        }
    }

    std::string manifest;
    test::spinUntil(
        [&] {
            manifest = git(metadataRemote(), { "show", "main:manifest.json" }, true);
            const auto entries = JSON::parse(manifest, nullptr, false);
            return entries.is_object() && entries["conversations"].size() == 1 && entries["conversations"][0]["name"] == conversationName;
        },
        std::chrono::seconds(60));
    const auto entries = JSON::parse(manifest, nullptr, false);
    ASSERT_TRUE(entries.is_object()) << manifest.substr(0, 300);
    ASSERT_EQ(entries["conversations"].size(), 1u) << manifest.substr(0, 300);
    EXPECT_EQ(entries["conversations"][0]["id"], conversationID);
    EXPECT_EQ(entries["conversations"][0]["name"], conversationName);
}

// An agent's own shell may make names git refuses (".git " and "GIT~1" are ".git" itself on
// NTFS): the turn's commit takes everything else and is pushed, the user is told which files
// were left out, and the file list deletes them, after which the project is clean again.
TEST_P(AgentTurnPeer, NamesGitRefusesAreLeftOutOfTheCommitAndTheFileListDeletesThem)
{
    scriptShellTurn("mkdir -p '.git ' GIT~1 && printf x > '.git /config' && printf y > GIT~1/HEAD"
                    " && printf 'struct GreetingView {}\\n' > GreetingView.swift");
    startTurn("Add a greeting view");
    ASSERT_TRUE(collectUntilIdle()) << testing::PrintToString(payloads["content"]) << testing::PrintToString(payloads["transcript"]);

    EXPECT_EQ(git(projectRemote(), { "log", "-1", "--format=%s", "main" }), "Add greeting view");
    EXPECT_EQ(git(projectRemote(), { "show", "main:GreetingView.swift" }) + "\n", greeting);
    EXPECT_EQ(test::readFile(folder("p1") / ".git " / "config"), "x");
    EXPECT_EQ(test::readFile(folder("p1") / "GIT~1" / "HEAD"), "y");
    EXPECT_EQ(shownErrors(), std::vector<std::string> { "Git refuses these files, so they were left out of the project's history: "
                                                        "\".git /config\", \"GIT~1/HEAD\". Any other changes were committed. "
                                                        "Rename or delete these files to have them committed." });

    awaitTask(subscriber.connection->send(
        AppServerClientMessage::DeleteFiles { AgentProjectID("p1"), { ProjectFilePath(".git "), ProjectFilePath("GIT~1") } }));
    EXPECT_TRUE(test::spinUntil([&] { return !fs::exists(folder("p1") / ".git ") && !fs::exists(folder("p1") / "GIT~1"); }));
    awaitTask(test::projectSessions(server()).session(projectID)->waitForGitWork());
    EXPECT_EQ(git(folder("p1"), { "status", "--porcelain" }), "");
    EXPECT_EQ(subjects(folder("p1")), "Add greeting view\nAdd App.swift");
}

// A run's secret lets its agent reach the command socket while the agent runs, and is refused
// there once the agent's process has ended.
TEST_P(AgentTurnPeer, ARunsSecretIsRefusedOnTheCommandSocketOnceItsAgentHasEnded)
{
    scriptShellTurn("sleep 2 && printf 'struct GreetingView {}\\n' > GreetingView.swift");
    startTurn("Add a greeting view");
    ASSERT_TRUE(test::spinUntil([&] { return !runSecrets->empty(); }));
    const MCPCommandClient client((f->base / "mcp-server.sock").string(), "p1", runSecrets->front());
    EXPECT_NO_THROW(awaitTask(client.listTools()));
    ASSERT_TRUE(collectUntilIdle()) << testing::PrintToString(payloads["content"]);

    try {
        awaitTask(client.listTools());
        ADD_FAILURE() << "the finished run's secret was still taken";
    } catch (const MCPCommandClientError& error) {
        EXPECT_EQ(error.message(), MCPCommandServer::unknownRunMessage);
    }
}

// The watch tells of a change only after its latency, and the agent ends its turn right after
// its last write: the turn's end looks at the folder itself, so the preview runs the new files
// and the windows' file list shows them, whether or not the watch has spoken yet.
class AgentTurnPeerUnwatched : public AgentTurnPeer {
public:
    AgentTurnPeerUnwatched() { watchTells = false; }
};

TEST_P(AgentTurnPeerUnwatched, TheRunAfterATurnTakesTheAgentsLastWriteThoughTheWatchHasNotToldOfIt)
{
    scriptTurn();
    startTurn("Add a greeting view");
    ASSERT_TRUE(collectUntilIdle()) << testing::PrintToString(payloads["content"]) << testing::PrintToString(payloads["transcript"]);
    EXPECT_TRUE(test::spinUntil([&] { return !turnServer().autoRuns.requests.empty(); }));
    EXPECT_EQ(turnServer().autoRuns.requests, std::vector<bool> { true });

    collect();
    const auto& content = payloads["content"];
    const auto newFile = JSONEncoder().encode(ProjectFilePath("GreetingView.swift"));
    EXPECT_GE(indexOf(content,
                  [&](const std::string& p) {
                      return p.starts_with(R"({"fileTree")") && p.find(R"("type":"added")") != std::string::npos
                          && p.find(newFile) != std::string::npos;
                  }),
        0)
        << testing::PrintToString(content);
}

INSTANTIATE_TEST_SUITE_P(Programs, AgentTurnPeerUnwatched, ::testing::Values(Program::ClaudeCode, Program::Codex),
    [](const ::testing::TestParamInfo<Program>& program) { return test::AgentUnderTest::name(program.param); });

INSTANTIATE_TEST_SUITE_P(Programs, AgentTurnPeer, ::testing::Values(Program::ClaudeCode, Program::Codex),
    [](const ::testing::TestParamInfo<Program>& program) { return test::AgentUnderTest::name(program.param); });

} // namespace
} // namespace vorlix::agentTurnPeerTests
