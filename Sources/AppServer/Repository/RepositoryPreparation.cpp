/*
 * Makes a folder a git repository with a commit identity, and skips that work when a process-wide
 * registry shows it is already done. prepare writes through git and then records the identity, the
 * placement and a stamp of ".git/config"; the queries trust a record only while a fresh stamp
 * equals the stored one. Access to the registry's map goes through its mutex, which is not held
 * while git runs.
 */
#include "AppServer/Repository/RepositoryPreparation.h"

#include "ProjectProtocol/Repository/CommitIdentityPolicy.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <optional>

namespace vorlix {

namespace {

// Enough of a file's state to tell that nothing has replaced or written it.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0;
    // The change time moves even when a tool sets the modification time back, so such an edit
    // still shows.
    std::int64_t changed = 0;
    bool operator==(const FileStamp&) const = default;
};

std::int64_t nanoseconds(const timespec& time)
{
    // Widened before multiplying, so the product is computed in 64 bits: 2 s and 5 ns give
    // 2'000'000'005.
    return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The stamp of the folder's own ".git/config"; absent when ".git" is not a directory of its own.
std::optional<FileStamp> configStamp(const std::filesystem::path& folder)
{
    struct stat status { };
    // lstat does not follow links, so a ".git" that is a symbolic link or a plain file counts as
    // absent.
    if (::lstat((folder / ".git").c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::nullopt;
    if (::lstat((folder / ".git" / "config").c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return FileStamp { status.st_dev, status.st_ino, status.st_size, nanoseconds(status.st_mtim), nanoseconds(status.st_ctim) };
}

struct Prepared {
    std::string name;
    std::string email;
    RepositoryPreparation::Placement placement;
    FileStamp config;
};

struct Registry {
    std::mutex mutex;
    // Keyed by the path as given: "/a/b" and "/a/./b" are two entries for one folder.
    std::map<std::filesystem::path, Prepared> folders;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

// What this process prepared in the folder, while its ".git/config" is as it was left.
std::optional<Prepared> stillPrepared(const std::filesystem::path& folder)
{
    // Read before locking, to keep file system calls outside the mutex. The record is returned as
    // a copy, which stays valid once the lock is released.
    const auto stamp = configStamp(folder);
    if (!stamp)
        return std::nullopt;
    std::lock_guard lock(registry().mutex);
    const auto known = registry().folders.find(folder);
    if (known == registry().folders.end() || known->second.config != *stamp)
        return std::nullopt;
    return known->second;
}

bool satisfies(RepositoryPreparation::Placement prepared, RepositoryPreparation::Placement wanted)
{
    // A folder that is its own top level is also a work tree, so it meets either wish; the reverse
    // does not hold.
    return prepared == wanted || prepared == RepositoryPreparation::Placement::ownTopLevel;
}

} // namespace

bool RepositoryPreparation::isPreparedTopLevel(const std::filesystem::path& folder)
{
    const auto prepared = stillPrepared(folder);
    return prepared && prepared->placement == Placement::ownTopLevel;
}

bool RepositoryPreparation::isPrepared(const std::filesystem::path& folder)
{
    return stillPrepared(folder).has_value();
}

void RepositoryPreparation::keepPreparedAfterOwnWrite(const std::filesystem::path& folder)
{
    const auto stamp = configStamp(folder);
    std::lock_guard lock(registry().mutex);
    const auto known = registry().folders.find(folder);
    if (known == registry().folders.end())
        return;
    // Only the stamp is replaced; name, email and placement stay as prepare recorded them.
    if (stamp)
        known->second.config = *stamp;
    else
        registry().folders.erase(known);
}

Task<> RepositoryPreparation::prepare(GitRepository repo, std::optional<std::string> sessionEmail, Placement placement, std::stop_token stop)
{
    const auto folder = repo.directoryURL();
    auto name = CommitIdentityPolicy::preferredAuthorName();
    auto email = CommitIdentityPolicy::preferredAuthorEmail(sessionEmail);
    if (const auto prepared = stillPrepared(folder);
        prepared && prepared->name == name && prepared->email == email && satisfies(prepared->placement, placement))
        co_return;
    co_await repo.initializeIfNeeded(placement == Placement::ownTopLevel, stop);
    co_await repo.setUserIdentity(name, email, stop);
    // Taken after both git steps, since they may write the configuration; an earlier stamp would
    // no longer match. If either step throws, the registry stays as it was.
    auto stamp = configStamp(folder);
    std::lock_guard lock(registry().mutex);
    if (stamp)
        registry().folders.insert_or_assign(folder, Prepared { std::move(name), std::move(email), placement, *stamp });
    else
        registry().folders.erase(folder);
}

} // namespace vorlix
