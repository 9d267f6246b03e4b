#include "Client/Cache/CacheFileSnapshot.h"

#include "Base/Core/UUID.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlix {

namespace {

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

std::optional<CacheFileSnapshot> CacheFileSnapshot::read(const std::filesystem::path& path)
{
    // Identity and bytes come from the same open file, so they describe one and the same file.
    std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "rbe"));
    if (!file)
        return std::nullopt;
    struct stat status {};
    if (::fstat(::fileno(file.get()), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    CacheFileSnapshot snapshot;
    snapshot.device = status.st_dev;
    snapshot.inode = status.st_ino;
    std::uint8_t buffer[64 * 1024];
    while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, file.get()))
        snapshot.bytes.insert(snapshot.bytes.end(), buffer, buffer + count);
    if (std::ferror(file.get()))
        return std::nullopt;
    return snapshot;
}

void CacheFileSnapshot::discard(const std::filesystem::path& path) const
{
    // Unlinking the path after a check would leave a gap in which a newer file could land and
    // be removed. Moving whatever is there aside first makes the check and the removal one.
    std::filesystem::path aside;
    try {
        aside = path.parent_path() / ("." + path.filename().string() + ".discard-" + UUID::random().lowercased());
    } catch (const std::exception&) {
        return; // kept, and found unreadable again next time
    }
    if (::rename(path.c_str(), aside.c_str()) != 0)
        return;
    struct stat status {};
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
