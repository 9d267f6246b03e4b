#pragma once

#include "Base/Async/Task.h"
#include "Base/JSON/JSONCoding.h"
#include "Service/Classic/ClassicProject.h"
#include "Service/Records/AgentProject.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

namespace vorlix {

// The signed-in user's last known project lists, kept in one JSON file per user so they can be
// shown before the service answers. A plain file store: the newest save wins, a file that does
// not decode is thrown away, and no operation fails its caller (problems are printed).
class ProjectCache {
public:
    struct Contents {
        std::vector<ClassicProject> classicProjects;
        std::vector<AgentProject> agentProjects;

        static constexpr auto codingFields()
        {
            return std::tuple {
                jsonField("classicProjects", &Contents::classicProjects),
                jsonField("agentProjects", &Contents::agentProjects),
            };
        }
    };

    // The cache of one user: "<userID>.json" in the "VorlixProjectCache" folder of the caches
    // folder. The identifier comes from the service, so one that is not a single path
    // component gives no cache. Touches nothing on disk.
    static std::optional<ProjectCache> make(std::string_view userID);

    // A file larger than this is not read but thrown away, as one that does not decode is.
    static constexpr std::size_t maximumFileSize = 16 * 1024 * 1024;

    const std::filesystem::path& fileURL() const { return m_fileURL; }

    // Nothing when there is no readable file, or when it does not decode (it is then removed,
    // unless a newer save has already replaced it).
    std::optional<Contents> load() const;
    // Replaces the file atomically, readable by this user only, in a folder only this user may
    // enter. The lists are encoded here and the file is written on a worker (two fsyncs are no
    // work for an event loop). Of saves made one after another the
    // last one stays on disk, whichever worker runs first; one that a newer save overtakes is
    // skipped. A stop before the write skips it.
    Task<> saveInBackground(
        std::vector<ClassicProject> classicProjects, std::vector<AgentProject> agentProjects, std::stop_token stop = {}) const;
    // No save made before it lands afterwards.
    void clear() const;

private:
    struct Writer;

    explicit ProjectCache(std::filesystem::path fileURL);
    static void write(const std::filesystem::path& fileURL, const std::string& bytes);

    std::filesystem::path m_fileURL;
    // Shared by copies of this cache.
    std::shared_ptr<Writer> m_writer;
};

} // namespace vorlix
