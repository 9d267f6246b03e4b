#include "AppServer/Registry/ProjectSessions.h"

#include "AppServer/Ports/GitRemoteAccess.h"
#include "AppServer/Ports/ProjectFolders.h"
#include "AppServer/Ports/ServiceGitCredentials.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Registry/ProjectFileScan.h"
#include "AppServer/Registry/ProjectGitChain.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "Base/Async/Detach.h"
#include "Base/Core/Error.h"

#include <QPointer>
#include <QUrl>


namespace vorlix {

namespace {

// Every value the map holds, taken out of it.
template<class Map>
std::vector<typename Map::mapped_type> takeAll(Map& map)
{
    std::vector<typename Map::mapped_type> taken;
    taken.reserve(map.size());
    for (auto& entry : map)
        taken.push_back(std::move(entry.second));
    map.clear();
    return taken;
}

// A replaced folder's change, awaited by nobody.
Task<> publishReplacedFolder(Task<bool> published)
{
    co_await std::move(published);
}

} // namespace

ProjectSessions::ProjectSessions(Services services)
    : m_services(std::move(services))
{
}

ProjectSessions::~ProjectSessions() = default;

std::shared_ptr<ProjectSessions::ProjectSession> ProjectSessions::projectSession(const AgentProject::ID& projectID)
{
    auto& registry = m_services.registry;
    if (auto existing = session(projectID))
        return existing;
    const auto folder = m_services.folders.projectDirectoryURL(projectID);
    const auto* record = registry.record(projectID);
    const bool imported = record && record->githubImport.has_value();
    QPointer<ProjectSessions> self(this);
    const auto remoteURL = m_services.remotes.serviceGitRemoteURL(projectID.rawValue());
    const QUrl remote(QString::fromStdString(remoteURL));
    GitRepository repository(folder, m_services.credentials.serviceGitAuthHeaders(), remote.adjusted(QUrl::RemovePath).toString().toStdString());
    // What an agent writes into the project's git configuration sends no turn elsewhere.
    if (!imported)
        repository.pinnedRemote = GitRepository::PinnedRemote { std::string(AgentProjectGitRepository::remoteName), remoteURL };
    auto session = std::make_shared<ProjectSession>(projectID, folder,
        AgentProjectGitRepository(std::move(repository), m_services.commitAuthorEmail, imported, [self] { return publishHistoryPush(self); }),
        gitChain(projectID));
    // The list later rescans compare against.
    session->fileTree = scanProjectFiles(folder);
    // The first session of a project is the one kept.
    m_sessions.emplace(projectID, session);
    watchFolder(*session);
    return session;
}

Task<bool> ProjectSessions::hasCommittedHistory(AgentProject::ID projectID, std::stop_token stop)
{
    // Copied before the wait: the repository is a value, the sessions may go meanwhile.
    const AgentProjectGitRepository repository = projectSession(projectID)->gitRepository;
    co_return co_await repository.hasCommittedHistory(stop);
}

Task<> ProjectSessions::releaseProjectSessionIfUnused(AgentProject::ID projectID, std::stop_token stop)
{
    checkCancellation(stop);
    // Previews that wait out their grace period ask again at its end.
    if (isUsed(projectID))
        co_return;
    // The watch stops now, even while a task still holds the session; the project's git work
    // is left to run to its end on the project's chain.
    if (const auto found = session(projectID))
        found->monitorTask.cancel();
    m_sessions.erase(projectID);
}

void ProjectSessions::folderReplaced(const AgentProject::ID& projectID)
{
    const auto found = session(projectID);
    if (!found)
        return;
    watchFolder(*found);
    detach(publishReplacedFolder(publishFolderChange(QPointer<ProjectSessions>(this), projectID, {})), m_services.logger);
}

bool ProjectSessions::isUsed(const AgentProject::ID& projectID) const
{
    for (const auto& user : m_users) {
        if (user && user->usesProjectSession(projectID))
            return true;
    }
    return false;
}

void ProjectSessions::watchFolder(ProjectSession& session)
{
    session.startMonitoring(m_services.environment.directoryEvents(session.projectURL),
        [self = QPointer<ProjectSessions>(this), projectID = session.projectID](
            std::stop_token stop) { return publishFolderChange(self, projectID, std::move(stop)); });
}

Task<bool> ProjectSessions::publishFolderChange(QPointer<ProjectSessions> sessions, AgentProject::ID projectID, std::stop_token stop)
{
    if (!sessions)
        co_return false;
    // Copied: an observer added while one takes the change in hears the next one.
    const auto observers = sessions->m_folderObservers;
    bool observed = false;
    for (const auto& observer : observers) {
        if (!observer)
            continue;
        observed = true;
        co_await observer->projectFolderChanged(projectID, stop);
    }
    co_return observed;
}

Task<> ProjectSessions::publishHistoryPush(QPointer<ProjectSessions> sessions)
{
    if (!sessions)
        co_return;
    const auto observers = sessions->m_pushObservers;
    for (const auto& observer : observers) {
        if (observer)
            co_await observer->historyPushed();
    }
}

std::shared_ptr<ProjectSessions::ProjectSession> ProjectSessions::session(const AgentProject::ID& projectID) const
{
    const auto found = m_sessions.find(projectID);
    return found == m_sessions.end() ? nullptr : found->second;
}

std::vector<AgentProject::ID> ProjectSessions::sessionProjectIDs() const
{
    std::vector<AgentProject::ID> ids;
    ids.reserve(m_sessions.size());
    for (const auto& [projectID, session] : m_sessions)
        ids.push_back(projectID);
    return ids;
}

std::vector<std::shared_ptr<ProjectSessions::ProjectSession>> ProjectSessions::takeSessions()
{
    return takeAll(m_sessions);
}

std::shared_ptr<ProjectGitChain> ProjectSessions::gitChain(const AgentProject::ID& projectID)
{
    auto& chain = m_gitChains[projectID];
    if (!chain)
        chain = std::make_shared<ProjectGitChain>();
    return chain;
}

std::vector<std::shared_ptr<ProjectGitChain>> ProjectSessions::takeGitChains()
{
    return takeAll(m_gitChains);
}

namespace {

// One project after another, over what was taken out: nothing of the sessions' owner is used.
Task<> endGitWork(std::vector<std::shared_ptr<AppServerProjectSession>> sessions, std::vector<std::shared_ptr<ProjectGitChain>> chains,
    std::stop_token stop)
{
    for (const auto& session : sessions) {
        session->monitorTask.cancel();
        session->cancelGitWork();
    }
    for (const auto& chain : chains)
        chain->cancelWork();
    for (const auto& session : sessions)
        co_await session->waitForGitWork(stop);
    for (const auto& chain : chains)
        co_await chain->waitForWork(stop);
}

} // namespace

Task<> ProjectSessions::endWork(std::stop_token stop)
{
    return endGitWork(takeSessions(), takeGitChains(), std::move(stop));
}

std::shared_ptr<ProjectGitChain> ProjectSessions::takeGitChain(const AgentProject::ID& projectID)
{
    auto found = m_gitChains.find(projectID);
    if (found == m_gitChains.end())
        return nullptr;
    auto chain = std::move(found->second);
    m_gitChains.erase(found);
    return chain;
}

} // namespace vorlix
