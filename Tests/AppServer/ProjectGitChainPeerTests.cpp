/*
 * Runs the server's git work against real repositories: the order in which queued operations run,
 * also across two sessions of one project, and the timeline read from a history. `SetUp` leaves a
 * project folder with one commit, "first", on the branch main. The tests then queue operations
 * through a project session or read the timeline, and compare the result with what git itself
 * reports.
 */
#include "AppServerTestSupport.h"
#include "GitProjectFixture.h"

#include "AppServer/Projects/ProjectFiles.h"
#include "AppServer/Registry/ProjectSessions.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;

// A server whose project folders are real repositories.
class ProjectGitChainWork : public test::GitProjectFixture {
protected:
    const AgentProject::ID projectID { "p1" };
    std::unique_ptr<test::ServerFixture> f;
    fs::path folder;

    void SetUp() override
    {
        // The base fixture comes first, because the helpers used below belong to it. The folder's
        // path is asked of the server, so the repository lies exactly where the server will look
        // for it.
        GitProjectFixture::SetUp();
        f = std::make_unique<test::ServerFixture>();
        folder = f->server->agentProvisioning().projectDirectoryURL(projectID);
        fs::create_directories(folder);
        // The branch name is fixed because `addCommits` writes to refs/heads/main, whatever
        // default the machine's git has.
        git(folder, { "init", "-q", "-b", "main" });
        // The identity is stored in the repository, so commits that the server's own code makes
        // here find one too.
        git(folder, { "config", "user.name", "Tester" });
        git(folder, { "config", "user.email", "tester@example.com" });
        test::writeFile(folder / "first.txt", "first\n");
        git(folder, { "add", "-A" });
        git(folder, { "commit", "-q", "-m", "first" });
    }

    void TearDown() override
    {
        // The server goes before the base fixture is torn down.
        f.reset();
        GitProjectFixture::TearDown();
    }

    // Stages everything and commits it, as a turn's commit does: git holds "index.lock" while
    // it runs.
    static Task<> commitAll(GitRepository repository, std::string message)
    {
        // Both parameters are taken by value, so the coroutine owns them while it is suspended and
        // does not depend on its caller's variables.
        std::vector<std::string> add { "add", "-A" };
        co_await repository.run(std::move(add));
        std::vector<std::string> commit { "commit", "-q", "-m", std::move(message) };
        co_await repository.run(std::move(commit));
    }

    // `count` commits made in one go by git's fast-import, newest "commit <count>".
    void addCommits(int count)
    {
        std::string stream;
        for (int i = 1; i <= count; ++i) {
            const std::string message = "commit " + std::to_string(i);
            // Dates rise by one second per commit, so commit 250 is dated 1'700'000'250 and the
            // newest can be recognised by its date.
            stream += "commit refs/heads/main\ncommitter Tester <tester@example.com> " + std::to_string(1'700'000'000 + i) + " +0000\n";
            // fast-import reads exactly as many bytes as "data" announces, so the count has to
            // match the text: "commit 250" is announced as 10.
            stream += "data " + std::to_string(message.size()) + "\n" + message + "\n";
            if (i == 1)
                stream += "from refs/heads/main^0\n";
            // Only the first commit names a parent, the existing tip of main. Later ones in the
            // same stream continue the branch by themselves.
            stream += "M 644 inline n.txt\ndata " + std::to_string(std::to_string(i).size()) + "\n" + std::to_string(i) + "\n\n";
        }
        const auto input = m_root / "fast-import.txt";
        test::writeFile(input, stream);
        // The file's path is handed over as "$0" instead of being put into the command, so spaces
        // or quotes in it are not interpreted by the shell.
        Process::Configuration configuration { .arguments = { "sh", "-c", "git fast-import --quiet < \"$0\"", input.string() },
            .workingDirectory = folder };
        const auto result = awaitTask(Process::run(configuration));
        ASSERT_TRUE(result.status.isSuccess()) << result.standardError;
        // fast-import moves the branch but leaves the index and the working files as they were.
        // The reset brings them in line with the new tip.
        git(folder, { "reset", "-q", "--hard", "main" });
    }
};

TEST_F(ProjectGitChainWork, ACommitQueuedBeforeAReleaseFinishesAndTheNextSessionWaitsForIt)
{
    auto first = f->server->projectSessions().projectSession(projectID);
    const auto repository = first->gitRepository.repo;
    auto order = std::make_shared<std::vector<std::string>>();
    Event gate;
    test::writeFile(folder / "turn.txt", "the turn's work\n");
    // The lambda captures by value, as it has to outlive the session that is released below. The
    // copied event still answers to `gate.set()`.
    auto turnCommit = first->enqueueGitOperation([gate, repository, order]() -> Task<> {
        co_await gate.wait();
        co_await commitAll(repository, "turn");
        order->push_back("turn committed");
    });

    // The last subscriber leaves right after the turn: the session goes, its commit does not.
    awaitTask(f->server->projectSessions().releaseProjectSessionIfUnused(projectID));
    EXPECT_EQ(f->server->projectSessions().sessionCount(), 0u);
    // Drops the test's own reference, so that it does not keep the first session alive.
    first.reset();

    // A subscriber comes back while the commit still waits: the new session's git work queues
    // behind it instead of running beside it on the same repository.
    auto second = f->server->projectSessions().projectSession(projectID);
    const fs::path lock = folder / ".git" / "index.lock";
    auto next = second->enqueueGitOperation([repository, order, lock, folder = folder]() -> Task<> {
        // Notes whether git's lock exists at the moment this operation starts. "lock held" would
        // mean that it runs beside the first commit.
        order->push_back(fs::exists(lock) ? "lock held" : "no lock");
        test::writeFile(folder / "user.txt", "the user's file\n");
        co_await commitAll(repository, "user file");
        order->push_back("user file committed");
    });
    // Gives both operations the chance to run. The order list stays empty because the first waits
    // at the gate and the second waits behind the first.
    test::drainEvents();
    EXPECT_TRUE(order->empty());

    gate.set();
    awaitTask(std::move(turnCommit));
    awaitTask(std::move(next));
    EXPECT_EQ(*order, (std::vector<std::string> { "turn committed", "no lock", "user file committed" }));
    EXPECT_EQ(subjects(folder), "user file\nturn\nfirst");
    EXPECT_FALSE(fs::exists(lock));
}

TEST_F(ProjectGitChainWork, AnOperationQueuedAfterAFailedOneStillRuns)
{
    auto session = f->server->projectSessions().projectSession(projectID);
    const auto repository = session->gitRepository.repo;
    // Nothing to commit: git fails.
    auto failing = session->enqueueGitOperation([repository]() -> Task<> {
        std::vector<std::string> commit { "commit", "-q", "-m", "empty" };
        co_await repository.run(std::move(commit));
    });
    test::writeFile(folder / "later.txt", "later\n");
    auto later = session->enqueueGitOperation([repository]() { return commitAll(repository, "later"); });
    // The error reaches whoever waits for the failed operation and does not spread to the one
    // queued after it.
    EXPECT_ANY_THROW(awaitTask(std::move(failing)));
    awaitTask(std::move(later));
    EXPECT_EQ(subjects(folder), "later\nfirst");
}

TEST_F(ProjectGitChainWork, ALongHistoryIsPublishedWithItsLatestTwoHundredCommits)
{
    addCommits(250);
    const auto content = awaitTask(ProjectFiles::restoreTimelineContent(f->server->projectSessions().projectSession(projectID)->gitRepository));
    // The history has 251 commits, "first" and 250 more. The latest 200 run from "commit 250" down
    // to "commit 51", as 250 - 199 is 51.
    ASSERT_EQ(content.entries.size(), 200u);
    EXPECT_EQ(content.entries.front().message, "commit 250");
    EXPECT_EQ(content.entries.front().commitID.stringValue(), git(folder, { "rev-parse", "HEAD" }));
    EXPECT_EQ(content.entries.front().date, Date::fromUnix(1'700'000'250));
    EXPECT_FALSE(content.entries.front().isFuture);
    EXPECT_EQ(content.entries.back().message, "commit 51");
    ASSERT_TRUE(content.headCommitID);
    EXPECT_EQ(content.headCommitID->stringValue(), git(folder, { "rev-parse", "HEAD" }));
    EXPECT_FALSE(content.isDetachedHead);
}

TEST_F(ProjectGitChainWork, AnUnreadableHistoryIsAnEmptyTimelineThatIsNotDetached)
{
    // The cases run one after the other on the same folder, so the second starts from the
    // repository that the first has broken.
    const struct {
        const char* name;
        std::function<void()> breakIt;
    } cases[] = {
        { "a detached head whose objects are gone",
            [&] {
                // Detaching writes the commit's id into HEAD, so HEAD alone would say "detached".
                // The result must not say so when the commit cannot be read.
                git(folder, { "checkout", "-q", "--detach" });
                fs::remove_all(folder / ".git" / "objects");
                // The empty folder is put back so that git still recognises a repository, only one
                // without any objects.
                fs::create_directories(folder / ".git" / "objects");
            } },
        { "no repository at all", [&] { fs::remove_all(folder / ".git"); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.breakIt();
        const auto content = awaitTask(ProjectFiles::restoreTimelineContent(AgentProjectGitRepository(GitRepository(folder))));
        EXPECT_TRUE(content.entries.empty());
        EXPECT_FALSE(content.headCommitID);
        EXPECT_FALSE(content.isDetachedHead);
    }
}

} // namespace
} // namespace vorlix
