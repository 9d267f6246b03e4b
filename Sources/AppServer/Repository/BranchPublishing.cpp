/*
 * Tries an ordinary push first and falls back to a fetch, a saved copy of the remote tip and a
 * leased replacement push when the remote rejects it.
 */
#include "AppServer/Repository/BranchPublishing.h"

#include "AppServer/Repository/GitFailureClassification.h"
#include "Base/Logging/Logger.h"

#include <optional>

namespace vorlix::BranchPublishing {

namespace {

const Logger& branchPublishingLogger()
{
    static const Logger instance("VorlixAppServer", "BranchPublishing");
    return instance;
}

} // namespace

Task<> pushKeepingRemoteCommits(GitRepository repo, std::string remote, std::string branch, std::stop_token stop)
{
    // Carries the rejection out of the handler, because C++ does not allow co_await inside a catch
    // block.
    std::optional<GitError> rejection;
    try {
        const GitRepository::PushOptions plain;
        co_await repo.push(remote, branch, plain, stop);
    } catch (const GitError& error) {
        if (!GitFailureClassification::isPushRejectedError(error))
            throw;
        rejection = error;
    }
    if (!rejection)
        co_return;
    co_await repo.fetch(remote, stop);
    // Read after the fetch, so the ID is the tip just received. The same ID names the restore ref
    // and guards the lease.
    auto remoteTip = co_await repo.revParseVerify("refs/remotes/" + remote + "/" + branch);
    auto keptRef = std::string(restoreBranchPrefix) + remoteTip;
    co_await repo.updateRef(keptRef, remoteTip);
    const GitRepository::PushOptions plain;
    // This has to succeed before the replacement: if it throws, the remote branch is still
    // untouched.
    co_await repo.push(remote, keptRef + ":" + keptRef, plain, stop);
    branchPublishingLogger().info("The remote {} had commits this copy lacks; kept its tip as {} before replacing it", branch, keptRef);
    GitRepository::PushOptions lease { .forceWithLease = "refs/heads/" + branch + ":" + remoteTip };
    co_await repo.push(remote, branch, std::move(lease), std::move(stop));
}

} // namespace vorlix::BranchPublishing
