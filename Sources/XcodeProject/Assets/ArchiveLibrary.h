#pragma once

#include "XcodeProject/Assets/ZipArchive.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vorlix {

// What is done with libarchive lives in a library of its own (XcodeProject/ArchiveLibrary/),
// loaded at the first archive (ZipArchive.cpp), so that no program links libarchive and the
// compression and XML libraries it brings before it packs or reads one. The library exports
// one function, which returns these; both sides are built together, so the table has no version.
struct ArchiveFunctions {
    std::optional<Data> (*packageData)(const std::filesystem::path& folder, PackageFormat format, const std::string& parentEntry);
    bool (*zipUnpacksWithin)(const Data& bytes, std::uint64_t limit);
};

inline constexpr const char* archiveLibraryName = "libvorlix-archive.so";
inline constexpr const char* archiveLibraryEntryPoint = "vorlixArchiveFunctions";

} // namespace vorlix
