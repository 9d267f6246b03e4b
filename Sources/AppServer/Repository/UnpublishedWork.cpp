/*
 * Looks first for a commit on a local branch that no remote-tracking branch reaches, then for
 * uncommitted changes, and answers true at the first find or when git fails.
 */
#include "AppServer/Repository/UnpublishedWork.h"

#include "Base/Async/Detach.h"
#include "Base/Core/Error.h"
#include "Foundation/Git/GitRepository.h"

#include <system_error>

namespace vorlix {

namespace fs = std::filesystem;

Task<bool> holdsUnpublishedWork(fs::path folder, Logger logger, std::stop_token stop)
{
    std::error_code error;
    if (!fs::exists(folder / ".git", error))
        co_return false;
    GitRepository repository(folder);
    try {
        // One commit settles the answer, hence the limit of 1. Without remote-tracking branches,
        // any commit on a branch counts as unpushed.
        std::vector<std::string> unpushedCommit { "rev-list", "--max-count=1", "--branches", "--not", "--remotes" };
        const auto unpushed = co_await repository.run(std::move(unpushedCommit), stop);
        if (!unpushed.empty())
            co_return true;
        co_return !co_await repository.isWorkingTreeClean(stop);
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
        logger.error("Could not tell whether {} has reached its remote: {}", folder.filename().string(), describeFailure(std::current_exception()));
    }
    co_return true;
}

} // namespace vorlix
