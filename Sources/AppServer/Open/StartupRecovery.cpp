/*
 * Sweeps the base folder at start for names that only the server makes, and turns leftover
 * registration marks into registry records. The sweep goes through the base folder, "Projects",
 * "Metadata" and the agents' folders, and asks the registry about a project-level folder before
 * judging it by its name. Names are built by deletionSibling and registrationMark and recognised
 * by isMarkedSibling and the suffix tests, so a change to a name's form must be made on both
 * sides. Directory listings take error codes and simply end on an error, while an exception stops
 * the pass it occurs in and is logged.
 */
#include "AppServer/Open/StartupRecovery.h"

#include "AppServer/Metadata/MetadataSyncCoordinator.h"
#include "AppServer/Open/ProjectFolderClone.h"
#include "AppServer/Agents/AppServerEnvironment.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "Base/Core/UUID.h"
#include "Base/Files/AtomicFile.h"
#include "Base/Files/PathSafety.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace vorlix {

namespace {

namespace fs = std::filesystem;

// The lower-case text form of a random UUID, which these siblings end with.
bool isLowercaseUUID(std::string_view text)
{
    // 36 characters are 32 hexadecimal digits in groups of 8, 4, 4, 4 and 12 with four hyphens
    // between them, which puts the hyphens at 8, 13, 18 and 23. Capitals are refused, so a name
    // must match exactly what the server writes.
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// ".<name><marker><uuid>", the form of the siblings that clones and imports make.
bool isMarkedSibling(const std::string& name, std::string_view marker)
{
    // Room for the dot, at least one character of name, the marker and the UUID. The test also
    // keeps the subtraction below from wrapping around on a short name.
    if (name.size() < 1 + 1 + marker.size() + 36 || name.front() != '.')
        return false;
    // Counted from the end, so a marker inside the name itself does not mislead. For
    // ".App.delete-" and a UUID the size is 48, and 48 - 36 - 8 = 4 is where ".delete-" begins.
    const auto markerAt = name.size() - 36 - marker.size();
    return name.compare(markerAt, marker.size(), marker) == 0 && isLowercaseUUID(std::string_view(name).substr(markerAt + marker.size()));
}

// Looks at the entry itself, so a link to a folder is no directory here, and neither is a missing
// path.
bool isDirectory(const fs::path& path)
{
    std::error_code error;
    return fs::is_directory(fs::symlink_status(path, error));
}

// A failure is logged and not thrown, so one stubborn folder does not keep the others from being
// cleared.
void removeTree(const fs::path& path, const Logger& logger, std::string_view what)
{
    std::error_code error;
    fs::remove_all(path, error);
    if (error)
        logger.error("Could not remove the {} {}: {}", what, path.string(), error.message());
    else
        logger.info("Removed the {} {}", what, path.string());
}

void removeTemporaries(const fs::path& folder, const Logger& logger)
{
    for (const auto& removed : AtomicFile::removeAbandonedTemporaries(folder))
        logger.info("Removed the unfinished write {}", removed.string());
}

// Every folder below `root`, the root included, without entering links or git's own folder.
template<class Visit>
void eachFolder(const fs::path& root, Visit visit)
{
    if (!isDirectory(root))
        return;
    // A folder is visited before the walk opens it, so `visit` may remove files there without
    // disturbing the iteration.
    visit(root);
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::none, error), end; !error && it != end; it.increment(error)) {
        std::error_code statusError;
        if (!fs::is_directory(it->symlink_status(statusError)))
            continue;
        // `continue` alone would only skip the visit; the walk would still go down into the
        // repository.
        if (it->path().filename() == ".git") {
            it.disable_recursion_pending();
            continue;
        }
        visit(it->path());
    }
}

// Appended piece by piece: g++ 12 at -O3 sees a false overflow in the chained concatenation.
const std::string importMarker = [] {
    // Built from a compile-time constant, so it does not depend on the order in which source files
    // are initialised.
    std::string marker(".");
    marker.append(StartupRecovery::importPurpose);
    marker.push_back('-');
    return marker;
}();

// Appended piece by piece, as above.
const std::string deletionMarker = [] {
    std::string marker(".");
    marker.append(StartupRecovery::deletionPurpose);
    marker.push_back('-');
    return marker;
}();

// Carries no UUID: a project folder has exactly one mark name, and the identifier can be read back
// from it.
constexpr std::string_view registrationSuffix = ".registering";

// A project folder: the writes of the file-write requests and the staged copies of imports.
void recoverProjectFolder(const fs::path& folder, const Logger& logger)
{
    // Collected first and removed after the walk, so no tree disappears under an open iterator. A
    // staged copy inside another one may be gone by its turn, which remove_all does not treat as
    // an error.
    std::vector<fs::path> staged;
    eachFolder(folder, [&](const fs::path& each) {
        removeTemporaries(each, logger);
        std::error_code error;
        for (fs::directory_iterator it(each, error), end; !error && it != end; it.increment(error)) {
            if (isMarkedSibling(it->path().filename().string(), importMarker))
                staged.push_back(it->path());
        }
    });
    for (const auto& path : staged)
        removeTree(path, logger, "unfinished import");
}

// The list is complete before it is returned, so callers can remove folders while going through
// it. A folder that is missing or unreadable gives an empty list.
std::vector<fs::path> childFolders(const fs::path& folder)
{
    std::vector<fs::path> folders;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (isDirectory(it->path()))
            folders.push_back(it->path());
    }
    return folders;
}

// The folder's own name is taken as the project identifier, under "Builds" and "Metadata" as well
// as "Projects".
bool isRegistered(const ProjectRegistry& registry, const fs::path& folder)
{
    return registry.contains(AgentProject::ID(folder.filename().string()));
}

// The folders of deletions killed before they ended, in one of the folders a project has a
// folder in. What they held is gone for the user already: the project was being deleted.
void removeUnfinishedDeletions(const fs::path& folder, const ProjectRegistry& registry, const Logger& logger)
{
    // Both tests are needed: a registered project whose identifier happens to look like a
    // deletion's folder must stay.
    for (const auto& child : childFolders(folder)) {
        if (isMarkedSibling(child.filename().string(), deletionMarker) && !isRegistered(registry, child))
            removeTree(child, logger, "unfinished deletion");
    }
}

void removeGitLocks(const fs::path& workTree, const Logger& logger)
{
    for (const auto& lock : StartupRecovery::removeAbandonedGitLocks(workTree))
        logger.error("Removed the stale git lock {}", lock.string());
}

bool isWithin(const std::string& path, const std::string& folder)
{
    // The '/' test keeps neighbours apart: "/p/App/src" lies within "/p/App", "/p/App2" does not.
    return path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

// Whether some process of this user works in the work tree or has a file of its repository open.
bool isRepositoryInUse(const fs::path& workTree, const fs::path& gitDirectory)
{
    std::error_code error;
    // The links under /proc show resolved paths, so both folders are resolved before they are
    // compared as text.
    const auto tree = fs::weakly_canonical(workTree, error).string();
    const auto git = fs::weakly_canonical(gitDirectory, error).string();
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const auto pid = it->path().filename().string();
        // Only the entries of /proc named by a number are processes.
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        struct stat status { };
        // A process that ended since the listing fails the stat and is passed over, like those of
        // other users.
        if (::stat(it->path().c_str(), &status) != 0 || status.st_uid != ::geteuid())
            continue;
        std::error_code linkError;
        const auto cwd = fs::read_symlink(it->path() / "cwd", linkError);
        if (!linkError && isWithin(cwd.string(), tree))
            return true;
        std::error_code fdError;
        // Open files count only inside the git folder. An editor holding a source file open does
        // not keep the locks, but a shell standing in the work tree does, by the test above.
        for (fs::directory_iterator fd(it->path() / "fd", fdError), fdEnd; !fdError && fd != fdEnd; fd.increment(fdError)) {
            const auto target = fs::read_symlink(fd->path(), linkError);
            if (!linkError && isWithin(target.string(), git))
                return true;
        }
    }
    return false;
}

// Uses lstat, so a link named like a lock is not taken for one.
bool isOwnedFile(const fs::path& path)
{
    struct stat status { };
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid();
}

} // namespace

fs::path StartupRecovery::deletionSibling(const fs::path& folder)
{
    // The name only tells a reader what it was: a long one is cut so the whole stays a valid name.
    // Built by appends: GCC 12 sees a false overflow in `"." + std::string` when optimising.
    std::string name(".");
    // The longest result is 1 + 64 + 8 + 36 = 109 bytes, below the usual limit of 255 for a file
    // name.
    name += folder.filename().string().substr(0, 64);
    name += deletionMarker;
    // Lower case is required: isLowercaseUUID would not recognise the folder otherwise, and it
    // would never be cleared.
    name += UUID::random().lowercased();
    return folder.parent_path() / name;
}

fs::path StartupRecovery::registrationMark(const fs::path& projectFolder)
{
    std::string name(".");
    name += projectFolder.filename().string();
    name += registrationSuffix;
    return projectFolder.parent_path() / name;
}

std::vector<AgentProject::ID> StartupRecovery::adoptUnregisteredProjects(
    const fs::path& baseFolder, ProjectRegistry& registry, const Logger& logger)
{
    // Declared outside the try, so projects adopted before an exception are still answered.
    std::vector<AgentProject::ID> adopted;
    try {
        const auto projects = baseFolder / "Projects";
        // Gathered before anything is done, because the loop over them removes marks and folders
        // from this same directory.
        std::vector<fs::path> marks;
        std::error_code error;
        for (fs::directory_iterator it(projects, error), end; !error && it != end; it.increment(error)) {
            const auto name = it->path().filename().string();
            std::error_code statusError;
            if (name.size() > 1 + registrationSuffix.size() && name.front() == '.' && name.ends_with(registrationSuffix)
                && fs::is_regular_file(it->symlink_status(statusError)))
                marks.push_back(it->path());
        }
        for (const auto& mark : marks) {
            const auto name = mark.filename().string();
            // Undoes registrationMark: ".abc.registering" has 16 characters and the suffix 12, so
            // 16 - 1 - 12 = 3 characters from position 1 give "abc".
            const AgentProject::ID projectID(name.substr(1, name.size() - 1 - registrationSuffix.size()));
            const auto folder = projects / projectID.rawValue();
            std::error_code folderError;
            const auto status = fs::symlink_status(folder, folderError);
            // A mark names one folder beside it, never the base folder itself.
            const bool namesFolder = PathSafety::isSingleComponent(projectID.rawValue());
            // A mark that fails one of these tests changes nothing but is still removed below; for
            // a project the registry already holds, that is all there is to do.
            if (namesFolder && !registry.contains(projectID) && fs::is_directory(status)) {
                if (fs::is_empty(folder, folderError)) {
                    removeTree(folder, logger, "empty project folder");
                } else if (!folderError) {
                    AppServerProjectRecord record;
                    record.name = std::string(adoptedProjectPlaceholderName);
                    registry.registerProject(projectID, std::move(record));
                    adopted.push_back(projectID);
                    logger.info("Adopted the project folder {} that the registry lacked", folder.string());
                }
            }
            std::error_code removeError;
            fs::remove(mark, removeError);
        }
        // Before the server is made, with nobody to tell: saved at once.
        if (!adopted.empty())
            registry.pass("adopting unregistered projects").end(ProjectRegistry::SaveFailure::thrown);
    } catch (const std::exception& error) {
        logger.error("Adopting unregistered projects at start stopped: {}", error.what());
    }
    return adopted;
}

// The locks are gathered first, then the use of the repository is checked once for all of them:
// either every lock found is tried or none is.
std::vector<fs::path> StartupRecovery::removeAbandonedGitLocks(const fs::path& workTree)
{
    const auto gitDirectory = workTree / ".git";
    std::vector<fs::path> locks;
    // A ".git" that is a file or a link points to a repository elsewhere and is left alone.
    if (!isDirectory(gitDirectory))
        return locks;
    std::error_code error;
    // The index, HEAD, the configuration, packed refs and the like lock beside themselves;
    // each ref locks in its own place under "refs".
    for (fs::directory_iterator it(gitDirectory, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() == ".lock" && isOwnedFile(it->path()))
            locks.push_back(it->path());
    }
    // The listing above covers only direct children of the git folder; a lock such as
    // "refs/heads/main.lock" lies deeper.
    eachFolder(gitDirectory / "refs", [&](const fs::path& folder) {
        std::error_code listError;
        for (fs::directory_iterator it(folder, listError), end; !listError && it != end; it.increment(listError)) {
            if (it->path().extension() == ".lock" && isOwnedFile(it->path()))
                locks.push_back(it->path());
        }
    });
    // The emptiness test comes first because the other one reads the open files of every process
    // of the user.
    if (locks.empty() || isRepositoryInUse(workTree, gitDirectory))
        return {};
    std::vector<fs::path> removed;
    for (const auto& lock : locks) {
        // False when the file could not be removed or was already gone, so the answer holds only
        // what was removed here.
        if (fs::remove(lock, error))
            removed.push_back(lock);
    }
    return removed;
}

// Has to cover the sibling names that `run` and adoptUnregisteredProjects act on; a new kind of
// leftover needs its test here too. The name alone decides, whether or not anything exists under
// it.
bool StartupRecovery::isReservedName(std::string_view name)
{
    const std::string text(name);
    return text.starts_with(ProjectFolderClone::clonePrefix) || text.starts_with(ProjectFolderClone::setAsidePrefix)
        || isMarkedSibling(text, deletionMarker) || isMarkedSibling(text, importMarker)
        || isMarkedSibling(text, MetadataSyncCoordinator::cloneMarker)
        || (text.size() > 1 + registrationSuffix.size() && text.front() == '.' && text.ends_with(registrationSuffix));
}

void StartupRecovery::run(const fs::path& baseFolder, const ProjectRegistry& registry, const Logger& logger)
{
    try {
        removeTemporaries(baseFolder, logger);

        const auto projects = baseFolder / "Projects";
        // The registration marks are written whole too.
        removeTemporaries(projects, logger);
        // Done before the loop over the projects, which then no longer meets the folders removed
        // here. A parent that does not exist yet is passed over.
        for (const auto* parent : { "Projects", "Builds", "Metadata" })
            removeUnfinishedDeletions(baseFolder / parent, registry, logger);
        for (const auto& folder : childFolders(projects)) {
            const auto name = folder.filename().string();
            // The registry is asked before the name is looked at. In the other order, a registered
            // project whose identifier starts with the clone prefix would be deleted as an
            // unfinished clone.
            if (isRegistered(registry, folder)) {
                recoverProjectFolder(folder, logger);
                removeGitLocks(folder, logger);
                continue;
            }
            if (name.starts_with(ProjectFolderClone::clonePrefix)) {
                removeTree(folder, logger, "unfinished clone");
                continue;
            }
            // Set-aside folders hold what stood in a project's place: never ours to delete.
            if (name.starts_with("."))
                continue;
            // An unregistered folder with an ordinary name is cleaned inside like a project, but
            // the folder itself stays.
            recoverProjectFolder(folder, logger);
            removeGitLocks(folder, logger);
        }

        const auto metadata = baseFolder / "Metadata";
        for (const auto& folder : childFolders(metadata)) {
            // As with projects, a registered folder is kept even when its name has the form of a
            // clone.
            if (isMarkedSibling(folder.filename().string(), MetadataSyncCoordinator::cloneMarker) && !isRegistered(registry, folder)) {
                removeTree(folder, logger, "unfinished clone");
                continue;
            }
            // Only these places are searched, whereas a project folder is walked to its full
            // depth.
            for (const auto* inner : { "", "sessions", "conversations" })
                removeTemporaries(folder / inner, logger);
            removeGitLocks(folder, logger);
        }

        // The agents' transcripts, and what they keep beside them, that a restore writes.
        for (const auto& folder : AppServerEnvironment::agentRestoreFolders(baseFolder))
            removeTemporaries(folder, logger);
    } catch (const std::exception& error) {
        // The steps after the one that threw are skipped for this start, but the exception does
        // not reach the caller.
        logger.error("Recovery at start stopped: {}", error.what());
    }
}

} // namespace vorlix
