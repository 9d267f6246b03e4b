/*
 * Exercises the restore timeline of AgentProjectGitRepository on real git repositories and reads
 * the outcome back with git commands. A preview detaches HEAD at an older commit while the branch
 * stays where it was. From there a cancel returns to the branch, and an apply moves the branch to
 * the previewed commit and keeps the tip it left under "refs/vorlix/restore-future" and a branch
 * in "refs/heads/vorlix/restore/". Each test runs its steps on one directory, so later checks
 * depend on the refs that earlier steps left.
 */
#include "AppServer/Repository/AgentProjectGitRepository.h"
#include "GitProjectFixture.h"

#include <gtest/gtest.h>

using namespace vorlix;
using test::awaitTask;
using test::readFile;
using test::writeFile;
namespace fs = std::filesystem;

namespace {

class RestoreTimelinePeer : public test::GitProjectFixture {
protected:
    // Resolves a revision to its full commit hash at the moment of the call. Names relative to
    // HEAD mean something else once a preview has moved HEAD, so tests take the hashes they need
    // beforehand.
    std::string id(const fs::path& directory, const std::string& revision) const { return git(directory, { "rev-parse", revision }); }

    // "subject" per entry, a "*" before a future one.
    static std::string entries(const AgentProjectGitRepository::RestoreTimeline& timeline)
    {
        std::string text;
        // Newest first, as the timeline lists them: a branch taken back from C to B, with C kept
        // as the future, reads "*C B A".
        for (const auto& entry : timeline.entries)
            text += (text.empty() ? "" : " ") + std::string(entry.isFuture ? "*" : "") + entry.commit.subject;
        return text;
    }

    std::string restoreRefs(const fs::path& directory) const
    {
        // One line for each restore branch, its name and its commit separated by a space; callers
        // split at that space. Empty when there is no such branch.
        return git(directory, { "for-each-ref", "--format=%(refname) %(objectname)", "refs/heads/vorlix/restore/" });
    }
};

} // namespace

TEST_F(RestoreTimelinePeer, ListsNothingForAnEmptyRepositoryAndOneCommitForACountBelowOne)
{
    fs::create_directories(m_root / "empty");
    auto empty = awaitTask(project(m_root / "empty").restoreTimeline(200));
    EXPECT_EQ(empty, AgentProjectGitRepository::RestoreTimeline::empty());

    auto directory = makeProject("project", { "A", "B", "C" });
    auto repository = project(directory);
    // A count of 0 or -5 is raised to one, so the newest commit is still listed.
    EXPECT_EQ(entries(awaitTask(repository.restoreTimeline(0))), "C");
    EXPECT_EQ(entries(awaitTask(repository.restoreTimeline(-5))), "C");
    auto timeline = awaitTask(repository.restoreTimeline(200));
    EXPECT_EQ(entries(timeline), "C B A");
    EXPECT_EQ(timeline.headCommitID->stringValue(), id(directory, "HEAD"));
    EXPECT_FALSE(timeline.isDetachedHead);
    EXPECT_EQ(timeline.futureCommitID(), std::nullopt);

    // A future that is not newer than the branch is no future.
    git(directory, { "update-ref", "refs/vorlix/restore-future", "HEAD~1" });
    EXPECT_EQ(entries(awaitTask(repository.restoreTimeline(200))), "C B A");
    git(directory, { "update-ref", "refs/vorlix/restore-future", "HEAD" });
    EXPECT_EQ(entries(awaitTask(repository.restoreTimeline(200))), "C B A");
}

TEST_F(RestoreTimelinePeer, PreviewsCancelsAppliesAndRedoes)
{
    auto directory = makeProject("project", { "A", "B", "C" });
    auto repository = project(directory);
    const auto a = id(directory, "HEAD~2");
    const auto b = id(directory, "HEAD~1");
    const auto c = id(directory, "HEAD");

    // Preview, change things, cancel: back on the tip, the preview's work set aside, not lost.
    awaitTask(repository.startRestorePreview(GitCommit::ID(a)));
    auto previewing = awaitTask(repository.restoreTimeline(200));
    EXPECT_TRUE(previewing.isDetachedHead);
    EXPECT_EQ(previewing.headCommitID->stringValue(), a);
    // The list still starts from the branch's tip. Read from the detached HEAD, it would show only
    // "A".
    EXPECT_EQ(entries(previewing), "C B A");
    // Changes a tracked file and adds an untracked one, since git treats the two differently and
    // both have to be kept when the preview ends.
    writeFile(directory / "file0.txt", "edited in the preview\n");
    writeFile(directory / "untracked.txt", "made in the preview\n");
    awaitTask(repository.cancelRestorePreview());
    EXPECT_EQ(git(directory, { "branch", "--show-current" }), "main");
    EXPECT_EQ(id(directory, "HEAD"), c);
    EXPECT_EQ(git(directory, { "status", "--porcelain" }), "");
    EXPECT_FALSE(fs::exists(directory / "untracked.txt"));
    auto kept = restoreRefs(directory);
    ASSERT_FALSE(kept.empty());
    auto keptCommit = kept.substr(kept.find(' ') + 1);
    EXPECT_EQ(git(directory, { "show", keptCommit + ":untracked.txt" }), "made in the preview");
    EXPECT_EQ(git(directory, { "show", keptCommit + ":file0.txt" }), "edited in the preview");
    // The kept work is a commit directly on top of the previewed one, so its parent is A and not
    // the branch's tip.
    EXPECT_EQ(id(directory, keptCommit + "~1"), a);
    // Removes the kept branch again, because the check after the apply expects the restore branch
    // for C to be the only one.
    git(directory, { "update-ref", "-d", kept.substr(0, kept.find(' ')) });

    // Preview B and apply: the branch goes back to B, C is kept as the future and a restore branch.
    awaitTask(repository.startRestorePreview(GitCommit::ID(b)));
    awaitTask(repository.applyRestore());
    EXPECT_EQ(git(directory, { "branch", "--show-current" }), "main");
    EXPECT_EQ(id(directory, "main"), b);
    EXPECT_EQ(id(directory, "refs/vorlix/restore-future"), c);
    EXPECT_EQ(restoreRefs(directory), "refs/heads/vorlix/restore/" + c + " " + c);
    auto applied = awaitTask(repository.restoreTimeline(200));
    EXPECT_EQ(entries(applied), "*C B A");
    EXPECT_EQ(applied.futureCommitID()->stringValue(), c);

    // Applying on the branch with no preview moves nothing and keeps the future.
    awaitTask(repository.applyRestore());
    EXPECT_EQ(id(directory, "main"), b);
    EXPECT_EQ(id(directory, "refs/vorlix/restore-future"), c);

    // Redo: preview the future and apply it.
    awaitTask(repository.startRestorePreview(GitCommit::ID(c)));
    awaitTask(repository.applyRestore());
    EXPECT_EQ(id(directory, "main"), c);
    // The future was reached, so its ref is gone. The last argument lets the command fail, and the
    // failure comes back as text that starts with "(failed)".
    EXPECT_TRUE(git(directory, { "rev-parse", "--verify", "-q", "refs/vorlix/restore-future" }, true).starts_with("(failed)"));
    EXPECT_EQ(entries(awaitTask(repository.restoreTimeline(200))), "C B A");
    // Both tips an apply moved away from stay.
    EXPECT_EQ(id(directory, "refs/heads/vorlix/restore/" + b), b);
    EXPECT_EQ(id(directory, "refs/heads/vorlix/restore/" + c), c);
    auto refs = restoreRefs(directory);
    // One line break between lines means exactly two restore branches, the ones for B and C
    // checked above.
    EXPECT_EQ(std::count(refs.begin(), refs.end(), '\n'), 1) << refs;
}

TEST_F(RestoreTimelinePeer, CommitsUncommittedWorkBeforeAPreview)
{
    auto directory = makeProject("project", { "A", "B" });
    auto repository = project(directory);
    const auto a = id(directory, "HEAD~1");
    writeFile(directory / "draft.swift", "unsaved work\n");
    awaitTask(repository.startRestorePreview(GitCommit::ID(a)));
    awaitTask(repository.cancelRestorePreview());
    // The draft became a commit on the branch before HEAD moved away, so cancelling brings it back
    // as part of the history.
    EXPECT_EQ(subjects(directory), "Automatic commit of user-requested changes\nB\nA");
    EXPECT_EQ(readFile(directory / "draft.swift"), "unsaved work\n");

    // A second preview during the first keeps what the first one changed.
    awaitTask(repository.startRestorePreview(GitCommit::ID(a)));
    writeFile(directory / "during.txt", "written while previewing\n");
    // The automatic commit is now the tip of main, so "main~1" is B. This preview starts while the
    // first is still open and dirty.
    awaitTask(repository.startRestorePreview(GitCommit::ID(id(directory, "main~1"))));
    EXPECT_FALSE(fs::exists(directory / "during.txt"));
    auto kept = restoreRefs(directory);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(git(directory, { "show", kept.substr(kept.find(' ') + 1) + ":during.txt" }), "written while previewing");
    awaitTask(repository.cancelRestorePreview());
    EXPECT_EQ(git(directory, { "branch", "--show-current" }), "main");
}

TEST_F(RestoreTimelinePeer, MakesMainForAHistoryOnAnotherBranch)
{
    auto directory = makeProject("project", { "A", "B" });
    // Renames the only branch, which leaves the repository without a "main" until the timeline is
    // read.
    git(directory, { "branch", "-m", "main", "master" });
    auto timeline = awaitTask(project(directory).restoreTimeline(200));
    EXPECT_EQ(entries(timeline), "B A");
    EXPECT_EQ(id(directory, "refs/heads/main"), id(directory, "refs/heads/master"));
}

TEST_F(RestoreTimelinePeer, ReturnsAnImportedRepositoryToItsWorkBranch)
{
    auto directory = makeProject("imported", { "A", "B", "C" });
    git(directory, { "checkout", "-q", "-b", "feature/x" });
    auto repository = project(directory, true);
    const auto a = id(directory, "HEAD~2");
    const auto b = id(directory, "HEAD~1");

    awaitTask(repository.startRestorePreview(GitCommit::ID(a)));
    // The work branch is remembered in the repository's own configuration for the length of a
    // preview, since a detached HEAD no longer says where to return to.
    EXPECT_EQ(git(directory, { "config", "vorlix.restoreSourceBranch" }), "feature/x");
    EXPECT_EQ(entries(awaitTask(repository.restoreTimeline(200))), "C B A");
    awaitTask(repository.cancelRestorePreview());
    EXPECT_EQ(git(directory, { "branch", "--show-current" }), "feature/x");
    EXPECT_TRUE(git(directory, { "config", "vorlix.restoreSourceBranch" }, true).starts_with("(failed)"));

    awaitTask(repository.startRestorePreview(GitCommit::ID(b)));
    awaitTask(repository.applyRestore());
    EXPECT_EQ(git(directory, { "branch", "--show-current" }), "feature/x");
    EXPECT_EQ(id(directory, "feature/x"), b);
    // The future ref resolves to C, which also names the restore branch. Main equal to that branch
    // means that it still stands at C: only the work branch was taken back.
    EXPECT_EQ(id(directory, "main"), id(directory, "refs/heads/vorlix/restore/" + id(directory, "refs/vorlix/restore-future")));
    EXPECT_TRUE(git(directory, { "config", "vorlix.restoreSourceBranch" }, true).starts_with("(failed)"));
}
