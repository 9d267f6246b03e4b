#pragma once

#include "Base/Async/Task.h"
#include "Foundation/Git/GitRepository.h"

#include <stop_token>
#include <string>
#include <string_view>

namespace vorlix {

// Publishing a local branch over a remote one without losing what only the remote has.
namespace BranchPublishing {

// Where a tip that would otherwise be dropped is kept: this prefix and the tip's full ID.
inline constexpr std::string_view restoreBranchPrefix = "refs/heads/vorlix/restore/";

// Pushes the branch plainly. When the remote refuses because its branch has commits the local
// one lacks, the local branch still wins, but only after the remote tip is kept: fetched, set
// as a restore branch here, pushed as one, and then replaced under a lease on exactly that tip
// (so a remote that moved again meanwhile refuses instead). Throws GitError.
Task<> pushKeepingRemoteCommits(GitRepository repo, std::string remote, std::string branch, std::stop_token stop = {});

} // namespace BranchPublishing

} // namespace vorlix
