#pragma once

#include "Base/Core/Data.h"

#include <filesystem>
#include <string_view>
#include <vector>

namespace vorlix {

// Who may read a file that we create. Secrets are OwnerOnly from the moment the file exists.
enum class FileAccess {
    Shared, // 0644 (less the umask)
    OwnerOnly, // 0600
};

// Replaces a file so that, whatever happens to this process or the machine, the path holds
// either the complete old contents or the complete new contents.
//
// The bytes go to a fresh temporary file in the same folder (created exclusively, already with
// the requested mode), are flushed to disk, renamed over the target, and the folder is flushed
// so the rename itself survives a crash. The folder must exist. A process killed mid-write can
// leave a ".<name>.tmp-…" file beside the target; the target is never damaged, and the next
// write of the same target removes such files once they are stale: older than ten minutes and
// not locked by a writer (each writer holds a lock on its temporary file while writing it).
class AtomicFile {
public:
    // Whether the write waits for the disk.
    enum class Durability {
        // The file and the rename are flushed: the path holds the old or the new contents
        // even after a crash of the machine.
        crashSafe,
        // Nothing is flushed. Readers and a killed process still see the old or the new
        // contents, but a crash of the machine may leave the file empty or gone: for what is
        // made again anyway (a cache), which is then written without waiting for the disk.
        rebuildable,
    };

    static void write(const std::filesystem::path& path, std::string_view bytes, FileAccess access = FileAccess::Shared,
        Durability durability = Durability::crashSafe);
    static void write(const std::filesystem::path& path, const Data& bytes, FileAccess access = FileAccess::Shared,
        Durability durability = Durability::crashSafe);

    // Removes from `folder` every temporary file a killed writer left, whatever its age, and
    // answers the paths removed. Only for an owner that knows none of its writers is at work
    // there (at its start); a file some writer holds locked stays, and so does any other file.
    static std::vector<std::filesystem::path> removeAbandonedTemporaries(const std::filesystem::path& folder);
};

} // namespace vorlix
