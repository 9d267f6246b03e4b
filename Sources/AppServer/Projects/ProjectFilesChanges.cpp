// What the user adds, moves and deletes from the application: each change becomes a commit on
// the project's git chain and a reminder for the agent's next message. While the project
// shows an earlier version, nothing is committed, reminded or deleted.
#include "AppServer/Projects/ProjectFiles.h"

#include "AppServer/Projects/AgentContextTexts.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "Base/Async/Detach.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Async/Sleep.h"
#include "Base/Core/Error.h"

#include <QPointer>

#include <filesystem>
#include <functional>
#include <system_error>
#include <utility>

namespace vorlix {

namespace {

namespace fs = std::filesystem;

// Only paths that stay inside the project reach git or the disk; those to be removed may be
// names git refuses, so long as they are not the repository itself.
enum class PathUse { kept, removed };
template<class Paths>
std::vector<ProjectFilePath> pathsInside(const Paths& paths, const fs::path& projectURL, PathUse change = PathUse::kept)
{
    std::vector<ProjectFilePath> inside;
    for (const auto& path : paths) {
        if (change == PathUse::kept) {
            if (path.resolvedBeneath(projectURL))
                inside.push_back(path);
            continue;
        }
        const auto removable = path.removableBeneath(projectURL);
        if (!removable)
            continue;
        // Git never tracks a name it refuses: one that is not on disk leaves nothing to delete,
        // and nothing to commit.
        std::error_code error;
        if (path.namesRepository() && !fs::exists(fs::symlink_status(*removable, error)))
            continue;
        inside.push_back(path);
    }
    return inside;
}

} // namespace

Task<> ProjectFiles::runFileChange(
    QPointer<ProjectFiles> files, AgentProject::ID projectID, AgentProjectGitRepository repository, FileChangeCommit commit, AgentReminder reminder)
{
    if (!files || !files->restoreState(projectID).isIdle())
        co_return;
    // The user's files are where the user put them; only the note for the agent is lost.
    const auto committed = co_await ignoringFailure(commit(repository));
    if (!committed.value_or(false) || !files)
        co_return;
    files->addReminder(std::move(reminder), projectID);
    co_await files->m_services.autoRun.requestAutoRun(projectID);
}

void ProjectFiles::queueFileChange(const AgentProject::ID& projectID, FileChangeCommit commit, AgentReminder reminder)
{
    auto session = m_services.sessions.projectSession(projectID);
    auto job = [files = QPointer<ProjectFiles>(this), projectID, repository = session->gitRepository, commit = std::move(commit),
                   reminder = std::move(reminder)] { return runFileChange(files, projectID, repository, commit, reminder); };
    detach(session->enqueueGitOperation(std::move(job)), m_services.logger);
}

void ProjectFiles::noteFilesAdded(const AgentProject::ID& projectID, std::vector<ProjectFilePath> paths)
{
    tellFileChange(projectID, paths, std::nullopt);
    auto inside = pathsInside(paths, m_services.folders.projectDirectoryURL(projectID));
    if (inside.empty())
        return;
    auto note = userFileChangeNote(UserFileChange::added, inside);
    queueFileChange(projectID, [inside](const AgentProjectGitRepository& repository) { return repository.commitAddedFiles(inside); },
        AgentReminder { std::move(note), AgentReminder::Source::other });
}

void ProjectFiles::noteFilesMoved(const AgentProject::ID& projectID, std::vector<ProjectFilePath> paths, ProjectFilePath directory)
{
    tellFileChange(projectID, paths, directory);
    auto inside = pathsInside(paths, m_services.folders.projectDirectoryURL(projectID));
    if (inside.empty())
        return;
    auto note = userFileChangeNote(UserFileChange::moved, inside);
    queueFileChange(projectID,
        [inside, directory](const AgentProjectGitRepository& repository) { return repository.commitMovedFiles(inside, directory); },
        AgentReminder { std::move(note), AgentReminder::Source::other });
}

void ProjectFiles::deleteFiles(const AgentProject::ID& projectID, std::set<ProjectFilePath> paths)
{
    const auto folder = m_services.folders.projectDirectoryURL(projectID);
    auto inside = pathsInside(paths, folder, PathUse::removed);
    if (inside.empty())
        return;
    auto note = userFileChangeNote(UserFileChange::deleted, inside);
    queueFileChange(projectID,
        [inside, folder](const AgentProjectGitRepository& repository) { return repository.commitDeletedFiles(inside, folder); },
        AgentReminder { std::move(note), AgentReminder::Source::other });
}

} // namespace vorlix
