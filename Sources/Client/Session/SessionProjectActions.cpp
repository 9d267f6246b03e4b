/*
 * Carries out the user's actions on classic and agent projects, shared links, login requests and
 * response feedback through the service's endpoints. An action that changes the store after a
 * request first takes a weak copy of m_alive, awaits the request, calls requireAlive and then
 * writes. Agent projects that come back whole go through storeAgentProject, so creating, updating,
 * approving and remixing share one way into the store. Actions that only pass an answer on, such
 * as loginRequest, return the endpoint's task and need no such check. openSharedProject uses the
 * agent look-up to choose between the two remix methods.
 */
#include "Client/Session/Session.h"

#include "Base/Async/Clock.h"
#include "Base/Core/Error.h"
#include "Client/Endpoints/AgentProjectEndpoints.h"
#include "Client/Endpoints/ClassicProjectEndpoints.h"
#include "Client/Endpoints/LoginRequestEndpoints.h"
#include "Client/Endpoints/PathSegment.h"
#include "Client/Endpoints/ResponseFeedbackEndpoints.h"
#include "Client/Endpoints/SignInEndpoints.h"

namespace vorlix {

// Each action changes the store only once the service has answered, in one change, and only
// while the session lives; a failure leaves the store and the user as they were.

namespace {

// Goes between a co_await and the next use of the session: the session may be destroyed while the
// coroutine is suspended, and `this` would then dangle. The weak pointer lives in the caller's own
// coroutine frame, so it can still be asked.
void requireAlive(const std::weak_ptr<bool>& alive)
{
    if (alive.expired())
        throw CancelledError();
}

Task<GoRecord> authenticatedGoRecord(AuthenticatedAPIClient client, std::string identifier, std::stop_token stop)
{
    // The identifier comes from a link someone shared: it may name this resource only.
    const std::string path = "go/" + requirePathSegment(identifier);
    co_return co_await client.get<GoRecord>(path, stop);
}

bool isNotFound(const VorlixClientError& error)
{
    return error.errorCase() == VorlixClientError::Case::notFound;
}

} // namespace

Task<LoginRequest> VorlixClient::Session::loginRequest(LoginRequest::ID id, std::stop_token stop)
{
    return vorlix::loginRequest(apiClient(), std::move(id), stop);
}

Task<> VorlixClient::Session::verifyLoginRequest(LoginRequest::ID id, std::stop_token stop)
{
    return vorlix::verifyLoginRequest(apiClient(), std::move(id), stop);
}

Task<> VorlixClient::Session::submitResponseFeedback(
    MessageID messageID, ResponseFeedbackSentiment sentiment, std::optional<std::string> text, std::stop_token stop)
{
    return vorlix::submitResponseFeedback(apiClient(), std::move(messageID), sentiment, std::move(text), stop);
}

Task<std::int64_t> VorlixClient::Session::uploadAppIcon(ClassicProject::ID projectID, AppIcon::MediaType mediaType, Data data, std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_alive;
    // An identifier that is not a single path segment throws here, before the request; a base of
    // 42 gives projects/42/app-icon.
    const std::string path = "projects/" + requirePathSegment(projectID.base) + "/app-icon";
    const UploadAppIconRequest request { mediaType, base64Encode(data) };
    const auto answer = co_await apiClient().put<UploadAppIconResponse>(path, request, stop);
    requireAlive(alive);
    // The store gets the media type and the base64 text that were sent; the answer is used only
    // for the attachment id returned below.
    storage().modifyProject(projectID, [&](ClassicProject& project) { project.appIcon = AppIcon { request.mediaType, request.data }; });
    co_return answer.appIconAttachmentId;
}

Task<> VorlixClient::Session::removeAppIcon(ClassicProject::ID projectID, std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_alive;
    co_await vorlix::deleteAppIcon(apiClient(), projectID, stop);
    requireAlive(alive);
    storage().modifyProject(projectID, [](ClassicProject& project) { project.appIcon.reset(); });
}

Task<> VorlixClient::Session::refreshAgentProjects(std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_alive;
    const auto list = co_await vorlix::agentProjects(apiClient(), stop);
    requireAlive(alive);
    // Built from nothing, so a project the service no longer lists drops out of the store, and an
    // empty list leaves none.
    AgentProjectMap projects;
    for (const AgentProject& project : list)
        projects.insert_or_assign(project.id, project); // a later duplicate wins
    storage().setAgentProjects(std::move(projects));
    // Not the caller's stop: what the store now holds belongs in the cache.
    co_await saveProjectCache();
}

void VorlixClient::Session::storeAgentProject(AgentProject project)
{
    storage().putAgentProject(std::move(project));
}

Task<AgentProject> VorlixClient::Session::createAgentProject(
    std::optional<AgentProject::ID> id, std::string name, std::optional<GitHubImport::CreateRequest> githubImport, std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_alive;
    AgentProject project = co_await vorlix::createAgentProject(apiClient(), std::move(id), std::move(name), std::move(githubImport), stop);
    requireAlive(alive);
    // Stores a copy, because the project is returned to the caller as well.
    storeAgentProject(project);
    co_return project;
}

Task<AgentProject> VorlixClient::Session::updateAgentProject(AgentProject::ID id, std::optional<std::string> name,
    std::optional<std::string> githubBranch, std::optional<std::string> githubDefaultBranch, std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_alive;
    AgentProject project = co_await vorlix::updateAgentProject(
        apiClient(), std::move(id), std::move(name), std::move(githubBranch), std::move(githubDefaultBranch), stop);
    requireAlive(alive);
    storeAgentProject(project);
    co_return project;
}

Task<> VorlixClient::Session::deleteAgentProject(AgentProject::ID id, std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_alive;
    // The id is passed without a move, since the store look-up below still needs it.
    co_await vorlix::deleteAgentProject(apiClient(), id, stop);
    requireAlive(alive);
    // The store may have lost the project during the wait, for instance through a refresh that
    // already left it out.
    if (storage().agentProjects().value().contains(id))
        storage().eraseAgentProject(id);
}

Task<AgentProject> VorlixClient::Session::uploadAgentProjectAppIcon(AgentProject::ID projectID, AppIcon icon, std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_alive;
    AgentProject project = co_await vorlix::setAgentProjectAppIcon(apiClient(), std::move(projectID), std::move(icon), stop);
    requireAlive(alive);
    storeAgentProject(project);
    co_return project;
}

Task<AgentProject> VorlixClient::Session::approveFirstRun(AgentProject::ID projectID, std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_alive;
    AgentProject project = co_await vorlix::approveAgentProjectFirstRun(apiClient(), std::move(projectID), stop);
    requireAlive(alive);
    storeAgentProject(project);
    co_return project;
}

void VorlixClient::Session::touchAgentProject(const AgentProject::ID& id)
{
    // Changes the date in the store at once and sends no request, so the next refreshAgentProjects
    // brings back the service's own value.
    const Date now = Clock::current().wallNow();
    storage().modifyAgentProject(id, [&](AgentProject& project) { project.updatedAt = now; });
}

Task<QUrl> VorlixClient::Session::agentProjectShareURL(AgentProject::ID projectID, std::stop_token stop)
{
    return vorlix::shareAgentProject(apiClient(), std::move(projectID), stop);
}

Task<AgentProject::ID> VorlixClient::Session::remixSharedAgentProject(std::string shareID, bool forceCopy, std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_alive;
    AgentProject project = co_await vorlix::remixAgentProject(apiClient(), std::move(shareID), forceCopy, stop);
    requireAlive(alive);
    // Taken before the project is moved into the store on the next line.
    const AgentProject::ID id = project.id;
    storeAgentProject(std::move(project));
    co_return id;
}

Task<SharedProjectPreview> VorlixClient::Session::sharedProjectPreview(std::string identifier, std::stop_token stop)
{
    // Only a share that does not exist sends the look-up on to the classic codes.
    const AuthenticatedAPIClient client = apiClient();
    try {
        // The identifier is passed without a move because the classic look-up may need it after a
        // failure here.
        auto share = co_await agentProjectShare(client, identifier, stop);
        co_return SharedProjectPreview { SharedProjectPreview::AgentSharePreview { std::move(share.projectName), std::move(share.appIcon) } };
    } catch (const VorlixClientError& error) {
        // Another failure says nothing about whether the share exists, so it reaches the caller
        // instead of starting the second look-up.
        if (!isNotFound(error))
            throw;
    }
    auto record = co_await authenticatedGoRecord(client, std::move(identifier), stop);
    co_return SharedProjectPreview { SharedProjectPreview::ClassicSharePreview { std::move(record.projectName),
        SymbolAppIconConfiguration { std::move(record.iconSymbol), std::move(record.accentColor), std::move(record.foregroundColor),
            std::move(record.backgroundColor) } } };
}

Task<ProjectReference> VorlixClient::Session::openSharedProject(std::string identifier, bool forceCopy, std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_alive;
    // Carries the outcome out of the handler, since C++ allows no co_await inside a catch block.
    bool agentShare = true;
    try {
        // The answer itself is dropped: the call serves to learn whether the identifier names an
        // agent share.
        co_await agentProjectShare(apiClient(), identifier, stop);
    } catch (const VorlixClientError& error) {
        if (!isNotFound(error))
            throw;
        agentShare = false;
    }
    // Both remix methods are called on the session, so it must still exist here; each then makes
    // its own check after its own wait.
    requireAlive(alive);
    // forceCopy matters to agent shares alone; the classic remix takes no such choice.
    if (agentShare)
        co_return ProjectReference(co_await remixSharedAgentProject(std::move(identifier), forceCopy, stop));
    co_return ProjectReference(co_await remixSharedProject(std::move(identifier), stop));
}

} // namespace vorlix
