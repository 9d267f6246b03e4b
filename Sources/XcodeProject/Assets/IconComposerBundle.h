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
    // The archive comes from a client: more than this unpacked is refused.
    static constexpr std::uint64_t maximumUnpackedSize = 256ull * 1024 * 1024;

    // Unpacks the archive in a private temporary folder and moves its first ".icon" folder (in
    // name order) to `projectFolder`/"AppIcon.icon", replacing the one there, whatever the
    // folder was called in the archive. Entries that would land outside the unpack folder
    // (absolute paths, "..", through a link) are refused. An archive that does not unpack or
    // holds no ".icon" folder fails as a corrupt file; the temporary files go in every case.
    static void install(const Data& archive, const std::filesystem::path& projectFolder);

    IconComposerBundle() = delete;
};

} // namespace vorlix
