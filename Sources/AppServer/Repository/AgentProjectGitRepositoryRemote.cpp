#include "AppServer/Repository/AgentProjectGitRepository.h"

#include "AppServer/Repository/BranchPublishing.h"
#include "ProjectProtocol/Repository/CommitIdentityPolicy.h"
#include "ProjectProtocol/Repository/DefaultBranchNames.h"
#include "AppServer/Repository/GitFailureClassification.h"
#include "AppServer/Repository/GitOperationTask.h"
#include "AppServer/Repository/RepositoryPreparation.h"
#include "Base/Text/Text.h"

namespace vorlix {

using namespace GitFailureClassification;

namespace {

constexpr std::string_view remoteTrackingPrefix = "refs/remotes/origin/";
const std::string restoreRefspec = "refs/heads/vorlix/restore/*:refs/heads/vorlix/restore/*";

// Already on the branch (as nearly always), a checkout would change nothing but still refresh
// the whole index, which over a large tree costs about as much as the fetch.
Task<> checkOutUnlessCurrent(GitRepository repo, std::string branch)
{
    // Named first: g++ 12 mishandles a co_await inside an if condition.
    const auto current = co_await repo.branch(true);
    if (trimmed(current) == branch)
        co_return;
    co_await repo.checkout(std::move(branch));
}

} // namespace

Task<> AgentProjectGitRepository::pushRestoreBranches(Self self, std::stop_token stop)
{
    // Without a restore branch the push would carry nothing and still cost a round trip to the
    // remote, after every turn of a project that was never restored.
    std::vector<std::string> firstRestoreBranch { "for-each-ref", "--count=1", "--format=%(refname)",
        std::string(BranchPublishing::restoreBranchPrefix) };
    const auto restoreBranch = co_await self.repo.run(std::move(firstRestoreBranch), stop);
    if (trimmed(restoreBranch).empty())
        co_return;
    try {
        const GitRepository::PushOptions plain;
        co_await self.repo.push(std::string(remoteName), restoreRefspec, plain, std::move(stop));
    } catch (const GitError& error) {
        // No restore branch yet: nothing to push.
        if (!isNoMatchingRefspecError(error))
            throw;
    }
}

Task<> AgentProjectGitRepository::pushProjectBranch(Self self, std::stop_token stop)
{
    // The local branch wins, but a remote tip it would drop is kept as a restore branch first.
    co_await BranchPublishing::pushKeepingRemoteCommits(self.repo, std::string(remoteName), std::string(projectBranch), stop);
    co_await pushRestoreBranches(self, stop);
    if (self.didPushToRemote)
        co_await self.didPushToRemote();
}

Task<> AgentProjectGitRepository::pullProjectBranch(Self self, std::stop_token stop)
{
    const std::string remote(remoteName);
    const std::string branch(projectBranch);
    const auto remoteBranch = std::string(remoteTrackingPrefix) + branch;
    co_await self.repo.fetch(remote, stop);
    std::optional<std::string> remoteTip;
    try {
        remoteTip = co_await self.repo.revParseVerify(remoteBranch);
    } catch (const GitError&) {
    }
    if (!remoteTip) {
        // The remote has no "main" yet: publish ours.
        co_await checkOutUnlessCurrent(self.repo, branch);
        co_await pushProjectBranch(self, std::move(stop));
        co_return;
    }
    co_await checkOutUnlessCurrent(self.repo, branch);
    auto localTip = co_await self.repo.revParseVerify("refs/heads/" + branch);
    if (localTip == *remoteTip)
        co_return;
    if (co_await self.repo.isAncestor(localTip, *remoteTip)) {
        // Strictly behind: fast-forward, which refuses rather than overwrite uncommitted edits.
        co_await self.repo.mergeFastForwardOnly(remoteBranch);
        co_return;
    }
    co_await pushProjectBranch(self, std::move(stop));
}

Task<> AgentProjectGitRepository::fastForwardCurrentBranch(Self self, std::stop_token stop)
{
    auto branch = co_await branchName(self, stop);
    if (!branch)
        co_return;
    co_await self.repo.fetch(std::string(remoteName), stop);
    const auto remoteBranch = std::string(remoteTrackingPrefix) + *branch;
    std::optional<std::string> remoteTip;
    try {
        remoteTip = co_await self.repo.revParseVerify(remoteBranch);
    } catch (const GitError&) {
    }
    if (!remoteTip)
        co_return;
    auto localTip = co_await self.repo.revParseVerify("refs/heads/" + *branch);
    if (localTip == *remoteTip || !co_await self.repo.isAncestor(localTip, *remoteTip))
        co_return;
    co_await self.repo.mergeFastForwardOnly(remoteBranch);
}

Task<> AgentProjectGitRepository::pushWorkBranch(Self self, std::stop_token stop)
{
    auto branch = co_await branchName(self, stop);
    if (!branch || DefaultBranchNames::contains(*branch))
        co_return;
    GitRepository::PushOptions upstream { .setUpstream = true };
    co_await self.repo.push(std::string(remoteName), *branch, std::move(upstream), std::move(stop));
    if (self.didPushToRemote)
        co_await self.didPushToRemote();
}

Task<std::optional<std::string>> AgentProjectGitRepository::originDefaultBranchName(Self self)
{
    std::optional<std::string> symbolic;
    try {
        symbolic = co_await self.repo.symbolicRef(std::string(remoteTrackingPrefix) + "HEAD", false);
    } catch (const GitError&) {
    }
    if (symbolic && symbolic->starts_with(remoteTrackingPrefix) && symbolic->size() > remoteTrackingPrefix.size())
        co_return symbolic->substr(remoteTrackingPrefix.size());
    for (auto candidate : DefaultBranchNames::candidates) {
        auto name = std::string(candidate);
        bool present = false;
        try {
            co_await self.repo.revParseVerify(std::string(remoteTrackingPrefix) + name);
            present = true;
        } catch (const GitError&) {
        }
        if (present)
            co_return name;
    }
    co_return std::nullopt;
}

Task<std::optional<DefaultBranchUpdateStatus>> AgentProjectGitRepository::updateStatus(Self self, std::string revision, std::stop_token stop)
{
    auto target = trimmed(revision);
    if (target.empty())
        co_return std::nullopt;
    try {
        co_await self.repo.fetch(std::string(remoteName), std::move(stop));
    } catch (const GitError&) {
        co_return std::nullopt;
    }
    auto name = co_await originDefaultBranchName(self);
    if (!name)
        co_return std::nullopt;
    bool contained = co_await self.repo.isAncestor(std::string(remoteTrackingPrefix) + *name, target);
    co_return DefaultBranchUpdateStatus { .name = *name, .hasNewCommits = !contained };
}

namespace {

Task<> cloneWithIdentity(GitRepository repo, std::optional<std::string> sessionEmail, std::string url, std::stop_token stop)
{
    co_await repo.clone(std::move(url), std::move(stop));
    co_await CommitIdentityPolicy::writeIdentity(repo, std::move(sessionEmail));
}

Task<> addOrSetRemote(GitRepository repo, std::string url, std::stop_token stop)
{
    const std::string name(AgentProjectGitRepository::remoteName);
    std::optional<std::string> current;
    try {
        std::vector<std::string> arguments { "remote", "get-url", name };
        const auto output = co_await repo.run(std::move(arguments), stop);
        current = trimmed(output);
    } catch (const GitError&) {
        // No such remote yet.
    }
    // Nearly always it points there already: left unwritten, the configuration keeps the
    // stamp that lets the next commit skip preparing the repository again.
    if (current == url)
        co_return;
    // The remote is written by us and changes no identity: a repository prepared before it is
    // not prepared again at the next commit.
    const auto folder = repo.directoryURL();
    const bool prepared = RepositoryPreparation::isPrepared(folder);
    if (current)
        co_await repo.setRemoteURL(name, std::move(url), std::move(stop));
    else
        co_await repo.addRemote(name, std::move(url), std::move(stop));
    if (prepared)
        RepositoryPreparation::keepPreparedAfterOwnWrite(folder);
}

} // namespace

Task<> AgentProjectGitRepository::clone(std::string remoteURL, std::stop_token stop) const
{
    return raisingOperationErrors(cloneWithIdentity(repo, sessionEmail, std::move(remoteURL), std::move(stop)));
}

Task<> AgentProjectGitRepository::configureRemote(std::string url, std::stop_token stop) const
{
    return raisingOperationErrors(addOrSetRemote(repo, std::move(url), std::move(stop)));
}

Task<> AgentProjectGitRepository::pushToRemote(std::stop_token stop) const
{
    return raisingOperationErrors(pushProjectBranch(*this, std::move(stop)));
}

Task<> AgentProjectGitRepository::pullFromRemote(std::stop_token stop) const
{
    return raisingOperationErrors(pullProjectBranch(*this, std::move(stop)));
}

Task<> AgentProjectGitRepository::pullCurrentBranchIfFastForward(std::stop_token stop) const
{
    return raisingOperationErrors(fastForwardCurrentBranch(*this, std::move(stop)));
}

Task<> AgentProjectGitRepository::pushCurrentBranchIfNonDefault(std::stop_token stop) const
{
    return raisingOperationErrors(pushWorkBranch(*this, std::move(stop)));
}

Task<std::optional<DefaultBranchUpdateStatus>> AgentProjectGitRepository::defaultBranchUpdateStatus(
    std::string revision, std::stop_token stop) const
{
    return updateStatus(*this, std::move(revision), std::move(stop));
}

} // namespace vorlix
