#include "Foundation/Git/GitLocks.h"

#include "Base/Logging/Logger.h"

#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace vorlix {

namespace fs = std::filesystem;

namespace {

const Logger& gitLocksLogger()
{
    static const Logger log("VorlixFoundation", "Git");
    return log;
}

// The repository's git folder: ".git" itself, or where a ".git" file ("gitdir: …") points, as
// in a linked worktree.
std::optional<fs::path> gitDirectoryOf(const fs::path& workingDirectory)
{
    std::error_code error;
    const auto dotGit = workingDirectory / ".git";
    if (fs::is_directory(dotGit, error))
        return dotGit;
    if (!fs::is_regular_file(dotGit, error))
        return std::nullopt;
    std::ifstream file(dotGit);
    std::string line;
    std::getline(file, line);
    constexpr std::string_view prefix = "gitdir: ";
    if (!line.starts_with(prefix))
        return std::nullopt;
    fs::path target(line.substr(prefix.size()));
    if (target.is_relative())
        target = workingDirectory / target;
    if (!fs::is_directory(target, error))
        return std::nullopt;
    return target;
}

// The lock files git takes in a git folder: its own files (index, HEAD, config, packed-refs, …)
// at the top, and each ref's under refs/.
std::vector<fs::path> locksIn(const fs::path& gitDirectory)
{
    std::vector<fs::path> locks;
    std::error_code error;
    auto isLock = [](const fs::directory_entry& entry) {
        std::error_code statError;
        return entry.path().extension() == ".lock" && entry.is_regular_file(statError);
    };
    for (fs::directory_iterator it(gitDirectory, error), end; !error && it != end; it.increment(error)) {
        if (isLock(*it))
            locks.push_back(it->path());
    }
    error.clear();
    for (fs::recursive_directory_iterator it(gitDirectory / "refs", error), end; !error && it != end; it.increment(error)) {
        if (isLock(*it))
            locks.push_back(it->path());
    }
    return locks;
}

using FileIdentity = std::pair<dev_t, ino_t>;

// The files among `candidates` some process of ours has open, by device and inode (a path may
// reach a file by more than one spelling).
std::set<FileIdentity> heldOpen(const std::set<FileIdentity>& candidates)
{
    std::set<FileIdentity> held;
    std::error_code error;
    for (fs::directory_iterator process("/proc", error), end; !error && process != end; process.increment(error)) {
        const auto name = process->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code fdError; // another user's process, or one that has just gone
        for (fs::directory_iterator fd(process->path() / "fd", fdError), fdEnd; !fdError && fd != fdEnd; fd.increment(fdError)) {
            std::error_code linkError;
            const auto target = fs::read_symlink(fd->path(), linkError);
            if (linkError || !target.is_absolute())
                continue; // a pipe, socket or other object without a path
            struct stat status {};
            if (::stat(fd->path().c_str(), &status) != 0)
                continue;
            FileIdentity identity { status.st_dev, status.st_ino };
            if (candidates.count(identity))
                held.insert(identity);
        }
    }
    return held;
}

} // namespace

void removeLocksLeftByStoppedGit(const fs::path& workingDirectory, fs::file_time_type runStartedAt)
{
    auto gitDirectory = gitDirectoryOf(workingDirectory);
    if (!gitDirectory)
        return;
    // Timestamps on some file systems are coarse; a lock older than that before the run is not
    // the run's in any case, since git fails at once on a lock that is already there.
    const auto since = runStartedAt - std::chrono::seconds(2);
    std::vector<std::pair<fs::path, FileIdentity>> recent;
    for (const auto& lock : locksIn(*gitDirectory)) {
        std::error_code error;
        auto modified = fs::last_write_time(lock, error);
        struct stat status {};
        if (error || modified < since || ::stat(lock.c_str(), &status) != 0)
            continue;
        recent.emplace_back(lock, FileIdentity { status.st_dev, status.st_ino });
    }
    if (recent.empty())
        return;
    std::set<FileIdentity> identities;
    for (const auto& [path, identity] : recent)
        identities.insert(identity);
    const auto held = heldOpen(identities);
    for (const auto& [path, identity] : recent) {
        if (held.count(identity))
            continue;
        std::error_code error;
        if (fs::remove(path, error))
            gitLocksLogger().info("Removed {}, which a stopped git left behind", path.string());
        else if (error)
            gitLocksLogger().error("Could not remove {}, which a stopped git left behind: {}", path.string(), error.message());
    }
}

} // namespace vorlix
