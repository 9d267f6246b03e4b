// The manager's history: where a project's records are kept, and their loading and saving.
#include "ProjectClient/Distribution/DistributionBuildManager.h"

#include "Base/Files/AppPaths.h"
#include "Base/Files/AtomicFile.h"
#include "Base/Files/PathSafety.h"
#include "Base/Logging/Console.h"

#include <fstream>
#include <iterator>

namespace vorlix {

namespace fs = std::filesystem;

namespace {

fs::path historyFolder()
{
    return AppPaths::library() / "Vorlix" / "DistributeBuilds";
}

} // namespace

std::optional<fs::path> DistributionBuildManager::recordsFileURL(const std::string& projectID)
{
    // The identifier comes from the project server: it names one file in the folder, nothing else.
    if (!PathSafety::isSingleComponent(projectID))
        return std::nullopt;
    return historyFolder() / (projectID + ".json");
}

void DistributionBuildManager::loadHistory(const std::string& projectID)
{
    if (m_hasLoadedHistory.value())
        return;
    m_hasLoadedHistory.set(true);
    std::vector<LocalBuildRecord> loaded;
    if (const auto file = recordsFileURL(projectID)) {
        std::ifstream in(*file, std::ios::binary);
        if (in) {
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            try {
                loaded = LocalBuildRecord::decodeHistory(text);
            } catch (const std::exception&) {
                // A file that does not decode reads as no history; the next save replaces it.
                loaded.clear();
            }
        }
    }
    m_buildHistory.set(std::move(loaded));
}

void DistributionBuildManager::saveHistory(const std::vector<LocalBuildRecord>& records, const std::string& projectID)
{
    try {
        const auto file = recordsFileURL(projectID);
        if (!file)
            throw GenericError("Not a project identifier: " + projectID);
        fs::create_directories(file->parent_path());
        AtomicFile::write(*file, LocalBuildRecord::encodeHistory(records));
    } catch (const std::exception& failure) {
        Console::line(std::string("Failed to save build records: ") + failure.what());
    }
}

} // namespace vorlix
