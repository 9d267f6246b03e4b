/*
 * Turns project actions into service calls and mirrors the answers into the session's store. The
 * usual path takes a lifetime token, builds the request, awaits the client, checks the token and
 * then writes through `m_records`. The token has to be taken before the await and checked after
 * it, because this object may be destroyed while a request is out. Actions that write nothing,
 * such as the share links, hand back the endpoint's task directly. The classic copying actions
 * meet in `storeCopy`, while `openSharedProject` first finds out which kind of share it has and
 * then runs the matching remix action.
 */
#include "Service/Session/SessionProjectActions.h"

#include "Base/Async/Clock.h"
#include "Base/Core/Error.h"
#include "Service/Classic/GoRecord.h"
#include "Service/Endpoints/AgentProjectEndpoints.h"
#include "Service/Endpoints/ClassicProjectEndpoints.h"
#include "Service/Endpoints/PathSegment.h"

#include <unordered_set>

namespace vorlix {

// Each action changes the store only once the service has answered, in one change, and only
// while the session lives; a failure leaves the store as it was.

namespace {

// Looks up a classic share code, so "abc" asks for "go/abc". Client and identifier are taken by
// value, which keeps them in the coroutine's frame while the request is out.
Task<GoRecord> authenticatedGoRecord(AuthenticatedAPIClient client, std::string identifier, std::stop_token stop)
{
    // The identifier comes from a link someone shared: it may name this resource only.
    const std::string path = "go/" + requirePathSegment(identifier);
    co_return co_await client.get<GoRecord>(path, stop);
}

// Tells "no such share" from a look-up that failed for another reason; the preview and the opening
// of a share both fall back to classic codes on this case alone.
bool isNotFound(const VorlixClientError& error)
{
    return error.errorCase() == VorlixClientError::Case::notFound;
}

// The session may go while the service makes the copy; `alive` says whether `records` still
// points at the session's records, so nothing is stored through a dangling pointer.
Task<ClassicProject::ID> storeCopy(SessionRecords* records, std::weak_ptr<bool> alive, Task<ClassicProjectAndContent> copy)
{
    // A failed copy throws here, before anything reaches the store.
    auto [project, content] = co_await std::move(copy);
    SessionLifetime::require(alive);
    // The records are put in one by one and none is removed, so the other projects in the store
    // stay.
    records->store(content.messages, content.commits, { project });
    co_return project.id;
}

} // namespace

// Client and records are kept as references, so both must outlive this object.
SessionProjectActions::SessionProjectActions(const AuthenticatedAPIClient& apiClient, SessionRecords& records)
    : m_apiClient(apiClient)
    , m_records(records)
{
}

// Hands the whole answered list to the store in one call, unlike `fetchProject`, which merges a
// single project.
Task<> SessionProjectActions::refreshProjects(std::stop_token stop)
{
    // The token is weak: it does not keep this object alive, it only lets the code after the await
    // see whether it still is.
    const std::weak_ptr<bool> alive = m_lifetime.token();
    const auto answer = co_await m_apiClient.get<ProjectListResponse>("projects", stop);
    SessionLifetime::require(alive);
    m_records.storage().replaceProjects(answer.projects);
    // Not the caller's stop: what the store now holds belongs in the cache.
    co_await m_records.saveProjectCache();
}

// Merges one project with its messages and commits into the store.
Task<> SessionProjectActions::fetchProject(ClassicProject::ID id, std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_lifetime.token();
    // The identifier must pass as a single path segment before it is joined: "p1" gives
    // "projects/p1".
    const std::string path = "projects/" + requirePathSegment(id.base);
    const auto answer = co_await m_apiClient.get<ProjectResponse>(path, stop);
    SessionLifetime::require(alive);
    // The top-level project is the one that counts; the copy inside the content is not used.
    m_records.store(answer.content.messages, answer.content.commits, { answer.project });
}

// The project's identifier comes from the service, so there is nothing to put in the store until
// the answer arrives.
Task<ClassicProject::ID> SessionProjectActions::createProject(std::string name, std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_lifetime.token();
    const CreateProjectRequest request { std::move(name) };
    const auto answer = co_await m_apiClient.post<ProjectResponse>("projects", request, stop);
    SessionLifetime::require(alive);
    m_records.store(answer.content.messages, answer.content.commits, { answer.project });
    co_return answer.project.id;
}

Task<> SessionProjectActions::deleteProjects(std::vector<ClassicProject::ID> ids, std::stop_token stop)
{
    // A set: each identifier once, in the order first given.
    std::vector<ClassicProject::ID> unique;
    // For the input a, b, a the second a fails to insert, leaving a, b. The set copies the
    // identifier before it is moved into the list; the other order would insert a moved-from
    // value.
    std::unordered_set<ClassicProject::ID> seen;
    for (auto& id : ids) {
        if (seen.insert(id).second)
            unique.push_back(std::move(id));
    }
    // With no identifiers there is nothing to ask, so no request is sent.
    if (unique.empty())
        co_return;
    for (const auto& id : unique)
        m_records.storage().eraseProject(id);
    co_await vorlix::deleteProjects(m_apiClient, std::move(unique), stop);
}

// Not a coroutine itself: it passes `storeCopy` a pointer to the records and a token instead of
// `this`, so the waiting frame never reads a member of this object.
Task<ClassicProject::ID> SessionProjectActions::remixProject(ClassicProject::ID id, std::stop_token stop)
{
    return storeCopy(&m_records, m_lifetime.token(), vorlix::remixProject(m_apiClient, std::move(id), stop));
}

// Takes a share's identifier instead of a project's; `openSharedProject` ends here for classic
// shares.
Task<ClassicProject::ID> SessionProjectActions::remixSharedProject(std::string shareID, std::stop_token stop)
{
    return storeCopy(&m_records, m_lifetime.token(), vorlix::remixSharedProject(m_apiClient, std::move(shareID), stop));
}

// Same path through `storeCopy` as `remixProject`; only the endpoint differs, as it does for
// `learnProject` below.
Task<ClassicProject::ID> SessionProjectActions::duplicateProject(ClassicProject::ID id, std::stop_token stop)
{
    return storeCopy(&m_records, m_lifetime.token(), vorlix::duplicateProject(m_apiClient, std::move(id), stop));
}

Task<ClassicProject::ID> SessionProjectActions::learnProject(ClassicProject::ID id, std::stop_token stop)
{
    return storeCopy(&m_records, m_lifetime.token(), vorlix::learnProject(m_apiClient, std::move(id), stop));
}

// Sends code and optional icon settings to an existing project, then merges the messages, commits
// and project that come back.
Task<> SessionProjectActions::importProject(ClassicProject::ID id, std::string code, std::optional<std::string> iconSymbol,
    std::optional<std::string> accentColor, std::optional<std::string> foregroundColor, std::optional<std::string> backgroundColor,
    std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_lifetime.token();
    const std::string path = "projects/" + requirePathSegment(id.base) + "/import";
    // The fields are filled by position. The last four share one type, so a swapped pair would
    // still compile and send the wrong setting.
    const ImportProjectRequest request { std::move(code), std::move(iconSymbol), std::move(accentColor), std::move(foregroundColor),
        std::move(backgroundColor) };
    const auto answer = co_await m_apiClient.post<ProjectResponse>(path, request, stop);
    SessionLifetime::require(alive);
    // The import fills the project named in the content; the top-level one is not used here.
    m_records.store(answer.content.messages, answer.content.commits, { answer.content.project });
}

// Reads only the client and writes nothing to the store, so it needs no lifetime token.
Task<QUrl> SessionProjectActions::shareURL(ClassicProject::ID projectID, std::stop_token stop)
{
    return vorlix::shareURL(m_apiClient, std::move(projectID), stop);
}

Task<std::int64_t> SessionProjectActions::uploadAppIcon(ClassicProject::ID projectID, AppIcon::MediaType mediaType, Data data, std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_lifetime.token();
    const std::string path = "projects/" + requirePathSegment(projectID.base) + "/app-icon";
    // The bytes travel as base64 text: the three bytes of "abc" become the four characters "YWJj".
    const UploadAppIconRequest request { mediaType, base64Encode(data) };
    const auto answer = co_await m_apiClient.put<UploadAppIconResponse>(path, request, stop);
    SessionLifetime::require(alive);
    // The icon is read back from the request, so the store holds the same text that was sent and
    // the image is not encoded twice.
    m_records.storage().modifyProject(projectID, [&](ClassicProject& project) { project.appIcon = AppIcon { request.mediaType, request.data }; });
    co_return answer.appIconAttachmentId;
}

Task<> SessionProjectActions::removeAppIcon(ClassicProject::ID projectID, std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_lifetime.token();
    // The identifier is passed without a move because the store update below still needs it.
    co_await vorlix::deleteAppIcon(m_apiClient, projectID, stop);
    SessionLifetime::require(alive);
    m_records.storage().modifyProject(projectID, [](ClassicProject& project) { project.appIcon.reset(); });
}

Task<> SessionProjectActions::refreshAgentProjects(std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_lifetime.token();
    const auto list = co_await vorlix::agentProjects(m_apiClient, stop);
    SessionLifetime::require(alive);
    // The map is filled on the side and moved in whole, so the store is set once and not once per
    // project.
    SessionStorage::AgentProjectMap projects;
    for (const AgentProject& project : list)
        projects.insert_or_assign(project.id, project); // a later duplicate wins
    m_records.storage().setAgentProjects(std::move(projects));
    // Not the caller's stop: what the store now holds belongs in the cache.
    co_await m_records.saveProjectCache();
}

// Returns the project as the service answered it and keeps an equal copy in the store.
Task<AgentProject> SessionProjectActions::createAgentProject(
    std::optional<AgentProject::ID> id, std::string name, std::optional<GitHubImport::CreateRequest> githubImport, std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_lifetime.token();
    AgentProject project = co_await vorlix::createAgentProject(m_apiClient, std::move(id), std::move(name), std::move(githubImport), stop);
    SessionLifetime::require(alive);
    // Passed without a move, since the same object is returned on the next line.
    m_records.storage().putAgentProject(project);
    co_return project;
}

// What goes into the store is the project the service sends back, not the arguments given here.
Task<AgentProject> SessionProjectActions::updateAgentProject(AgentProject::ID id, std::optional<std::string> name,
    std::optional<std::string> githubBranch, std::optional<std::string> githubDefaultBranch, std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_lifetime.token();
    AgentProject project = co_await vorlix::updateAgentProject(
        m_apiClient, std::move(id), std::move(name), std::move(githubBranch), std::move(githubDefaultBranch), stop);
    SessionLifetime::require(alive);
    m_records.storage().putAgentProject(project);
    co_return project;
}

// The store keeps the project until the service has confirmed the deletion.
Task<> SessionProjectActions::deleteAgentProject(AgentProject::ID id, std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_lifetime.token();
    co_await vorlix::deleteAgentProject(m_apiClient, id, stop);
    SessionLifetime::require(alive);
    // The project may have left the store while the request was out, for instance through a list
    // refresh, so its presence is checked after the await and not before.
    if (m_records.storage().agentProjects().value().contains(id))
        m_records.storage().eraseAgentProject(id);
}

// The icon reaches the store as part of the answered project, where the classic upload edits the
// stored project itself.
Task<AgentProject> SessionProjectActions::uploadAgentProjectAppIcon(AgentProject::ID projectID, AppIcon icon, std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_lifetime.token();
    AgentProject project = co_await vorlix::setAgentProjectAppIcon(m_apiClient, std::move(projectID), std::move(icon), stop);
    SessionLifetime::require(alive);
    m_records.storage().putAgentProject(project);
    co_return project;
}

// The approval is not marked locally; it shows in the store through the project the service
// returns.
Task<AgentProject> SessionProjectActions::approveFirstRun(AgentProject::ID projectID, std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_lifetime.token();
    AgentProject project = co_await vorlix::approveAgentProjectFirstRun(m_apiClient, std::move(projectID), stop);
    SessionLifetime::require(alive);
    m_records.storage().putAgentProject(project);
    co_return project;
}

// Runs without suspending and changes only the stored project's time; neither the service nor the
// project cache is called.
void SessionProjectActions::touchAgentProject(const AgentProject::ID& id)
{
    const Date now = Clock::current().wallNow();
    m_records.storage().modifyAgentProject(id, [&](AgentProject& project) { project.updatedAt = now; });
}

// Like `shareURL`, it leaves the store alone and so takes no token.
Task<QUrl> SessionProjectActions::agentProjectShareURL(AgentProject::ID projectID, std::stop_token stop)
{
    return vorlix::shareAgentProject(m_apiClient, std::move(projectID), stop);
}

Task<AgentProject::ID> SessionProjectActions::remixSharedAgentProject(std::string shareID, bool forceCopy, std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_lifetime.token();
    AgentProject project = co_await vorlix::remixAgentProject(m_apiClient, std::move(shareID), forceCopy, stop);
    SessionLifetime::require(alive);
    // The identifier is copied out first because the next line moves the project away.
    const AgentProject::ID id = project.id;
    m_records.storage().putAgentProject(std::move(project));
    co_return id;
}

Task<SharedProjectPreview> SessionProjectActions::sharedProjectPreview(std::string identifier, std::stop_token stop)
{
    // Only a share that does not exist sends the look-up on to the classic codes.
    const AuthenticatedAPIClient client = m_apiClient;
    // Agent shares are tried first, and a hit returns from inside the block. The classic look-up
    // below is reached only by way of the handler.
    try {
        auto share = co_await agentProjectShare(client, identifier, stop);
        co_return SharedProjectPreview { SharedProjectPreview::AgentSharePreview { std::move(share.projectName), std::move(share.appIcon) } };
    } catch (const VorlixClientError& error) {
        // Other failures go to the caller; otherwise a broken connection would be taken for a
        // classic code.
        if (!isNotFound(error))
            throw;
    }
    // This await stands after the handler because C++ does not allow `co_await` inside a `catch`
    // block.
    auto record = co_await authenticatedGoRecord(client, std::move(identifier), stop);
    co_return SharedProjectPreview { SharedProjectPreview::ClassicSharePreview { std::move(record.projectName),
        SymbolAppIconConfiguration { std::move(record.iconSymbol), std::move(record.accentColor), std::move(record.foregroundColor),
            std::move(record.backgroundColor) } } };
}

// Asks which kind of share the identifier names, then makes the copy through the matching action,
// which also stores it.
Task<ProjectReference> SessionProjectActions::openSharedProject(std::string identifier, bool forceCopy, std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_lifetime.token();
    // Carries the outcome out of the handler, where the remix could not be awaited.
    bool agentShare = true;
    try {
        co_await agentProjectShare(m_apiClient, identifier, stop);
    } catch (const VorlixClientError& error) {
        if (!isNotFound(error))
            throw;
        agentShare = false;
    }
    // Needed before either branch: both call members of this object, which may have gone during
    // the look-up.
    SessionLifetime::require(alive);
    if (agentShare)
        co_return ProjectReference(co_await remixSharedAgentProject(std::move(identifier), forceCopy, stop));
    // `forceCopy` has no part here; only the agent remix takes it.
    co_return ProjectReference(co_await remixSharedProject(std::move(identifier), stop));
}

} // namespace vorlix
