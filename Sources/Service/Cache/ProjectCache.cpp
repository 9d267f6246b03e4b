#include "Service/Cache/ProjectCache.h"

#include "Base/Async/Background.h"
#include "Base/Files/AppPaths.h"
#include "Base/Files/AtomicFile.h"
#include "Base/Files/PathSafety.h"
#include "Base/Files/PrivateDirectory.h"
#include "Base/Logging/Console.h"
#include "Service/Cache/CacheFileSnapshot.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>

namespace vorlix {

// Writes happen one at a time, and only the newest save issued writes: an older one that a
// worker reaches late must not replace it.
struct ProjectCache::Writer {
    std::mutex mutex;
    std::atomic<std::uint64_t> latest = 0;
};

ProjectCache::ProjectCache(std::filesystem::path fileURL) : m_fileURL(std::move(fileURL)), m_writer(std::make_shared<Writer>())
{ }

std::optional<ProjectCache> ProjectCache::make(std::string_view userID)
{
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
    snapshot->discard(m_fileURL);
    return std::nullopt;
}

void ProjectCache::write(const std::filesystem::path& fileURL, const std::string& bytes)
{
    // The lists name the user's private projects: only the user enters the folder. Written
    // again from the service's lists at every start and refresh, the cache waits for no disk
    // flush: after a crash of the machine a torn file reads as no cache and is removed.
    PrivateDirectory::create(fileURL.parent_path());
    AtomicFile::write(fileURL, bytes, FileAccess::OwnerOnly, AtomicFile::Durability::rebuildable);
}

Task<> ProjectCache::saveInBackground(
    std::vector<ClassicProject> classicProjects, std::vector<AgentProject> agentProjects, std::stop_token stop) const
{
    const std::filesystem::path fileURL = m_fileURL;
    const std::shared_ptr<Writer> writer = m_writer;
    std::string bytes;
    try {
        bytes = JSONEncoder().encode(Contents { std::move(classicProjects), std::move(agentProjects) });
    } catch (const std::exception& error) {
        Console::line(std::string("Failed to save project cache: ") + error.what());
        co_return;
    }
    const std::uint64_t generation = ++writer->latest;
    auto failure = co_await runInBackground(
        [&fileURL, &writer, &bytes, generation]() -> std::optional<std::string> {
            std::lock_guard lock(writer->mutex);
            if (writer->latest != generation)
                return std::nullopt; // a newer save writes after this one
            try {
                write(fileURL, bytes);
            } catch (const std::exception& error) {
                return std::string(error.what());
            }
            return std::nullopt;
        },
        stop);
    if (failure)
        Console::line("Failed to save project cache: " + *failure);
}

void ProjectCache::clear() const
{
    ++m_writer->latest;
    // Waits for a write a worker may be making, so that it cannot put the file back.
    std::lock_guard lock(m_writer->mutex);
    std::error_code ignored;
    std::filesystem::remove(m_fileURL, ignored);
}

} // namespace vorlix
