/*
 * Drives AgentProjectGitRepository with real git against an origin served over HTTP from the
 * fixture's temporary folder. A test usually serves the origin, makes a project, points its remote
 * at the served address and then pulls or pushes. The outcome is read as commit ids, on one side
 * from the project folder and on the other straight from the served repository. A second clone
 * plays another device whose commits make the two sides differ.
 */
#include "AppServer/Repository/AgentProjectGitRepository.h"
#include "Foundation/Git/GitOperationError.h"
#include "GitProjectFixture.h"

#include <gtest/gtest.h>

using namespace vorlix;
using test::awaitTask;
using test::readFile;
using test::writeFile;
namespace fs = std::filesystem;

namespace {

class RemoteBranchesPeer : public test::GitProjectFixture {
protected:
    // The callback given to the repository captures the fixture and counts its runs in
    // m_pushCallbacks, so the repository must not outlive the test. With "imported" left out, the
    // project counts as not imported.
    AgentProjectGitRepository project(const fs::path& directory, bool imported = false)
    {
        return AgentProjectGitRepository(credentialed(directory), "tester@example.com", imported, [this]() -> Task<> {
            ++m_pushCallbacks;
            co_return;
        });
    }

    // Turns any revision, such as "HEAD~1" or a full ref name, into its commit id, so two
    // repositories can be compared by text.
    std::string id(const fs::path& directory, const std::string& revision) const { return git(directory, { "rev-parse", revision }); }
    // Looks into the served repository on disk, past HTTP and the project's own tracking refs, so
    // it shows what a push really wrote there.
    std::string served(const std::string& revision) const { return id(m_root / "served/origin.git", revision); }

    // A second copy of the origin, as another device has it.
    fs::path otherCopy(const std::string& url)
    {
        // The folder name is fixed, so a test can call this once: git does not clone into a folder
        // that already has content.
        auto other = m_root / "other";
        fs::create_directories(other);
        remoteGit(other, { "clone", "-q", url, "." });
        // Without an identity of its own, committing here would depend on the git settings of the
        // machine.
        git(other, { "config", "user.name", "Other" });
        git(other, { "config", "user.email", "other@example.com" });
        return other;
    }

    // The subject is also the file's content: "Theirs" writes "Theirs\n". Using the same subject
    // twice for one file would leave git nothing to commit, so tests vary it.
    void commitIn(const fs::path& directory, const std::string& file, const std::string& subject)
    {
        writeFile(directory / file, subject + "\n");
        git(directory, { "add", "-A" });
        git(directory, { "commit", "-q", "-m", subject });
    }

    int m_pushCallbacks = 0;
};

} // namespace

TEST_F(RemoteBranchesPeer, PushesMainAndTheRestoreBranches)
{
    auto url = serveOrigin();
    auto directory = makeProject("project", { "A", "B" });
    auto repository = project(directory);
    // Sets an address first and then another one. The second call has to replace the existing
    // "origin", since adding a remote that exists is an error in git.
    awaitTask(repository.configureRemote("http://127.0.0.1:1/elsewhere.git"));
    awaitTask(repository.configureRemote(url));
    EXPECT_EQ(git(directory, { "remote", "get-url", "origin" }), url);

    // The pushes the repository started since the last look.
    const auto log = logGitCommands();
    // Counts the logged commands that begin with "push " and then deletes the log, so every call
    // starts again from zero. A log that does not exist counts as none.
    auto pushes = [&] {
        int count = 0;
        std::istringstream lines(fs::exists(log) ? readFile(log) : std::string());
        for (std::string line; std::getline(lines, line);)
            count += line.starts_with("push ");
        fs::remove(log);
        return count;
    };

    // No restore branch yet: only "main" goes to the remote, in one push.
    awaitTask(repository.pushToRemote());
    EXPECT_EQ(served("main"), id(directory, "main"));
    EXPECT_EQ(m_pushCallbacks, 1);
    EXPECT_EQ(pushes(), 1);

    // A restore branch is named after the full id of the commit it keeps, here the one before the
    // tip.
    git(directory, { "branch", "vorlix/restore/" + id(directory, "HEAD~1"), "HEAD~1" });
    awaitTask(repository.pushToRemote());
    EXPECT_EQ(served("refs/heads/vorlix/restore/" + id(directory, "HEAD~1")), id(directory, "HEAD~1"));
    // The callback count runs on over the whole test while pushes() starts afresh. So this call
    // made two git pushes, yet ran the callback once, taking it from 1 to 2.
    EXPECT_EQ(m_pushCallbacks, 2);
    EXPECT_EQ(pushes(), 2);
}

TEST_F(RemoteBranchesPeer, AnUnchangedRemoteIsLeftUnwrittenAndAPullComesBackToMain)
{
    auto url = serveOrigin();
    auto directory = makeProject("project", { "A" });
    auto repository = project(directory);
    awaitTask(repository.configureRemote(url));

    // The same address again: the configuration file is the one it was.
    const auto config = directory / ".git" / "config";
    // The write time is compared, not the content, because setting a value anew makes git replace
    // the file even when the value is the same.
    const auto written = fs::last_write_time(config);
    awaitTask(repository.configureRemote(url));
    EXPECT_EQ(fs::last_write_time(config), written);

    // Away from "main", the pull checks it out again (and publishes it: the remote has none).
    git(directory, { "checkout", "-q", "-b", "elsewhere" });
    awaitTask(repository.pullFromRemote());
    EXPECT_EQ(git(directory, { "branch", "--show-current" }), "main");
    EXPECT_EQ(served("main"), id(directory, "main"));
}

TEST_F(RemoteBranchesPeer, KeepsTheRemotesOtherCommitsBeforeReplacingThem)
{
    auto url = serveOrigin();
    auto directory = makeProject("project", { "A" });
    auto repository = project(directory);
    awaitTask(repository.configureRemote(url));
    awaitTask(repository.pushToRemote());

    // Cloned after the first push, so both copies share commit "A" and can diverge from there.
    auto other = otherCopy(url);
    commitIn(other, "theirs.txt", "Theirs");
    remoteGit(other, { "push", "-q", "origin", "main" });
    const auto theirs = id(other, "HEAD");
    // Each side now has one commit on top of "A" that the other lacks, so neither can be
    // fast-forwarded to the other.
    commitIn(directory, "ours.txt", "Ours");

    // Diverged: the local branch wins, but the remote's tip lives on as a restore branch, there too.
    awaitTask(repository.pullFromRemote());
    EXPECT_EQ(served("main"), id(directory, "main"));
    EXPECT_EQ(served("refs/heads/vorlix/restore/" + theirs), theirs);
    // The restore branch is checked in the project as well as on the remote, so the replaced
    // commit can be reached from either.
    EXPECT_EQ(id(directory, "refs/heads/vorlix/restore/" + theirs), theirs);

    // The same for a plain push over a remote that moved on.
    commitIn(other, "more.txt", "More of theirs");
    // The served "main" now holds our commit, which the other copy never fetched, so git would
    // refuse this push without the force.
    remoteGit(other, { "push", "-q", "--force", "origin", "main" });
    const auto more = id(other, "HEAD");
    // No fetch or pull comes between, so the push itself has to find out that the remote's tip
    // changed and keep it before overwriting.
    awaitTask(repository.pushToRemote());
    EXPECT_EQ(served("main"), id(directory, "main"));
    EXPECT_EQ(served("refs/heads/vorlix/restore/" + more), more);
}

TEST_F(RemoteBranchesPeer, BringsInARemoteAheadWithoutDiscardingEdits)
{
    auto url = serveOrigin();
    auto directory = makeProject("project", { "A" });
    auto repository = project(directory);
    awaitTask(repository.configureRemote(url));

    // The remote has no "main": ours is published.
    awaitTask(repository.pullFromRemote());
    EXPECT_EQ(served("main"), id(directory, "main"));

    auto other = otherCopy(url);
    commitIn(other, "theirs.txt", "Theirs");
    remoteGit(other, { "push", "-q", "origin", "main" });
    // The incoming commit adds "theirs.txt" and does not touch this file. Git can therefore
    // fast-forward with the edit in place.
    writeFile(directory / "file0.txt", "an edit not yet committed\n");
    awaitTask(repository.pullFromRemote());
    EXPECT_EQ(id(directory, "main"), id(other, "main"));
    EXPECT_EQ(readFile(directory / "file0.txt"), "an edit not yet committed\n");
    EXPECT_EQ(readFile(directory / "theirs.txt"), "Theirs\n");

    // An edit the fast-forward would overwrite: refused, and the edit stays.
    commitIn(other, "theirs.txt", "Theirs again");
    remoteGit(other, { "push", "-q", "origin", "main" });
    // This edit is to the very file the next remote commit changes. Moving the branch would
    // overwrite it, so both ways of pulling have to throw and leave the text alone.
    writeFile(directory / "theirs.txt", "my own edit\n");
    EXPECT_THROW(awaitTask(repository.pullFromRemote()), GitOperationError);
    EXPECT_EQ(readFile(directory / "theirs.txt"), "my own edit\n");
    EXPECT_THROW(awaitTask(repository.pullCurrentBranchIfFastForward()), GitOperationError);
    EXPECT_EQ(readFile(directory / "theirs.txt"), "my own edit\n");
    // Brings the committed text back, which removes the only obstacle. The same pull that threw
    // above now succeeds, and the older edit in "file0.txt" has lasted through all of it.
    fs::remove(directory / "theirs.txt");
    git(directory, { "checkout", "-q", "--", "theirs.txt" });
    awaitTask(repository.pullCurrentBranchIfFastForward());
    EXPECT_EQ(id(directory, "main"), id(other, "main"));
    EXPECT_EQ(readFile(directory / "file0.txt"), "an edit not yet committed\n");
}

TEST_F(RemoteBranchesPeer, FastForwardsOnlyABranchTheRemoteHasAndIsAhead)
{
    auto url = serveOrigin();
    auto directory = makeProject("project", { "A", "B" });
    auto repository = project(directory, true);
    awaitTask(repository.configureRemote(url));
    awaitTask(repository.pushToRemote());

    // Detached: nothing at all, not even a fetch.
    git(directory, { "checkout", "-q", "--detach", "HEAD~1" });
    // The server's request count shows whether the network was used at all, which the state of the
    // branches could not.
    auto requests = m_server->requestCount();
    awaitTask(repository.pullCurrentBranchIfFastForward());
    EXPECT_EQ(m_server->requestCount(), requests);

    // A branch the remote lacks: fetched, nothing else.
    git(directory, { "checkout", "-q", "-b", "local-only" });
    awaitTask(repository.pullCurrentBranchIfFastForward());
    // Still compared with the count taken before the detached case. As that case added none, any
    // increase comes from this call.
    EXPECT_GT(m_server->requestCount(), requests);
    // The branch was made at the detached commit, "main~1", and has to stay there even though the
    // remote's "main" is one commit further on.
    EXPECT_EQ(id(directory, "HEAD"), id(directory, "main~1"));

    // Local ahead: nothing changes and nothing is pushed.
    git(directory, { "checkout", "-q", "main" });
    commitIn(directory, "ahead.txt", "Ahead");
    awaitTask(repository.pullCurrentBranchIfFastForward());
    // After the new commit, "main~1" is the commit pushed at the start, so the remote has not
    // moved.
    EXPECT_EQ(served("main"), id(directory, "main~1"));
}

TEST_F(RemoteBranchesPeer, PushesOnlyWorkBranches)
{
    auto url = serveOrigin();
    auto directory = makeProject("project", { "A" });
    auto repository = project(directory, true);
    awaitTask(repository.configureRemote(url));
    struct Case {
        std::string branch;
        bool pushed;
    };
    // The branch name alone decides: the comparison is exact, so "Main" counts as a work branch
    // while "main" does not.
    const std::vector<Case> cases { { "main", false }, { "master", false }, { "trunk", false }, { "Main", true }, { "feature/x", true } };
    for (const auto& c : cases) {
        // With -B an existing branch such as "main" is taken over instead of causing an error. All
        // the branches end up on the same commit, so nothing but the name differs between cases.
        git(directory, { "checkout", "-q", "-B", c.branch });
        auto callbacks = m_pushCallbacks;
        awaitTask(repository.pushCurrentBranchIfNonDefault());
        // The counter is never reset, so the difference is what this one call added: 1 for a
        // pushed branch and 0 for a skipped one.
        EXPECT_EQ(m_pushCallbacks - callbacks, c.pushed ? 1 : 0) << c.branch;
        // The last argument lets git fail without failing the test, and the result then starts
        // with "(failed)". For rev-parse this means that the served repository has no such branch.
        EXPECT_EQ(git(m_root / "served/origin.git", { "rev-parse", "--verify", "-q", "refs/heads/" + c.branch }, true).starts_with("(failed)"),
            !c.pushed)
            << c.branch;
    }
    // The push also makes "origin" the remote of the branch in the project's configuration.
    EXPECT_EQ(git(directory, { "config", "branch.feature/x.remote" }), "origin");
}

TEST_F(RemoteBranchesPeer, FindsTheDefaultBranchAndWhetherItHasNewCommits)
{
    auto url = serveOrigin();
    auto directory = makeProject("project", { "A" });
    auto repository = project(directory, true);

    // Blank revision: nothing, without asking git; no remote at all: nothing.
    EXPECT_EQ(awaitTask(repository.defaultBranchUpdateStatus(" \n")), std::nullopt);
    EXPECT_EQ(awaitTask(repository.defaultBranchUpdateStatus("HEAD")), std::nullopt);
    // A remote that cannot be reached gives no status, just like no remote, and not an error.
    awaitTask(repository.configureRemote("http://127.0.0.1:1/unreachable.git"));
    EXPECT_EQ(awaitTask(repository.defaultBranchUpdateStatus("HEAD")), std::nullopt);
    awaitTask(repository.configureRemote(url));

    // No "refs/remotes/origin/HEAD" (a fetch never sets it): master before trunk, then trunk.
    auto publisher = makeProject("publisher", { "P" });
    // Both branches get the same commit, so only the order of preference can explain which name is
    // reported. The commit comes from another project, so HEAD does not contain it and the flag is
    // true.
    remoteGit(publisher, { "push", "-q", url, "HEAD:refs/heads/trunk", "HEAD:refs/heads/master" });
    EXPECT_EQ(awaitTask(repository.defaultBranchUpdateStatus("HEAD")), (DefaultBranchUpdateStatus { "master", true }));
    remoteGit(publisher, { "push", "-q", url, ":refs/heads/master" });
    // Deleting the branch on the server is not enough: a fetch without pruning keeps the tracking
    // ref, and "master" could still be found through it.
    git(directory, { "update-ref", "-d", "refs/remotes/origin/master" });
    EXPECT_EQ(awaitTask(repository.defaultBranchUpdateStatus("HEAD")), (DefaultBranchUpdateStatus { "trunk", true }));
    // HEAD now is the remote's tip, so the name stays and the flag turns false.
    git(directory, { "checkout", "-q", "-B", "main", "origin/trunk" });
    EXPECT_EQ(awaitTask(repository.defaultBranchUpdateStatus("HEAD")), (DefaultBranchUpdateStatus { "trunk", false }));
    // An unknown revision counts as lacking the branch's commits. The flag is true here although
    // HEAD itself is up to date.
    EXPECT_EQ(awaitTask(repository.defaultBranchUpdateStatus("no-such-revision")), (DefaultBranchUpdateStatus { "trunk", true }));

    // With origin/HEAD set, it names the branch.
    git(directory, { "symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/trunk" });
    EXPECT_EQ(awaitTask(repository.defaultBranchUpdateStatus("HEAD"))->name, "trunk");
    remoteGit(publisher, { "push", "-q", url, ":refs/heads/trunk" });
    git(directory, { "symbolic-ref", "-d", "refs/remotes/origin/HEAD" });
    // Pruning may fail without harm to the test, as the next command deletes the tracking ref
    // directly.
    git(directory, { "fetch", "-q", "--prune", "origin" }, true);
    git(directory, { "update-ref", "-d", "refs/remotes/origin/trunk" });
    EXPECT_EQ(awaitTask(repository.defaultBranchUpdateStatus("HEAD")), std::nullopt);
}

TEST_F(RemoteBranchesPeer, ClonesOverHTTPWithTheHeaderOnly)
{
    auto url = serveOrigin();
    auto publisher = makeProject("publisher", { "P" });
    remoteGit(publisher, { "push", "-q", url, "HEAD:refs/heads/main" });
    fs::create_directories(m_root / "clone");
    // The repository gets its credentials as an Authorization header and in no other way, and the
    // folder it clones into already exists but is empty.
    auto repository = AgentProjectGitRepository(
        GitRepository(m_root / "clone", { std::string("Authorization: ") + authorization }), "tester@example.com");
    awaitTask(repository.clone(url));
    EXPECT_EQ(id(m_root / "clone", "HEAD"), id(publisher, "HEAD"));
    EXPECT_EQ(git(m_root / "clone", { "config", "--local", "user.email" }), "tester@example.com");
    EXPECT_EQ(git(m_root / "clone", { "config", "--local", "credential.helper" }), "");

    fs::create_directories(m_root / "local");
    auto local = AgentProjectGitRepository(GitRepository(m_root / "local", { std::string("Authorization: ") + authorization }));
    // Both forms name a repository that exists and that git itself could clone, so the refusal is
    // about the kind of address and not about a missing source.
    for (const auto& source : { (m_root / "served/origin.git").string(), "file://" + (m_root / "served/origin.git").string() }) {
        try {
            awaitTask(local.clone(source));
            // Unlike FAIL(), this does not leave the test, so the second address is tried as well.
            ADD_FAILURE() << "cloned " << source;
        } catch (const GitOperationError& error) {
            EXPECT_EQ(error.description(), "Failed to launch git: clone URL must be an http or https URL");
        }
    }
    // The address is checked before git creates anything, so a refused clone leaves no repository
    // behind.
    EXPECT_FALSE(fs::exists(m_root / "local/.git"));
}
