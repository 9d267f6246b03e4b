/*
 * Stops git-backed work at a known moment and checks what it leaves behind. For the project
 * operations a timer watches for the index lock and requests the stop; for the metadata syncs a
 * local server holds the push and requests it from its stall callback. Both tests read the end of
 * the task through outcome() and the state on disk through expectConsistent(), which looks for
 * locks, runs fsck and searches /proc for surviving git processes. The first test also compares
 * Standing snapshots from before the stop, after it, and from a copy of the project that ran to
 * its end.
 */
#include "AppServer/Metadata/MetadataSyncCoordinator.h"
#include "AppServer/Repository/AgentProjectGitRepository.h"
#include "Base/Core/Error.h"
#include "Base/Logging/Logger.h"
#include "GitProjectFixture.h"
#include "Support/StallingGitServer.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <unistd.h>

#include <functional>
#include <ostream>

namespace vorlix::StoppedGitOperationsPeerTests {

namespace fs = std::filesystem;
using test::awaitTask;
using test::writeFile;

// Where a repository stands: what HEAD names, and the working tree as git compares it.
struct Standing {
    std::string head; // the branch, or the commit when detached
    // The tree and not the commit: two runs that commit the same files at different times get
    // different commit hashes but the same tree.
    std::string headTree;
    std::string status;
    bool operator==(const Standing&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Standing. The status is cut to 400 characters because a large tree puts hundreds of untracked
// files in it.
void PrintTo(const Standing& standing, std::ostream* out)
{
    *out << "HEAD " << standing.head << " (tree " << standing.headTree << "), status:\n" << standing.status.substr(0, 400);
}

// How a task ended: "cancelled" for a stop however wrapped, the description of another error,
// or "(no error)".
template<class T>
std::string outcome(Task<T> task)
{
    try {
        awaitTask(std::move(task), std::chrono::seconds(60));
    } catch (const std::exception& error) {
        // Asked before the description is read, so that a cancellation wrapped in another error
        // still counts as a stop.
        if (isCancellation(error))
            return "cancelled";
        if (const auto* ours = dynamic_cast<const Error*>(&error))
            return ours->description();
        return error.what();
    }
    return "(no error)";
}

// Git processes (git itself and the helpers it starts) working beneath the folder.
int gitsWorkingUnder(const fs::path& root)
{
    int count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const auto name = entry.path().filename().string();
        // Only the numeric entries of /proc are processes; the test's own process is left out.
        if (name.find_first_not_of("0123456789") != std::string::npos || name == std::to_string(::getpid()))
            continue;
        // A process may end between the listing and these reads, or belong to another user. The
        // link then reads as an empty path, which matches neither prefix below.
        std::error_code ignored;
        auto exe = fs::read_symlink(entry.path() / "exe", ignored).filename().string();
        auto cwd = fs::read_symlink(entry.path() / "cwd", ignored).string();
        // The prefix "git" takes in helpers such as git-remote-http as well as git itself.
        if (exe.rfind("git", 0) == 0 && cwd.rfind(root.string(), 0) == 0)
            ++count;
    }
    return count;
}

// Lock files git left anywhere in the repository's own folder.
std::vector<std::string> leftLocks(const fs::path& gitDirectory)
{
    std::vector<std::string> locks;
    std::error_code error;
    // The error code overloads end the walk instead of throwing when an entry vanishes or cannot
    // be read; a folder that does not exist gives an empty list.
    for (auto it = fs::recursive_directory_iterator(gitDirectory, error); !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->path().extension() == ".lock")
            locks.push_back(it->path().lexically_relative(gitDirectory).string());
    }
    return locks;
}

class StoppedGitOperations : public test::GitProjectFixture {
protected:
    Standing standing(const fs::path& directory) const
    {
        // HEAD is no symbolic ref when detached, so this command fails then and the commit hash
        // stands in for the branch name.
        auto branch = git(directory, { "symbolic-ref", "-q", "--short", "HEAD" }, true);
        if (branch.rfind("(failed)", 0) == 0)
            branch = git(directory, { "rev-parse", "HEAD" });
        // With -uall git lists each untracked file rather than only its folder, so a tree that
        // lost or gained some of its files compares as different.
        return { branch, git(directory, { "rev-parse", "HEAD^{tree}" }, true), git(directory, { "status", "--porcelain=v1", "-uall" }) };
    }

    // Many files under a folder: enough work that git is still at it when the stop comes.
    static void writeLargeTree(const fs::path& folder, const std::string& salt)
    {
        // 20 folders of 40 files make 800 files of a little over 2 KB. The first line holds the
        // salt and a running number (folder 3, file 5 gives 125), so no two blobs in a tree are
        // alike and git has to store each one.
        const std::string block(2048, 'x');
        for (int d = 0; d < 20; ++d) {
            for (int f = 0; f < 40; ++f)
                writeFile(folder / ("d" + std::to_string(d)) / ("f" + std::to_string(f) + ".txt"),
                    salt + std::to_string(d * 40 + f) + "\n" + block + "\n");
        }
    }

    // Called once the task has ended, with no git command of the test running. Objects that were
    // written before the stop and that no ref reaches are normal, hence --no-dangling. The process
    // search covers the whole test root, so a helper working in another folder beneath it is found
    // too.
    void expectConsistent(const fs::path& directory, const std::string& name)
    {
        EXPECT_EQ(leftLocks(directory / ".git"), std::vector<std::string> {}) << name;
        git(directory, { "fsck", "--no-dangling", "--no-progress" });
        EXPECT_EQ(gitsWorkingUnder(m_root), 0) << name << ": a git child outlived the stop";
    }
};

// Each operation is stopped while git works on a large tree (the moment git takes the index
// lock), then the repository must be whole: git's children gone, no lock left, fsck clean, and
// HEAD and the working tree either as they were or as the operation unstopped leaves them.
TEST_F(StoppedGitOperations, AStopEndsEachRepositoryOperationAsCancelledAndLeavesTheRepositoryWhole)
{
    struct Case {
        std::string name;
        // The project, ready for the operation.
        std::function<fs::path(const std::string& name)> setUp;
        // The directory is the one the repository works in; only the restore preview needs it, to
        // look up its target commit.
        std::function<Task<>(AgentProjectGitRepository repository, const fs::path& directory, std::stop_token stop)> operation;
    };
    // On main with two commits and the large tree untracked, so the operation has uncommitted work
    // to deal with.
    auto onBranchWithLargeWork = [this](const std::string& name) {
        auto directory = makeProject(name, { "First", "Second" });
        writeLargeTree(directory / "Large", name);
        return directory;
    };
    // The state of a running preview, built by hand: HEAD detached one commit back, the branch to
    // return to in the git config, and the large tree as work done during the preview.
    auto previewingWithLargeWork = [this](const std::string& name) {
        auto directory = makeProject(name, { "First", "Second" });
        git(directory, { "checkout", "-q", "--detach", "HEAD~1" });
        git(directory, { "config", "vorlix.restoreSourceBranch", "main" });
        writeLargeTree(directory / "Large", name);
        return directory;
    };
    // The commit without parents, which in this linear history is the oldest one.
    auto firstCommit = [this](const fs::path& directory) { return GitCommit::ID(git(directory, { "rev-list", "--max-parents=0", "HEAD" })); };
    const std::vector<Case> cases {
        { "restore preview", onBranchWithLargeWork,
            [firstCommit](AgentProjectGitRepository repository, const fs::path& directory, std::stop_token stop) {
                return repository.startRestorePreview(firstCommit(directory), stop);
            } },
        { "restore (leaving the preview)", previewingWithLargeWork,
            [](AgentProjectGitRepository repository, const fs::path&, std::stop_token stop) { return repository.cancelRestorePreview(stop); } },
        { "apply", previewingWithLargeWork,
            [](AgentProjectGitRepository repository, const fs::path&, std::stop_token stop) { return repository.applyRestore(stop); } },
        { "checkout",
            [this](const std::string& name) {
                // Here the large tree is committed on its own branch. Going back to main takes the
                // 800 files out of the working tree, so the checkout under test has to write them
                // all again.
                auto directory = makeProject(name, { "First" });
                git(directory, { "checkout", "-q", "-b", "large" });
                writeLargeTree(directory / "Large", name);
                git(directory, { "add", "-A" });
                git(directory, { "commit", "-q", "-m", "Large" });
                git(directory, { "checkout", "-q", "main" });
                return directory;
            },
            [](AgentProjectGitRepository repository, const fs::path&, std::stop_token stop) { return repository.checkout("large", stop); } },
        { "commit", onBranchWithLargeWork,
            [](AgentProjectGitRepository repository, const fs::path&, std::stop_token stop) -> Task<> {
                // A coroutine of its own, so that the result of the commit is dropped and the case
                // fits Task<>. The repository and the token are parameters by value and live in
                // its frame until the commit ends.
                std::vector<ProjectFilePath> paths { ProjectFilePath("Large") };
                auto committing = repository.commitAddedFiles(std::move(paths), std::move(stop));
                co_await std::move(committing);
            } },
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        auto directory = c.setUp("project" + std::to_string(i));
        // The same project run to its end, for what "after" is.
        auto unstopped = m_root / (directory.filename().string() + "-unstopped");
        // Copied before anything runs, so both runs start from the same commits, config and files.
        fs::copy(directory, unstopped, fs::copy_options::recursive);
        // A default token can never be stopped, so this run goes to its end.
        awaitTask(c.operation(project(unstopped), unstopped, {}), std::chrono::seconds(120));
        const auto after = standing(unstopped);
        const auto before = standing(directory);
        // If both were equal, the last check of this loop would hold whatever the stop had done.
        ASSERT_NE(before, after) << c.name << ": the operation changes nothing to stop";

        std::stop_source source;
        bool stoppedInGit = false;
        QTimer watch;
        // Polls every millisecond while the awaited task keeps the event loop turning. The flag
        // records that the stop came from a lock seen on disk, and the stop is requested only
        // once.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!source.stop_requested() && fs::exists(directory / ".git/index.lock")) {
                stoppedInGit = true;
                source.request_stop();
            }
        });
        watch.start(1);
        EXPECT_EQ(outcome(c.operation(project(directory), directory, source.get_token())), "cancelled") << c.name;
        // Ended before standing() runs git again: a status can take the index lock as well and
        // must not count as the moment of the stop.
        watch.stop();
        EXPECT_TRUE(stoppedInGit) << c.name << ": the stop never came while git held the index";

        expectConsistent(directory, c.name);
        const auto now = standing(directory);
        // The stop may land just before or just after git makes its change final, so either end is
        // right. For the commit that is 800 untracked files on the old tree, or a clean status on
        // the new one; a half-written tree equals neither.
        EXPECT_TRUE(now == before || now == after) << c.name << ":\nnow    " << testing::PrintToString(now) << "\nbefore "
                                                    << testing::PrintToString(before) << "\nafter  " << testing::PrintToString(after);
    }
}

Conversation conversation(const std::string& id, const std::string& name)
{
    Conversation made;
    made.id = Conversation::ID(id);
    made.name = name;
    made.createdAt = Date { 700000000 };
    made.lastMessageAt = Date { 700000060 };
    return made;
}

// Each entry point that pushes is stopped while its push is in the middle of the transfer: the
// push and its remote helper are killed (the held connection drops), the sync ends as cancelled
// without logging a failure, hands its turn on, and leaves a repository the next sync pushes
// from.
TEST_F(StoppedGitOperations, AStopEndsEachMetadataSyncInItsPushAsCancelled)
{
    // A push over HTTP sends its objects to a path ending in /git-receive-pack, after asking for
    // the refs at another one, so only the transfer is held. The server reads the flag by
    // reference, which lets the loop below switch the stall off for the follow-up sync.
    bool stallPushes = true;
    test::StallingGitServer stalling(m_root / "served", authorization, "git",
        [&stallPushes](const std::string& path) { return stallPushes && path.ends_with("/git-receive-pack"); });
    const auto origin = "http://127.0.0.1:" + std::to_string(stalling.server.port());
    // Two conversations with conv-1 active, so the rename case works on one that is not active.
    const MetadataSyncCoordinator::ProjectConversations record { { conversation("conv-1", "First"), conversation("conv-2", "Second") },
        Conversation::ID("conv-1") };

    struct Case {
        std::string name;
        std::function<Task<>(MetadataSyncCoordinator& coordinator, std::stop_token stop)> operation;
    };
    const std::vector<Case> cases {
        { "conversation", [&](MetadataSyncCoordinator& coordinator, std::stop_token stop) {
             return coordinator.syncConversation(record, "conv-1", std::string("abc123"), std::nullopt, stop);
         } },
        { "active", [&](MetadataSyncCoordinator& coordinator, std::stop_token stop) { return coordinator.syncActiveConversation(record, stop); } },
        { "rename", [&](MetadataSyncCoordinator& coordinator, std::stop_token stop) { return coordinator.syncRename(record, "conv-2", stop); } },
        { "backfill",
            [&](MetadataSyncCoordinator& coordinator, std::stop_token stop) { return coordinator.backfillExistingConversations(record, stop); } },
        { "all-transcripts",
            [&](MetadataSyncCoordinator& coordinator, std::stop_token stop) -> Task<> {
                // The captures belong to the lambda and not to the coroutine frame; the list of
                // cases keeps the lambda alive until the task has ended.
                auto syncing = coordinator.syncAllTranscripts(record, std::move(stop));
                co_await std::move(syncing);
            } },
    };
    for (const auto& c : cases) {
        // A bare repository per case, since git by default refuses a push to the branch a
        // repository has checked out.
        const auto served = m_root / "served" / (c.name + ".git");
        git(m_root, { "init", "-q", "--bare", "-b", "main", served.string() });
        const auto folder = m_root / "base/Metadata" / c.name;
        MetadataGitRepository manager(GitRepository(folder, { std::string("Authorization: ") + authorization }, origin), "tester@example.com");
        MetadataSyncCoordinator coordinator(c.name, manager, MetadataRepoWriter { folder },
            stalling.server.url("/" + c.name + ".git").toString().toStdString(),
            [](AIModel::Family) { return std::shared_ptr<const AgentConnection::StoredTranscripts>(); });

        std::stop_source source;
        // The server is shared by the cases and its count keeps growing, so only the difference
        // tells about this one.
        const auto stalledBefore = stalling.stalledCount();
        stallPushes = true;
        // The server itself requests the stop while it holds the push, so no timing is involved.
        stalling.onStall = [&] { source.request_stop(); };
        {
            // Captures the log of the stopped sync alone, not that of the sync that follows.
            Logger::Capture logs;
            EXPECT_EQ(outcome(c.operation(coordinator, source.get_token())), "cancelled") << c.name;
            for (const auto& line : logs.records())
                EXPECT_NE(line.level, Logger::Level::Error) << c.name << ": " << line.message;
        }
        // The callback refers to the stop source of this round, which is gone in the next.
        stalling.onStall = nullptr;
        // Exactly one more: the sync got as far as its push and did not try a second one after the
        // stop.
        EXPECT_EQ(stalling.stalledCount(), stalledBefore + 1) << c.name << ": the stop did not come in the push";
        // The server may notice the dropped connection a little after the task has ended, hence
        // the wait.
        EXPECT_TRUE(test::spinUntil([&] { return !stalling.anyStalledStillConnected(); })) << c.name << ": the remote helper outlived the stop";
        EXPECT_FALSE(coordinator.isSyncInProgress()) << c.name;
        expectConsistent(folder, c.name);

        // What the stopped sync committed goes with the next one.
        stallPushes = false;
        // The same plain sync follows each case. Equal tips of main then show that the commits
        // left by the stopped sync arrived together with its own.
        awaitTask(coordinator.syncActiveConversation(record));
        EXPECT_EQ(git(served, { "rev-parse", "main" }), git(folder, { "rev-parse", "main" })) << c.name;
    }
}

} // namespace vorlix::StoppedGitOperationsPeerTests
