#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include <sys/stat.h>

namespace vorlix {

// Enough of a file's state to tell that nothing has replaced or written it since: any write
// changes its size or times (the change time cannot be set back), a replacement its inode.
// A missing file has a stamp too, so that one appearing later is a change.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0; // nanoseconds since 1970
    std::int64_t changed = 0;
    bool operator==(const FileStamp&) const = default;

    // Through symbolic links: a link pointed elsewhere stamps as the other file.
    static FileStamp of(const std::filesystem::path& path)
    {
        struct stat status { };
        if (::stat(path.c_str(), &status) != 0)
            return {};
        auto nanoseconds = [](const timespec& time) { return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec; };
        return { true, status.st_dev, status.st_ino, status.st_size, nanoseconds(status.st_mtim), nanoseconds(status.st_ctim) };
    }
};

} // namespace vorlix
