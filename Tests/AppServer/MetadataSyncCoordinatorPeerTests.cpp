/*
 * Drives a MetadataSyncCoordinator with real git against a served repository and reads the outcome
 * at both ends, on the remote and in the local clone. Transcripts are planted where the agents
 * keep theirs; a sync copies them into the clone beside the manifest and session files, commits
 * and pushes. A restore takes the opposite path, from the remote through the clone to the agents'
 * folders. The coordinator's calls return tasks that awaitTask() runs to their end. The fixture
 * serves the remote before a test body makes its coordinator, and the remote has no commits at
 * first.
 */
#include "AI/ClaudeCode/ClaudeTranscripts.h"
#include "AI/Codex/CodexTranscripts.h"
#include "AppServer/Metadata/MetadataRepoReader.h"
#include "AppServer/Metadata/MetadataSyncCoordinator.h"
#include "Base/Logging/Logger.h"
#include "GitProjectFixture.h"

#include <gtest/gtest.h>

using namespace vorlix;
using test::awaitTask;
using test::readFile;
using test::writeFile;
namespace fs = std::filesystem;

namespace {

const Date created = Date::parseISO8601("2025-03-04T05:06:07Z", Date::FractionalSeconds::Without).value();

// The last message is a minute after the creation, 05:07:07 against 05:06:07, so the two dates
// stay distinct. A conversation without a model is treated as Claude's, which is why the tests
// plant such transcripts with claudeTranscript().
Conversation conversation(const std::string& id, const std::string& name, std::optional<AIModel::Family> model = std::nullopt)
{
    Conversation made;
    made.id = Conversation::ID(id);
    made.name = name;
    made.createdAt = created;
    made.lastMessageAt = Date { created.secondsSinceReferenceDate + 60 };
    made.model = model;
    return made;
}

// Holds the served remote's address and the paths that the coordinator and the checks share. Tests
// must plant and look for files through these helpers, or they would look somewhere the
// coordinator does not write.
class MetadataSyncPeer : public test::GitProjectFixture {
protected:
    void SetUp() override
    {
        GitProjectFixture::SetUp();
        // makeCoordinator() hands this address on, so it has to be set before a test body runs.
        m_remote = serveOrigin("metadata.git");
    }

    fs::path base() const { return m_root / "base"; }
    // The ID is longer than "project-" on purpose: log messages carry those first eight
    // characters, and the digits let a test notice the whole ID leaking into a log.
    fs::path folder() const { return base() / "Metadata/project-123456789"; }
    // The agents as the server has them for the project: Claude Code's transcripts in its
    // project folder, Codex's below its sessions.
    vorlix::ClaudeTranscripts claude() const { return vorlix::ClaudeTranscripts(m_root / "ClaudeConfig", m_root / "project"); }
    // Dereferences the result without a check, so the ID must be one for which transcriptFile()
    // gives a path.
    fs::path claudeTranscript(const std::string& id) const { return *claude().transcriptFile(id); }

    // Builds the coordinator over the same folder and remote that the checks read. The callback
    // owns both transcript stores through shared pointers, so they outlive this function for as
    // long as the callback is kept.
    MetadataSyncCoordinator makeCoordinator()
    {
        MetadataGitRepository manager(credentialed(folder()), "tester@example.com");
        auto codex = std::make_shared<vorlix::CodexTranscripts>(base() / "CodexConfig");
        // The this-> is needed: the local variable already hides the member function of the same
        // name inside its own initialiser.
        auto claude = std::make_shared<vorlix::ClaudeTranscripts>(this->claude());
        return MetadataSyncCoordinator("project-123456789", manager, MetadataRepoWriter { folder() }, m_remote,
            [claude, codex](AIModel::Family family) -> std::shared_ptr<const AgentConnection::StoredTranscripts> {
                // The two GPT families go to Codex and the rest to Claude: gpt5_5 gives the Codex
                // store, opus the Claude one. A further Codex family has to be added here, or its
                // transcripts would be sought in Claude's folder.
                if (family != AIModel::Family::gpt5_5 && family != AIModel::Family::gpt5_4)
                    return claude;
                return codex;
            });
    }

    // The served repository's history of "main": subjects and trailers, newest first.
    std::string remoteLog() const { return git(m_root / "served/metadata.git", { "log", "--format=%B--", "main" }, true); }
    // The git helper returns output without its final newline, so a file holding "a\n" reads as
    // "a" here. Comparisons against a full transcript add the newline back.
    std::string remoteFile(const std::string& path) const { return git(m_root / "served/metadata.git", { "show", "main:" + path }, true); }

    std::string m_remote;
};

} // namespace

TEST_F(MetadataSyncPeer, RecordsAConversationOnTheRemote)
{
    auto coordinator = makeCoordinator();
    // The accented letter takes more than one byte in UTF-8, so the comparisons also show that the
    // transcript is copied as bytes and not re-encoded.
    const std::string transcript = "{\"type\":\"user\",\"message\":\"héllo\"}\n{\"type\":\"assistant\"}\n";
    writeFile(claudeTranscript("conv-1"), transcript);
    MetadataSyncCoordinator::ProjectConversations record { { conversation("conv-1", "First", AIModel::Family::opus), conversation("conv-2", "Second") },
        Conversation::ID("conv-1") };
    record.conversations[1].branch = "feature/x";
    // Must exist before the sync starts, since the messages checked below are written while it
    // runs.
    Logger::Capture logs;
    awaitTask(coordinator.syncConversation(
        record, "conv-1", "abc123", MetadataSyncCoordinator::TurnUsage { AIUsage { 10, 20, 30, 40, "claude-opus" }, 200000 }));
    EXPECT_TRUE(logs.contains("Metadata sync completed for project project-")) << logs.records().size();
    // Log messages name a project by a prefix of its ID; the whole ID must not appear in them.
    EXPECT_FALSE(logs.contains("project-123456789"));

    // The format ends a message with "--", so this one comparison proves that a single commit was
    // made and that it carries both trailers.
    EXPECT_EQ(remoteLog(), "Update conversation transcript\n\ncode-commit: abc123\nsession-id: conv-1\n--");
    EXPECT_EQ(remoteFile("conversations/conv-1.jsonl") + "\n", transcript);
    EXPECT_EQ(readFile(folder() / "conversations/conv-1.jsonl"), transcript);
    auto manifest = MetadataRepoReader { folder() }.readManifest();
    EXPECT_EQ(manifest.activeConversationID, "conv-1");
    // The manifest lists the whole project, so conv-2 is in it although conv-1 alone was synced.
    // The session file, by contrast, belongs to the one conversation.
    ASSERT_EQ(manifest.conversations.size(), 2u);
    EXPECT_EQ(manifest.conversations[0].family, AIModel::Family::opus);
    EXPECT_EQ(manifest.conversations[1].branch, "feature/x");
    auto session = MetadataRepoReader { folder() }.readSessionManifest("conv-1");
    EXPECT_EQ(session.codeCommit, "abc123");
    // The four counts are kept, while the model name in the usage has no place in this type.
    EXPECT_EQ(session.tokenUsage, (MetadataTokenUsage { 10, 20, 30, 40 }));
    EXPECT_EQ(session.contextWindow, 200000);
    EXPECT_NE(remoteFile("manifest.json").find("\"activeConversationId\" : \"conv-1\""), std::string::npos);
    // macOS's Spotlight leaves a folder with a file of this name out of its index.
    EXPECT_TRUE(fs::exists(folder() / ".metadata_never_index"));

    // Nothing changed: no commit, no push.
    awaitTask(coordinator.syncConversation(
        record, "conv-1", "abc123", MetadataSyncCoordinator::TurnUsage { AIUsage { 10, 20, 30, 40, "claude-opus" }, 200000 }));
    // This holds as long as the written files depend on the arguments alone. A current time in one
    // of them would turn the same call into a new commit.
    EXPECT_EQ(remoteLog(), "Update conversation transcript\n\ncode-commit: abc123\nsession-id: conv-1\n--");

    // A usage without counts keeps only the context window; an unknown ID writes no session file.
    awaitTask(coordinator.syncConversation(record, "conv-2", std::nullopt, MetadataSyncCoordinator::TurnUsage { std::nullopt, 1000 }));
    // No transcript was planted for conv-2, so this also shows that a missing transcript does not
    // stop the session file from being written.
    session = MetadataRepoReader { folder() }.readSessionManifest("conv-2");
    EXPECT_EQ(session.tokenUsage, std::nullopt);
    EXPECT_EQ(session.contextWindow, 1000);
    awaitTask(coordinator.syncConversation(record, "unknown", std::nullopt, std::nullopt));
    EXPECT_FALSE(fs::exists(folder() / "sessions/unknown.json"));

    // A rename of a conversation without a session file commits only the manifest.
    record.conversations.push_back(conversation("conv-3", "Third"));
    // Puts conv-3 into the pushed manifest under its old name first, so that the commit checked
    // next holds the change of name and nothing else.
    awaitTask(coordinator.syncActiveConversation(record));
    record.conversations[2].name = "Renamed";
    awaitTask(coordinator.syncRename(record, "conv-3"));
    // The output is the subject, a blank line and the changed paths. A sessions/conv-3.json among
    // them would mean the rename had made up a session file.
    EXPECT_EQ(git(m_root / "served/metadata.git", { "show", "--format=%s", "--name-only", "main" }), "Rename conversation\n\nmanifest.json");
    record.conversations[0].name = "First, renamed";
    awaitTask(coordinator.syncRename(record, "conv-1"));
    EXPECT_EQ(MetadataRepoReader { folder() }.readSessionManifest("conv-1").conversationName, "First, renamed");
    // A rename rewrites the existing session file, so what an earlier turn stored there has to be
    // carried over: the usage is still 10, 20, 30, 40.
    EXPECT_EQ(MetadataRepoReader { folder() }.readSessionManifest("conv-1").tokenUsage, (MetadataTokenUsage { 10, 20, 30, 40 }));
}

TEST_F(MetadataSyncPeer, RunsWaitingCallersInTheOrderTheyCame)
{
    auto coordinator = makeCoordinator();
    MetadataSyncCoordinator::ProjectConversations record { { conversation("a", "A"), conversation("b", "B"), conversation("c", "C") },
        std::nullopt };
    for (const auto* id : { "a", "b", "c" })
        writeFile(claudeTranscript(id), std::string(id) + "\n");
    // Calling is enough to start or queue a sync, without awaiting it. The first call takes the
    // turn at once and the other two wait, hence a waiter count of 2 and not 3.
    auto first = coordinator.syncConversation(record, "a", "1", std::nullopt);
    auto second = coordinator.syncConversation(record, "b", "2", std::nullopt);
    auto third = coordinator.syncConversation(record, "c", "3", std::nullopt);
    EXPECT_TRUE(coordinator.isSyncInProgress());
    EXPECT_EQ(coordinator.waiterCount(), 2u);

    // A backfill of a record without conversations does not wait for the turn.
    auto backfill = coordinator.backfillExistingConversations({});
    // Ready at once, while the first sync still holds the turn; queued behind the others it could
    // not be.
    EXPECT_TRUE(backfill.isReady());

    // Awaiting the last one is enough. If the order holds, the first two are done by then, and the
    // checks below would catch a third that overtook them.
    awaitTask(std::move(third));
    EXPECT_TRUE(first.isReady());
    EXPECT_TRUE(second.isReady());
    EXPECT_FALSE(coordinator.isSyncInProgress());
    EXPECT_EQ(coordinator.waiterCount(), 0u);
    // The log runs newest first, so c, b, a means that a was committed first. The blank lines come
    // from the newline that ends a trailer value.
    EXPECT_EQ(git(m_root / "served/metadata.git", { "log", "--format=%(trailers:key=session-id,valueonly)", "main" }), "c\n\nb\n\na");
}

TEST_F(MetadataSyncPeer, BackfillsOnlyAnEmptyRepository)
{
    auto coordinator = makeCoordinator();
    writeFile(claudeTranscript("a"), "a\n");
    // Conversation b is a Codex one with no transcript. It still gets a session file and still
    // counts among the two conversations in the log message.
    MetadataSyncCoordinator::ProjectConversations record { { conversation("a", "A"), conversation("b", "B", AIModel::Family::gpt5_5) },
        Conversation::ID("b") };
    Logger::Capture logs;
    awaitTask(coordinator.backfillExistingConversations(record));
    EXPECT_TRUE(logs.contains("Metadata backfill completed for project project- (2 conversations)"));
    // One commit covers both conversations, and it has no trailers because it belongs to no single
    // session or code commit.
    EXPECT_EQ(remoteLog(), "Backfill existing conversations\n--");
    EXPECT_EQ(remoteFile("conversations/a.jsonl"), "a");
    EXPECT_NE(remoteFile("sessions/b.json").find("\"conversationName\" : \"B\""), std::string::npos);

    // Held already: nothing is written again, and the backfill still says it is done.
    Logger::Capture again;
    awaitTask(coordinator.backfillExistingConversations(record));
    EXPECT_TRUE(again.contains("Metadata backfill completed for project project- (2 conversations)"));
    // An unchanged log shows that the second backfill committed nothing, even though it reported
    // the same completion.
    EXPECT_EQ(remoteLog(), "Backfill existing conversations\n--");
}

TEST_F(MetadataSyncPeer, KeepsTheRemotesOtherCommitsAndSaysWhetherEveryTranscriptIsSafe)
{
    auto coordinator = makeCoordinator();
    writeFile(claudeTranscript("a"), "a\n");
    MetadataSyncCoordinator::ProjectConversations record { { conversation("a", "A") }, std::nullopt };
    // Gives the remote a main branch for the other clone to build on, and leaves this coordinator
    // with a clone of its own that then falls behind.
    awaitTask(coordinator.syncActiveConversation(record));

    // Another installation pushed meanwhile: the sync builds on its commit.
    auto other = m_root / "other";
    fs::create_directories(other);
    remoteGit(other, { "clone", "-q", m_remote, "." });
    git(other, { "config", "user.name", "Other" });
    git(other, { "config", "user.email", "other@example.com" });
    writeFile(other / "other.txt", "theirs\n");
    git(other, { "add", "-A" });
    git(other, { "commit", "-q", "-m", "Theirs" });
    remoteGit(other, { "push", "-q", "origin", "main" });
    const auto theirs = git(other, { "rev-parse", "HEAD" });

    record.conversations.push_back(conversation("b", "B"));
    // Conversation b has no transcript at this point, and the answer is still true: nothing to
    // copy is not a failure.
    EXPECT_TRUE(awaitTask(coordinator.syncAllTranscripts(record)));
    // This git command answers by its exit status and prints nothing, so the empty string is the
    // good outcome. It shows that the other installation's commit was kept and not overwritten by
    // a forced push.
    EXPECT_EQ(git(m_root / "served/metadata.git", { "merge-base", "--is-ancestor", theirs, "main" }), "");
    EXPECT_EQ(git(m_root / "served/metadata.git", { "rev-parse", "main" }), git(folder(), { "rev-parse", "main" }));
    EXPECT_EQ(readFile(folder() / "other.txt"), "theirs\n");

    // A commit left unpushed (the remote was away) is pushed although nothing new is committed.
    writeFile(folder() / "stray-note.txt", "x\n");
    git(folder(), { "add", "-A" });
    git(folder(), { "commit", "-q", "-m", "Local only" });
    EXPECT_TRUE(awaitTask(coordinator.syncAllTranscripts(record)));
    EXPECT_EQ(git(m_root / "served/metadata.git", { "log", "-1", "--format=%s", "main" }), "Local only");

    // A transcript that exists but cannot be copied (a folder in its place): false, so the
    // agents' own copies must stay.
    fs::create_directories(claudeTranscript("b"));
    Logger::Capture logs;
    // The same conversation gave true while its transcript was absent, so the result tells "none
    // there" from "there but not copied". Callers that delete transcripts depend on that
    // difference.
    EXPECT_FALSE(awaitTask(coordinator.syncAllTranscripts(record)));
    EXPECT_TRUE(logs.contains("Failed to copy transcript for b in project project-"));
}

TEST_F(MetadataSyncPeer, ClonesBesideAFolderThatIsNoRepositoryAndMovesItAside)
{
    // Git refuses to clone into a folder that is not empty, so this file forces the coordinator to
    // deal with the folder before it can have a repository there.
    writeFile(folder() / "leftover.txt", "keep me\n");
    auto coordinator = makeCoordinator();
    MetadataSyncCoordinator::ProjectConversations record { { conversation("a", "A") }, std::nullopt };
    awaitTask(coordinator.syncActiveConversation(record));
    EXPECT_EQ(remoteLog(), "Update active conversation\n--");
    EXPECT_TRUE(fs::is_directory(folder() / ".git"));
    bool kept = false;
    // The end of the new name is not known in advance, so the folder is found by its prefix. What
    // matters is that the old contents are still whole inside it.
    for (const auto& entry : fs::directory_iterator(folder().parent_path())) {
        if (entry.path().filename().string().starts_with("project-123456789.stray-"))
            kept = readFile(entry.path() / "leftover.txt") == "keep me\n";
    }
    EXPECT_TRUE(kept);
}

TEST_F(MetadataSyncPeer, RestoresConversationsAndPutsTranscriptsBack)
{
    // The repository as another installation left it.
    auto seed = m_root / "seed";
    fs::create_directories(seed);
    remoteGit(seed, { "clone", "-q", m_remote, "." });
    git(seed, { "config", "user.name", "Seed" });
    git(seed, { "config", "user.email", "seed@example.com" });
    // The timestamp names the same second as the manifest's createdAt for cx, and the expected
    // rollout path further down carries it.
    const std::string codexTranscript
        = R"({"type":"session_meta","payload":{"id":"cx","timestamp":"2025-03-04T05:06:07.123Z"}})" "\n{\"type\":\"event\"}\n";
    // The entries differ on purpose: cl has no family, cx is Codex's and lacks a session file,
    // kept already has a transcript here, and the last has an ID that is no file name.
    writeFile(seed / "manifest.json",
        R"({"activeConversationId":"cx","conversations":[)"
        R"({"id":"cl","name":"Claude one","createdAt":"2025-03-04T05:06:07Z","lastMessageAt":"2025-03-04T06:00:00Z"},)"
        R"({"id":"cx","name":"Codex one","createdAt":"2025-03-04T05:06:07Z","lastMessageAt":"2025-03-04T06:00:00Z","family":"gpt5_5"},)"
        R"({"id":"kept","name":"Kept","createdAt":"2025-03-04T05:06:07Z","lastMessageAt":"2025-03-04T06:00:00Z","family":"opus","branch":"b"},)"
        R"({"id":"../../escape","name":"Evil","createdAt":"2025-03-04T05:06:07Z","lastMessageAt":"2025-03-04T06:00:00Z"}]})");
    writeFile(seed / "sessions/cl.json",
        R"({"sessionId":"cl","conversationName":"Claude one","createdAt":"2025-03-04T05:06:07Z","lastMessageAt":"2025-03-04T06:00:00Z",)"
        R"("tokenUsage":{"inputTokens":1,"outputTokens":2,"cacheCreationInputTokens":3,"cacheReadInputTokens":4},"contextWindow":99})");
    writeFile(seed / "sessions/kept.json",
        R"({"sessionId":"kept","conversationName":"Kept","createdAt":"2025-03-04T05:06:07Z","lastMessageAt":"2025-03-04T06:00:00Z"})");
    writeFile(seed / "conversations/cl.jsonl", "claude transcript\n");
    writeFile(seed / "conversations/cx.jsonl", codexTranscript);
    writeFile(seed / "conversations/kept.jsonl", "from the repository\n");
    git(seed, { "add", "-A" });
    git(seed, { "commit", "-q", "-m", "Seed" });
    // Pushes to main by name, because the branch in a fresh clone of an empty repository may be
    // called something else under the local git settings.
    remoteGit(seed, { "push", "-q", "origin", "HEAD:main" });
    writeFile(claudeTranscript("kept"), "local copy\n");

    auto coordinator = makeCoordinator();
    Logger::Capture logs;
    // The IDs passed in name conversations whose local transcripts must stay as they are. The
    // result converts to false on failure, so it is asserted before it is unpacked.
    auto restored = awaitTask(coordinator.restoreConversations({ "kept" }));
    ASSERT_TRUE(restored);
    const auto& [conversations, active] = *restored;
    EXPECT_EQ(active, "cx");
    // Three of the four entries come back, in the manifest's order; the one with the unusable ID
    // is skipped without failing the restore.
    ASSERT_EQ(conversations.size(), 3u);
    EXPECT_EQ(conversations[0].name, "Claude one");
    EXPECT_EQ(conversations[0].model, std::nullopt);
    // The counts come from the session file, which stores no model name, so that part of the usage
    // is empty.
    EXPECT_EQ(conversations[0].latestTurnUsage, (AIUsage { 1, 2, 3, 4, std::nullopt }));
    EXPECT_EQ(conversations[0].latestContextWindow, 99);
    // A missing session file costs cx its usage and context window, not the conversation itself.
    EXPECT_EQ(conversations[1].latestTurnUsage, std::nullopt);
    EXPECT_EQ(conversations[1].latestContextWindow, std::nullopt);
    EXPECT_EQ(conversations[2].branch, "b");
    EXPECT_EQ(conversations[2].model, AIModel::Family::opus);
    auto errors = 0;
    // Counted instead of merely looked for, so that reporting the same missing file twice would
    // fail as well.
    for (const auto& record : logs.records())
        errors += record.message.find("Failed to read session manifest for conversation cx in project project-") != std::string::npos;
    EXPECT_EQ(errors, 1);
    EXPECT_TRUE(logs.contains("Restored 3 conversation(s) from metadata repo for project project-"));
    EXPECT_TRUE(logs.contains("Skipped a conversation whose identifier is not a file name in project project-"));
    EXPECT_FALSE(fs::exists(m_root / "escape.jsonl"));

    // An absent family goes to the Claude location; an existing conversation is not overwritten.
    EXPECT_EQ(readFile(claudeTranscript("cl")), "claude transcript\n");
    EXPECT_EQ(readFile(claudeTranscript("kept")), "local copy\n");
    // 05:06:07 on 2025-03-04 becomes the folders 2025/03/04 and the name part 2025-03-04T05-06-07,
    // with hyphens for colons and without the milliseconds.
    auto rollout = base() / "CodexConfig/sessions/2025/03/04/rollout-2025-03-04T05-06-07-cx.jsonl";
    EXPECT_EQ(readFile(rollout), codexTranscript);
    const auto index = readFile(base() / "CodexConfig/session_index.jsonl");
    // Just the Codex conversation gets an index line. Its updated_at is the manifest's
    // lastMessageAt, 06:00:00, now written with milliseconds.
    EXPECT_EQ(index, R"({"id":"cx","thread_name":"Codex one","updated_at":"2025-03-04T06:00:00.000Z"})" "\n");

    // Once more, after the other installation moved on: the clone is fast-forwarded (keeping a
    // file of this one's that git does not track), the index is unchanged, and a transcript the
    // agent went on writing since it was put back is kept, though it is not among those named.
    writeFile(seed / "later.txt", "later\n");
    git(seed, { "add", "-A" });
    git(seed, { "commit", "-q", "-m", "Later" });
    remoteGit(seed, { "push", "-q", "origin", "HEAD:main" });
    writeFile(folder() / "local-note.txt", "not committed\n");
    // The local transcript is now longer than the repository's copy, so copying it again would
    // lose the second line.
    writeFile(claudeTranscript("cl"), "claude transcript\nwritten here since\n");
    auto again = awaitTask(coordinator.restoreConversations({ "kept" }));
    EXPECT_EQ(readFile(folder() / "later.txt"), "later\n");
    EXPECT_EQ(readFile(folder() / "local-note.txt"), "not committed\n");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->first.size(), 3u);
    EXPECT_EQ(readFile(claudeTranscript("cl")), "claude transcript\nwritten here since\n");
    EXPECT_EQ(readFile(rollout), codexTranscript);
    // Restoring twice must not add a second line for cx, so the index has to match the earlier
    // text exactly.
    EXPECT_EQ(readFile(base() / "CodexConfig/session_index.jsonl"), index);
}
