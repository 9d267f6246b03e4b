// The stages of opening a project after its folder: the conversations restored from the
// metadata repository (served by git's HTTP backend), the record refreshed from the folder,
// and the first snapshot with the backfill after it.
#include "AppServer/Projects/ProjectIcon.h"
#include "AppServer/Projects/ProjectTracking.h"
#include "AppServer/Agents/AppServerAgentSession.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "AppServer/Sync/ProjectOpening.h"
#include "Base/Settings/UserDefaults.h"
#include "Foundation/Settings/TranscriptSyncingSetting.h"
#include "ProjectOpenTestSupport.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/AppServer/ScriptedAgent.h"
#include "Support/AppServer/ForwardingAgent.h"
#include "Support/AppServer/TitleAnsweringAgent.h"
#include "Support/AppServer/ClaudeTranscriptFolder.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <utility>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::HttpRequest;
using test::writeFile;

// A gate the agents' listing of their transcripts waits at, on the worker that lists them,
// until the test opens it; a minute at most, so that a failed test does not hang.
class ListingGate {
public:
    // The flag changes under the mutex so that a waiter between its check and its sleep cannot
    // miss the notification. A gate once open stays open: a wait that comes after this call
    // returns at once.
    void set()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->open = true;
        m_state->opened.notify_all();
    }
    // Returns when the gate opens or when the minute is over, and does not tell the caller which.
    // After a timeout the listing simply goes on, and the test fails later on what it expects
    // rather than here.
    void wait() const
    {
        std::unique_lock lock(m_state->mutex);
        m_state->opened.wait_for(lock, std::chrono::seconds(60), [state = m_state.get()] { return state->open; });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    // The state is shared, so copies of a gate are one gate: the test keeps one copy to open,
    // hands another to ListingGates, and may let its own go out of scope while a worker still
    // waits on the other.
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// What the next listing of the transcripts the agents hold here meets, as the restore lists them
// before it asks for the metadata turn: a hook run on the main thread as it begins, and gates
// it waits at before and after. A listing asks each family's agent in turn on one worker: it
// begins with the first family's and ends with the last's.
class ListingGates {
public:
    // The hook serves one listing: the next listing that begins takes it out, and later listings
    // run without it unless it is set again.
    void runBeforeTheListing(std::function<void()> hook)
    {
        std::lock_guard lock(m_mutex);
        m_hook = std::move(hook);
    }
    // Clearing m_held here makes isHeld() speak of this gate and not of one an earlier listing
    // waited at. The call therefore has to come before the open that is meant to stop at the gate.
    void holdBeforeTheListing(ListingGate gate)
    {
        std::lock_guard lock(m_mutex);
        m_before = std::move(gate);
        m_held = false;
    }
    // The gate is claimed when a listing begins, not when it ends. Armed while a listing is
    // already under way, it stays for the following one.
    void holdAfterTheListing(ListingGate gate)
    {
        std::lock_guard lock(m_mutex);
        m_after = std::move(gate);
        m_held = false;
    }
    // True from the moment a listing reaches a gate, and still true after the gate has opened,
    // until another gate is armed. The test polls it from its own thread while the worker sets it,
    // hence the atomic.
    bool isHeld() const { return m_held; }

    // Runs once per family in a listing. The first family's call takes whatever was armed and may
    // run the hook and wait; the last family's call may wait after its own transcripts are read.
    // An agent made without a model has no family, equals neither end, and lists straight through.
    std::set<std::string> list(std::optional<AIModel::Family> family, const AgentConnection::StoredTranscripts& transcripts)
    {
        if (family == AIModel::allFamilies.front()) {
            std::function<void()> hook;
            std::optional<ListingGate> before;
            {
                // Everything armed is moved out under the lock, and the hook and the wait come
                // after the lock is released. Held across them, the mutex would block a hook or a
                // test that arms another gate meanwhile.
                std::lock_guard lock(m_mutex);
                hook = std::exchange(m_hook, nullptr);
                before = std::exchange(m_before, std::nullopt);
                // Moves the gate for the end into a slot of this listing. The last family's call
                // looks there, so a gate armed from now on cannot stop this listing halfway. A
                // listing with no such gate empties the slot.
                m_afterThisListing = std::exchange(m_after, std::nullopt);
            }
            if (hook) {
                // A blocking queued call to the thread it is made from would deadlock, so on the
                // main thread the hook is called directly. From a worker the call blocks until the
                // hook has returned, which keeps the captured reference valid and puts what the
                // hook does before the listing.
                if (QThread::currentThread() == QCoreApplication::instance()->thread())
                    hook();
                else
                    QMetaObject::invokeMethod(QCoreApplication::instance(), [&hook] { hook(); }, Qt::BlockingQueuedConnection);
            }
            if (before) {
                // Set before the wait, so a test that sees isHeld() knows that no family's
                // transcripts have been read for this listing yet.
                m_held = true;
                before->wait();
            }
        }
        // The identifiers are read before the second gate. A transcript written while the listing
        // is held there is missing from the result, and that is the stale view one of the tests
        // below needs.
        auto ids = transcripts.storedConversationIDs();
        if (family == AIModel::allFamilies.back()) {
            std::optional<ListingGate> after;
            {
                std::lock_guard lock(m_mutex);
                after = std::exchange(m_afterThisListing, std::nullopt);
            }
            if (after) {
                m_held = true;
                after->wait();
            }
        }
        return ids;
    }

private:
    // Guards the hook and the three gates, which the test sets on its thread and the listing takes
    // on a worker. It is not held while a hook runs or a gate is waited at.
    std::mutex m_mutex;
    std::function<void()> m_hook;
    std::optional<ListingGate> m_before;
    std::optional<ListingGate> m_after;
    std::optional<ListingGate> m_afterThisListing;
    std::atomic<bool> m_held = false;
};

// A conversation's agent as the environment makes it, its listing of the transcripts it holds
// going through the gates; everything else is the agent's own.
class GatedListingAgent final : public test::ForwardingAgent, private AgentConnection::StoredTranscripts {
public:
    using Make = std::function<std::shared_ptr<AgentConnection>(AgentParameters parameters)>;

    GatedListingAgent(std::shared_ptr<AgentConnection> agent, std::optional<AIModel::Family> family, std::shared_ptr<ListingGates> gates)
        : ForwardingAgent(std::move(agent))
        , m_family(family)
        , m_gates(std::move(gates))
    { }

    // Returns a factory that can stand in for the one it is given. The agents it makes share one
    // ListingGates, which is how a gate taken at the first family's agent can be waited at by the
    // last family's.
    static Make wrapping(Make make, std::shared_ptr<ListingGates> gates)
    {
        return [make = std::move(make), gates = std::move(gates)](AgentParameters parameters) -> std::shared_ptr<AgentConnection> {
            // The family has to be read before the parameters are moved into the inner factory.
            // Without a model there is none, and such an agent's listing passes the gates by.
            const auto family = parameters.model ? std::optional(parameters.model->family()) : std::nullopt;
            auto agent = make(std::move(parameters));
            // An inner factory that makes no agent is passed on as it is, so the wrapper does not
            // hide that there is none.
            if (!agent)
                return nullptr;
            return std::make_shared<GatedListingAgent>(std::move(agent), family, gates);
        };
    }

    // Offers this object as the transcripts only if the wrapped agent has some. The overrides
    // below use own() without a check and rely on this: callers reach them through the pointer
    // returned here.
    const AgentConnection::StoredTranscripts* storedTranscripts() const override { return own() ? this : nullptr; }

private:
    const AgentConnection::StoredTranscripts* own() const { return std::as_const(forwarded()).storedTranscripts(); }

    std::optional<std::filesystem::path> transcriptFile(const std::string& conversationID) const override
    {
        return own()->transcriptFile(conversationID);
    }
    StoredConversationLoadResult loadConversation(const std::string& conversationID) const override
    {
        return own()->loadConversation(conversationID);
    }
    std::optional<StoredConversationTail> loadConversationTail(const std::string& conversationID, std::int64_t turnLimit) const override
    {
        return own()->loadConversationTail(conversationID, turnLimit);
    }
    bool recordsTitles() const override { return own()->recordsTitles(); }
    std::vector<ConversationSummary> projectConversations() const override { return own()->projectConversations(); }
    std::set<std::string> storedConversationIDs() const override { return m_gates->list(m_family, *own()); }
    bool restoreConversation(
        const std::string& conversationID, const std::string& bytes, const std::string& name, Date updatedAt, Existing existing) const override
    {
        return own()->restoreConversation(conversationID, bytes, name, updatedAt, existing);
    }

    std::optional<AIModel::Family> m_family;
    std::shared_ptr<ListingGates> m_gates;
};

// The server with the agents' listing of their transcripts gated.
class RestoringServer : public test::OpeningServer {
public:
    RestoringServer(ServiceSession session, std::string email, Environment environment, std::shared_ptr<ListingGates> gates)
        : OpeningServer(std::move(session), std::move(email), std::move(environment))
        , listing(std::move(gates))
    { }

    // The same object the server's agents list through. A test arms it here before it opens a
    // project.
    std::shared_ptr<ListingGates> listing;
};

class ProjectOpenStages : public test::ProjectOpenFixture {
protected:
    // The standard defaults outlive a single test, and the test of the setting ends with zero
    // stored. Without the removal a later test in the process would start with restoring switched
    // off.
    void TearDown() override
    {
        UserDefaults::standard()->remove(TranscriptSyncingSetting::key);
        ProjectOpenFixture::TearDown();
    }

    // Puts three layers around the environment before the server is made from it: turns run on the
    // scripted agent, titles are answered with none, and the conversation agents' listings pass
    // the gates.
    std::unique_ptr<test::ObservedAppServer> makeServer(
        ServiceSession session, std::string email, AppServer::Environment environment) override
    {
        // Reads the member at the time of the call, so a test that assigns a fresh ScriptedAgent
        // between turns gets it for the next agent made, without a new server.
        environment.createAgent = [this](AgentParameters parameters) { return agent.connection(std::move(parameters)); };
        // A turn's commit goes under the default message.
        environment = test::TitleAnsweringAgent::answering(std::move(environment), [](const AgentParameters&, std::stop_token) { return noTitle(); });
        // Created here because two owners need the same object: the factory that wraps the agents
        // and the server through which the tests reach it.
        auto gates = std::make_shared<ListingGates>();
        environment.conversationAgent = GatedListingAgent::wrapping(std::move(environment.conversationAgent), gates);
        auto made = std::make_unique<RestoringServer>(std::move(session), std::move(email), std::move(environment), std::move(gates));
        return made;
    }
    static Task<std::optional<std::string>> noTitle() { co_return std::nullopt; }
    // The cast holds because makeServer above makes a RestoringServer and nothing else.
    RestoringServer& restoringServer() { return static_cast<RestoringServer&>(server()); }

    // Until no metadata work of the project runs or waits.
    bool metadataSettles(const std::string& id)
    {
        return test::spinUntil(
            [&] {
                // A project the metadata sync does not know counts as settled. The answer holds
                // for the moment it is given: work started later, such as a backfill after the
                // snapshot, is not foreseen, so some tests ask twice with a settle between.
                auto& sync = server().metadataSync();
                return !sync.contains(AgentProject::ID(id)) || !sync.coordinator(AgentProject::ID(id))->isSyncInProgress();
            },
            std::chrono::seconds(60));
    }

    // The conversation identifiers of the service's metadata manifest, in its order.
    std::vector<std::string> remoteManifestIDs(const std::string& id)
    {
        const auto text = git(m_root / "service" / "repo" / id / "metadata", { "show", "main:manifest.json" }, true);
        std::vector<std::string> ids;
        // With no manifest to show there is no text, and parsing it would throw. The caller gets
        // an empty list instead, which a comparison reports more clearly.
        if (text.empty())
            return ids;
        const auto manifest = JSON::parse(text);
        for (const auto& entry : manifest.at("conversations"))
            ids.push_back(entry.at("id").get<std::string>());
        return ids;
    }

    static Conversation conversation(const std::string& id) { return Conversation { Conversation::ID(id), "Chat " + id, Date {}, Date {} }; }

    fs::path transcript(const std::string& projectID, const std::string& conversationID)
    {
        return test::claudeTranscriptFolder(server(), AgentProject::ID(projectID)) / (conversationID + ".jsonl");
    }

    // A project whose folder holds files without history (the open leaves it) and whose
    // metadata repository on the service lists the conversations, with their transcripts; the
    // record lists none, and no transcript is left here.
    void seedProject(const std::string& id, const std::vector<std::string>& conversationIDs, std::optional<std::string> active)
    {
        // The order matters throughout: transcripts and record must exist while the backfill
        // writes them to the service, and both are taken away afterwards. What remains is a
        // project whose conversations are known to the service alone.
        writeFile(folder(id) / "Mine.swift", "mine\n");
        const auto remote = m_root / "service" / "repo" / id / "metadata";
        fs::create_directories(remote.parent_path());
        git(m_root, { "init", "-q", "--bare", "-b", "main", remote.string() });
        AppServerProjectRecord record;
        for (const auto& c : conversationIDs) {
            record.conversations.push_back(conversation(c));
            writeFile(transcript(id, c), "{\"type\":\"user\",\"from\":\"the service\"}\n");
        }
        if (active)
            record.conversationID = Conversation::ID(*active);
        // Registered for the time of the backfill and replaced by an empty record at the end. An
        // empty record is what makes the open restore: with even one conversation listed it leaves
        // the repository alone.
        server().projectRegistry().registerProject(AgentProject::ID(id), record);
        auto coordinator = server().metadataSync().coordinator(AgentProject::ID(id));
        awaitTask(coordinator->backfillExistingConversations({ record.conversations, record.conversationID }));
        // With the transcripts gone, a file found here after an open can have come only from the
        // restore or from the test itself.
        for (const auto& c : conversationIDs)
            fs::remove(transcript(id, c));
        server().projectRegistry().registerProject(AgentProject::ID(id), AppServerProjectRecord {});
    }

    // As seedProject with "m1" and "m2", but this machine keeps a copy of the metadata
    // repository from when it listed "m1" alone: another device added "m2" since.
    void seedProjectBehindTheService(const std::string& id)
    {
        seedProject(id, { "m1" }, std::string("m1"));
        const auto local = server().environment().baseDirectoryURL / "Metadata" / id;
        const auto behind = m_root / ("behind-" + id);
        // The copy is taken while the repository lists m1 alone, so it has to come before the sync
        // that adds m2. The coordinator below goes on working in the original folder.
        fs::copy(local, behind, fs::copy_options::recursive);
        AppServerProjectRecord record;
        record.conversations = { conversation("m1"), conversation("m2") };
        record.conversationID = Conversation::ID("m1");
        for (const auto* c : { "m1", "m2" })
            writeFile(transcript(id, c), "{\"type\":\"user\",\"from\":\"the service\"}\n");
        server().projectRegistry().registerProject(AgentProject::ID(id), record);
        // Pushes m2 to the service through the ordinary sync, so the service's history continues
        // the one in the copy: this machine is behind it, not at odds with it.
        awaitTask(server().metadataSync().coordinator(AgentProject::ID(id))->syncConversation(
            { record.conversations, record.conversationID }, "m2", std::nullopt, std::nullopt));
        for (const auto* c : { "m1", "m2" })
            fs::remove(transcript(id, c));
        server().projectRegistry().registerProject(AgentProject::ID(id), AppServerProjectRecord {});
        // The newer folder goes first because a rename onto a folder with files in it fails.
        // Afterwards the local history ends at m1, while the service is one step ahead.
        fs::remove_all(local);
        fs::rename(behind, local);
    }

    // Keeps the record's order, which the tests compare: restored conversations are expected ahead
    // of those recorded meanwhile. A project without a record gives an empty list, just as one
    // without conversations does.
    std::vector<std::string> conversationIDs(const std::string& id)
    {
        std::vector<std::string> ids;
        if (const auto* record = server().projectRegistry().record(AgentProject::ID(id)))
            for (const auto& c : record->conversations)
                ids.push_back(c.id.rawValue());
        return ids;
    }

    // Empty both when the project has no record and when the record has no active conversation.
    std::optional<std::string> activeID(const std::string& id)
    {
        const auto* record = server().projectRegistry().record(AgentProject::ID(id));
        return record && record->conversationID ? std::optional(record->conversationID->rawValue()) : std::nullopt;
    }

    test::ScriptedAgent agent;

    // Counts from the start of the service, the requests made by seeding included. A test that
    // wants to know whether an open asked the repository takes the count before and compares it
    // after.
    std::size_t metadataRequests(const std::string& id) const
    {
        std::size_t count = 0;
        for (const auto& request : service->requests())
            count += request.path.starts_with("/repo/" + id + "/metadata") ? 1 : 0;
        return count;
    }

};

TEST_F(ProjectOpenStages, TheSettingDecidesWhetherConversationsAreRestored)
{
    // The stored value false and the number zero switch restoring off. No value, true and a text
    // do not, even the text NO.
    const struct {
        const char* name;
        std::optional<UserDefaults::Value> stored;
        bool restores;
    } cases[] = {
        { "absent", std::nullopt, true },
        { "true", UserDefaults::Value(true), true },
        { "the text NO", UserDefaults::Value("NO"), true },
        { "false", UserDefaults::Value(false), false },
        { "zero", UserDefaults::Value(std::int64_t(0)), false },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A project of its own for each case: s1 to s5. Opening one project again would prove
        // nothing, since a record that already lists conversations is not restored.
        const std::string id = "s" + std::to_string(++n);
        seedProject(id, { "c1", "c2" }, std::nullopt);
        c.stored ? UserDefaults::standard()->set(TranscriptSyncingSetting::key, *c.stored)
                 : UserDefaults::standard()->remove(TranscriptSyncingSetting::key);
        Logger::Capture logs;
        const auto before = metadataRequests(id);
        EXPECT_TRUE(hasSnapshot(open(id, "content-" + id)));
        EXPECT_EQ(conversationIDs(id), c.restores ? (std::vector<std::string> { "c1", "c2" }) : std::vector<std::string> {});
        EXPECT_EQ(logs.contains("Restored 2 conversation(s) from metadata repo for project " + id), c.restores);
        // With the setting off, the open must return without having contacted the metadata
        // repository at all. Finding nothing in the record would not show that, as a restore that
        // failed leaves it empty too.
        if (!c.restores) {
            EXPECT_EQ(metadataRequests(id), before);
        }
    }
}

TEST_F(ProjectOpenStages, TheActiveConversationIsTheManifestsElseTheLastRestored)
{
    seedProject("p1", { "c1", "c2", "c3" }, std::string("c1"));
    seedProject("p2", { "c1", "c2", "c3" }, std::nullopt);
    // One conversation listed already: nothing is restored, whatever the repository holds.
    seedProject("p3", { "c1" }, std::nullopt);
    AppServerProjectRecord listed;
    listed.conversations = { conversation("mine") };
    // Replaces the empty record seedProject left. The one conversation is not in the repository,
    // so a restore would show as c1 next to it.
    server().projectRegistry().registerProject(AgentProject::ID("p3"), listed);

    open("p1");
    open("p2", "content-2");
    const auto before = metadataRequests("p3");
    open("p3", "content-3");
    EXPECT_EQ(activeID("p1"), "c1");
    // The manifest of p2 names no active conversation, so of c1, c2 and c3 the last one restored
    // is taken. For p1 the manifest's choice, c1, wins although it is the first.
    EXPECT_EQ(activeID("p2"), "c3");
    EXPECT_EQ(conversationIDs("p3"), std::vector<std::string> { "mine" });
    EXPECT_EQ(metadataRequests("p3"), before);
    // The transcripts are back where the agent looks.
    EXPECT_TRUE(fs::exists(transcript("p2", "c3")));
}

TEST_F(ProjectOpenStages, ARestoreMergesWhatWasRecordedMeanwhileAndKeepsLocalTranscripts)
{
    seedProject("p1", { "c1", "c2" }, std::string("c1"));
    // c2's transcript is the agent's own, newer than the service's copy.
    writeFile(transcript("p1", "c2"), "{\"type\":\"user\",\"from\":\"this machine\"}\n");
    // The handler runs for every request to the service, and an open makes several to the metadata
    // repository. The flag lets the first of them register the record; a second time would
    // overwrite what the restore has merged.
    bool recorded = false;
    onServiceRequest = [&](const HttpRequest& request) {
        if (recorded || !request.path.starts_with("/repo/p1/metadata"))
            return;
        // A turn from another window records its conversation while the restore waits.
        recorded = true;
        AppServerProjectRecord record;
        record.conversations = { conversation("new") };
        record.conversationID = Conversation::ID("new");
        server().projectRegistry().registerProject(AgentProject::ID("p1"), record);
    };
    open("p1");
    // The backfill after the snapshot reaches the service too.
    ASSERT_TRUE(metadataSettles("p1"));
    onServiceRequest = nullptr;
    EXPECT_TRUE(recorded);
    EXPECT_EQ(conversationIDs("p1"), (std::vector<std::string> { "c1", "c2", "new" }));
    // The conversation recorded during the restore was made active by its turn, and the manifest's
    // c1 must not take that away.
    EXPECT_EQ(activeID("p1"), "new");
    // c2 had a file here and keeps it; c1 had none and gets the service's copy. One restore thus
    // shows both rules.
    EXPECT_EQ(test::readFile(transcript("p1", "c2")), "{\"type\":\"user\",\"from\":\"this machine\"}\n");
    EXPECT_EQ(test::readFile(transcript("p1", "c1")), "{\"type\":\"user\",\"from\":\"the service\"}\n");
}

// A turn from another window records its conversation and names it (which syncs the metadata
// with the record as it then is), either before the restore has asked for the metadata turn or
// while it holds it.
TEST_F(ProjectOpenStages, AConversationRecordedAroundTheRestoreKeepsTheRestoredOnesInTheRecordAndTheRepository)
{
    for (const bool beforeTheRestoreQueues : { true, false }) {
        SCOPED_TRACE(beforeTheRestoreQueues ? "before the restore asks for the metadata turn" : "while the restore holds it");
        const std::string id = beforeTheRestoreQueues ? "p1" : "p2";
        const AgentProject::ID projectID(id);
        seedProject(id, { "c1", "c2" }, std::string("c1"));
        // Does what a turn does to the project: the record is registered with the new conversation
        // alone, as if the restore did not exist, and the rename then starts a metadata sync with
        // that short record.
        const auto recordTheTurnsConversation = [this, projectID] {
            AppServerProjectRecord record;
            record.conversations = { conversation("new") };
            record.conversationID = Conversation::ID("new");
            server().projectRegistry().registerProject(projectID, record);
            AppServerTestAccess::projectFiles(server()).renameConversation(projectID, Conversation::ID("new"), "Blue button");
        };
        bool recorded = false;
        if (beforeTheRestoreQueues) {
            // The listing comes before the restore asks for the metadata turn, so the sync started
            // by the hook is queued ahead of the restore. In the other branch the first request to
            // the repository shows that the restore already holds the turn.
            restoringServer().listing->runBeforeTheListing([&] {
                recorded = true;
                recordTheTurnsConversation();
            });
        } else {
            onServiceRequest = [&](const HttpRequest& request) {
                if (recorded || !request.path.starts_with("/repo/" + id + "/metadata"))
                    return;
                // Set before the call, because the rename starts a sync that makes requests to the
                // same repository and would otherwise bring the handler back here.
                recorded = true;
                recordTheTurnsConversation();
            };
        }
        EXPECT_TRUE(hasSnapshot(open(id, "content-" + id)));
        ASSERT_TRUE(metadataSettles(id));
        onServiceRequest = nullptr;
        EXPECT_TRUE(recorded);
        EXPECT_EQ(conversationIDs(id), (std::vector<std::string> { "c1", "c2", "new" }));
        EXPECT_EQ(activeID(id), "new");
        // Another machine restores all three.
        EXPECT_EQ(remoteManifestIDs(id), (std::vector<std::string> { "c1", "c2", "new" }));
    }
}

// The same with a real turn: while the open's clone of the metadata repository is slow (its
// answer held back), another window's first message runs a turn whose agent starts a new
// conversation and ends; its metadata sync waits behind the restore. The clone then comes
// through late, or gives up (as a stalled transfer does): either way, once everything has
// settled, the record and the saved registry hold the repository's conversations, with their
// transcripts, and the new one.
TEST_F(ProjectOpenStages, ATurnFromAnotherWindowDuringASlowRestoreKeepsTheRestoredConversations)
{
    for (const bool givesUp : { false, true }) {
        SCOPED_TRACE(givesUp ? "the clone gives up" : "the clone comes through late");
        const std::string id = givesUp ? "p2" : "p1";
        const AgentProject::ID projectID(id);
        seedProject(id, { "m1", "m2" }, std::string("m1"));
        // This machine has no copy of the metadata repository yet: the open clones it.
        fs::remove_all(server().environment().baseDirectoryURL / "Metadata" / id);
        bool held = false;
        // Holds back the first POST for the repository's contents and answers no other request
        // itself, so the syncs that follow are served as usual.
        answerService = [&](const HttpRequest& request) -> std::optional<test::HttpResponse> {
            if (held || request.method != "POST" || request.path != "/repo/" + id + "/metadata/git-upload-pack")
                return std::nullopt;
            held = true;
            // The backend answers now and only the delivery waits, so the clone later receives the
            // repository as it was at this moment. The 500 makes git's transfer fail instead once
            // it is let go.
            auto answer = givesUp ? test::HttpResponse::text(500, "the transfer stalled") : serviceBackend->handle(request);
            answer.hold = test::HttpResponse::Hold::BeforeHead;
            return answer;
        };
        // Sent but not awaited: the open cannot finish before the held answer is released, so
        // waiting here would never end.
        auto opening = subscriber.connection->send(AppServerClientMessage::SubscribeResource {
            AppServerSubscriptionID("content-" + id), "projectContent", dataFromString(R"({"projectID":")" + id + R"("})") });
        // One held answer proves that the restore has reached its clone. A turn started earlier
        // could overtake it, and the test would then show a different order.
        ASSERT_TRUE(test::spinUntil([&] { return service->heldCount() == 1; }, std::chrono::seconds(30)));

        // A fresh agent for each round. The state of the one before is already finished and would
        // satisfy the wait below before this turn had run.
        agent = test::ScriptedAgent {};
        agent.state->lines = {
            R"({"type":"system","subtype":"init","session_id":"new","model":"claude-sonnet-4-6"})",
            R"({"type":"result","subtype":"success","is_error":false,"result":"Done","usage":{"input_tokens":1,"output_tokens":1,"cache_creation_input_tokens":0,"cache_read_input_tokens":0}})",
        };
        auto other = awaitTask(LocalAppClient(server()).connect());
        awaitTask(other->send(AppServerClientMessage::SendMessage {
            projectID, std::nullopt, { ContentPart::text("Make it blue") }, std::nullopt, std::nullopt }));
        // The agent's end is not yet the turn's: the session is removed after it. Both are awaited
        // so that the record is read after the turn.
        ASSERT_TRUE(test::spinUntil(
            [&] { return agent.state->finished && !test::agentSessions(server()).session(projectID); }, std::chrono::seconds(30)));
        awaitTask(server().projectSessions().projectSession(projectID)->waitForGitWork(), std::chrono::seconds(60));
        // The clone is still held, so the record has the turn's conversation and nothing from the
        // repository. This is the state the restore has to merge into.
        EXPECT_EQ(conversationIDs(id), std::vector<std::string> { "new" });

        service->releaseHeld();
        awaitTask(std::move(opening), std::chrono::seconds(60));
        // What settles may set off more work on the main thread, a sync for the merged record for
        // instance. The second question after the settle catches metadata work that started in
        // between.
        ASSERT_TRUE(metadataSettles(id));
        test::settle();
        ASSERT_TRUE(metadataSettles(id));
        answerService = nullptr;

        EXPECT_EQ(conversationIDs(id), (std::vector<std::string> { "m1", "m2", "new" }));
        EXPECT_EQ(activeID(id), "new");
        // The registry file is written apart from the record in memory. The flush puts what is
        // pending on disk, and the file is then read afresh, as a restarted server would read it.
        awaitTask(server().projectRegistry().manifestWriter().flush());
        const auto saved = ManifestWriter::loadProjects(server().projectRegistry().manifestWriter().fileURL());
        ASSERT_TRUE(saved.contains(projectID));
        std::vector<std::string> savedIDs;
        for (const auto& c : saved.at(projectID).conversations)
            savedIDs.push_back(c.id.rawValue());
        EXPECT_EQ(savedIDs, (std::vector<std::string> { "m1", "m2", "new" }));
        EXPECT_EQ(remoteManifestIDs(id), (std::vector<std::string> { "m1", "m2", "new" }));
        // The repository's conversations can be taken up again: their transcripts are back.
        EXPECT_EQ(test::readFile(transcript(id, "m1")), "{\"type\":\"user\",\"from\":\"the service\"}\n");
        EXPECT_EQ(test::readFile(transcript(id, "m2")), "{\"type\":\"user\",\"from\":\"the service\"}\n");
        awaitTask(other->disconnect());
    }
}

// A window on another connection starts a turn in a project whose open is still restoring its
// conversations from a metadata repository whose clone is slow (its answer held back): one this
// machine has not cloned yet, or one whose copy here is behind the service. In every order of the
// turn, its own metadata sync and the restore, the record, the registry file and the service's
// manifest end with the repository's conversations and the turn's, which is the active one.
TEST_F(ProjectOpenStages, ATurnFromAnotherConnectionKeepsTheRestoredConversationsInEveryOrder)
{
    enum class Order {
        turnSyncsBeforeTheRestore,
        turnSyncsAfterTheRestoreListedTheTranscripts,
        turnEndsWhileTheCloneIsHeld,
        turnRunsAcrossTheClone,
        conversationStartsAfterTheRestore,
        turnAfterTheOpen,
    };
    const struct {
        const char* name;
        Order order;
    } cases[] = {
        { "the turn ends before the restore asks for the metadata turn: its sync reaches the repository first", Order::turnSyncsBeforeTheRestore },
        { "the turn writes its transcript and syncs it after the restore listed the agents' transcripts, and writes on",
            Order::turnSyncsAfterTheRestoreListedTheTranscripts },
        { "the turn ends while the restore's clone is held: its sync waits", Order::turnEndsWhileTheCloneIsHeld },
        { "the turn names its conversation during the clone and ends after the restore", Order::turnRunsAcrossTheClone },
        { "the turn starts during the clone and names its conversation after the restore", Order::conversationStartsAfterTheRestore },
        { "the turn starts after the open", Order::turnAfterTheOpen },
    };
    const std::string init = R"({"type":"system","subtype":"init","session_id":"new","model":"claude-sonnet-4-6"})";
    const std::string result
        = R"({"type":"result","subtype":"success","is_error":false,"result":"Done","usage":{"input_tokens":1,"output_tokens":1,"cache_creation_input_tokens":0,"cache_read_input_tokens":0}})";
    // The first line exists when the turn's sync copies the transcript, the second is written
    // after it. A file with both lines at the end therefore cannot be the repository's copy.
    const std::vector<std::string> agentsLines { "{\"type\":\"user\",\"from\":\"this turn\"}\n",
        "{\"type\":\"assistant\",\"from\":\"this turn, after its sync\"}\n" };
    int n = 0;
    // Twelve runs: 0 to 5 take the six orders without a local copy, 6 to 11 take them again with
    // one that is behind. Run 7, for example, is case 1 with the copy behind, in project o8.
    for (std::size_t run = 0; run < 2 * std::size(cases); ++run) {
        const bool behind = run >= std::size(cases);
        const auto& c = cases[run % std::size(cases)];
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(behind ? "this machine's copy of the repository is behind" : "no copy of the repository here");
        const std::string id = "o" + std::to_string(++n);
        const AgentProject::ID projectID(id);
        if (behind) {
            seedProjectBehindTheService(id);
        } else {
            seedProject(id, { "m1", "m2" }, std::string("m1"));
            fs::remove_all(server().environment().baseDirectoryURL / "Metadata" / id);
        }
        // The registry file lists the project without conversations, as this machine knows it.
        server().projectRegistry().pass("seeding").end(ProjectRegistry::SaveFailure::thrown);
        bool held = false;
        answerService = [&](const HttpRequest& request) -> std::optional<test::HttpResponse> {
            // Whoever asks the repository for contents first is held, be it a clone or a fetch. In
            // the first two orders that is the turn's own sync, in the others the restore.
            if (held || request.method != "POST" || request.path != "/repo/" + id + "/metadata/git-upload-pack")
                return std::nullopt;
            held = true;
            auto answer = serviceBackend->handle(request);
            answer.hold = test::HttpResponse::Hold::BeforeHead;
            return answer;
        };
        const auto cloneHeld = [&] { return test::spinUntil([&] { return service->heldCount() == 1; }, std::chrono::seconds(30)); };
        const auto turnEnded = [&] {
            return test::spinUntil(
                [&] { return agent.state->finished && !test::agentSessions(server()).session(projectID); }, std::chrono::seconds(30));
        };
        agent = test::ScriptedAgent {};
        auto other = awaitTask(LocalAppClient(server()).connect());
        const auto startTurn = [&] {
            awaitTask(other->send(AppServerClientMessage::SendMessage {
                projectID, std::nullopt, { ContentPart::text("Make it blue") }, std::nullopt, std::nullopt }));
        };
        const auto subscribe = [&] {
            return subscriber.connection->send(AppServerClientMessage::SubscribeResource {
                AppServerSubscriptionID("content-" + id), "projectContent", dataFromString(R"({"projectID":")" + id + R"("})") });
        };

        // Optional because some orders await the open inside the switch, to have it finished
        // before the turn goes on. They empty it, and the common part below awaits it only where
        // it is still there.
        std::optional<Task<>> opening;
        bool wroteTranscript = false;
        switch (c.order) {
        case Order::turnSyncsBeforeTheRestore: {
            ListingGate gate;
            // The restore stops before it has asked for the metadata turn, which leaves the turn
            // free for the sync of the other window's message.
            restoringServer().listing->holdBeforeTheListing(gate);
            opening.emplace(subscribe());
            ASSERT_TRUE(test::spinUntil([&] { return restoringServer().listing->isHeld(); }));
            agent.state->lines = { init, result };
            startTurn();
            ASSERT_TRUE(turnEnded());
            ASSERT_TRUE(cloneHeld());
            gate.set();
            // The sync is held in its clone and has the metadata turn. One waiter shows that the
            // restore has now queued behind it; released sooner, the sync could end before the
            // restore asked, and the two would not have met.
            ASSERT_TRUE(test::spinUntil([&] { return server().metadataSync().coordinator(projectID)->waiterCount() == 1; }));
            service->releaseHeld();
            break;
        }
        case Order::turnSyncsAfterTheRestoreListedTheTranscripts: {
            ListingGate gate;
            // The listing the restore goes on with is already made and lacks the conversation new,
            // though its transcript will exist by the time the restore uses the list.
            restoringServer().listing->holdAfterTheListing(gate);
            opening.emplace(subscribe());
            ASSERT_TRUE(test::spinUntil([&] { return restoringServer().listing->isHeld(); }));
            // The agent writes its transcript as it goes; the turn's sync takes it to the
            // repository, and the agent's next lines come after that copy.
            writeFile(transcript(id, "new"), agentsLines.front());
            agent.state->lines = { init, result };
            startTurn();
            ASSERT_TRUE(turnEnded());
            ASSERT_TRUE(cloneHeld());
            service->releaseHeld();
            // The restore waits at the gate and has not asked for the metadata turn, so this
            // settles although the open is still under way. Afterwards the repository holds the
            // transcript with its first line.
            ASSERT_TRUE(metadataSettles(id));
            ASSERT_EQ(remoteManifestIDs(id), (std::vector<std::string> { "m1", "m2", "new" }));
            // Written after the repository's copy and before the gate opens. The restore now meets
            // a conversation its listing does not know, whose local file is longer than the copy,
            // and must not put the copy over it.
            writeFile(transcript(id, "new"), agentsLines.front() + agentsLines.back());
            wroteTranscript = true;
            gate.set();
            break;
        }
        case Order::turnEndsWhileTheCloneIsHeld:
            opening.emplace(subscribe());
            ASSERT_TRUE(cloneHeld());
            agent.state->lines = { init, result };
            startTurn();
            ASSERT_TRUE(turnEnded());
            // The turn's git work is awaited with the clone still held, so its metadata sync is
            // behind the restore when the answer is released.
            awaitTask(server().projectSessions().projectSession(projectID)->waitForGitWork(), std::chrono::seconds(60));
            service->releaseHeld();
            break;
        case Order::turnRunsAcrossTheClone:
            opening.emplace(subscribe());
            ASSERT_TRUE(cloneHeld());
            // The agent names its conversation and then waits. The record gets the new
            // conversation during the clone, while the turn ends only after the open has finished.
            agent.state->lines = { init };
            agent.state->release.emplace();
            agent.state->linesAfterRelease = { result };
            startTurn();
            ASSERT_TRUE(test::spinUntil([&] { return conversationIDs(id) == std::vector<std::string> { "new" }; }));
            service->releaseHeld();
            awaitTask(std::move(*opening), std::chrono::seconds(60));
            opening.reset();
            // Released after the open was awaited, which fixes the order: the restore has merged
            // into the record before the turn's end syncs it.
            agent.state->release->set();
            ASSERT_TRUE(turnEnded());
            break;
        case Order::conversationStartsAfterTheRestore:
            opening.emplace(subscribe());
            ASSERT_TRUE(cloneHeld());
            // No line at all before the release: the turn runs, but its conversation has no
            // identifier during the restore. The agent's output is the sign that it has started.
            agent.state->release.emplace();
            agent.state->linesAfterRelease = { init, result };
            startTurn();
            ASSERT_TRUE(test::spinUntil([&] { return bool(agent.state->output); }));
            service->releaseHeld();
            awaitTask(std::move(*opening), std::chrono::seconds(60));
            opening.reset();
            // The restore finds a running turn and no conversation of its own to merge, so the
            // record holds just the repository's two. The init line released next must add to them
            // and not replace them.
            EXPECT_EQ(conversationIDs(id), (std::vector<std::string> { "m1", "m2" }));
            agent.state->release->set();
            ASSERT_TRUE(turnEnded());
            break;
        // The plain order, with nothing at the same time. It must end in the same state as the
        // others.
        case Order::turnAfterTheOpen:
            opening.emplace(subscribe());
            ASSERT_TRUE(cloneHeld());
            service->releaseHeld();
            awaitTask(std::move(*opening), std::chrono::seconds(60));
            opening.reset();
            agent.state->lines = { init, result };
            startTurn();
            ASSERT_TRUE(turnEnded());
            break;
        }
        if (opening)
            awaitTask(std::move(*opening), std::chrono::seconds(60));
        awaitTask(server().projectSessions().projectSession(projectID)->waitForGitWork(), std::chrono::seconds(60));
        ASSERT_TRUE(metadataSettles(id));
        test::settle();
        ASSERT_TRUE(metadataSettles(id));
        answerService = nullptr;

        const std::vector<std::string> all { "m1", "m2", "new" };
        EXPECT_EQ(conversationIDs(id), all);
        EXPECT_EQ(activeID(id), "new");
        // Three places are compared with the same list: the record in memory, the registry file
        // and the service's manifest. A sync made from a record without the restored conversations
        // would show in the last even if the first were right.
        awaitTask(server().projectRegistry().manifestWriter().flush());
        const auto saved = ManifestWriter::loadProjects(server().projectRegistry().manifestWriter().fileURL());
        ASSERT_TRUE(saved.contains(projectID));
        std::vector<std::string> savedIDs;
        for (const auto& conversation : saved.at(projectID).conversations)
            savedIDs.push_back(conversation.id.rawValue());
        EXPECT_EQ(savedIDs, all);
        EXPECT_EQ(saved.at(projectID).conversationID, Conversation::ID("new"));
        EXPECT_EQ(remoteManifestIDs(id), all);
        EXPECT_EQ(test::readFile(transcript(id, "m1")), "{\"type\":\"user\",\"from\":\"the service\"}\n");
        EXPECT_EQ(test::readFile(transcript(id, "m2")), "{\"type\":\"user\",\"from\":\"the service\"}\n");
        // The agent's transcript is its own, with every line it wrote.
        if (wroteTranscript) {
            EXPECT_EQ(test::readFile(transcript(id, "new")), agentsLines.front() + agentsLines.back());
        }
        awaitTask(other->disconnect());
    }
}

// Whatever the backfill after the first snapshot finds to do, it says how it ended.
TEST_F(ProjectOpenStages, TheBackfillAfterTheSnapshotLogsHowItEnded)
{
    // No conversations anywhere.
    seedProject("none", {}, std::nullopt);
    // Conversations only in the record: written to the empty repository.
    seedProject("new", {}, std::nullopt);
    // Used for two projects: new, whose repository is empty, and gone, which has none on the
    // service because it was not seeded.
    AppServerProjectRecord listed;
    listed.conversations = { conversation("a") };
    server().projectRegistry().registerProject(AgentProject::ID("new"), listed);
    // Conversations the repository already holds: restored, nothing written again.
    seedProject("held", { "c1", "c2" }, std::nullopt);
    // No repository on the service.
    writeFile(folder("gone") / "Mine.swift", "mine\n");
    server().projectRegistry().registerProject(AgentProject::ID("gone"), listed);

    // The count in the message is that of the record after the restore: for held it is 2, although
    // the record listed none when the open began. For gone the text stops before the error, which
    // is git's own.
    const struct {
        const char* id;
        const char* logged;
    } cases[] = {
        { "none", "Metadata backfill completed for project none (0 conversations)" },
        { "new", "Metadata backfill completed for project new (1 conversations)" },
        { "held", "Metadata backfill completed for project held (2 conversations)" },
        { "gone", "Metadata backfill failed for project gone: " },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Logger::Capture logs;
        EXPECT_TRUE(hasSnapshot(open(c.id, std::string("content-") + c.id)));
        ASSERT_TRUE(metadataSettles(c.id));
        // The backfill can give up the metadata turn a moment before its message is logged, so the
        // log is waited for as well.
        EXPECT_TRUE(test::spinUntil([&] { return logs.contains(c.logged); })) << c.logged;
    }
    EXPECT_EQ(remoteManifestIDs("new"), std::vector<std::string> { "a" });
    // One subject in the whole history: the commit made while seeding. A backfill that wrote what
    // the repository already held would have added a second.
    EXPECT_EQ(git(m_root / "service" / "repo" / "held" / "metadata", { "log", "--format=%s", "main" }), "Backfill existing conversations");
}

TEST_F(ProjectOpenStages, ARecordDeletedDuringTheRestoreIsStillSavedAndLogged)
{
    seedProject("p1", { "c1" }, std::nullopt);
    subscriber.subscribeToProjectList(server(), "list");
    // Empties the registry on each request to the repository, so the project has no record left
    // when the restore comes to write its result.
    onServiceRequest = [&](const HttpRequest& request) {
        if (request.path.starts_with("/repo/p1/metadata"))
            test::registry(server()).clear();
    };
    int saves = 0;
    server().onSaveManifest = [&] { ++saves; };
    Logger::Capture logs;
    open("p1");
    EXPECT_GE(saves, 1);
    EXPECT_TRUE(logs.contains("Restored 1 conversation(s) from metadata repo for project p1"));
    // Without a record there is nothing to tell the project list, so a message to that
    // subscription would announce a project that no longer exists.
    for (const auto& text : subscriber.take())
        EXPECT_FALSE(text.starts_with("list ")) << text;
}

TEST_F(ProjectOpenStages, AFailedRegistrySaveIsLogged)
{
    seedProject("p1", { "c1" }, std::nullopt);
    server().onSaveManifest = [] { throw GenericError("disk full"); };
    Logger::Capture logs;
    open("p1");
    EXPECT_TRUE(logs.contains("Could not save the registry after restoring the conversations of p1: disk full"));
    // The save failed, but the restored conversation stays in the record, and the open itself is
    // not stopped by the error.
    EXPECT_EQ(conversationIDs("p1"), std::vector<std::string> { "c1" });
}

TEST_F(ProjectOpenStages, TwoSubscribersAtOnceRestoreOneAfterTheOther)
{
    seedProject("p1", { "c1", "c2" }, std::nullopt);
    auto other = awaitTask(LocalAppClient(server()).connect());
    // Both subscriptions are sent before either is awaited, so two opens of one project are under
    // way together. The second has to find the conversations already listed; restoring again could
    // list c1 and c2 twice.
    auto first = subscriber.connection->send(AppServerClientMessage::SubscribeResource {
        AppServerSubscriptionID("content"), "projectContent", dataFromString(R"({"projectID":"p1"})") });
    auto second = other->send(AppServerClientMessage::SubscribeResource {
        AppServerSubscriptionID("content-b"), "projectContent", dataFromString(R"({"projectID":"p1"})") });
    Logger::Capture logs;
    awaitTask(std::move(first));
    awaitTask(std::move(second));
    EXPECT_EQ(conversationIDs("p1"), (std::vector<std::string> { "c1", "c2" }));
    awaitTask(other->disconnect());
}

TEST_F(ProjectOpenStages, TheRecordFollowsTheFolder)
{
    seedProject("p1", {}, std::nullopt);
    subscriber.subscribeToProjectList(server(), "list");
    const AppServerSubscriptionID icon("icon");
    // The icon subscription is entered directly and not opened through a message, so no icon has
    // been sent for it before the first step. An icon message in a step therefore comes from the
    // open.
    ASSERT_TRUE(test::connections(server()).registerSubscription(subscriber.connectionID,
        AppServerClientMessage::SubscribeResource { icon, "projectIcon", dataFromString(R"({"projectID":"p1"})") }));
    test::connections(server()).recordIcon(subscriber.connectionID, icon, ProjectIconSubscription { AgentProjectID("p1") });
    const auto iconFile = folder("p1") / std::string(project_icon::appIconImagePath);
    fs::create_directories(iconFile.parent_path());
    const auto red = pngBytes(Qt::red);
    test::writeFile(iconFile, std::string(red.begin(), red.end()));
    writeFile(folder("p1") / "Project.json", R"({"targets":{"Renamed":{"type":"application"}}})");

    // What one open has to bring about: a message to the project list, a new start of the icon
    // subscription, the icon's upload, and the new name sent to the service.
    struct Step {
        const char* name;
        std::function<void()> change;
        bool upsert;
        bool iconRestarts;
        bool iconUploaded;
        bool renamedOnService;
    };
    // The steps share one project and depend on their order, each being measured against what the
    // one before left. The second changes nothing and so shows that the first was remembered; the
    // third changes the icon and keeps the name.
    const Step steps[] = {
        { "first open: the icon is new, the name differs", [] {}, true, true, true, true },
        { "nothing changed", [] {}, false, false, false, false },
        { "only the icon changed",
            [&] {
                const auto blue = pngBytes(Qt::blue);
                test::writeFile(iconFile, std::string(blue.begin(), blue.end()));
            },
            true, true, true, false },
        { "a new name", [&] { writeFile(folder("p1") / "Project.json", R"({"targets":{"Third":{"type":"application"}}})"); }, true, false,
            false, true },
    };
    int n = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        // Drops the messages left by earlier steps, so that what is found below belongs to this
        // one. The count of requests taken next does the same for the service.
        subscriber.take();
        otherEvents.clear();
        const auto requestsBefore = service->requestCount();
        open("p1", "content-" + std::to_string(++n));
        // Looks through the requests made since the step began, for the icon's PUT if upload is
        // true and otherwise for a PATCH whose body mentions a name.
        const auto sent = [&](bool upload) {
            for (std::size_t i = requestsBefore; i < service->requestCount(); ++i) {
                const auto& request = service->request(i);
                if (upload ? request.method == "PUT" && request.path.ends_with("/app-icon")
                           : request.method == "PATCH" && request.body.find("\"name\"") != std::string::npos)
                    return true;
            }
            return false;
        };
        // Requests that are expected are waited for, as they may come after the open. Those not
        // expected cannot be waited for: the settle gives them time to appear, and the comparisons
        // below then catch them.
        if (step.iconUploaded) {
            EXPECT_TRUE(test::spinUntil([&] { return sent(true); }));
        }
        if (step.renamedOnService) {
            EXPECT_TRUE(test::spinUntil([&] { return sent(false); }));
        }
        test::settle();
        bool upsert = false;
        bool iconMetadata = false;
        auto texts = subscriber.take();
        // Messages that arrived during the open may have been put into otherEvents already, so
        // both places are searched.
        texts.insert(texts.end(), otherEvents.begin(), otherEvents.end());
        for (const auto& text : texts) {
            upsert = upsert || text.starts_with("list {\"upsert\"");
            iconMetadata = iconMetadata || text.starts_with("icon {\"metadata\"");
        }
        EXPECT_EQ(sent(true), step.iconUploaded);
        EXPECT_EQ(sent(false), step.renamedOnService);
        EXPECT_EQ(upsert, step.upsert);
        EXPECT_EQ(iconMetadata, step.iconRestarts);
    }
    EXPECT_EQ(server().projectRegistry().record(AgentProject::ID("p1"))->name, "Third");
}

TEST_F(ProjectOpenStages, TheFirstSnapshotCarriesTheProjectsState)
{
    seedProject("p1", {}, std::nullopt);
    fs::create_directories(folder("p1"));
    git(folder("p1"), { "init", "-q", "-b", "main" });
    // An identity in the repository itself lets the commit succeed on a machine whose git has none
    // configured.
    git(folder("p1"), { "config", "user.name", "Tester" });
    git(folder("p1"), { "config", "user.email", "tester@example.com" });
    git(folder("p1"), { "add", "-A" });
    git(folder("p1"), { "commit", "-q", "-m", "first" });
    // The sync has no remote: its failure does not keep the snapshot away.
    const AgentProject::ID p1("p1");

    struct Case {
        const char* name;
        std::function<void()> scene;
        std::vector<std::string> expected;
    };
    // The second case lists one beginning, which the checks apply to the first payload and to the
    // last: with the branch already known, nothing may precede the snapshot.
    const Case cases[] = {
        { "branch unknown: told first, then the snapshot", [] {},
            { R"({"currentBranchNameChanged":{"_0":"main"}})", R"({"snapshot":{"_0":{"fileTree":[{"path":{"_storage")" } },
        { "a pull request of another branch and a status of this one, while a turn runs",
            [&] {
                // The pull request belongs to feature while main is checked out, so its address
                // must be absent from the snapshot. The status is that of main and must be there.
                server().projectTracking().setPullRequestURL(p1, { "feature", QUrl("https://github.com/octo/app/pull/7") });
                server().projectTracking().setDefaultBranchUpdateStatus(p1, { "main", DefaultBranchUpdateStatus { "main", true } });
                // A session entered by hand is enough for the project to count as sending; no
                // agent runs behind it.
                test::agentSessions(server()).setSession(p1, std::make_shared<AppServerAgentSession>(p1, std::nullopt, AIModel::Family::sonnet));
            },
            { R"({"snapshot")" } },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A refresh left over from the previous open could still tell a branch change, which would
        // then come ahead of the snapshot this case expects first.
        ASSERT_TRUE(test::spinUntil([&] { return !server().projectTracking().hasPendingRefresh(p1); }));
        c.scene();
        const auto payloads = open("p1", "content-" + std::to_string(++n));
        // What the branch refresh tells comes first; the snapshot is last.
        ASSERT_GE(payloads.size(), c.expected.size());
        EXPECT_TRUE(payloads.front().starts_with(c.expected.front())) << payloads.front();
        EXPECT_TRUE(payloads.back().starts_with(c.expected.back())) << payloads.back();
        const auto& snapshot = payloads.back();
        EXPECT_NE(snapshot.find(R"("supportedPlatforms":{"iPhone":true,"iPad":false,"macOS":false,"watchOS":false})"), std::string::npos)
            << snapshot;
        EXPECT_NE(snapshot.find(R"("currentBranchName":"main")"), std::string::npos);
        EXPECT_EQ(snapshot.find("currentBranchPullRequestURL"), std::string::npos);
        if (n == 1) {
            EXPECT_NE(snapshot.find(R"("sendState":"idle")"), std::string::npos) << snapshot;
            EXPECT_EQ(snapshot.find("defaultBranchUpdateStatus"), std::string::npos);
        } else {
            EXPECT_NE(snapshot.find(R"("sendState":"sending")"), std::string::npos) << snapshot;
            EXPECT_NE(snapshot.find(R"("defaultBranchUpdateStatus":{"name":"main","hasNewCommits":true})"), std::string::npos) << snapshot;
        }
    }
    // No turn will end for the session entered by hand, so it is removed here before the server is
    // taken down.
    test::agentSessions(server()).removeSession(p1);
}

TEST_F(ProjectOpenStages, AConnectionClosedDuringTheRestoreGetsNoSnapshotButTheBackfillStarts)
{
    seedProject("p1", { "c1" }, std::nullopt);
    const AppServerSubscriptionID id("content");
    subscriber.subscribe(server(), "content", "projectContent", ProjectContentSubscription { AgentProjectID("p1") });
    // Holds the closing once it has begun and marks that it has: later requests find it set and do
    // not close the connection a second time.
    std::optional<Task<>> closing;
    onServiceRequest = [&](const HttpRequest& request) {
        if (!closing && request.path.starts_with("/repo/p1/metadata"))
            closing.emplace(server().connections().closeConnection(subscriber.connectionID));
    };
    Logger::Capture logs;
    // Called directly instead of through a message on the connection, so that the call can be
    // awaited to its end although the connection closes in the middle of it.
    awaitTask(server().projectOpening().openProjectContent(
        subscriber.connectionID, id, ProjectContentSubscription { AgentProjectID("p1") }));
    // The backfill has taken the project's metadata turn.
    const auto coordinator = server().metadataSync().coordinator(AgentProject::ID("p1"));
    // Asked right after the open returned: the restore is over by then, so the work in progress is
    // the backfill, started although nobody is left to receive a snapshot.
    EXPECT_TRUE(coordinator->isSyncInProgress());
    ASSERT_TRUE(closing.has_value());
    awaitTask(std::move(*closing));
    // The connection is gone: what it still delivers before its events end holds no snapshot.
    while (auto event = awaitTask(subscriber.connection->events().next()))
        EXPECT_NE(event->wireEvent().subscriptionID, id) << stringFromData(event->wireEvent().payload);
    EXPECT_TRUE(test::spinUntil([&] { return !coordinator->isSyncInProgress(); }));
    EXPECT_FALSE(logs.contains("Handler"));
}

} // namespace
} // namespace vorlix
