/*
 * Reads a metadata file whole through POSIX calls and hands its bytes to the shared decoder;
 * record paths come from MetadataRepoWriter, so both sides agree on where a record lies.
 */
#include "AppServer/Metadata/MetadataRepoReader.h"

#include "AppServer/Metadata/MetadataRepoWriter.h"
#include "Base/Files/FileSystemError.h"
#include "Base/Files/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vorlix {

std::string MetadataRepoReader::readWholeFile(const std::filesystem::path& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        throw FileSystemError("read", path, errno);
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        auto count = ::read(fd.get(), buffer, sizeof buffer);
        // A signal interrupted the call before any byte arrived, so it is simply repeated.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw FileSystemError("read", path, errno);
        if (count == 0)
            break;
        // A read may return less than the buffer holds: a file of 150000 bytes takes at least
        // three reads, and a further one returning 0 ends the loop.
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return bytes;
}

MetadataManifest MetadataRepoReader::readManifest() const
{
    return metadataJSONDecoder().decode<MetadataManifest>(readWholeFile(MetadataRepoWriter::manifestPath(directory)));
}

MetadataSessionManifest MetadataRepoReader::readSessionManifest(const std::string& sessionID) const
{
    auto path = MetadataRepoWriter::sessionPath(directory, sessionID);
    if (!path)
        throw FileSystemError("read", sessionID, "a session ID must be a single file name");
    return metadataJSONDecoder().decode<MetadataSessionManifest>(readWholeFile(*path));
}

} // namespace vorlix
