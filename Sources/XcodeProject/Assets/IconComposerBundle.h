#pragma once

#include "Base/Core/Data.h"

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace vorlix {

// A project's Icon Composer icon: the folder "AppIcon.icon" at the project's root, which
// travels in messages as a zip archive holding one ".icon" folder at its top level.
class IconComposerBundle {
public:
    static constexpr std::string_view bundleName = "AppIcon.icon";
    // The archive comes from a peer: what it may unpack to, so that a few kilobytes of zip
    // cannot fill the disk.
    static constexpr std::uint64_t maximumUnpackedSize = 256 * 1024 * 1024;

    // Unpacks the archive with "/usr/bin/ditto -x -k" (a child process this call waits for)
    // into a fresh private folder, and moves its first ".icon" folder (in name order) to
    // `projectFolder`/"AppIcon.icon", replacing the one there, whatever the folder was called
    // in the archive. Nothing in the project changes until that move: an archive that ditto
    // refuses (entries that lead outside, links that do), or that holds no ".icon" folder,
    // fails as a corrupt file and leaves the project as it was; so does one that would unpack
    // to more than maximumUnpackedSize, found before ditto starts. A ditto that cannot be started
    // throws its ProcessError. The temporary files go in every case.
    static void install(const Data& archive, const std::filesystem::path& projectFolder);

    IconComposerBundle() = delete;
};

} // namespace vorlix
