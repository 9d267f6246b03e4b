/*
 * Turns session IDs into paths under the repository folder and writes manifest, session files and
 * transcripts there through one helper. The path methods are static, so readers can name the same
 * files without a writer. An ID that is no single path component gives no path, and the write
 * methods turn that into an exception before the disk is touched.
 */
#include "AppServer/Metadata/MetadataRepoWriter.h"

#include "Base/Files/AtomicFile.h"
#include "Base/Files/FileSystemError.h"
#include "Base/Files/PathSafety.h"
#include "Base/Files/PrivateDirectory.h"

namespace vorlix {

namespace {

// The records hold the user's conversations: for this user's eyes only.
void writeRecord(const std::filesystem::path& path, std::string_view bytes)
{
    // The folder comes first: "sessions" and "conversations" need not exist in a fresh clone.
    PrivateDirectory::createMissing(path.parent_path());
    AtomicFile::write(path, bytes, FileAccess::OwnerOnly);
}

std::optional<std::filesystem::path> namedFile(
    const std::filesystem::path& directory, const char* folder, const std::string& sessionID, const char* suffix)
{
    if (!PathSafety::isSingleComponent(sessionID))
        return std::nullopt;
    // The check above keeps the result inside the folder: "a1" gives "sessions/a1.json", while an
    // ID with a separator gives nothing.
    return directory / folder / (sessionID + suffix);
}

// Makes a missing path an error, since a skipped write would look like success to the caller.
std::filesystem::path requireNamed(std::optional<std::filesystem::path> path, const std::string& sessionID)
{
    if (!path)
        throw FileSystemError("write", sessionID, "a session ID must be a single file name");
    return *path;
}

} // namespace

std::filesystem::path MetadataRepoWriter::manifestPath(const std::filesystem::path& directory)
{
    return directory / "manifest.json";
}

std::optional<std::filesystem::path> MetadataRepoWriter::sessionPath(const std::filesystem::path& directory, const std::string& sessionID)
{
    return namedFile(directory, "sessions", sessionID, ".json");
}

std::optional<std::filesystem::path> MetadataRepoWriter::transcriptPath(const std::filesystem::path& directory, const std::string& sessionID)
{
    return namedFile(directory, "conversations", sessionID, ".jsonl");
}

void MetadataRepoWriter::writeManifest(const MetadataManifest& manifest) const
{
    writeRecord(manifestPath(directory), metadataJSONEncoder().encode(manifest));
}

void MetadataRepoWriter::writeSessionManifest(const MetadataSessionManifest& session) const
{
    writeRecord(requireNamed(sessionPath(directory, session.sessionID), session.sessionID), metadataJSONEncoder().encode(session));
}

void MetadataRepoWriter::writeTranscript(const std::string& sessionID, const std::string& bytes) const
{
    // The bytes go out as given, without the JSON encoder.
    writeRecord(requireNamed(transcriptPath(directory, sessionID), sessionID), bytes);
}

} // namespace vorlix
