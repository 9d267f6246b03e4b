#pragma once

#include "Base/Async/Task.h"
#include "ProjectProtocol/Protocol/AppServerProjectRecord.h"
#include "Service/Records/AgentProject.h"

#include <filesystem>
#include <stop_token>

namespace vorlix {

// Where a project made here (created, imported or upgraded) is written, and its record's entry
// into the registry.
class NewProjects {
public:
    virtual ~NewProjects() = default;

    // The folder an upgraded project is written into. Refused, before anything is touched: an
    // identifier that is not one path component, a reserved name, one the registry holds, and a
    // path that is no real folder. A folder that is there belongs to no registered project (an
    // earlier upgrade that failed halfway) and is written over.
    virtual std::filesystem::path upgradeFolder(const AgentProject::ID& projectID) const = 0;
    // Marks the folder, before anything is written into it, as one the registry on disk may
    // lack, so that a start after a crash adopts it.
    virtual void markUnregistered(const std::filesystem::path& folder) = 0;
    // The new project's record, dated as the service made it, stored, saved and sent to every
    // project-list subscriber.
    virtual void registerNewProject(const AgentProject::ID& projectID, AppServerProjectRecord record, const AgentProject& created) = 0;
    // The mark goes once the registry on disk holds the project; it stays while the file may
    // still lack it.
    virtual Task<> clearUnregisteredMark(AgentProject::ID projectID, std::filesystem::path folder, std::stop_token stop = {}) = 0;
};

} // namespace vorlix
