#pragma once

#include <filesystem>

namespace vorlix {

// Git removes the lock files it holds when it is told to end, except in two places: a signal
// that lands between creating a lock and registering it for removal, and a git that outlives
// its grace and is killed. The lock it leaves behind fails every later write of the repository
// ("Another git process seems to be running"), so a run we stopped clears what it left: a lock
// of the repository made since the run started that no process holds open. A lock another git
// is working under is open in that git, so it stays.
void removeLocksLeftByStoppedGit(const std::filesystem::path& workingDirectory, std::filesystem::file_time_type runStartedAt);

} // namespace vorlix
