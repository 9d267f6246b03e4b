// A project's conversations come back from its metadata repository while another machine's
// window works in it: the project server in its own process, the window that opens the project
// over TCP or over the server's in-process client, the other machine's over TCP, the real agent
// against the fake model, the service's remotes behind git's HTTP backend.
#include "AppServer/Registry/ManifestWriter.h"
#include "ProjectServerClient.h"
#include "Support/Agents/AgentPrograms.h"

#include <gtest/gtest.h>

namespace vorlix::projectServerConversationRestoreTests {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::spinUntil;
using Fake = test::FakeMessagesServer;

const std::string first = "11111111-1111-4111-8111-111111111111";
const std::string second = "22222222-2222-4222-8222-222222222222";

// Where in the other connection's turn the open's clone of the metadata repository, held
// until then, comes through. The last two come after git gave up on the clone (as it does
// with a transfer stalled for a minute): the turn's metadata sync then runs, and its own
// clone comes through while it waits or is never held.
enum class Release {
    beforeTheAgentStarts, // as the message is sent
    whenTheAgentNamesItsSession, // the saved record lists the turn's conversation
    afterATool, // the model is asked again after the first write
    whenTheTurnsEndStarts, // the model is asked for its last answer
    afterTheTitleAnswer, // the commit's title is asked for
    afterTheCommit, // the commit is being pushed
    afterThePush, // the push is logged
    duringTheTurnsMetadataSync,
    afterTheTurnsMetadataSync,
};
// The window that opens the project: another machine's, over TCP, or the application's own,
// over the in-process client of the host.
enum class Opener { remote, local };

// Every clone and fetch of the metadata repository is slow; the other connection sends its
// message at the open's subscription, once the open's clone has begun, or first: its turn then
// names its conversation before the open looks at the record, which is no longer empty, and
// the restore does not run.
enum class Send { atTheSubscription, duringTheClone, beforeTheOpen };

class ProjectServerConversationRestore : public test::GitProjectFixture {
protected:
    void SetUp() override
    {
        GitProjectFixture::SetUp();
        programs.emplace(m_root);
        service = std::make_unique<test::FakeService>(m_root);
    }

    void TearDown() override
    {
        // A failed case shows its host's log with the failure.
        host.reset();
        service.reset();
        programs.reset();
        GitProjectFixture::TearDown();
    }

    // Each case has a host of its own, on a base folder and a project of its own.
    fs::path base(const std::string& id) const { return m_root / ("base-" + id); }
    fs::path hostLog(const std::string& id) const { return m_root / ("host-" + id + ".log"); }

    // A project the service hosts with one commit, whose metadata remote another machine filled
    // with two conversations; this machine's registry lists the project without conversations.
    void seed(const std::string& id)
    {
        service->projects[id] = JSON { { "id", id }, { "name", "My App" }, { "created_at", "2020-01-02T03:04:05Z" },
            { "updated_at", "2020-01-02T03:04:05Z" } };
        const auto project = service->projectRemote(id);
        git(m_root, { "init", "-q", "--bare", "-b", "main", project.string() });
        const auto metadata = service->metadataRemote(id);
        git(m_root, { "init", "-q", "--bare", "-b", "main", metadata.string() });
        commitTo(project, { { "ContentView.swift", "struct ContentView {}\n" } });
        std::vector<std::pair<std::string, std::string>> files {
            { "manifest.json",
                R"({"activeConversationId":")" + first + R"(","conversations":[)" + entry(first, "Sketch the layout") + ","
                    + entry(second, "Add dark mode") + "]}" },
        };
        for (const auto& conversation : { first, second }) {
            files.push_back({ "sessions/" + conversation + ".json",
                R"({"conversationName":"Chat","createdAt":"2024-01-01T00:00:00Z","lastMessageAt":"2024-01-02T00:00:00Z","sessionId":")"
                    + conversation + R"("})" });
            files.push_back({ "conversations/" + conversation + ".jsonl", transcriptLine(conversation) });
        }
        commitTo(metadata, files);

        AppServerProjectRecord record;
        record.name = "My App";
        fs::create_directories(base(id));
        test::writeFile(base(id) / "Projects.json", stringFromData(ManifestWriter::encodeProjects({ { AgentProject::ID(id), record } })));
    }

    static std::string entry(const std::string& id, const std::string& name)
    {
        return R"({"createdAt":"2024-01-01T00:00:00Z","id":")" + id + R"(","lastMessageAt":"2024-01-02T00:00:00Z","name":")" + name
            + R"("})";
    }
    static std::string transcriptLine(const std::string& id)
    {
        return R"({"type":"user","sessionId":")" + id
            + R"(","uuid":"aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa","timestamp":"2024-01-01T00:00:00.000Z","message":{"role":"user","content":"from the other machine"}})"
              "\n";
    }

    void commitTo(const fs::path& remote, const std::vector<std::pair<std::string, std::string>>& files)
    {
        const auto work = m_root / ("work-" + std::to_string(++m_works));
        git(m_root, { "clone", "-q", remote.string(), work.string() });
        git(work, { "symbolic-ref", "HEAD", "refs/heads/main" });
        for (const auto& [name, text] : files) {
            fs::create_directories((work / name).parent_path());
            test::writeFile(work / name, text);
        }
        git(work, { "add", "-A" });
        git(work, { "-c", "user.name=Other", "-c", "user.email=other@example.com", "commit", "-q", "-m", "From the other machine" });
        git(work, { "push", "-q", remote.string(), "main" });
    }

    std::vector<std::string> savedConversations(const std::string& id) const
    {
        std::vector<std::string> ids;
        const auto stored = ManifestWriter::loadProjects(base(id) / "Projects.json");
        if (const auto found = stored.find(AgentProject::ID(id)); found != stored.end())
            for (const auto& conversation : found->second.conversations)
                ids.push_back(conversation.id.rawValue());
        return ids;
    }

    void turnDuringAHeldRestore(const std::string& id, Release release, Opener opener);
    // The same at each point of `releases`, each case with a host and a project of its own.
    void everyReleasePoint(Opener opener);
    void turnDuringASlowMetadataRemote(const std::string& id, Send send);
    // Until all the work of the turn and the open has ended: the turn's commit and push, its own
    // metadata sync and the open's backfill. Then the record, saved, and the service's manifest
    // hold the repository's conversations and the turn's, in that order.
    void expectAllThreeOnceSettled(const std::string& id, const test::HostClient& client);

    std::optional<test::AgentProgramResources> programs;
    std::unique_ptr<test::FakeService> service;
    std::unique_ptr<test::HostProcess> host;
    int m_works = 0;
};

void ProjectServerConversationRestore::expectAllThreeOnceSettled(const std::string& id, const test::HostClient& client)
{
    const auto logs = [&] { return test::readFile(hostLog(id)) + "\nProjects.json: " + test::readFile(base(id) / "Projects.json"); };
    const auto logged = [&](const std::string& line) {
        return spinUntil([&] { return test::readFile(hostLog(id)).find(line) != std::string::npos; }, std::chrono::seconds(90));
    };
    ASSERT_TRUE(logged("Pushed changes for project " + id)) << logs();
    ASSERT_TRUE(logged("Metadata sync completed for project " + id)) << logs();
    ASSERT_TRUE(logged("Metadata backfill completed for project " + id)) << logs();
    const auto turns = savedConversations(id);
    const auto turn = std::find_if(turns.begin(), turns.end(), [](const std::string& c) { return c != first && c != second; });
    ASSERT_NE(turn, turns.end()) << logs();
    const std::vector<std::string> all { first, second, *turn };
    const auto manifestListsAll = [&] {
        const auto text = git(service->metadataRemote(id), { "show", "main:manifest.json" }, true);
        return std::all_of(all.begin(), all.end(), [&](const std::string& c) { return text.find(c) != std::string::npos; });
    };
    EXPECT_TRUE(spinUntil(manifestListsAll, std::chrono::seconds(60))) << logs();
    EXPECT_TRUE(spinUntil([&] { return savedConversations(id) == all; }, std::chrono::seconds(30))) << logs();
    EXPECT_TRUE(spinUntil([&] { return client.list->state().projects.at(AgentProject::ID(id)).conversations.size() == 3; },
        std::chrono::seconds(30)))
        << logs();
}

// The open's clone of the metadata repository is held back while another connection's turn
// runs, and comes through at one point of it. Every way, the record ends with the repository's
// conversations and the turn's.
void ProjectServerConversationRestore::turnDuringAHeldRestore(const std::string& id, Release release, Opener opener)
{
    seed(id);
    host = std::make_unique<test::HostProcess>(base(id), *service, hostLog(id));
    const auto logs = [&] { return test::readFile(hostLog(id)) + "\nProjects.json: " + test::readFile(base(id) / "Projects.json"); };
    const auto logged = [&](const std::string& line, std::chrono::seconds bound) {
        return spinUntil([&] { return test::readFile(hostLog(id)).find(line) != std::string::npos; }, bound);
    };
    std::map<std::string, int> begun;
    service->onWindow = [&](const std::string& window) { ++begun[window]; };

    std::optional<test::HostClient> opening;
    service->heldWindows = { "metadataFetch" };
    if (opener == Opener::remote) {
        opening.emplace(host->port());
        ASSERT_TRUE(opening->waitForListed(id));
        opening->content = awaitTask(opening->connection->subscribe(ProjectContentSubscription { AgentProject::ID(id) }));
    } else {
        host->tell("open " + id);
    }
    ASSERT_TRUE(spinUntil([&] { return service->http.heldCount() == 1; }, std::chrono::seconds(60))) << logs();
    // The other machine connects while the clone waits.
    std::optional<test::HostClient> other;
    other.emplace(host->port());
    ASSERT_TRUE(other->waitForListed(id));

    // The agent writes two files, one tool call after the other, and says it is done.
    const auto folder = base(id) / "Projects" / id;
    service->messages.enqueue(Fake::toolUse("toolu_first", "Write", JSON { { "file_path", (folder / "First.swift").string() }, { "content", "struct First {}\n" } }));
    service->messages.enqueue(Fake::toolUse("toolu_second", "Write", JSON { { "file_path", (folder / "Second.swift").string() }, { "content", "struct Second {}\n" } }));
    service->messages.enqueue(Fake::text("Done."));
    service->messages.enqueue(Fake::text("<commit_title>Make it blue</commit_title>"), test::FakeService::titleMarker);
    awaitTask(other->connection->send(
        AppServerClientMessage::SendMessage { AgentProject::ID(id), std::nullopt, { ContentPart::text("Make it blue") }, std::nullopt, std::nullopt }));

    const auto reached = [&](const std::string& window, int count) {
        return spinUntil([&] { return begun[window] >= count; }, std::chrono::seconds(90));
    };
    const auto bound = std::chrono::seconds(90);
    switch (release) {
    case Release::beforeTheAgentStarts:
        break;
    case Release::whenTheAgentNamesItsSession:
        ASSERT_TRUE(spinUntil([&] { return savedConversations(id).size() == 1; }, bound)) << logs();
        break;
    case Release::afterATool:
        ASSERT_TRUE(reached("model", 2)) << logs();
        break;
    case Release::whenTheTurnsEndStarts:
        ASSERT_TRUE(reached("model", 3)) << logs();
        break;
    case Release::afterTheTitleAnswer:
        ASSERT_TRUE(reached("title", 1)) << logs();
        break;
    case Release::afterTheCommit:
        ASSERT_TRUE(reached("push", 1)) << logs();
        break;
    case Release::afterThePush:
        ASSERT_TRUE(logged("Pushed changes for project " + id, bound)) << logs();
        break;
    case Release::duringTheTurnsMetadataSync:
        ASSERT_TRUE(logged("Metadata restore failed", std::chrono::seconds(150))) << logs();
        // The turn's sync, next in line, is at its own clone.
        ASSERT_TRUE(spinUntil([&] { return service->http.heldCount() == 1; }, bound)) << logs();
        break;
    case Release::afterTheTurnsMetadataSync:
        ASSERT_TRUE(logged("Metadata restore failed", std::chrono::seconds(150))) << logs();
        service->heldWindows.clear();
        service->http.releaseHeld();
        ASSERT_TRUE(logged("Metadata sync completed for project " + id, bound)) << logs();
        break;
    }
    service->heldWindows.clear();
    service->http.releaseHeld();
    if (opener == Opener::remote) {
        ASSERT_TRUE(spinUntil([&] { return opening->content->state().hasReceivedSnapshot; }, std::chrono::seconds(120))) << logs();
    } else {
        ASSERT_TRUE(spinUntil([&] { return host->hasSaid("opened " + id); }, std::chrono::seconds(120))) << logs();
    }
    expectAllThreeOnceSettled(id, *other);
    service->onWindow = nullptr;
    other->close();
    if (opening)
        opening->close();
    host.reset();
}

// Every clone and fetch of the metadata repository is slow, the turn's own sync's included,
// rather than one held: the record still ends with all three conversations.
void ProjectServerConversationRestore::turnDuringASlowMetadataRemote(const std::string& id, Send send)
{
    seed(id);
    host = std::make_unique<test::HostProcess>(base(id), *service, hostLog(id));
    const auto logs = [&] { return test::readFile(hostLog(id)) + "\nProjects.json: " + test::readFile(base(id) / "Projects.json"); };
    int fetches = 0;
    service->onWindow = [&](const std::string& window) { fetches += window == "metadataRefs"; };
    service->windowDelays = { { "metadataRefs", std::chrono::seconds(4) } };

    test::HostClient opener(host->port());
    ASSERT_TRUE(opener.waitForListed(id));
    // The other machine connects at the moment it sends.
    std::optional<test::HostClient> other;
    service->messages.enqueue(Fake::text("Done."));
    service->messages.enqueue(Fake::text("<commit_title>Make it blue</commit_title>"), test::FakeService::titleMarker);
    const auto sendTheMessage = [&] {
        other.emplace(host->port());
        ASSERT_TRUE(other->waitForListed(id));
        awaitTask(other->connection->send(AppServerClientMessage::SendMessage {
            AgentProject::ID(id), std::nullopt, { ContentPart::text("Make it blue") }, std::nullopt, std::nullopt }));
    };
    if (send == Send::beforeTheOpen) {
        sendTheMessage();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(spinUntil([&] { return savedConversations(id).size() == 1; }, std::chrono::seconds(90))) << logs();
    }
    opener.content = awaitTask(opener.connection->subscribe(ProjectContentSubscription { AgentProject::ID(id) }));
    if (send == Send::duringTheClone) {
        ASSERT_TRUE(spinUntil([&] { return fetches == 1; }, std::chrono::seconds(60))) << logs();
    }
    if (send != Send::beforeTheOpen)
        sendTheMessage();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(spinUntil([&] { return opener.content->state().hasReceivedSnapshot; }, std::chrono::seconds(120))) << logs();
    expectAllThreeOnceSettled(id, *other);
    EXPECT_GE(fetches, 2) << logs();
    service->onWindow = nullptr;
    service->windowDelays.clear();
    other->close();
    opener.close();
    host.reset();
}

const struct {
    const char* name;
    Release release;
} releases[] = {
    { "before the agent starts", Release::beforeTheAgentStarts },
    { "when the agent names its session", Release::whenTheAgentNamesItsSession },
    { "mid-turn, after a tool", Release::afterATool },
    { "when the turn's end starts", Release::whenTheTurnsEndStarts },
    { "after the title answer", Release::afterTheTitleAnswer },
    { "after the commit", Release::afterTheCommit },
    { "after the push", Release::afterThePush },
    { "git gave up; during the turn's metadata sync", Release::duringTheTurnsMetadataSync },
    { "git gave up; after the turn's metadata sync", Release::afterTheTurnsMetadataSync },
};

void ProjectServerConversationRestore::everyReleasePoint(Opener opener)
{
    int n = 0;
    for (const auto& c : releases) {
        SCOPED_TRACE(c.name);
        turnDuringAHeldRestore((opener == Opener::remote ? "r" : "l") + std::to_string(++n), c.release, opener);
        if (HasFatalFailure())
            return;
    }
}

TEST_F(ProjectServerConversationRestore, ATurnFromAnotherConnectionKeepsTheRestoredConversationsWhereverTheHeldCloneComesThrough)
{
    everyReleasePoint(Opener::remote);
}

TEST_F(ProjectServerConversationRestore, ATurnFromAnotherConnectionKeepsTheConversationsTheApplicationsOwnWindowRestores)
{
    everyReleasePoint(Opener::local);
}

TEST_F(ProjectServerConversationRestore, ATurnFromAnotherConnectionKeepsTheRestoredConversationsWhenEveryMetadataFetchIsSlow)
{
    const struct {
        const char* name;
        Send send;
    } cases[] = {
        { "sent at the open's subscription", Send::atTheSubscription },
        { "sent once the open's clone has begun", Send::duringTheClone },
        { "sent before the open: no restore runs", Send::beforeTheOpen },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        turnDuringASlowMetadataRemote("s" + std::to_string(++n), c.send);
        if (HasFatalFailure())
            return;
    }
}

} // namespace
} // namespace vorlix::projectServerConversationRestoreTests
