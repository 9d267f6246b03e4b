#pragma once

#include "Base/Logging/Logger.h"
#include "Service/Records/AgentProject.h"

#include <filesystem>
#include <string_view>
#include <vector>

namespace vorlix {

class ProjectRegistry;

// What a server killed at any instant leaves in its base folder, cleared when the next one
// starts, before its first write and its first git command: the temporary files of whole-file
// writes, the folders of clones and file imports that never finished, and the lock files of
// git commands killed with it, which would fail every later command of their repository. Only
// names that the server itself reserves are touched, and a git lock only while no process of
// this user works in its repository. Each removal is logged.
//
// Making and deleting a project touch the folders, the service and the registry one after
// another, so each leaves a sign for the next start: a deletion moves the project's folders
// aside under names of its own before it removes them (cleared here), and a new project's
// folder is marked for as long as the registry on disk may lack it (adopted here, once the
// registry is loaded; the sync with the service then keeps it or sets it aside).
class StartupRecovery {
public:
    // A file import copies an item into ".<name>.import-<random UUID>" first.
    static constexpr std::string_view importPurpose = "import";
    // A deletion moves each folder of the project to ".<name>.delete-<random UUID>" first.
    static constexpr std::string_view deletionPurpose = "delete";

    // Where a deletion moves `folder` before it removes it.
    static std::filesystem::path deletionSibling(const std::filesystem::path& folder);
    // The mark ".<name>.registering" beside a new project's folder, made before the folder is
    // written and removed once the registry on disk holds the project.
    static std::filesystem::path registrationMark(const std::filesystem::path& projectFolder);

    // Runs every step below over the server's base folder; best effort, never throws. A folder
    // named as a project the registry holds is that project's, whatever its name looks like:
    // it is recovered as a project folder and never removed as a leftover.
    static void run(const std::filesystem::path& baseFolder, const ProjectRegistry& registry, const Logger& logger);
    // Whether `name` has the form of what the server itself puts beside project folders (the
    // folders of clones, deletions and set-asides, and the marks of new projects): no project
    // identifier made here may take it, or the next start would take the project for a leftover.
    static bool isReservedName(std::string_view name);
    // Once the registry is loaded: every marked folder the registry lacks is adopted under the
    // placeholder name (the folder's description and the service name it later), a marked
    // folder that is empty or missing is removed, and every mark goes. The registry is saved
    // when it changed; answers the projects adopted. Best effort, never throws.
    static std::vector<AgentProject::ID> adoptUnregisteredProjects(
        const std::filesystem::path& baseFolder, ProjectRegistry& registry, const Logger& logger);

    // The lock files of git in the work tree's repository that no live process can be holding,
    // removed; answers their paths. A process of this user whose working folder lies in the
    // work tree, or that has a file of the repository open, keeps them all.
    static std::vector<std::filesystem::path> removeAbandonedGitLocks(const std::filesystem::path& workTree);

    StartupRecovery() = delete;
};

} // namespace vorlix
