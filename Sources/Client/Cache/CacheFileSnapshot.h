#pragma once

#include "Base/Core/Data.h"

#include <sys/types.h>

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

    // Nothing when the file cannot be read, most often because it does not exist.
    static std::optional<CacheFileSnapshot> read(const std::filesystem::path& path);

    // Removes the file if it is still the one this snapshot read. A file that replaced it stays
    // (if it is briefly moved aside to find out, it is put back unless a newer one arrived).
    // Failures are ignored: the file was going to be thrown away.
    void discard(const std::filesystem::path& path) const;
};

} // namespace vorlix
