/*
 * Keeps one user's project lists in a JSON file of their own under the caches folder. A load that
 * finds an oversized or undecodable file logs it, discards it and reports no cache, so the next
 * save starts afresh. Failures to save are logged and not passed on, since callers can go on
 * without a cache.
 */
#include "Client/Cache/ProjectCache.h"

#include "Base/Files/AppPaths.h"
#include "Base/Files/AtomicFile.h"
#include "Base/Files/PathSafety.h"
#include "Base/Files/PrivateDirectory.h"
#include "Base/Logging/Console.h"
#include "Client/Cache/CacheFileSnapshot.h"

#include <exception>
#include <string>
#include <system_error>

namespace vorlix {

std::optional<ProjectCache> ProjectCache::make(std::string_view userID)
{
    // The ID becomes a file name, "u1" giving "u1.json", so it must not be able to lead to another
    // folder.
    if (!PathSafety::isSingleComponent(userID))
        return std::nullopt;
    return ProjectCache(AppPaths::caches() / "VorlixProjectCache" / (std::string(userID) + ".json"));
}

std::optional<ProjectCache::Contents> ProjectCache::load() const
{
    auto snapshot = CacheFileSnapshot::read(m_fileURL, maximumFileSize);
    if (!snapshot)
        return std::nullopt;
    if (snapshot->tooLarge) {
        Console::line("Failed to load project cache: the file is larger than " + std::to_string(maximumFileSize) + " bytes");
        snapshot->discard(m_fileURL);
        return std::nullopt;
    }
    try {
        return JSONDecoder().decode<Contents>(snapshot->bytes);
    } catch (const std::exception& error) {
        Console::line(std::string("Failed to load project cache: ") + error.what());
    }
    // Reached only when decoding threw. Discarding through the snapshot spares a file that a save
    // has put there since the read.
    snapshot->discard(m_fileURL);
    return std::nullopt;
}

void ProjectCache::save(const std::vector<ClassicProject>& classicProjects, const std::vector<AgentProject>& agentProjects) const
{
    try {
        // The lists name the user's private projects: only the user enters the folder.
        PrivateDirectory::create(m_fileURL.parent_path());
        const auto bytes = JSONEncoder().encode(Contents { classicProjects, agentProjects });
        AtomicFile::write(m_fileURL, bytes, FileAccess::OwnerOnly);
    } catch (const std::exception& error) {
        Console::line(std::string("Failed to save project cache: ") + error.what());
    }
}

void ProjectCache::clear() const
{
    std::error_code ignored;
    std::filesystem::remove(m_fileURL, ignored);
}

} // namespace vorlix
