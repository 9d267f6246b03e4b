// Sign-out and shutdown against real git: project repositories with and without their history
// on a remote, and the service's metadata remotes served by git's own HTTP backend.
#include "ProjectProtocol/Connection/AppServerConnection.h"
#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Connection/LocalAppClient.h"
#include "AppServer/Agents/AppServerAgentSession.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "AppServerTestSupport.h"
#include "Base/Core/Data.h"
#include "Base/Settings/UserDefaults.h"
#include "Foundation/Settings/TranscriptSyncingSetting.h"
#include "GitProjectFixture.h"
#include "Support/AppServer/FunctionAgent.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/AppServer/Settle.h"
#include "Support/AppServer/ClaudeTranscriptFolder.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::writeFile;

// Builds the value of a Basic Authorization header: the word "Basic", a space, then the Base64
// form of the whole "user:password" text, colon included.
std::string basic(std::string_view credential)
{
    return "Basic " + base64Encode(Data(credential.begin(), credential.end()));
}

// Runs a real server against two kinds of git remotes: bare repositories on disk for project code,
// and repositories under m_root / "service" that m_service hands out over HTTP for metadata. Tests
// seed projects first, subscribe a listener if they need one, then sign out or shut down and look
// at the folders, remotes, logs and events left behind.
class SignOut : public test::GitProjectFixture {
protected:
    void SetUp() override
    {
        // Has to come first: the lines below build paths on m_root, which belongs to the base
        // fixture.
        GitProjectFixture::SetUp();
        m_service = std::make_unique<test::HttpTestServer>();
        // The text after the colon repeats the default of ServerFixture::token, so the two have to
        // change together.
        m_metadataBackend = std::make_unique<test::GitHttpBackend>(m_root / "service", basic("t:session-token-1"));
        m_service->setHandler([this](const test::HttpRequest& request) { return m_metadataBackend->handle(request); });
        // Made after m_service because the server's environment is built from the port that
        // m_service listens on.
        f = std::make_unique<test::ServerFixture>(VorlixClientEnvironment::makeLocal(m_service->port()));
        // Gives sign-out something to delete in each place. "Projects" is not in this list;
        // addProject makes it when a test adds a project. remaining() looks at the top-level
        // names, so the subfolders merely keep these folders from being empty.
        for (const char* entry : { "Builds/p1", "DistributeBuilds/d", "Metadata/p1", "ClaudeConfig/projects", "CodexConfig/sessions" })
            fs::create_directories(base() / entry);
        writeFile(base() / "Projects.json", "{}");
    }

    void TearDown() override
    {
        // Connections are closed while their server still exists; f.reset() below destroys it.
        for (const auto& listener : m_listeners)
            awaitTask(listener->connection->disconnect());
        test::settle();
        // The fixture's destructor waits for the registry writer's task through the event loop, so
        // it runs here, before the base fixture is torn down.
        f.reset();
        GitProjectFixture::TearDown();
    }

    // Reads through f on each call, so a test that replaces f gets the folder and server of the
    // new one.
    fs::path base() const { return f->base; }
    AppServer& server() { return *f->server; }

    // A project folder with one commit; its history pushed to a remote of its own or not.
    fs::path addProject(const std::string& id, bool pushed, std::vector<Conversation> conversations = {})
    {
        const auto folder = base() / "Projects" / id;
        fs::create_directories(folder);
        git(folder, { "init", "-q", "-b", "main" });
        // The identity is stored in the repository itself, so the commit below does not depend on
        // the git configuration of the machine running the tests.
        git(folder, { "config", "user.name", "Tester" });
        git(folder, { "config", "user.email", "tester@example.com" });
        writeFile(folder / "App.swift", "print(1)\n");
        git(folder, { "add", "-A" });
        git(folder, { "commit", "-q", "-m", "First" });
        // With pushed set, -u makes origin/main the upstream of main, and both point to the same
        // commit. Without it the repository has no remote at all, so its one commit exists in this
        // folder alone.
        if (pushed) {
            const auto remote = m_root / "remotes" / (id + ".git");
            git(m_root, { "init", "-q", "--bare", "-b", "main", remote.string() });
            git(folder, { "remote", "add", "origin", remote.string() });
            git(folder, { "push", "-q", "-u", "origin", "main" });
        }
        AppServerProjectRecord record;
        record.conversations = std::move(conversations);
        server().projectRegistry().registerProject(AgentProject::ID(id), record);
        server().projectRegistry().pass("seeding").end(ProjectRegistry::SaveFailure::thrown);
        return folder;
    }

    // The service's metadata remote of a project, ready to be cloned and pushed to.
    fs::path serveMetadata(const std::string& id)
    {
        // The path below "service" is the path within the HTTP backend's root: for "p1" it is
        // repo/p1/metadata. The repository starts without any commit or ref, so whatever a test
        // finds in it was pushed by the server.
        const auto remote = m_root / "service" / "repo" / id / "metadata";
        fs::create_directories(remote.parent_path());
        git(m_root, { "init", "-q", "--bare", "-b", "main", remote.string() });
        return remote;
    }

    static Conversation conversation(const std::string& id)
    {
        return Conversation { Conversation::ID(id), "Chat", Date {}, Date {} };
    }

    // A project-list subscriber, connected and subscribed as the application's own windows are.
    struct Listener {
        std::shared_ptr<AppServerConnection> connection;
        // The connection's queue in the server, held past the connection's end.
        std::shared_ptr<FairEventStream> stream;
    };

    // Call this after the projects are seeded: the snapshot and everything else queued up to this
    // point is read and dropped, so a later payloads() call returns just what the tested operation
    // caused.
    std::shared_ptr<Listener> subscribeToProjectList()
    {
        auto listener = std::make_shared<Listener>();
        listener->connection = awaitTask(LocalAppClient(server()).connect());
        awaitTask(listener->connection->send(
            AppServerClientMessage::SubscribeResource { AppServerSubscriptionID("list-1"), "projectList", dataFromString("{}") }));
        // Takes the first connection of the server, which is the listener's own as long as no
        // other was opened before it. Use it once per test for that reason.
        listener->stream = test::firstConnection(server())->stream;
        // The subscription's own snapshot comes first; the tests look at what follows it.
        const auto snapshot = awaitTask(listener->connection->events().next());
        EXPECT_TRUE(snapshot && stringFromData(snapshot->wireEvent().payload).starts_with(R"({"snapshot":)"));
        // Remembered so that TearDown disconnects it; a test need not do so itself.
        m_listeners.push_back(listener);
        // The list as it stood when subscribing comes first; the tests read what follows it.
        payloads(*listener);
        return listener;
    }

    // Everything the listener was sent so far: a marker published now arrives behind it.
    std::vector<std::string> payloads(Listener& listener)
    {
        // Reading events waits for the next one, so without a known last event the loop could not
        // tell "nothing more" from "not yet". The events read are used up: a second call returns
        // only what came after the first.
        server().fanOut().publish("projectList", std::string("end of the events so far"));
        // The payload is JSON, so the published string comes back with its quotation marks, and
        // the comparison has to include them.
        const std::string marker = "\"end of the events so far\"";
        std::vector<std::string> texts;
        // The loop also ends if the connection's events end before the marker arrives; what was
        // read until then is returned.
        while (auto event = awaitTask(listener.connection->events().next())) {
            auto text = stringFromData(std::get<AppServerEvent::SubscriptionEvent>(event->value).wireEvent.payload);
            if (text == marker)
                break;
            texts.push_back(std::move(text));
        }
        return texts;
    }

    // Lists which of the seven top-level entries still exist, in the order of the array and not
    // alphabetically. Expected lists must follow that order, for example "ClaudeConfig" before
    // "CodexConfig". A folder counts as remaining whatever it holds.
    std::vector<std::string> remaining() const
    {
        std::vector<std::string> names;
        for (const char* entry : { "Projects", "Builds", "DistributeBuilds", "Metadata", "Projects.json", "ClaudeConfig", "CodexConfig" })
            if (fs::exists(base() / entry))
                names.push_back(entry);
        return names;
    }

    std::unique_ptr<test::HttpTestServer> m_service;
    std::unique_ptr<test::GitHttpBackend> m_metadataBackend;
    std::unique_ptr<test::ServerFixture> f;
    std::vector<std::shared_ptr<Listener>> m_listeners;
};

TEST_F(SignOut, TheSettingDecidesWhetherTheAgentsFoldersGoToo)
{
    // An absent value means syncing is on, and so does text, even "NO": it is not read as a
    // boolean. Of these cases only a stored false or a stored number zero switches syncing off.
    const struct {
        const char* name;
        std::optional<UserDefaults::Value> stored;
        bool syncs;
    } cases[] = {
        { "nothing stored", std::nullopt, true },
        { "stored true", UserDefaults::Value(true), true },
        { "stored text NO", UserDefaults::Value("NO"), true },
        { "stored false", UserDefaults::Value(false), false },
        { "stored zero", UserDefaults::Value(std::int64_t(0)), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto defaults = UserDefaults::standard();
        c.stored ? defaults->set(TranscriptSyncingSetting::key, *c.stored) : defaults->remove(TranscriptSyncingSetting::key);
        EXPECT_EQ(settingValue<TranscriptSyncingSetting>(*defaults), c.syncs);
    }

    // Off: nothing is synced, five entries go and the agents' folders stay.
    auto defaults = UserDefaults::standard();
    // Set explicitly, so the sign-out below does not depend on which case the loop ended with.
    defaults->set(TranscriptSyncingSetting::key, UserDefaults::Value(false));
    addProject("p1", true, { conversation("c1") });
    serveMetadata("p1");
    Logger::Capture logs;
    awaitTask(server().prepareForSignOut());
    // The project was pushed and has no changes, so "Projects" goes with "Builds",
    // "DistributeBuilds", "Metadata" and "Projects.json": five of the seven.
    EXPECT_EQ(remaining(), (std::vector<std::string> { "ClaudeConfig", "CodexConfig" }));
    // A metadata remote is being served, so the absence of requests shows that no sync was tried,
    // not that one failed.
    EXPECT_TRUE(m_service->requests().empty());
    EXPECT_TRUE(server().projectRegistry().projects().empty());
    // That message belongs to a failed sync. With the setting off the folders stay too, but
    // without it.
    EXPECT_FALSE(logs.contains("Preserving local transcripts"));
}

TEST_F(SignOut, TheSettingIsReadFromTheServersOwnStoreNotTheProcesssStore)
{
    // Off in the application's store, on (absent) in the process-wide one.
    auto own = UserDefaults::makeInMemory();
    // The two stores disagree on purpose: reading the process-wide one would mean syncing, which
    // would show up as requests to the service and as deleted agents' folders.
    own->set(TranscriptSyncingSetting::key, UserDefaults::Value(false));
    UserDefaults::standard()->remove(TranscriptSyncingSetting::key);
    // Destroys the first server before the second is made. Assigning alone would construct the new
    // server while the old one was still alive.
    f.reset();
    f = std::make_unique<test::ServerFixture>(VorlixClientEnvironment::makeLocal(m_service->port()),
        [own](ServiceSession session, std::string email, AppServer::Environment environment) {
            // The store is replaced before the environment is moved into the server, so the server
            // has it from its construction on.
            environment.defaults = own;
            return std::make_unique<test::ObservedAppServer>(std::move(session), std::move(email), std::move(environment));
        });
    addProject("p1", true, { conversation("c1") });
    serveMetadata("p1");
    awaitTask(server().prepareForSignOut());
    EXPECT_TRUE(m_service->requests().empty());
    EXPECT_EQ(remaining(), (std::vector<std::string> { "ClaudeConfig", "CodexConfig" }));
}

TEST_F(SignOut, EveryProjectSyncedDeletesAllSevenEntries)
{
    addProject("p1", true, { conversation("c1") });
    const auto remote = serveMetadata("p1");
    // The file is named after the conversation's ID, "c1", and turns up in the metadata repository
    // as conversations/c1.jsonl.
    writeFile(test::claudeTranscriptFolder(server(), AgentProject::ID("p1")) / "c1.jsonl", "{\"type\":\"user\"}\n");
    awaitTask(server().prepareForSignOut());
    EXPECT_EQ(remaining(), std::vector<std::string> {});
    // The transcript reached the service before the agents' copy went.
    EXPECT_EQ(git(remote, { "log", "-1", "--format=%s", "main" }), "Sync all transcripts before sign-out");
    // The expected text lacks the line break the file was written with, since the output of git is
    // compared without its final one.
    EXPECT_EQ(git(remote, { "show", "main:conversations/c1.jsonl" }), "{\"type\":\"user\"}");
}

TEST_F(SignOut, AFailedSyncKeepsTheAgentsFoldersAndSaysSo)
{
    // No metadata remote is served for the second project.
    addProject("p1", true, { conversation("c1") });
    serveMetadata("p1");
    addProject("p2", true, { conversation("c2") });
    Logger::Capture logs;
    awaitTask(server().prepareForSignOut());
    // One failed project is enough to keep the agents' folders for all, although p1 was synced.
    // Both code repositories were pushed, so "Projects" is still deleted.
    EXPECT_EQ(remaining(), (std::vector<std::string> { "ClaudeConfig", "CodexConfig" }));
    EXPECT_TRUE(logs.contains("Preserving local transcripts — remote sync failed for one or more projects"));
    EXPECT_TRUE(logs.contains("Metadata sync (all transcripts) completed for project p1"));
}

TEST_F(SignOut, WithoutProjectsSevenEntriesGoAndTheListHearsAnEmptyBatch)
{
    auto listener = subscribeToProjectList();
    awaitTask(server().prepareForSignOut());
    // With no project there is no sync that could fail, so the agents' folders are deleted as
    // after a complete sync.
    EXPECT_EQ(remaining(), std::vector<std::string> {});
    EXPECT_TRUE(payloads(*listener).empty());
}

TEST_F(SignOut, ProjectsThatExistNowhereElseAreKept)
{
    // Keeps metadata syncing out of this test: no metadata remote is served here, and only the
    // state of the project folders is to matter.
    UserDefaults::standard()->set(TranscriptSyncingSetting::key, UserDefaults::Value(false));
    addProject("pushed", true);
    const auto unpushed = addProject("unpushed", true);
    // Leaves main one commit ahead of origin/main with nothing uncommitted, whereas "dirty" below
    // has its commit pushed and a tracked file changed. Each is a separate reason to keep a
    // project.
    writeFile(unpushed / "Later.swift", "print(2)\n");
    git(unpushed, { "add", "-A" });
    git(unpushed, { "commit", "-q", "-m", "Not on the remote" });
    const auto dirty = addProject("dirty", true);
    writeFile(dirty / "App.swift", "print(3)\n");
    addProject("local", false);
    // A folder without a repository is not kept, even with a file in it. It is not registered
    // either, so no delete message for it is expected below.
    fs::create_directories(base() / "Projects" / "no-repository");
    writeFile(base() / "Projects" / "no-repository" / "stray.txt", "x");
    auto listener = subscribeToProjectList();

    Logger::Capture logs;
    awaitTask(server().prepareForSignOut());
    EXPECT_FALSE(fs::exists(base() / "Projects" / "pushed"));
    EXPECT_FALSE(fs::exists(base() / "Projects" / "no-repository"));
    for (const char* kept : { "unpushed", "dirty", "local" }) {
        EXPECT_TRUE(fs::exists(base() / "Projects" / kept / ".git")) << kept;
        EXPECT_TRUE(logs.contains(std::string("Preserving local project ") + kept)) << kept;
    }
    EXPECT_EQ(test::readFile(dirty / "App.swift"), "print(3)\n");
    // Keeping three projects does not hold back the rest: the builds and the registry file go all
    // the same.
    EXPECT_FALSE(fs::exists(base() / "Builds"));
    EXPECT_FALSE(fs::exists(base() / "Projects.json"));

    // Every project the server knew is deleted from the list, in one batch.
    auto messages = payloads(*listener);
    // Sorted because the test does not fix the order of messages within the batch. The kept
    // projects are in it too: their folders stay, but the list loses them.
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages, (std::vector<std::string> { R"({"delete":{"_0":"dirty"}})", R"({"delete":{"_0":"local"}})",
                            R"({"delete":{"_0":"pushed"}})", R"({"delete":{"_0":"unpushed"}})" }));
}

TEST_F(SignOut, AgentsStopAndGitWorkEndsBeforeAnythingIsDeleted)
{
    // Declared first so that it is destroyed last, after the tasks, events and agent declared
    // below.
    test::DrainEventsAtEnd drain;
    UserDefaults::standard()->set(TranscriptSyncingSetting::key, UserDefaults::Value(false));
    const auto folder = addProject("p1", true);
    const AgentProject::ID id("p1");

    // A running agent.
    auto forceStops = std::make_shared<int>(0);
    auto agent = std::make_shared<AppServerAgentSession>(id, std::nullopt, AIModel::Family::sonnet);
    Event agentEnds;
    // The run waits on agentEnds, which this test does not set, so the agent stays running until
    // it is stopped. forceStop merely counts its calls.
    auto connection = test::FunctionAgent::make({
        .run = [agentEnds](AgentConnection::OutputHandler, std::stop_token stop) { return agentEnds.wait(std::move(stop)); },
        .forceStop = [forceStops] { ++*forceStops; },
    });
    agent->start(
        connection, [](std::string) -> Task<> { co_return; }, [](std::exception_ptr) -> Task<> { co_return; },
        [](Clock::Duration, std::stop_token) -> Task<> { co_return; });
    // Entered in the server's own registry of agent sessions, which is where the count checked
    // below is taken from.
    test::agentSessions(server()).setSession(id, agent);

    // Git work under way (it writes into the project when let go) and git work queued behind it.
    auto session = server().projectSessions().projectSession(id);
    Event letGo;
    // Holds the project's git queue until letGo is set, so the operation queued next cannot start
    // before that.
    auto writing = session->enqueueGitOperation([letGo, folder]() -> Task<> {
        co_await letGo.wait();
        writeFile(folder / "Written.swift", "late\n");
    });
    auto queuedRan = std::make_shared<bool>(false);
    auto queued = session->enqueueGitOperation([queuedRan]() -> Task<> {
        *queuedRan = true;
        co_return;
    });

    auto signOut = std::make_shared<bool>(false);
    // The coroutine takes its values as parameters, which are copied into its frame. Captures
    // would live in the lambda object instead and have to outlive the coroutine through it.
    auto running = [](AppServer* s, std::shared_ptr<bool> done) -> Task<> {
        co_await s->prepareForSignOut();
        *done = true;
    };
    auto signingOut = running(&server(), signOut);
    // Lets sign-out run as far as it can while the git work is held. The checks that follow
    // describe that halfway point: the agent is stopped and gone from the registry, but nothing
    // has been deleted.
    test::drainEvents();
    EXPECT_EQ(*forceStops, 1);
    EXPECT_EQ(test::agentSessions(server()).count(), 0u);
    EXPECT_FALSE(*signOut);
    EXPECT_TRUE(fs::exists(base() / "Builds"));

    letGo.set();
    awaitTask(std::move(writing));
    // The operation that had begun is allowed to finish; the one still waiting is cancelled
    // without running its body.
    EXPECT_THROW(awaitTask(std::move(queued)), CancelledError);
    awaitTask(std::move(signingOut));
    EXPECT_FALSE(*queuedRan);
    // The late write landed before the folder was judged: it is kept, with the write.
    EXPECT_EQ(test::readFile(folder / "Written.swift"), "late\n");
    EXPECT_FALSE(fs::exists(base() / "Builds"));
    EXPECT_EQ(server().projectSessions().sessionCount(), 0u);
}

TEST_F(SignOut, ShutdownWaitsForGitWorkAndTheRegistryWriter)
{
    test::DrainEventsAtEnd drain;
    const AgentProject::ID id("p1");
    addProject("p1", true);
    auto session = server().projectSessions().projectSession(id);
    Event letGo;
    // Git work may still change a record as it ends: the writer closes after it.
    auto writing = session->enqueueGitOperation([letGo, s = &server(), id]() -> Task<> {
        co_await letGo.wait();
        // Changes the registry while shutdown is waiting. The new name can reach the disk only if
        // the writer is still open once this work has ended.
        s->projectRegistry().renameProject(id, "Renamed as the work ended");
    });
    auto listener = subscribeToProjectList();
    server().projectRegistry().pass("seeding").end(ProjectRegistry::SaveFailure::thrown);

    auto done = std::make_shared<bool>(false);
    auto running = [](AppServer* s, std::shared_ptr<bool> finished) -> Task<> {
        co_await s->shutdown();
        *finished = true;
    };
    auto shuttingDown = running(&server(), done);
    test::drainEvents();
    // Shutdown is held up by the git operation alone: setting letGo is all the test does before
    // both tasks complete.
    EXPECT_FALSE(*done);
    letGo.set();
    awaitTask(std::move(writing));
    awaitTask(std::move(shuttingDown));
    EXPECT_EQ(server().projectSessions().sessionCount(), 0u);
    EXPECT_TRUE(test::connections(server()).count() == 0);
    // Can still be asked although the server has dropped the connection, because the listener
    // shares ownership of the stream.
    EXPECT_TRUE(listener->stream->isFinished());
    // The registry on disk holds the project; shutdown empties nothing of it.
    EXPECT_EQ(ManifestWriter::loadProjects(base() / "Projects.json").count(id), 1u);
    // The file is read afresh from disk, so this proves that the late rename was saved and not
    // just made in memory.
    EXPECT_EQ(ManifestWriter::loadProjects(base() / "Projects.json").at(id).name, "Renamed as the work ended");
    EXPECT_EQ(server().projectRegistry().projects().count(id), 1u);
    EXPECT_TRUE(fs::exists(base() / "Projects" / "p1"));
}

using ConversationMetadata = SignOut;

TEST_F(ConversationMetadata, ATurnIsRecordedWithTheProjectsHeadAndItsUsage)
{
    const AgentProject::ID id("p1");
    const auto folder = addProject("p1", true, { conversation("c1") });
    const auto remote = serveMetadata("p1");
    writeFile(test::claudeTranscriptFolder(server(), id) / "c1.jsonl", "{\"type\":\"assistant\"}\n");
    // Called for its effect: it makes the project session, without which the sync below would
    // record nothing, as the end of this test shows for p2.
    static_cast<void>(server().projectSessions().projectSession(id));
    TurnResult turn;
    turn.usage = AIUsage {};
    turn.usage->outputTokens = 42;
    turn.contextWindow = 200000;
    awaitTask(server().metadataSync().syncConversationMetadata(id, Conversation::ID("c1"), turn));

    // The metadata commit names the code commit it belongs to, so its message has to contain the
    // project's current HEAD in full.
    const auto head = git(folder, { "rev-parse", "HEAD" });
    const auto message = git(remote, { "log", "-1", "--format=%B", "main" });
    EXPECT_NE(message.find("Update conversation transcript"), std::string::npos) << message;
    EXPECT_NE(message.find("code-commit: " + head), std::string::npos) << message;
    EXPECT_EQ(git(remote, { "show", "main:conversations/c1.jsonl" }), "{\"type\":\"assistant\"}");
    const auto session = JSON::parse(git(remote, { "show", "main:sessions/c1.json" }));
    EXPECT_EQ(session["contextWindow"], 200000);

    // Without a project session nothing is recorded.
    const auto before = git(remote, { "rev-parse", "main" });
    // p2 is registered but gets no project session, which sets it apart from p1. Its call must
    // leave no metadata entry behind and must not move p1's remote.
    server().projectRegistry().registerProject(AgentProject::ID("p2"), AppServerProjectRecord {});
    awaitTask(server().metadataSync().syncConversationMetadata(AgentProject::ID("p2"), Conversation::ID("c1"), std::nullopt));
    EXPECT_FALSE(server().metadataSync().contains(AgentProject::ID("p2")));
    EXPECT_EQ(git(remote, { "rev-parse", "main" }), before);
}

TEST_F(ConversationMetadata, WithSyncingSwitchedOffATurnLeavesTheMetadataRepositoryAlone)
{
    const AgentProject::ID id("p1");
    addProject("p1", true, { conversation("c1") });
    const auto remote = serveMetadata("p1");
    writeFile(test::claudeTranscriptFolder(server(), id) / "c1.jsonl", "{\"type\":\"assistant\"}\n");
    static_cast<void>(server().projectSessions().projectSession(id));
    // Lists the object of each ref, which gives empty text for a repository without commits.
    // Asking for main by name would be an error there.
    const auto refs = [&] { return git(remote, { "for-each-ref", "--format=%(objectname)" }); };
    UserDefaults::standard()->set(TranscriptSyncingSetting::key, UserDefaults::Value(false));
    awaitTask(server().metadataSync().syncConversationMetadata(id, Conversation::ID("c1"), TurnResult {}));
    EXPECT_EQ(refs(), "");

    // Switched back on, the next turn syncs again.
    UserDefaults::standard()->remove(TranscriptSyncingSetting::key);
    // The same call as before with only the setting changed, so the refs that now appear come from
    // the setting and not from different input.
    awaitTask(server().metadataSync().syncConversationMetadata(id, Conversation::ID("c1"), TurnResult {}));
    EXPECT_NE(refs(), "");
}

} // namespace
} // namespace vorlix
