// The stages of opening a project after its folder: the conversations restored from the
// metadata repository (served by git's HTTP backend), the record refreshed from the folder,
// and the first snapshot with the backfill after it.
#include "AppServer/Projects/ProjectIcon.h"
#include "AppServer/Projects/ProjectTracking.h"
#include "AppServer/Server/AppServerAgentSession.h"
#include "Base/Settings/UserDefaults.h"
#include "Foundation/Settings/TranscriptSyncingSetting.h"
#include "ProjectOpenTestSupport.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::HttpRequest;
using test::writeFile;

class ProjectOpenStages : public test::ProjectOpenFixture {
protected:
    void TearDown() override
    {
        UserDefaults::standard()->remove(TranscriptSyncingSetting::key);
        ProjectOpenFixture::TearDown();
    }

    static Conversation conversation(const std::string& id) { return Conversation { Conversation::ID(id), "Chat " + id, Date {}, Date {} }; }

    fs::path transcript(const std::string& projectID, const std::string& conversationID)
    {
        return server().claudeTranscriptDirectoryURL(AgentProject::ID(projectID)) / (conversationID + ".jsonl");
    }

    // A project whose folder holds files without history (the open leaves it) and whose
    // metadata repository on the service lists the conversations, with their transcripts; the
    // record lists none, and no transcript is left here.
    void seedProject(const std::string& id, const std::vector<std::string>& conversationIDs, std::optional<std::string> active)
    {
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
        server().projectRegistry().setRecord(AgentProject::ID(id), record);
        auto coordinator = server().metadataCoordinator(AgentProject::ID(id));
        awaitTask(coordinator->backfillExistingConversations({ record.conversations, record.conversationID }));
        for (const auto& c : conversationIDs)
            fs::remove(transcript(id, c));
        server().projectRegistry().setRecord(AgentProject::ID(id), AppServerProjectRecord {});
    }

    std::vector<std::string> conversationIDs(const std::string& id)
    {
        std::vector<std::string> ids;
        if (const auto* record = server().projectRegistry().record(AgentProject::ID(id)))
            for (const auto& c : record->conversations)
                ids.push_back(c.id.rawValue());
        return ids;
    }

    std::optional<std::string> activeID(const std::string& id)
    {
        const auto* record = server().projectRegistry().record(AgentProject::ID(id));
        return record && record->conversationID ? std::optional(record->conversationID->rawValue()) : std::nullopt;
    }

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
        const std::string id = "s" + std::to_string(++n);
        seedProject(id, { "c1", "c2" }, std::nullopt);
        c.stored ? UserDefaults::standard()->set(TranscriptSyncingSetting::key, *c.stored)
                 : UserDefaults::standard()->remove(TranscriptSyncingSetting::key);
        Logger::Capture logs;
        const auto before = metadataRequests(id);
        EXPECT_TRUE(hasSnapshot(open(id, "content-" + id)));
        EXPECT_EQ(conversationIDs(id), c.restores ? (std::vector<std::string> { "c1", "c2" }) : std::vector<std::string> {});
        EXPECT_EQ(logs.contains("Restored 2 conversation(s) from metadata repo for project " + id), c.restores);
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
    server().projectRegistry().setRecord(AgentProject::ID("p3"), listed);

    open("p1");
    open("p2", "content-2");
    const auto before = metadataRequests("p3");
    open("p3", "content-3");
    EXPECT_EQ(activeID("p1"), "c1");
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
    bool recorded = false;
    onServiceRequest = [&](const HttpRequest& request) {
        if (recorded || !request.path.starts_with("/repo/p1/metadata"))
            return;
        // A turn from another window records its conversation while the restore waits.
        recorded = true;
        AppServerProjectRecord record;
        record.conversations = { conversation("new") };
        record.conversationID = Conversation::ID("new");
        server().projectRegistry().setRecord(AgentProject::ID("p1"), record);
    };
    open("p1");
    EXPECT_TRUE(recorded);
    EXPECT_EQ(conversationIDs("p1"), (std::vector<std::string> { "c1", "c2", "new" }));
    EXPECT_EQ(activeID("p1"), "new");
    EXPECT_EQ(test::readFile(transcript("p1", "c2")), "{\"type\":\"user\",\"from\":\"this machine\"}\n");
    EXPECT_EQ(test::readFile(transcript("p1", "c1")), "{\"type\":\"user\",\"from\":\"the service\"}\n");
}

TEST_F(ProjectOpenStages, ARecordDeletedDuringTheRestoreIsStillSavedAndLogged)
{
    seedProject("p1", { "c1" }, std::nullopt);
    subscriber.subscribeToProjectList(server(), "list");
    onServiceRequest = [&](const HttpRequest& request) {
        if (request.path.starts_with("/repo/p1/metadata"))
            server().projectRegistry().clear();
    };
    int saves = 0;
    server().onSaveManifest = [&] { ++saves; };
    Logger::Capture logs;
    open("p1");
    EXPECT_GE(saves, 1);
    EXPECT_TRUE(logs.contains("Restored 1 conversation(s) from metadata repo for project p1"));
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
    EXPECT_EQ(conversationIDs("p1"), std::vector<std::string> { "c1" });
}

TEST_F(ProjectOpenStages, TwoSubscribersAtOnceRestoreOneAfterTheOther)
{
    seedProject("p1", { "c1", "c2" }, std::nullopt);
    auto other = awaitTask(LocalAppClient(server()).connect());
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
    ASSERT_TRUE(server().connections().registerSubscription(subscriber.connectionID,
        AppServerClientMessage::SubscribeResource { icon, "projectIcon", dataFromString(R"({"projectID":"p1"})") }));
    server().connections().recordIcon(subscriber.connectionID, icon, ProjectIconSubscription { AgentProjectID("p1") });
    const auto iconFile = folder("p1") / std::string(project_icon::appIconImagePath);
    fs::create_directories(iconFile.parent_path());
    const auto red = pngBytes(Qt::red);
    test::writeFile(iconFile, std::string(red.begin(), red.end()));
    writeFile(folder("p1") / "Project.json", R"({"targets":{"Renamed":{"type":"application"}}})");

    struct Step {
        const char* name;
        std::function<void()> change;
        bool upsert;
        bool iconRestarts;
        bool iconUploaded;
        bool renamedOnService;
    };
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
        subscriber.take();
        otherEvents.clear();
        const auto requestsBefore = service->requestCount();
        open("p1", "content-" + std::to_string(++n));
        const auto sent = [&](bool upload) {
            for (std::size_t i = requestsBefore; i < service->requestCount(); ++i) {
                const auto& request = service->request(i);
                if (upload ? request.method == "PUT" && request.path.ends_with("/app-icon")
                           : request.method == "PATCH" && request.body.find("\"name\"") != std::string::npos)
                    return true;
            }
            return false;
        };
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
    const Case cases[] = {
        { "branch unknown: told first, then the snapshot", [] {},
            { R"({"currentBranchNameChanged":{"_0":"main"}})", R"({"snapshot":{"_0":{"fileTree":[{"path":{"_storage")" } },
        { "a pull request of another branch and a status of this one, while a turn runs",
            [&] {
                server().projectTracking().setPullRequestURL(p1, { "feature", QUrl("https://github.com/octo/app/pull/7") });
                server().projectTracking().setDefaultBranchUpdateStatus(p1, { "main", DefaultBranchUpdateStatus { "main", true } });
                server().agentSessions().setSession(p1, std::make_shared<AppServer::AgentSession>(p1, std::nullopt, AIModel::Family::sonnet));
            },
            { R"({"snapshot")" } },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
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
    server().agentSessions().removeSession(p1);
}

TEST_F(ProjectOpenStages, AConnectionClosedDuringTheRestoreGetsNoSnapshotButTheBackfillStarts)
{
    seedProject("p1", { "c1" }, std::nullopt);
    const AppServerSubscriptionID id("content");
    subscriber.subscribe(server(), "content", "projectContent", ProjectContentSubscription { AgentProjectID("p1") });
    std::optional<Task<>> closing;
    onServiceRequest = [&](const HttpRequest& request) {
        if (!closing && request.path.starts_with("/repo/p1/metadata"))
            closing.emplace(server().closeConnection(subscriber.connectionID));
    };
    Logger::Capture logs;
    awaitTask(server().openProjectContent(subscriber.connectionID, id, ProjectContentSubscription { AgentProjectID("p1") }));
    // The backfill has taken the project's metadata turn.
    const auto coordinator = server().metadataCoordinator(AgentProject::ID("p1"));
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
