#pragma once

#include "Base/Async/Task.h"
#include "Foundation/Git/GitRepository.h"

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace vorlix {

// What every commit the system makes needs first: the folder made a repository when it is
// none, and the commit identity (CommitIdentityPolicy) written into its own configuration.
//
// Done once per folder in this process: the folder is remembered with the identity written and
// the state of its ".git/config" file right after. A later call that finds the same identity and
// that file unchanged (same inode, size and times: any write by git or by hand replaces or
// touches it) starts no git at all; anything else prepares again. A folder whose ".git" is not
// its own directory (a linked worktree, a submodule, a folder inside another repository) is
// never remembered. The record is shared by every thread.
class RepositoryPreparation {
public:
    enum class Placement {
        // The folder must be its own repository's top level: inside another one it gets its own.
        ownTopLevel,
        // Any working tree the folder lies in will do.
        anyWorkTree,
    };

    // Throws GitError. Runs to its end whatever the stop says, as CommitIdentityPolicy's writes do.
    static Task<> prepare(GitRepository repo, std::optional<std::string> sessionEmail, Placement placement, std::stop_token stop = {});
    // Whether the folder was prepared as its own top level in this process and its ".git/config"
    // is unchanged since: then it is certainly a work tree, whatever identity it was given.
    static bool isPreparedTopLevel(const std::filesystem::path& folder);
    // Whether the folder was prepared in this process, in any placement, and its ".git/config"
    // is unchanged since.
    static bool isPrepared(const std::filesystem::path& folder);
    // After a write of this process's own to a folder that was prepared just before it, one that
    // leaves the identity alone (the remote a push goes to): the folder stays prepared, its
    // configuration's new state remembered.
    static void keepPreparedAfterOwnWrite(const std::filesystem::path& folder);

    RepositoryPreparation() = delete;
};

} // namespace vorlix
