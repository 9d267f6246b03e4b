#pragma once

#include "ProjectProtocol/Protocol/ProjectFilePath.h"
#include "Service/Records/AgentProject.h"

#include <filesystem>
#include <optional>

namespace vorlix {

// Where the project server keeps a project on this machine, for callers without a server: the
// base folder "Vorlix" in the user's Library folder. Nothing without a Library folder or when
// the identifier is not one path component. Nothing is created or looked up on disk.
struct ProjectStorage {
    static std::optional<std::filesystem::path> projectURL(const AgentProject::ID& projectID);
    static std::optional<std::filesystem::path> buildURL(const AgentProject::ID& projectID);
    // "<resources>/<agents folder>/bin/asc"; none without a resources folder.
    static std::optional<std::filesystem::path> ascExecutableURL();
};

} // namespace vorlix
