#pragma once

#include "Base/Core/Data.h"

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>

namespace vorlix {

// One read of a file that other writers replace atomically (a new file renamed over the old
// one), remembering which file it read, so that throwing away what was read never throws away
// a newer file written in the meantime.
struct CacheFileSnapshot {
    Data bytes;
    dev_t device = 0;
    ino_t inode = 0;
    // The file holds more than the reader's limit; bytes is then empty.
    bool tooLarge = false;

    // Nothing when the file cannot be read, most often because it does not exist, and when the
    // path is not a regular file (a link is not followed).
    static std::optional<CacheFileSnapshot> read(const std::filesystem::path& path, std::size_t maximumSize);

    // Removes the file if it is still the one this snapshot read. A file that replaced it stays
    // (if it is briefly moved aside to find out, it is put back unless a newer one arrived).
    // Failures are ignored: the file was going to be thrown away.
    void discard(const std::filesystem::path& path) const;
};

} // namespace vorlix
