#include "Service/Cache/CacheFileSnapshot.h"

#include "Base/Core/UUID.h"
#include "Base/Files/UniqueFd.h"

#include <cerrno>
#include <cstdint>
#include <cstddef>
#include <fcntl.h>
#include <exception>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlix {

std::optional<CacheFileSnapshot> CacheFileSnapshot::read(const std::filesystem::path& path, std::size_t maximumSize)
{
    // Identity and bytes come from the same open file, so they describe one and the same file.
    // A link is not followed and a FIFO or device does not block the open: only a regular file
    // is read.
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    const int fd = file.get();
    if (fd < 0)
        return std::nullopt;
    struct stat status { };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    CacheFileSnapshot snapshot;
    snapshot.device = status.st_dev;
    snapshot.inode = status.st_ino;
    if (static_cast<std::uintmax_t>(status.st_size) > maximumSize) {
        snapshot.tooLarge = true;
        return snapshot;
    }
    // The limit holds while reading too: the file may have grown since fstat.
    std::uint8_t buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            break;
        if (snapshot.bytes.size() + static_cast<std::size_t>(count) > maximumSize) {
            snapshot.bytes.clear();
            snapshot.tooLarge = true;
            break;
        }
        snapshot.bytes.insert(snapshot.bytes.end(), buffer, buffer + count);
    }
    return snapshot;
}

void CacheFileSnapshot::discard(const std::filesystem::path& path) const
{
    // Unlinking the path after a check would leave a gap in which a newer file could land and
    // be removed. Moving whatever is there aside first makes the check and the removal one.
    std::filesystem::path aside;
    try {
        // Appended piece by piece: g++ 12 at -O3 takes "." + name for a copy past the largest
        // object and fails the Release build (-Wstringop-overflow).
        std::string name = ".";
        name += path.filename().string();
        name += ".discard-";
        name += UUID::random().lowercased();
        aside = path.parent_path() / name;
    } catch (const std::exception&) {
        return; // kept, and found unreadable again next time
    }
    if (::rename(path.c_str(), aside.c_str()) != 0)
        return;
    struct stat status { };
    const bool isRead = ::stat(aside.c_str(), &status) == 0 && status.st_dev == device && status.st_ino == inode;
    if (!isRead) {
        // A newer file was moved aside: put it back, unless an even newer one has arrived since.
        if (::link(aside.c_str(), path.c_str()) != 0 && errno != EEXIST) {
            ::rename(aside.c_str(), path.c_str());
            return;
        }
    }
    ::unlink(aside.c_str());
}

} // namespace vorlix
