// A project's conversations come back from its metadata repository while another machine's
// window works in it: the project server in its own process, two clients over TCP, the real
// agent against the fake model, the service's remotes behind git's HTTP backend.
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
        host.reset();
        if (HasFailure())
            std::cerr << "The host's log:\n" << test::readFile(m_root / "host.log") << "\n";
        service.reset();
        programs.reset();
        GitProjectFixture::TearDown();
    }

    fs::path base() const { return m_root / "base"; }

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
        fs::create_directories(base());
        test::writeFile(base() / "Projects.json", stringFromData(ManifestWriter::encodeProjects({ { AgentProject::ID(id), record } })));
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
        const auto stored = ManifestWriter::loadProjects(m_root / "base" / "Projects.json");
        if (const auto found = stored.find(AgentProject::ID(id)); found != stored.end())
            for (const auto& conversation : found->second.conversations)
                ids.push_back(conversation.id.rawValue());
        return ids;
    }

    enum class Release { afterThePush, whenTheConversationIsSaved, afterGitGivesUp };
    void turnDuringAHeldRestore(Release release);

    std::optional<test::AgentProgramResources> programs;
    std::unique_ptr<test::FakeService> service;
    std::unique_ptr<test::HostProcess> host;
    int m_works = 0;
};

// The open's clone of the metadata repository is held back while another connection's turn
// runs. The clone comes through once the turn has committed and pushed (its metadata sync then
// waits for the restore), or as soon as the turn's conversation is saved (the turn's end, its
// commit and its metadata sync then go on beside the restore), or git gives up on it first (as
// it does with a transfer stalled for a minute). Every way, the record, saved, and the
// service's manifest end with the repository's conversations and the turn's.
void ProjectServerConversationRestore::turnDuringAHeldRestore(Release release)
{
    seed("p1");
    host = std::make_unique<test::HostProcess>(base(), *service, m_root / "host.log");
    const auto logs = [&] { return test::readFile(m_root / "host.log") + "\nProjects.json: " + test::readFile(base() / "Projects.json"); };
    const auto logged = [&](const std::string& line, std::chrono::seconds bound) {
        return spinUntil([&] { return test::readFile(m_root / "host.log").find(line) != std::string::npos; }, bound);
    };

    test::HostClient opener(host->port());
    ASSERT_TRUE(opener.waitForListed("p1"));
    service->heldWindows = { "metadataFetch" };
    opener.content = awaitTask(opener.connection->subscribe(ProjectContentSubscription { AgentProject::ID("p1") }));
    ASSERT_TRUE(spinUntil([&] { return service->http.heldCount() == 1; }, std::chrono::seconds(60))) << logs();

    service->messages.enqueue(Fake::text("Done."));
    service->messages.enqueue(Fake::text("<commit_title>Make it blue</commit_title>"), test::FakeService::titleMarker);
    test::HostClient other(host->port());
    ASSERT_TRUE(other.waitForListed("p1"));
    awaitTask(other.connection->send(
        AppServerClientMessage::SendMessage { AgentProject::ID("p1"), std::nullopt, { ContentPart::text("Make it blue") }, std::nullopt, std::nullopt }));
    // The turn's conversation is saved while the restore still waits.
    ASSERT_TRUE(spinUntil([&] { return savedConversations("p1").size() == 1; }, std::chrono::seconds(50))) << logs();
    const auto turns = savedConversations("p1");
    if (release != Release::whenTheConversationIsSaved) {
        // So is the turn's commit, at the service.
        ASSERT_TRUE(logged("Pushed changes for project p1", std::chrono::seconds(50))) << logs();
    }
    if (release == Release::afterGitGivesUp) {
        ASSERT_TRUE(logged("Metadata restore failed", std::chrono::seconds(120))) << logs();
    }
    service->heldWindows.clear();
    service->http.releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return opener.content->state().hasReceivedSnapshot; }, std::chrono::seconds(120))) << logs();
    // Until all of it has ended: the turn's commit, its own metadata sync and the open's backfill.
    ASSERT_TRUE(logged("Pushed changes for project p1", std::chrono::seconds(60))) << logs();
    ASSERT_TRUE(logged("Metadata sync completed for project p1", std::chrono::seconds(60))) << logs();
    ASSERT_TRUE(logged("Metadata backfill completed for project p1", std::chrono::seconds(60))) << logs();
    const auto manifestListsAll = [&] {
        const auto text = git(service->metadataRemote("p1"), { "show", "main:manifest.json" }, true);
        return text.find(first) != std::string::npos && text.find(second) != std::string::npos && text.find(turns.front()) != std::string::npos;
    };
    EXPECT_TRUE(spinUntil(manifestListsAll, std::chrono::seconds(60))) << logs();
    const std::vector<std::string> all { first, second, turns.front() };
    EXPECT_TRUE(spinUntil([&] { return savedConversations("p1") == all; }, std::chrono::seconds(30))) << logs();
    EXPECT_EQ(opener.list->state().projects.at(AgentProject::ID("p1")).conversations.size(), 3u);
}

TEST_F(ProjectServerConversationRestore, ATurnFromAnotherConnectionDuringASlowRestoreKeepsTheRestoredConversations)
{
    turnDuringAHeldRestore(Release::afterThePush);
}

TEST_F(ProjectServerConversationRestore, ATurnFromAnotherConnectionThatGoesOnAcrossTheRestoreKeepsTheRestoredConversations)
{
    turnDuringAHeldRestore(Release::whenTheConversationIsSaved);
}

TEST_F(ProjectServerConversationRestore, ATurnFromAnotherConnectionDuringARestoreThatGivesUpKeepsTheRestoredConversations)
{
    turnDuringAHeldRestore(Release::afterGitGivesUp);
}

} // namespace
} // namespace vorlix::projectServerConversationRestoreTests
