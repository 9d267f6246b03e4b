#pragma once

#include "AppServer/Metadata/MetadataRecords.h"

#include <filesystem>
#include <string>

namespace vorlix {

// Reads the records of a metadata repository's folder; never writes. A missing or unreadable
// file throws FileSystemError, a file that does not decode DecodingError.
struct MetadataRepoReader {
    std::filesystem::path directory;

    MetadataManifest readManifest() const;
    MetadataSessionManifest readSessionManifest(const std::string& sessionID) const;

    // The whole file; throws FileSystemError.
    static std::string readWholeFile(const std::filesystem::path& path);
};

} // namespace vorlix
