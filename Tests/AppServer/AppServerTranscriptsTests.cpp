#include "AppServerTestSupport.h"
#include "AppServer/Server/StoredTranscripts.h"
#include "AI/ClaudeCode/ClaudeTranscripts.h"
#include "Base/Async/Clock.h"
#include "Support/AppServer/ClaudeTranscriptFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::ServerFixture;

void write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string userRecord(const std::string& sessionID, const std::string& text, const std::string& timestamp = "")
{
    std::string record = R"({"type":"user","sessionId":")" + sessionID + R"(","message":{"role":"user","content":")" + text + R"("})";
    if (!timestamp.empty())
        record += R"(,"timestamp":")" + timestamp + "\"";
    return record + "}\n";
}

TEST(AppServerTranscripts, TheDefaultAgentKeepsAProjectsTranscriptsInItsConfigurationFolder)
{
    ServerFixture f;
    EXPECT_EQ(test::claudeTranscriptFolder(*f.server, AgentProject::ID("p1")),
        f.base / "ClaudeConfig" / "projects" / ClaudeTranscripts::projectFolderName((f.base / "Projects" / "p1").string()));
}

TEST(AppServerTranscripts, DiscoveryListsTheJSONLinesFilesEarliestFirst)
{
    ManualClock clock(*Date::parseISO8601("2026-02-01T00:00:00Z", Date::FractionalSeconds::Without));
    Clock::Override useClock(clock);
    ServerFixture f;
    const AgentProject::ID project("p1");
    const auto folder = test::claudeTranscriptFolder(*f.server, project);
    write(folder / "late.jsonl", userRecord("late", "b", "2025-03-01T00:00:00Z") + userRecord("late", "c", "2025-03-02T00:00:00.500Z"));
    write(folder / ".hidden.jsonl", userRecord(".hidden", "a", "2025-01-01T00:00:00Z"));
    write(folder / "notes.txt", userRecord("notes", "a", "2024-01-01T00:00:00Z"));
    write(folder / "undated.jsonl", userRecord("undated", "a"));
    write(folder / "queued.jsonl", R"({"type":"queue-operation","operation":"enqueue","content":"x"})" "\n");
    write(folder / "foreign.jsonl", userRecord("someone-else", "a", "2024-01-01T00:00:00Z"));
    write(folder / "empty.jsonl", "");
    write(folder / "latin1.jsonl", "{\"type\":\"user\",\"x\":\"\xe9\"}\n");

    const auto found = awaitTask(f.server->storedTranscripts().discoverStoredConversations(project));
    std::vector<std::string> ids;
    for (const auto& conversation : found)
        ids.push_back(conversation.id.rawValue());
    EXPECT_EQ(ids, (std::vector<std::string> { ".hidden", "late", "undated" }));
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[1].createdAt, *Date::parseISO8601("2025-03-01T00:00:00Z", Date::FractionalSeconds::Without));
    EXPECT_EQ(found[1].lastMessageAt, *Date::parseISO8601("2025-03-02T00:00:00.500Z", Date::FractionalSeconds::With));
    EXPECT_EQ(found[1].name, "");
    EXPECT_FALSE(found[1].model);
    // No time in the transcript: now, for both.
    EXPECT_EQ(found[2].createdAt, clock.wallNow());
    EXPECT_EQ(found[2].lastMessageAt, clock.wallNow());

    EXPECT_TRUE(awaitTask(f.server->storedTranscripts().discoverStoredConversations(AgentProject::ID("no-transcripts"))).empty());
    EXPECT_TRUE(awaitTask(f.server->storedTranscripts().discoverStoredConversations(AgentProject::ID(".."))).empty());
}

TEST(AppServerTranscripts, ConversationsBegunInOneSecondAreOrderedByTheirFractionsThenByTheLaterFile)
{
    ServerFixture f;
    const AgentProject::ID project("p1");
    const auto folder = test::claudeTranscriptFolder(*f.server, project);
    // Written in an order that neither the times nor the names follow; each file's write time
    // is set apart by a second, "b" last.
    const struct {
        const char* id;
        const char* began;
        int writtenSecondsAgo;
    } files[] = {
        { "c", "2025-01-01T00:00:00.750Z", 10 },
        { "a", "2025-01-01T00:00:00.250Z", 5 },
        { "e", "2025-01-01T00:00:00.750Z", 2 },
        { "d", "2025-01-01T00:00:00.750Z", 8 },
        { "b", "2025-01-01T00:00:01Z", 1 },
        { "late", "2025-01-01T00:00:00.750Z", 0 },
    };
    const auto now = fs::file_time_type::clock::now();
    for (const auto& file : files) {
        const auto path = folder / (std::string(file.id) + ".jsonl");
        write(path, userRecord(file.id, "x", file.began));
        fs::last_write_time(path, now - std::chrono::seconds(file.writtenSecondsAgo));
    }
    std::vector<std::string> ids;
    for (const auto& conversation : awaitTask(f.server->storedTranscripts().discoverStoredConversations(project)))
        ids.push_back(conversation.id.rawValue());
    EXPECT_EQ(ids, (std::vector<std::string> { "a", "c", "d", "e", "late", "b" }));

}

TEST(AppServerTranscripts, LoadsFromTheAgentOfTheConversationsModel)
{
    ServerFixture f;
    const AgentProject::ID project("p1");
    AppServerProjectRecord record;
    Conversation codex { Conversation::ID("thread-1"), "Codex chat", Date {}, Date {} };
    codex.model = AIModel::Family::gpt5_4;
    Conversation claude { Conversation::ID("claude-1"), "Claude chat", Date {}, Date {} };
    claude.model = AIModel::Family::opus;
    record.conversations = { codex, claude };
    f.server->projectRegistry().registerProject(project, record);

    write(test::claudeTranscriptFolder(*f.server, project) / "claude-1.jsonl", userRecord("claude-1", "hello claude"));
    const auto rollout = f.base / "CodexConfig" / "sessions" / "2026" / "01" / "01" / "rollout-2026-01-01T00-00-00-thread-1.jsonl";
    write(rollout, R"({"timestamp":"2026-01-01T00:00:01.000Z","type":"event_msg","payload":{"type":"user_message","message":"hello codex"}})" "\n");

    auto text = [](const StoredConversationLoadResult& loaded) {
        if (loaded.messages.empty() || loaded.messages[0].content.empty())
            return std::string("(none)");
        return std::get<AITextBlock>(loaded.messages[0].content[0].value).text;
    };
    EXPECT_EQ(text(awaitTask(f.server->storedTranscripts().loadConversationMessages(project, Conversation::ID("claude-1")))), "hello claude");
    EXPECT_EQ(text(awaitTask(f.server->storedTranscripts().loadConversationMessages(project, Conversation::ID("thread-1")))), "hello codex");
    // The last turns of either agent's conversation are cut the same way.
    write(test::claudeTranscriptFolder(*f.server, project) / "claude-1.jsonl",
        userRecord("claude-1", "first claude") + "\n" + userRecord("claude-1", "hello claude"));
    write(rollout, R"({"timestamp":"2026-01-01T00:00:01.000Z","type":"event_msg","payload":{"type":"user_message","message":"first codex"}})" "\n"
                   R"({"timestamp":"2026-01-01T00:00:02.000Z","type":"event_msg","payload":{"type":"user_message","message":"hello codex"}})" "\n");
    for (const char* id : { "claude-1", "thread-1" }) {
        const auto tail = awaitTask(f.server->storedTranscripts().loadConversationTail(project, Conversation::ID(id), 1));
        EXPECT_EQ(tail.loaded.messages.size(), 1u) << id;
        EXPECT_EQ(text(tail.loaded), id == std::string("claude-1") ? "hello claude" : "hello codex");
        EXPECT_TRUE(tail.hasMoreHistory) << id;
    }

    // The Codex session file is gone: nothing, and no failure.
    fs::remove(rollout);
    const auto gone = awaitTask(f.server->storedTranscripts().loadConversationMessages(project, Conversation::ID("thread-1")));
    EXPECT_TRUE(gone.messages.empty());
    EXPECT_FALSE(gone.latestTurnResult);
    EXPECT_FALSE(gone.latestTitle);
}

TEST(AppServerTranscripts, AConversationIDNamesATranscriptOnlyAsOneFileName)
{
    ServerFixture f;
    const AgentProject::ID project("p1");
    const AgentProject::ID other("p2");
    // Another project's transcript, and a Codex session that any suffix would match.
    write(test::claudeTranscriptFolder(*f.server, other) / "secret.jsonl", userRecord("secret", "not yours"));
    write(f.base / "CodexConfig" / "sessions" / "rollout-x.jsonl",
        R"({"timestamp":"2026-01-01T00:00:01.000Z","type":"event_msg","payload":{"type":"user_message","message":"not yours"}})" "\n");
    AppServerProjectRecord record;
    for (const char* id : { "", ".", ".." }) {
        Conversation codex { Conversation::ID(id), "", Date {}, Date {} };
        codex.model = AIModel::Family::gpt5_5;
        record.conversations.push_back(codex);
    }
    f.server->projectRegistry().registerProject(project, record);

    const std::string escape
        = "../" + ClaudeTranscripts::projectFolderName(f.server->agentProvisioning().projectDirectoryURL(other).string()) + "/secret";
    for (const std::string& id : { escape, std::string(""), std::string("."), std::string("..") }) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(awaitTask(f.server->storedTranscripts().loadConversationMessages(project, Conversation::ID(id))).messages.empty());
    }
    // The same file under its own project and name is read.
    EXPECT_FALSE(awaitTask(f.server->storedTranscripts().loadConversationMessages(other, Conversation::ID("secret"))).messages.empty());
}

// Keeps opening and closing the other end of FIFOs once a grace period is over, which lets a
// reader stuck on one go; says whether it had to.
class FIFORelease {
public:
    FIFORelease(std::vector<fs::path> fifos, std::chrono::milliseconds grace)
        : m_thread([this, fifos = std::move(fifos), grace] {
            std::unique_lock lock(m_mutex);
            if (m_changed.wait_for(lock, grace, [this] { return m_finished; }))
                return;
            m_released = true;
            while (!m_finished) {
                lock.unlock();
                for (const auto& fifo : fifos) {
                    // Read and write: never waits, and counts as the writer a reader waits for.
                    const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    if (fd >= 0)
                        ::close(fd);
                }
                lock.lock();
            }
        })
    { }
    ~FIFORelease()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    bool wasNeeded()
    {
        std::lock_guard lock(m_mutex);
        return m_released;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_finished = false;
    bool m_released = false;
    std::thread m_thread;
};

TEST(AppServerTranscripts, ReadsOnlyRegularFilesWithoutWaitingOrFollowingLinks)
{
    ServerFixture f;
    const AgentProject::ID project("p1");
    AppServerProjectRecord record;
    for (const char* id : { "fifo", "linked", "huge", "plain" })
        record.conversations.push_back(Conversation { Conversation::ID(id), "", Date {}, Date {} });
    f.server->projectRegistry().registerProject(project, record);
    const auto folder = test::claudeTranscriptFolder(*f.server, project);
    write(folder / "plain.jsonl", userRecord("plain", "mine", "2025-01-01T00:00:00Z"));
    // What an agent can leave there: a FIFO that no one ever writes, and a link to a file of
    // someone else's.
    ASSERT_EQ(::mkfifo((folder / "fifo.jsonl").c_str(), 0600), 0);
    write(f.base / "elsewhere.jsonl", userRecord("linked", "not the transcript", "2025-01-01T00:00:00Z"));
    fs::create_symlink(f.base / "elsewhere.jsonl", folder / "linked.jsonl");
    // And one past the size cap (sparse, so it costs no disk).
    write(folder / "huge.jsonl", userRecord("huge", "too much", "2025-01-01T00:00:00Z"));
    fs::resize_file(folder / "huge.jsonl", 256u * 1024 * 1024 + 1);

    FIFORelease release({ folder / "fifo.jsonl" }, std::chrono::seconds(3));
    std::vector<std::string> ids;
    for (const auto& conversation : awaitTask(f.server->storedTranscripts().discoverStoredConversations(project)))
        ids.push_back(conversation.id.rawValue());
    EXPECT_EQ(ids, std::vector<std::string> { "plain" });
    for (const char* id : { "fifo", "linked", "huge" })
        EXPECT_TRUE(awaitTask(f.server->storedTranscripts().loadConversationMessages(project, Conversation::ID(id))).messages.empty()) << id;
    EXPECT_FALSE(awaitTask(f.server->storedTranscripts().loadConversationMessages(project, Conversation::ID("plain"))).messages.empty());
    EXPECT_FALSE(release.wasNeeded()) << "a reader waited on the FIFO";
}

TEST(AppServerTranscripts, OneCoordinatorPerProjectWithARecord)
{
    ServerFixture f;
    const AgentProject::ID project("p1");
    EXPECT_FALSE(f.server->metadataSync().coordinator(project));
    EXPECT_EQ(f.server->metadataSync().count(), 0u);
    f.server->projectRegistry().registerProject(project, ServerFixture::localProject());
    ASSERT_TRUE(f.server->metadataSync().coordinator(project));
    ASSERT_TRUE(f.server->metadataSync().coordinator(project));
    EXPECT_EQ(f.server->metadataSync().count(), 1u);
}

} // namespace
} // namespace vorlix
