// A new agent project made from a GitHub repository that one of the user's GitHub App
// installations reaches: the repository is cloned with an installation token, the checked-out
// branch noted, and the project registered with the service together with its GitHub source.
#include "AppServer/Handler/RequestRouter.h"
#include "AppServer/Sync/GitHubWebHost.h"

#include "AppServer/Handler/NewProjectFolder.h"
#include "AppServer/Open/ProjectFolderClone.h"
#include "AppServer/Ports/GitHubInstallationHeaders.h"
#include "AppServer/Projects/ProjectDescription.h"
#include "AppServer/Registry/ProjectGitChain.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Lifetime/ServerLifetime.h"
#include "AppServer/Records/ServiceSession.h"
#include "AppServer/Registry/ShortProjectID.h"
#include "Base/Async/Detach.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Core/Error.h"
#include "AppServer/Ports/SessionAgentProjects.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "Service/Endpoints/GitHubEndpoints.h"

#include <QPointer>

#include <algorithm>

namespace vorlix {

namespace {

namespace fs = std::filesystem;

// The installation token goes only where the clone URL points, so the URL must name a
// repository on the GitHub host itself: its scheme, host and port, then "owner/name" with an
// optional ".git", and nothing else (no user, query or fragment).
bool isGitHubRepositoryURL(const QUrl& url, const QUrl& gitHubBase)
{
    if (!url.isValid() || url.scheme() != gitHubBase.scheme() || url.host() != gitHubBase.host() || url.port() != gitHubBase.port()
        || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return false;
    auto basePath = gitHubBase.path(QUrl::FullyEncoded).toStdString();
    if (basePath.empty() || basePath.back() != '/')
        basePath += "/";
    std::string path = url.path(QUrl::FullyEncoded).toStdString();
    if (!path.starts_with(basePath))
        return false;
    std::string slug = path.substr(basePath.size());
    if (slug.ends_with(".git"))
        slug.resize(slug.size() - 4);
    return github_web_host::isValidRepositorySlug(slug);
}

// The installation must be one of the signed-in account's before a token is minted for it.
Task<> requireOwnInstallation(ServiceSession session, std::int64_t installationID, std::stop_token stop)
{
    const auto account = co_await gitHubAccount(session.client(), stop);
    const bool own = account
        && std::any_of(account->installations.begin(), account->installations.end(),
            [&](const GitHubInstallation& installation) { return installation.id == installationID; });
    if (!own)
        throw GenericError("GitHub installation " + std::to_string(installationID) + " is not one of this account's");
}

// Clones into a hidden sibling that replaces the (missing or empty) project folder only once
// the clone is whole, on the project's git chain.
Task<> cloneRepository(AgentProjectGitRepository repository, std::string cloneURL, fs::path folder, Logger logger, std::stop_token stop)
{
    co_await ProjectFolderClone::clone(std::move(repository), std::move(cloneURL), std::move(folder), std::move(logger), std::move(stop));
}

} // namespace

Task<> RequestRouter::importGitHubProject(ClientMessage::ImportGitHubProject request, ConnectionID, std::stop_token stop)
{
    QPointer<RequestRouter> self(this);
    const AgentProject::ID projectID = request.id;
    const auto folder = handler::newProjectFolder(m_registry, m_folders, projectID);
    if (!isGitHubRepositoryURL(request.cloneURL, github_web_host::baseURL(m_environment)))
        throw GenericError("The clone URL does not name a repository on GitHub");
    const auto cloneURL = request.cloneURL.toString(QUrl::FullyEncoded).toStdString();
    const auto origin = GitRepository::originOf(cloneURL);
    if (!origin)
        throw GenericError("The clone URL is not an http(s) URL");

    co_await requireOwnInstallation(m_session, request.installationID, stop);
    ensureAlive(self);
    const auto headers = co_await m_gitHubHeaders.gitHubInstallationAuthHeaders(projectID, request.installationID, stop);
    ensureAlive(self);
    if (!headers)
        throw GenericError("No GitHub installation token could be had");

    handler::markUnregistered(folder);
    const AgentProjectGitRepository repository(GitRepository(folder, *headers, *origin), m_commitAuthorEmail, true);
    auto clone
        = [repository, cloneURL, folder, logger = m_logger, stop] { return cloneRepository(repository, cloneURL, folder, logger, stop); };
    co_await m_sessions.gitChain(projectID)->run(std::move(clone), stop);
    ensureAlive(self);

    const std::optional<std::string> branch = (co_await ignoringFailure(repository.currentBranchName(stop))).value_or(std::nullopt);
    auto accentColor = co_await project_description::accentColorText(folder, stop);
    ensureAlive(self);

    m_logger.info("Importing GitHub project {} as {} ({}…)", request.sourceRepository, request.name, shortProjectID(projectID.rawValue()));
    GitHubImport::CreateRequest githubImport { request.sourceRepository, request.installationID, branch, std::nullopt };
    const auto created = co_await m_agentProjects.createAgentProject(projectID, request.name, std::move(githubImport), stop);
    ensureAlive(self);

    AppServerProjectRecord record;
    record.name = request.name;
    record.createdAt = created.createdAt;
    record.updatedAt = created.updatedAt;
    record.accentColor = accentColor.value_or("blue");
    record.githubImport = created.githubImport;
    record.githubBranch = created.githubBranch ? created.githubBranch : branch;
    // On disk before the reply; a failed save fails the import and tells nobody.
    auto pass = m_registry.pass("importing project " + shortProjectID(projectID.rawValue()));
    m_registry.addProject(projectID, std::move(record), pass);
    pass.end(ProjectRegistry::SaveFailure::thrown);
    detach(handler::clearUnregisteredMark(self.data(), &m_registry, projectID, folder), m_logger);
}

} // namespace vorlix
