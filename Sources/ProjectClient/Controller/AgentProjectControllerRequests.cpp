/*
 * Sends the controller's requests to the server and keeps the local table of project states in
 * step. Requests that create a project are sent first and get their entry in statesByID only when
 * the send did not throw; without a connection the entry is made all the same. Deletion goes the
 * other way round, local entry first. Small requests run detached, and their failures do not reach
 * the caller.
 */
#include "ProjectClient/Controller/AgentProjectController.h"

#include "Base/Async/Detach.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Logging/Logger.h"

#include <QString>
#include <QStringList>

#include <algorithm>

namespace vorlix {

// MARK: Request tasks

Task<bool> AgentProjectController::sendReported(std::shared_ptr<AppServerConnection> connection, AppServerClientMessage message)
{
    // The result tells whether sending failed: a missing connection and a throwing send both give
    // true, a completed send gives false.
    if (!connection)
        co_return true;
    try {
        co_await connection->send(std::move(message));
    } catch (...) {
        co_return true;
    }
    co_return false;
}

// The connection is passed by value, so a detached send keeps it alive without needing the
// controller.
Task<> AgentProjectController::sendDroppingFailure(std::shared_ptr<AppServerConnection> connection, AppServerClientMessage message, std::stop_token stop)
{
    if (!connection)
        co_return;
    // Nothing to tell of a failure: what the server changes comes back through the subscriptions.
    co_await ignoringFailure(connection->send(std::move(message), stop));
}

// The connection is read when the request starts, so the message stays with that connection even
// if the controller gets another one meanwhile.
void AgentProjectController::startReportedRequest(AppServerClientMessage message)
{
    detach(sendReported(connection.value(), std::move(message)), logger());
}

void AgentProjectController::startFireAndForgetRequest(AppServerClientMessage message)
{
    detach(sendDroppingFailure(connection.value(), std::move(message)), logger());
}

Task<> AgentProjectController::refreshProjects(std::stop_token stop)
{
    auto current = connection.value();
    if (!current)
        co_return;
    AppServerClientMessage request = AppServerClientMessage::RefreshProjects {};
    co_await ignoringFailure(current->send(std::move(request), std::move(stop)));
}

void AgentProjectController::refreshGitHubBranchState(const AgentProject::ID& projectID)
{
    startFireAndForgetRequest(AppServerClientMessage::RefreshGitHubBranchState { projectID });
}

// A send that throws leaves no placeholder behind. The placeholder carries the pending import, so
// the project can be shown as importing before the server reports it.
Task<> AgentProjectController::importGitHubProject(
    AgentProject::ID id, std::string name, QUrl cloneURL, std::string sourceRepository, std::int64_t installationID, std::stop_token stop)
{
    // Taken before the first suspension, so the controller is still there when the table is
    // changed after the send.
    auto self = shared_from_this();
    if (auto current = connection.value()) {
        // The id and the source repository are copied because the placeholder needs them after the
        // send; the name and the address are used up here.
        AppServerClientMessage request =
            AppServerClientMessage::ImportGitHubProject { id, std::move(name), std::move(cloneURL), sourceRepository, installationID };
        co_await current->send(std::move(request), std::move(stop));
    }
    auto placeholder = std::make_shared<AgentProjectState>();
    placeholder->pendingGitHubImport.set(AgentProjectState::PendingGitHubImport { std::move(sourceRepository), installationID });
    // An existing state under the same identifier is replaced, not merged.
    self->statesByID.mutate([&](StatesByID& states) { states.insert_or_assign(std::move(id), std::move(placeholder)); });
}

namespace {

// The last non-empty component of an "owner/name" slug, or the slug itself.
std::string slugName(const std::string& slug)
{
    // For "owner/name/" the loop ends on "name", since empty parts are skipped. For "/" there are
    // no parts, and the slug comes back unchanged.
    std::string name = slug;
    for (const auto& component : QString::fromStdString(slug).split(u'/', Qt::SkipEmptyParts))
        name = component.toStdString();
    return name;
}

// The clone address's path: "owner/name" (a trailing "/" allowed) whose two parts hold only
// the letters, digits, ".", "-" and "_" that GitHub allows, and are not "." or "..". Anything
// else could point the clone at another path, query or host part, and makes no address.
std::optional<QString> strictSlugPath(const std::string& slug)
{
    QString text = QString::fromStdString(slug);
    // Only one slash is dropped: "owner/name/" passes, but "owner/name//" still splits into three
    // parts and is refused.
    if (text.endsWith(u'/'))
        text.chop(1);
    const QStringList parts = text.split(u'/');
    if (parts.size() != 2)
        return std::nullopt;
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QStringLiteral(".") || part == QStringLiteral(".."))
            return std::nullopt;
        for (const QChar c : part) {
            // The ranges are spelled out in ASCII because QChar's own letter test also accepts
            // letters of other scripts.
            const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'_';
            if (!allowed)
                return std::nullopt;
        }
    }
    return parts.join(u'/');
}

} // namespace

// Makes a second project from the repository that an imported project came from. It throws before
// anything is sent when the source is unknown or its slug gives no address.
Task<AgentProject::ID> AgentProjectController::cloneSibling(AgentProject::ID projectID, std::stop_token stop)
{
    auto self = shared_from_this();
    const auto projectState = projectList().state(projectID);
    const auto importID = projectState ? projectState->githubImportID.value() : std::nullopt;
    // A missing state, a missing import ID and an unknown import all lead to the end iterator, so
    // one check covers the three.
    const auto found = importID ? githubImports.value().find(*importID) : githubImports.value().end();
    if (found == githubImports.value().end())
        throw SiblingCloneError::notImported();
    // Copied, because the table of imports may change while the request is awaited.
    const GitHubImport source = found->second;
    const auto path = strictSlugPath(source.repoSlug);
    // The slug "owner/name" gives the path "/owner/name.git" on the configured host. The strict
    // mode makes QUrl reject malformed text instead of repairing it.
    const QUrl cloneURL = path ? QUrl(QString::fromStdString("https://" + m_gitHubWebHost + "/") + *path + QStringLiteral(".git"), QUrl::StrictMode) : QUrl();
    if (!path || !cloneURL.isValid() || cloneURL.host().isEmpty())
        throw SiblingCloneError::invalidSlug(source.repoSlug);
    const std::string name = slugName(source.repoSlug);
    // The identifier is chosen here, so the server, the local table and the caller share the same
    // one without waiting for a reply.
    const AgentProject::ID newID(UUID::random().lowercased());
    co_await self->importGitHubProject(newID, name, cloneURL, source.repoSlug, source.installationID, stop);
    co_return newID;
}

// MARK: Project creation and removal

Task<AgentProject::ID> AgentProjectController::createProject(std::optional<AgentProject::ID> id, std::string name,
    SupportedPlatforms platforms, SystemAdditions systemAdditions, std::stop_token stop)
{
    auto self = shared_from_this();
    // A given identifier is kept as it is; otherwise a random UUID in lower case is made.
    AgentProject::ID projectID = id ? std::move(*id) : AgentProject::ID(UUID::random().lowercased());
    if (auto current = connection.value()) {
        AppServerClientMessage request = AppServerClientMessage::CreateProject { projectID, std::move(name), platforms, systemAdditions };
        co_await current->send(std::move(request), std::move(stop));
    }
    // Reached only when the send succeeded or there was no connection, so a failed request adds no
    // project. An earlier state with this identifier is replaced.
    self->statesByID.mutate([&](StatesByID& states) { states.insert_or_assign(projectID, std::make_shared<AgentProjectState>()); });
    co_return projectID;
}

Task<AgentProject::ID> AgentProjectController::upgradeClassicProject(AppServerUpgradeClassicProjectPayload payload, std::stop_token stop)
{
    auto self = shared_from_this();
    // Read before the payload is moved into the request.
    AgentProject::ID projectID = payload.id;
    if (auto current = connection.value()) {
        AppServerClientMessage request = AppServerClientMessage::UpgradeClassicProject { std::move(payload) };
        co_await current->send(std::move(request), std::move(stop));
    }
    self->statesByID.mutate([&](StatesByID& states) { states.insert_or_assign(projectID, std::make_shared<AgentProjectState>()); });
    co_return projectID;
}

// The local entry goes first, so the project disappears at once even without a connection. A
// failed send does not bring it back.
void AgentProjectController::deleteProject(const AgentProject::ID& projectID)
{
    statesByID.mutate([&](StatesByID& states) { states.erase(projectID); });
    startFireAndForgetRequest(AppServerClientMessage::DeleteProject { projectID });
}

// False for an unknown project, for one without a content subscription and for one whose first
// snapshot is still awaited. A saved earlier state does not count.
bool AgentProjectController::hasReceivedProjectContent(const AgentProject::ID& projectID) const
{
    const auto projectState = projectList().state(projectID);
    // The conditional yields a temporary shared pointer, and the reference extends its life to the
    // end of the function.
    const auto& live = projectState ? projectState->projectContentSubscription.value() : nullptr;
    return live && live->state().hasReceivedSnapshot;
}

// With a server identity the reference names the server as well; without one it is the bare
// project ID.
ProjectReference AgentProjectController::projectReference(const AgentProject::ID& projectID) const
{
    if (m_serverIdentity)
        return ProjectReference::Remote { projectID, *m_serverIdentity };
    return projectID;
}

} // namespace vorlix
