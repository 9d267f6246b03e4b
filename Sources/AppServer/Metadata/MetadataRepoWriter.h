#pragma once

#include "AppServer/Metadata/MetadataRecords.h"

#include <filesystem>

namespace vorlix {

// Writes the records of a metadata repository's folder. Each file is replaced whole and
// atomically: a crash leaves the old file or the new one, never a torn one. A session file is
// named by its session ID, which must be one path component (else a FileSystemError).
struct MetadataRepoWriter {
    std::filesystem::path directory;

    void writeManifest(const MetadataManifest& manifest) const;
    void writeSessionManifest(const MetadataSessionManifest& session) const;
    // "conversations/<id>.jsonl": a copy of an agent's transcript, byte for byte.
    void writeTranscript(const std::string& sessionID, const std::string& bytes) const;

    static std::filesystem::path manifestPath(const std::filesystem::path& directory);
    // Absent when the session ID cannot be a file name.
    static std::optional<std::filesystem::path> sessionPath(const std::filesystem::path& directory, const std::string& sessionID);
    static std::optional<std::filesystem::path> transcriptPath(const std::filesystem::path& directory, const std::string& sessionID);
};

} // namespace vorlix
