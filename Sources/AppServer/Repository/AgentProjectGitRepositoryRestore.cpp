#include "AppServer/Repository/AgentProjectGitRepository.h"

#include "AppServer/Repository/GitFailureClassification.h"
#include "AppServer/Repository/GitOperationTask.h"
#include "Base/Async/Settled.h"
#include "Base/Async/Sleep.h"
#include "Base/Logging/Logger.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace vorlix {

using namespace GitFailureClassification;

namespace {

// The commit a ref or revision names, or absent when git cannot resolve it.
Task<std::optional<std::string>> resolved(GitRepository repo, std::string revision, std::stop_token stop = {})
{
    try {
        co_return co_await repo.revParseVerify(std::move(revision), std::move(stop));
    } catch (const GitError&) {
    }
    co_return std::nullopt;
}

} // namespace

Task<> AgentProjectGitRepository::restorePrologue(Self self, std::stop_token stop)
{
    co_await configureCommitIdentity(self, stop);
    if (!self.isImportedRepository)
        co_await self.repo.createBranchIfMissing(std::string(projectBranch), std::move(stop));
}

namespace {

// A revision's commit; absent when it names none (git's missing-commit answers).
Task<std::optional<std::string>> commitOf(GitRepository repo, std::string revision, std::stop_token stop)
{
    try {
        co_return co_await repo.revParseVerify(std::move(revision), std::move(stop));
    } catch (const GitError& error) {
        if (!isMissingCommitError(error))
            throw;
    }
    co_return std::nullopt;
}

// The branch's newest commits; absent when the branch has none (or does not exist).
Task<std::optional<std::vector<GitCommit>>> branchCommits(GitRepository repo, std::string branch, int maxCount, std::stop_token stop)
{
    try {
        // The full ref name, so that a file of the same name cannot make the revision ambiguous.
        std::vector<std::string> revisions { "refs/heads/" + branch };
        co_return co_await repo.log(std::max(maxCount, 1), std::move(revisions), std::move(stop));
    } catch (const GitError& error) {
        if (!isMissingCommitError(error))
            throw;
    }
    co_return std::nullopt;
}

} // namespace

// The four reads are independent of each other, so they run side by side.
Task<AgentProjectGitRepository::TimelineReads> AgentProjectGitRepository::readTimeline(
    Self self, std::string branch, int maxCount, std::stop_token stop)
{
    auto commitsRead = branchCommits(self.repo, branch, maxCount, stop);
    auto futureRead = commitOf(self.repo, std::string(futureRef), stop);
    auto headRead = commitOf(self.repo, "HEAD", stop);
    auto branchRead = branchName(self, stop);
    auto commits = co_await settled(std::move(commitsRead));
    auto future = co_await settled(std::move(futureRead));
    auto head = co_await settled(std::move(headRead));
    auto current = co_await settled(std::move(branchRead));

    TimelineReads reads;
    reads.commits = std::move(commits).take();
    // The future counts only beside commits of the branch: its failure does too.
    if (reads.commits && !reads.commits->empty())
        reads.futureID = std::move(future).take();
    reads.headID = std::move(head).take();
    reads.currentBranch = std::move(current).take();
    co_return reads;
}

Task<AgentProjectGitRepository::RestoreTimeline> AgentProjectGitRepository::timeline(Self self, int maxCount, std::stop_token stop)
{
    // A folder without a repository has no history yet, and reading it makes none: whether its
    // files are starter files to commit or the remote is to be cloned into it is for the next
    // pull to decide, by whether a ".git" is there.
    std::error_code statusError;
    if (!std::filesystem::exists(std::filesystem::symlink_status(self.repo.directoryURL() / ".git", statusError)))
        co_return RestoreTimeline::empty();
    co_await configureCommitIdentity(self, stop);
    auto branch = co_await restoreSourceBranch(self, stop);
    auto reads = co_await readTimeline(self, branch, maxCount, stop);
    if (!reads.commits && !self.isImportedRepository) {
        // No "main" yet: made as every operation makes it, which may move HEAD, so read again.
        co_await self.repo.createBranchIfMissing(std::string(projectBranch), stop);
        reads = co_await readTimeline(self, branch, maxCount, stop);
    }
    auto commits = std::move(reads.commits).value_or(std::vector<GitCommit> {});

    std::optional<GitCommit> future;
    if (!commits.empty()) {
        // Only a commit newer than the branch's newest one is a future.
        const auto& newest = commits.front().id.stringValue();
        const auto& futureID = reads.futureID;
        if (futureID && *futureID != newest && co_await self.repo.isAncestor(newest, *futureID, stop)) {
            try {
                std::vector<std::string> revisions { std::string(futureRef) };
                auto found = co_await self.repo.log(1, std::move(revisions), stop);
                if (!found.empty())
                    future = std::move(found.front());
            } catch (const GitError& error) {
                if (!isMissingCommitError(error))
                    throw;
            }
        }
    }

    RestoreTimeline result;
    result.entries.reserve(commits.size() + 1);
    if (future)
        result.entries.push_back({ std::move(*future), true });
    for (auto& commit : commits)
        result.entries.push_back({ std::move(commit), false });

    if (reads.headID) {
        try {
            result.headCommitID = GitCommit::ID(*reads.headID);
        } catch (const GitCommit::ID::ValidationError&) {
            throw GitOperationError::commandFailed("Invalid HEAD commit ID returned by git");
        }
    }
    result.isDetachedHead = result.headCommitID && !reads.currentBranch;
    co_return result;
}

Task<> AgentProjectGitRepository::discardDetachedChanges(Self self, std::stop_token stop)
{
    if (!(co_await headState(self, stop)).isDetached)
        co_return;
    // What the preview changed is kept as a commit on a restore branch of its own before the
    // working tree is reset, so that nothing the user or an agent wrote meanwhile is lost.
    auto previewed = co_await self.repo.revParseVerify("HEAD", stop);
    const GitRepository::AddOptions everything { .all = true };
    std::vector<std::string> wholeTree;
    co_await self.repo.add(std::move(wholeTree), everything, stop);
    bool kept = false;
    try {
        // The last step a stop may kill: once this commit is made, HEAD has moved, and only
        // finishing brings the repository to a state the timeline knows.
        co_await self.repo.commit(std::string(previewChangesMessage), false, GitRepository::GPGSign::disabled, std::move(stop));
        kept = true;
    } catch (const GitError& error) {
        if (!error.isNothingToCommit())
            throw;
    }
    if (kept) {
        auto changes = co_await self.repo.revParseVerify("HEAD");
        co_await self.repo.updateRef(std::string(restoreBranchPrefix) + changes, changes);
        logger().info("Kept the changes made during a restore preview as {}{}", restoreBranchPrefix, changes);
    }
    co_await self.repo.reset(previewed, true);
    co_await self.repo.cleanUntrackedFiles();
}

Task<> AgentProjectGitRepository::startPreview(Self self, GitCommit::ID commitID, std::stop_token stop)
{
    co_await restorePrologue(self, stop);
    co_await rememberRestoreSourceBranch(self, stop);
    // The checkout would carry uncommitted work into the preview, where cancelling or applying
    // discards it: on the branch it is committed first; in an earlier preview it is kept aside.
    if ((co_await headState(self, stop)).isDetached) {
        co_await discardDetachedChanges(self, stop);
    } else {
        co_await commitTurn(self, std::nullopt, stop);
        // A stopped turn commits nothing, and the work it left must not go into the preview.
        checkCancellation(stop);
    }
    GitRepository::CheckoutOptions detached { .detach = true };
    co_await self.repo.checkout(commitID.stringValue(), std::move(detached));
    checkCancellation(stop);
}

Task<> AgentProjectGitRepository::cancelPreview(Self self, std::stop_token stop)
{
    co_await restorePrologue(self, stop);
    auto branch = co_await restoreSourceBranch(self, stop);
    co_await discardDetachedChanges(self, stop);
    co_await self.repo.checkout(branch);
    if (self.isImportedRepository)
        co_await self.repo.unsetConfigValue(std::string(restoreSourceBranchKey));
    checkCancellation(stop);
}

Task<> AgentProjectGitRepository::apply(Self self, std::stop_token stop)
{
    co_await restorePrologue(self, stop);
    auto branch = co_await restoreSourceBranch(self, stop);
    auto head = co_await self.repo.revParseVerify("HEAD", stop);
    co_await discardDetachedChanges(self, stop);
    auto future = co_await resolved(self.repo, std::string(futureRef));
    auto tip = co_await resolved(self.repo, "refs/heads/" + branch);

    std::optional<std::string> keep;
    if (future && *future != head && co_await self.repo.isAncestor(head, *future))
        keep = future;
    else if (tip && *tip != head && co_await self.repo.isAncestor(head, *tip))
        keep = tip;

    // The tip the branch leaves behind always survives as a restore branch.
    if (tip && *tip != head)
        co_await self.repo.updateRef(std::string(restoreBranchPrefix) + *tip, *tip);
    GitRepository::CheckoutOptions moveBranch { .createOrReset = true, .startPoint = std::string("HEAD") };
    co_await self.repo.checkout(branch, std::move(moveBranch));
    if (keep) {
        co_await self.repo.updateRef(std::string(futureRef), *keep);
    } else {
        try {
            co_await self.repo.deleteRef(std::string(futureRef));
        } catch (const GitError& error) {
            if (!error.as<GitError::CommandFailed>())
                throw;
        }
    }
    if (self.isImportedRepository)
        co_await self.repo.unsetConfigValue(std::string(restoreSourceBranchKey));
    checkCancellation(stop);
}

Task<> AgentProjectGitRepository::switchBranch(Self self, std::string branch, std::stop_token stop)
{
    checkCancellation(stop);
    // Rewrites the working tree: runs to its end (see the class comment).
    co_await self.repo.checkout(std::move(branch));
    checkCancellation(stop);
}

Task<AgentProjectGitRepository::RestoreTimeline> AgentProjectGitRepository::restoreTimeline(int maxCount, std::stop_token stop) const
{
    return raisingOperationErrors(timeline(*this, maxCount, std::move(stop)));
}

Task<> AgentProjectGitRepository::startRestorePreview(GitCommit::ID commitID, std::stop_token stop) const
{
    return raisingOperationErrors(startPreview(*this, std::move(commitID), std::move(stop)));
}

Task<> AgentProjectGitRepository::cancelRestorePreview(std::stop_token stop) const
{
    return raisingOperationErrors(cancelPreview(*this, std::move(stop)));
}

Task<> AgentProjectGitRepository::applyRestore(std::stop_token stop) const
{
    return raisingOperationErrors(apply(*this, std::move(stop)));
}

Task<> AgentProjectGitRepository::checkout(std::string branch, std::stop_token stop) const
{
    return raisingOperationErrors(switchBranch(*this, std::move(branch), std::move(stop)));
}

} // namespace vorlix
