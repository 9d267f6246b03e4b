#pragma once

#include "Base/Logging/Logger.h"

#include <filesystem>
#include <string_view>
#include <vector>

namespace vorlix {

// What a server killed at any instant leaves in its base folder, cleared when the next one
// starts, before its first write and its first git command: the temporary files of whole-file
// writes, the folders of clones and file imports that never finished, and the lock files of
// git commands killed with it, which would fail every later command of their repository. Only
// names that the server itself reserves are touched, and a git lock only while no process of
// this user works in its repository. Each removal is logged.
class StartupRecovery {
public:
    // A file import copies an item into ".<name>.import-<random UUID>" first.
    static constexpr std::string_view importPurpose = "import";

    // Runs every step below over the server's base folder; best effort, never throws.
    static void run(const std::filesystem::path& baseFolder, const Logger& logger);

    // The lock files of git in the work tree's repository that no live process can be holding,
    // removed; answers their paths. A process of this user whose working folder lies in the
    // work tree, or that has a file of the repository open, keeps them all.
    static std::vector<std::filesystem::path> removeAbandonedGitLocks(const std::filesystem::path& workTree);

    StartupRecovery() = delete;
};

} // namespace vorlix
