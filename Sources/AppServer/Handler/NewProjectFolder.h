#pragma once

#include "Base/Async/Task.h"
#include "ProjectProtocol/Protocol/AppServerProjectRecord.h"
#include "Service/Records/AgentProject.h"

#include <QObject>
#include <QPointer>

#include <filesystem>
#include <stop_token>

namespace vorlix {
class ProjectFolders;
class ProjectRegistry;
} // namespace vorlix

namespace vorlix::handler {

// The folder a new project (created or imported) is to be made in. Refused, before anything is
// touched: an identifier that is not one path component, one of the names the server gives its
// own folders beside projects (StartupRecovery::isReservedName), one the registry holds, and one whose
// folder has anything in it (hidden entries too), since making the project there would replace
// another project's files and drop its conversations from the registry.
std::filesystem::path newProjectFolder(const ProjectRegistry& registry, const ProjectFolders& folders, const AgentProject::ID& projectID);

// The folder an upgraded project is written into. Refused, before anything is touched: an
// identifier that is not one path component, a reserved name, one the registry holds (it names another
// project), and a path that is no real folder (a link could lead the writes elsewhere). A folder
// that is there belongs to no registered project: it is what an earlier upgrade of the same
// identifier left when it failed halfway, and it is written over, so the upgrade can be run again.
std::filesystem::path upgradeFolder(const ProjectRegistry& registry, const ProjectFolders& folders, const AgentProject::ID& projectID);

// Marks the folder of a project being made, before anything is written into it, as one the
// registry on disk may lack: a server killed before the registry holds the project adopts the
// folder at its next start instead of leaving a folder that nothing lists and that blocks its
// identifier (StartupRecovery).
void markUnregistered(const std::filesystem::path& folder);
// The mark goes once the registry on disk holds the project (detached by the handlers: the
// message does not wait for the disk). While the file may still lack it
// (a later write pending, or the last one failed) the mark stays, for the next start to settle;
// so does the mark of a project whose making failed, whose folder the next start adopts and the
// sync with the service keeps or sets aside. The registry is reached only while `owner`, which
// goes before it, is there.
Task<> clearUnregisteredMark(QPointer<QObject> owner, ProjectRegistry* registry, AgentProject::ID projectID, std::filesystem::path folder,
    std::stop_token stop = {});

// The new project's record, dated as the service made it, stored, saved and sent to every
// project-list subscriber; a save that fails is thrown, and nobody is told.
void registerNewProject(ProjectRegistry& registry, const AgentProject::ID& projectID, AppServerProjectRecord record, const AgentProject& created);

} // namespace vorlix::handler
