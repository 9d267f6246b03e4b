#include "Base/Files/AtomicFile.h"

#include "Base/Files/FileSystemError.h"
#include "Base/Files/UniqueFd.h"

#include <array>
#include <chrono>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlix {

namespace {

constexpr std::size_t suffixLength = 8;

std::string randomSuffix()
{
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::array<unsigned char, suffixLength> bytes {};
    // Only uniqueness matters here (O_EXCL guards correctness), so a short read is tolerated.
    if (::getrandom(bytes.data(), bytes.size(), 0) < 0)
        bytes.fill(0);
    std::string suffix;
    for (unsigned char b : bytes)
        suffix += alphabet[b % (sizeof(alphabet) - 1)];
    return suffix;
}

void writeAll(int fd, std::string_view bytes, const std::filesystem::path& path)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileSystemError("write", path, errno);
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

// A writer's temporary file is stale once no writer can still be working on it: it is older
// than this and no process holds the lock that every writer keeps on its temporary file while
// writing it. Neither test is enough alone: the lock is taken just after the file is made and
// dropped between closing and renaming, while age alone would take the file of a writer stalled
// on a slow disk.
constexpr auto staleAge = std::chrono::minutes(10);

bool isTemporaryName(const std::string& candidate, const std::string& prefix)
{
    if (candidate.size() != prefix.size() + suffixLength || !candidate.starts_with(prefix))
        return false;
    for (std::size_t i = prefix.size(); i < candidate.size(); ++i) {
        const char c = candidate[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// The writer's target name a temporary file stands for; none for any other name.
std::optional<std::string> temporaryTarget(const std::string& candidate)
{
    static constexpr std::string_view marker = ".tmp-";
    if (candidate.size() < 1 + 1 + marker.size() + suffixLength || candidate.front() != '.')
        return std::nullopt;
    const auto markerAt = candidate.size() - suffixLength - marker.size();
    if (candidate.compare(markerAt, marker.size(), marker) != 0)
        return std::nullopt;
    auto name = candidate.substr(1, markerAt - 1);
    if (name.empty() || !isTemporaryName(candidate, "." + name + std::string(marker)))
        return std::nullopt;
    return name;
}

// Removes the temporary file unless a writer holds it locked or it changed after `staleBefore`;
// true when it is gone. Best effort: whatever cannot be checked stays.
bool removeIfAbandoned(const std::filesystem::path& path, std::optional<std::chrono::system_clock::time_point> staleBefore)
{
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened { };
    if (file.get() < 0 || ::fstat(file.get(), &opened) < 0 || !S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid())
        return false;
    const auto modified = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(opened.st_mtim.tv_sec) + std::chrono::nanoseconds(opened.st_mtim.tv_nsec)));
    if ((staleBefore && modified > *staleBefore) || ::flock(file.get(), LOCK_EX | LOCK_NB) < 0)
        return false;
    // Still the file that was checked, not one made under the same name since.
    struct stat named { };
    return ::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino && ::unlink(path.c_str()) == 0;
}

// A process killed mid-write leaves its temporary file behind; the next write of the same
// target clears what such writers left.
void removeStaleTemporaries(const std::filesystem::path& folder, const std::string& name)
{
    const std::string prefix = "." + name + ".tmp-";
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return;
    const auto staleBefore = std::chrono::system_clock::now() - staleAge;
    for (const auto& entry : entries) {
        if (isTemporaryName(entry.path().filename().string(), prefix))
            removeIfAbandoned(entry.path(), staleBefore);
    }
}

int fsyncRetrying(int fd)
{
    int result;
    do
        result = ::fsync(fd);
    while (result < 0 && errno == EINTR);
    return result;
}

} // namespace

void AtomicFile::write(const std::filesystem::path& path, std::string_view bytes, FileAccess access, Durability durability)
{
    const bool flushed = durability == Durability::crashSafe;
    const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0644;
    std::filesystem::path folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..")
        throw FileSystemError("write", path, EISDIR);

    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = folder / ("." + name + ".tmp-" + randomSuffix());
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0 && errno != EEXIST && errno != EINTR)
            throw FileSystemError("create a temporary file for", path, errno);
    }
    if (fd < 0)
        throw FileSystemError("create a temporary file for", path, EEXIST);

    UniqueFd file(fd);
    // Tells a later writer's clean-up that this file is in use (see removeStaleTemporaries).
    // Without locks on this file system, the age of the file still protects it.
    ::flock(file.get(), LOCK_EX | LOCK_NB);
    try {
        writeAll(file.get(), bytes, temporary);
        if (flushed && fsyncRetrying(file.get()) < 0)
            throw FileSystemError("flush", temporary, errno);
        if (file.close() < 0)
            throw FileSystemError("close", temporary, errno);
        if (::rename(temporary.c_str(), path.c_str()) < 0)
            throw FileSystemError("replace", path, errno);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }

    if (flushed) {
        UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (directory.get() < 0)
            throw FileSystemError("open the folder of", path, errno);
        // Some file systems refuse fsync on folders; the rename has happened, so only a real
        // I/O failure is worth reporting.
        if (fsyncRetrying(directory.get()) < 0 && errno != EINVAL && errno != EROFS)
            throw FileSystemError("flush the folder of", path, errno);
    }

    removeStaleTemporaries(folder, name);
}

std::vector<std::filesystem::path> AtomicFile::removeAbandonedTemporaries(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> removed;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return removed;
    for (const auto& entry : entries) {
        if (temporaryTarget(entry.path().filename().string()) && removeIfAbandoned(entry.path(), std::nullopt))
            removed.push_back(entry.path());
    }
    return removed;
}

void AtomicFile::write(const std::filesystem::path& path, const Data& bytes, FileAccess access, Durability durability)
{
    write(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), access, durability);
}

} // namespace vorlix
