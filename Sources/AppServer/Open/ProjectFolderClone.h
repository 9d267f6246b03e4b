#pragma once

#include "AppServer/Repository/AgentProjectGitRepository.h"
#include "Base/Async/Task.h"
#include "Base/Logging/Logger.h"

#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

namespace vorlix {

// Clones a remote into a project folder so that the folder is either as before or a whole
// clone: git writes into a hidden sibling of the folder, which is renamed into place only once
// the clone has ended. A clone killed midway therefore never leaves a ".git" in the project
// folder for a later open to take for a finished project.
//
// Nothing is deleted here: a sibling left by a killed clone, and a project folder that is not
// empty when the clone is to take its place (hidden entries only, as the open's test allows),
// are renamed aside under their own hidden name, and the move is logged. (The server's start,
// when no clone can be running, removes unfinished clones: StartupRecovery.) Callers run this on the
// project's git chain, so one project never has two clones at once.
class ProjectFolderClone {
public:
    // Siblings in the folder of project folders; the leading dot keeps them out of folder scans.
    static constexpr std::string_view clonePrefix = ".VorlixClone-";
    static constexpr std::string_view setAsidePrefix = ".VorlixSetAside-";

    // `repository` gives the credentials and identity; its folder is not used. Throws what the
    // clone throws, or a FileSystemError for a folder that cannot be made or moved.
    static Task<> clone(AgentProjectGitRepository repository, std::string remoteURL, std::filesystem::path projectFolder,
        Logger logger, std::stop_token stop = {});

    // Where the clone of `projectFolder` is made while it runs.
    static std::filesystem::path cloneFolder(const std::filesystem::path& projectFolder);

    ProjectFolderClone() = delete;
};

} // namespace vorlix
