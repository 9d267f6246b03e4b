/*
 * Reads project files, icons and restore timelines for clients, the service and the agent. A
 * project ID is first turned into its folder, and client reads then run on a worker, confined to
 * that folder. When texts are published, a client's remembered write is compared with what the
 * file now holds, which decides between answering the writer alone and telling everyone. The
 * timeline functions are static and need only the repository.
 */
#include "AppServer/Projects/ProjectFiles.h"

#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Projects/AgentContextTexts.h"
#include "ProjectProtocol/LocalFiles/ProjectFileReading.h"
#include "AppServer/Registry/ProjectFileScan.h"
#include "AppServer/Projects/ProjectIcon.h"
#include "AppServer/Projects/ProjectTracking.h"
#include "AppServer/FanOut/FanOut.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "ProjectProtocol/Subscriptions/FileSubscriptions.h"
#include "Base/Async/Background.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Core/Error.h"
#include "Base/Files/PathSafety.h"
#include "AppServer/Ports/SessionAgentProjects.h"

#include <QPointer>

namespace vorlix {

namespace {

// The project's folder, or none for an identifier that is not one folder name.
std::optional<std::filesystem::path> folderOf(const ProjectFolders& folders, const AgentProject::ID& projectID)
{
    try {
        return folders.projectDirectoryURL(projectID);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

Task<> ProjectFiles::publishFileText(AgentProject::ID projectID, std::set<ProjectFilePath> paths, std::stop_token stop)
{
    // The object may be destroyed while the texts are read, so this guard is checked before a
    // member is used again.
    QPointer<ProjectFiles> self(this);
    const auto folder = folderOf(m_services.folders, projectID);
    std::unordered_map<ProjectFilePath, std::string> texts;
    // Without a folder `texts` stays empty, and each path is still published, as the empty text.
    if (folder)
        texts = co_await readFileTexts(*folder, paths, stop);
    if (!self)
        throw CancelledError();
    // Subscriptions are matched as they stand after the read.
    auto session = self->m_services.sessions.session(projectID);
    for (const auto& path : paths) {
        const auto found = texts.find(path);
        const std::string text = found == texts.end() ? std::string() : found->second;
        std::optional<AppServerProjectSession::WrittenText> written;
        if (session) {
            // The remembered write is taken out whether or not it matches, so it accounts for one
            // publication at most. If a client wrote "a" and the file now holds "b", the entry is
            // dropped and "b" goes to everyone; a later "a" is then broadcast too.
            if (auto entry = session->writtenTexts.find(path); entry != session->writtenTexts.end()) {
                written = std::move(entry->second);
                session->writtenTexts.erase(entry);
            }
        }
        // The change is a client's write that everyone else has seen already.
        if (written && written->text == text)
            self->m_services.fanOut.sendFileTextTo(text, projectID, path, written->writer);
        else
            self->m_services.fanOut.broadcastFileText(text, projectID, path);
    }
}

// The icon is loaded on the calling thread, unlike the client file reads below.
std::optional<AppIcon> ProjectFiles::loadProjectIcon(const AgentProject::ID& projectID) const
{
    const auto folder = folderOf(m_services.folders, projectID);
    return folder ? project_icon::load(*folder, LocalProjectAppIconResolver::xcodeProjectIconLocator()) : std::nullopt;
}

Task<> ProjectFiles::pushProjectIconToServer(AgentProject::ID projectID, std::stop_token stop)
{
    const auto folder = folderOf(m_services.folders, projectID);
    const auto icon = folder ? project_icon::forUpload(*folder) : std::nullopt;
    if (!icon)
        co_return;
    // Copied into the coroutine's frame, so that logging a failure after the upload does not reach
    // through this object.
    const Logger logger = m_services.logger;
    co_await loggingFailure(
        m_services.agentProjects.uploadAgentProjectAppIcon(projectID, *icon, stop), logger, "Failed to push project icon to server: {}");
}

Task<std::optional<Data>> ProjectFiles::readFileData(AgentProject::ID projectID, ProjectFilePath path, std::stop_token stop)
{
    // Checked before the folder is asked for, because projectDirectoryURL throws for an identifier
    // that is not one folder name; a client gets none instead.
    if (!PathSafety::isSingleComponent(projectID.rawValue()))
        co_return std::nullopt;
    const auto folder = m_services.folders.projectDirectoryURL(projectID);
    // The lambda runs on a worker and this object belongs to the main thread, so it holds the
    // folder and path by value and does not capture `this`.
    auto read = [folder, path = std::move(path)] { return project_files::readBeneath(folder, path, project_files::maximumClientFileSize); };
    co_return co_await runInBackground(std::move(read), std::move(stop));
}

Task<std::optional<std::string>> ProjectFiles::readFileText(AgentProject::ID projectID, ProjectFilePath path, std::stop_token stop)
{
    if (!PathSafety::isSingleComponent(projectID.rawValue()))
        co_return std::nullopt;
    const auto folder = m_services.folders.projectDirectoryURL(projectID);
    // The UTF-8 check runs on the worker together with the read. A file in another encoding gives
    // none, not altered text.
    auto read = [folder, path = std::move(path)]() -> std::optional<std::string> {
        auto bytes = project_files::readBeneath(folder, path, project_files::maximumClientFileSize);
        return bytes ? project_files::utf8Text(*bytes) : std::nullopt;
    };
    co_return co_await runInBackground(std::move(read), std::move(stop));
}

Task<AppServerRestoreTimelineContent> ProjectFiles::restoreTimelineContent(AgentProjectGitRepository repository, std::stop_token stop)
{
    auto read = co_await ignoringFailure(repository.restoreTimeline(restoreTimelineLimit, stop));
    if (!read)
        co_return AppServerRestoreTimelineContent {};
    co_return restoreTimelineContent(*read);
}

// Entries keep the repository's order, and `isFuture` is passed on as the repository set it.
AppServerRestoreTimelineContent ProjectFiles::restoreTimelineContent(const AgentProjectGitRepository::RestoreTimeline& timeline)
{
    AppServerRestoreTimelineContent content;
    content.entries.reserve(timeline.entries.size());
    for (const auto& entry : timeline.entries)
        content.entries.push_back({ entry.commit.id, entry.commit.subject, entry.commit.committedAt, entry.isFuture });
    content.headCommitID = timeline.headCommitID;
    content.isDetachedHead = timeline.isDetachedHead;
    return content;
}

// The note a new conversation's agent gets of the files the project already has.
void ProjectFiles::noteProjectFiles(const AgentProject::ID& projectID)
{
    // Not wrapped in folderOf, so the identifier must be one folder name; for another one the
    // exception reaches the caller.
    const auto projectURL = m_services.folders.projectDirectoryURL(projectID);
    const auto* record = m_projectRegistry.record(projectID);
    const auto branch = m_projectTracking.currentBranchName(projectID);
    // The tracked branch is an optional within an optional: the outer one is empty when no branch
    // has been recorded, the inner one for a detached head. Both reach the check as none.
    const bool onDefaultBranch = isOnGitHubDefaultBranch(record && record->githubImport, branch ? *branch : std::nullopt);
    if (auto note = existingFilesContextText(projectURL, onDefaultBranch))
        addReminder(AgentReminder { std::move(*note), AgentReminder::Source::other }, projectID);
}

} // namespace vorlix
