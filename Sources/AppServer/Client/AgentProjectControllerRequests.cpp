/*
 * Sends client requests to the app server over the current connection and helps keep client state
 * in step with the answers. Requests go out awaited, detached with failures dropped, or detached
 * with failure turned into a result. A sibling clone checks a known import's slug, builds a fresh
 * project ID and clone address, then goes through the import request, which records a placeholder
 * state under that ID. A separate detached watch drops a file's local text once the live
 * subscription shows the same text. The remaining helpers filter paths against a file tree and put
 * projects and preview slots in a stable order.
 */
#include "AppServer/Client/AgentProjectController.h"

#include "Base/Async/Detach.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Logging/Logger.h"
#include "Foundation/Observation/AsyncObservations.h"

#include <QString>
#include <QStringList>

#include <algorithm>

namespace vorlix {

namespace {

// Whether some node of the tree, at any depth, has the path and passes the test.
template<class Test>
bool treeHas(const std::vector<ProjectFileNode>& nodes, const ProjectFilePath& path, const Test& test)
{
    for (const auto& node : nodes) {
        if (node.path() == path && test(node))
            return true;
        // Also reached when the path matched but the test failed, so a later node with the same
        // path can still satisfy it.
        if (const auto& children = node.children(); children && treeHas(*children, path, test))
            return true;
    }
    return false;
}

} // namespace

// MARK: Request tasks

Task<bool> AgentProjectController::sendReported(std::shared_ptr<AppServerConnection> connection, AppServerClientMessage message)
{
    // The result is true when the message did not go out, so a missing connection counts the same
    // as a send that throws.
    if (!connection)
        co_return true;
    try {
        co_await connection->send(std::move(message));
    } catch (...) {
        co_return true;
    }
    co_return false;
}

Task<> AgentProjectController::sendDroppingFailure(std::shared_ptr<AppServerConnection> connection, AppServerClientMessage message, std::stop_token stop)
{
    if (!connection)
        co_return;
    // Nothing to tell of a failure: what the server changes comes back through the subscriptions.
    co_await ignoringFailure(connection->send(std::move(message), stop));
}

void AgentProjectController::startReportedRequest(AppServerClientMessage message)
{
    // The connection is read now, at the call, so a later reconnect does not redirect a message
    // already started.
    detach(sendReported(connection.value(), std::move(message)), logger());
}

void AgentProjectController::startFireAndForgetRequest(AppServerClientMessage message)
{
    detach(sendDroppingFailure(connection.value(), std::move(message)), logger());
}

Task<> AgentProjectController::refreshProjects(std::stop_token stop)
{
    // Holding a copy keeps this connection alive across the await even if the controller switches
    // to another one.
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

Task<> AgentProjectController::importGitHubProject(
    AgentProject::ID id, std::string name, QUrl cloneURL, std::string sourceRepository, std::int64_t installationID, std::stop_token stop)
{
    // Keeps the controller alive while the send is suspended, because statesByID is written after
    // it.
    auto self = shared_from_this();
    if (auto current = connection.value()) {
        // The ID and the repository are copied, not moved, since the placeholder below still needs
        // both.
        AppServerClientMessage request =
            AppServerClientMessage::ImportGitHubProject { id, std::move(name), std::move(cloneURL), sourceRepository, installationID };
        // A failed or cancelled send that throws leaves here, before any placeholder exists, so
        // statesByID is untouched and the caller gets the error. With no connection the send is
        // skipped and the placeholder is still recorded.
        co_await current->send(std::move(request), std::move(stop));
    }
    auto placeholder = std::make_shared<AgentProjectState>();
    placeholder->pendingGitHubImport.set(AgentProjectState::PendingGitHubImport { std::move(sourceRepository), installationID });
    // Replaces any state already held under this ID.
    self->statesByID.mutate([&](StatesByID& states) { states.insert_or_assign(std::move(id), std::move(placeholder)); });
}

namespace {

// The last non-empty component of an "owner/name" slug, or the slug itself.
std::string slugName(const std::string& slug)
{
    std::string name = slug;
    // Each non-empty part overwrites the last: "owner/name/" gives "name", while "/" has no such
    // part and comes back unchanged.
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
    // Only one trailing slash is dropped. "owner/name//" becomes "owner/name/", which splits into
    // three parts and is refused below.
    if (text.endsWith(u'/'))
        text.chop(1);
    const QStringList parts = text.split(u'/');
    if (parts.size() != 2)
        return std::nullopt;
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QStringLiteral(".") || part == QStringLiteral(".."))
            return std::nullopt;
        for (const QChar c : part) {
            // Plain ASCII ranges are compared on purpose: QChar::isLetterOrNumber would also let
            // through letters of other scripts.
            const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'_';
            if (!allowed)
                return std::nullopt;
        }
    }
    return parts.join(u'/');
}

} // namespace

Task<AgentProject::ID> AgentProjectController::cloneSibling(AgentProject::ID projectID, std::stop_token stop)
{
    auto self = shared_from_this();
    const auto projectState = state(projectID);
    const auto importID = projectState ? projectState->githubImportID.value() : std::nullopt;
    // A project without state or without an import ID maps to end(), so one check covers these
    // cases and an import that is no longer listed.
    const auto found = importID ? githubImports.value().find(*importID) : githubImports.value().end();
    if (found == githubImports.value().end())
        throw SiblingCloneError::notImported();
    const GitHubImport source = found->second;
    const auto path = strictSlugPath(source.repoSlug);
    const QUrl cloneURL = path ? QUrl(QString::fromStdString("https://" + m_gitHubWebHost + "/") + *path + QStringLiteral(".git"), QUrl::StrictMode) : QUrl();
    if (!path || !cloneURL.isValid() || cloneURL.host().isEmpty())
        throw SiblingCloneError::invalidSlug(source.repoSlug);
    const std::string name = slugName(source.repoSlug);
    const AgentProject::ID newID(UUID::random().lowercased());
    // The new ID is returned only after the import request completes; if that throws, the caller
    // never sees the ID.
    co_await self->importGitHubProject(newID, name, cloneURL, source.repoSlug, source.installationID, stop);
    co_return newID;
}

// MARK: File edits

void AgentProjectController::startLocalEditRetirement(
    std::shared_ptr<Subscription<FileTextSubscription>> subscription, AgentProject::ID projectID, std::shared_ptr<FileContent> fileContent)
{
    // The watch gets a weak reference, so a detached task waiting for text does not keep the
    // controller alive.
    detach(retireLocalEdit(std::move(subscription), weak_from_this(), std::move(projectID), std::move(fileContent)), logger());
}

Task<> AgentProjectController::retireLocalEdit(std::shared_ptr<Subscription<FileTextSubscription>> subscription,
    std::weak_ptr<AgentProjectController> controller, AgentProject::ID projectID, std::shared_ptr<FileContent> fileContent)
{
    // Only the newest text counts: a burst of updates costs one comparison. Closing or
    // replacing the file wakes the watch too, so it ends then rather than at the old
    // subscription's next text, which may never come.
    std::weak_ptr<AgentProjectState> watchedState;
    // The state is held weakly too, and the lock ends with this statement, so waiting below owns
    // neither object.
    if (auto alive = controller.lock())
        watchedState = alive->state(projectID);
    AsyncObservations<std::string> observations(AsyncStream<std::string>::BufferingPolicy::bufferingNewest(1),
        [subscription, watchedState](ObservationTracker& tracker) {
            // Reading the file's changes has no use for the value; it only registers them, so that
            // a change of file wakes the loop.
            if (const auto projectState = watchedState.lock())
                tracker.read(projectState->fileContent.changes());
            return tracker.read(subscription->observableState()).text;
        });
    auto texts = observations.makeAsyncIterator();
    // The text delivered is just a wake-up call. The body reads the current state again, since
    // more may have changed by then.
    while (co_await texts.next()) {
        auto alive = controller.lock();
        if (!alive)
            co_return;
        const auto projectState = alive->state(projectID);
        // Compares pointers, not contents: reopening the same file makes a different object and
        // ends this watch.
        if (!projectState || projectState->fileContent.value() != fileContent)
            co_return;
        const auto& local = fileContent->localText.value();
        const auto& live = fileContent->subscription.value();
        // Clearing the local text does not end the loop, so a later edit of the same open file is
        // retired as well. While the texts differ, the local one stays.
        if (local && live && live->state().text == *local)
            fileContent->localText.set(std::nullopt);
    }
}

std::set<ProjectFilePath> AgentProjectController::filesOnly(const std::set<ProjectFilePath>& paths, const std::vector<ProjectFileNode>& tree)
{
    std::set<ProjectFilePath> kept;
    for (const auto& path : paths) {
        // Drops only paths the tree shows as directories; a path absent from the tree is kept,
        // unlike in stillPresent.
        if (!treeHas(tree, path, [](const ProjectFileNode& node) { return node.isDirectory(); }))
            kept.insert(path);
    }
    return kept;
}

std::set<ProjectFilePath> AgentProjectController::stillPresent(const std::set<ProjectFilePath>& paths, const std::vector<ProjectFileNode>& tree)
{
    std::set<ProjectFilePath> kept;
    for (const auto& path : paths) {
        if (treeHas(tree, path, [](const ProjectFileNode&) { return true; }))
            kept.insert(path);
    }
    return kept;
}

// MARK: Orderings

std::vector<AgentProject::ID> AgentProjectController::orderedByUpdate(std::vector<AgentProject::ID> projectIDs) const
{
    const auto updatedAt = [this](const AgentProject::ID& projectID) {
        const auto projectState = state(projectID);
        return projectState ? projectState->projectUpdatedAt.value() : std::nullopt;
    };
    // Newest first, with undated or unknown projects last. Dates 5, none, 9 come out as 9, 5,
    // none. Two undated projects compare as equal, which keeps the ordering valid for the sort and
    // leaves them in their given order.
    std::stable_sort(projectIDs.begin(), projectIDs.end(), [&](const AgentProject::ID& a, const AgentProject::ID& b) {
        const auto first = updatedAt(a);
        const auto second = updatedAt(b);
        if (!second)
            return first.has_value();
        return first && *first > *second;
    });
    return projectIDs;
}

std::vector<PreviewSlotID> AgentProjectController::orderedSlotIDs(std::vector<PreviewSlotID> slotIDs)
{
    const auto key = [](const PreviewSlotID& id) {
        // Compares composed code points, so "é" sorts the same whether stored as one character or
        // as "e" plus an accent. Going to UCS-4 matters above U+FFFF: by UTF-16 units U+1F600
        // would sort before U+FF5E, by code points it comes after. Digits are not read as numbers,
        // so "slot10" precedes "slot2".
        return QString::fromStdString(id.rawValue).normalized(QString::NormalizationForm_C).toUcs4();
    };
    std::stable_sort(slotIDs.begin(), slotIDs.end(), [&](const PreviewSlotID& a, const PreviewSlotID& b) { return key(a) < key(b); });
    return slotIDs;
}

} // namespace vorlix
