/*
 * Carries out the session's project requests and answers questions about the project list. A
 * request that brings data back takes a weak reference to m_alive, awaits the service, calls
 * requireAlive and only then writes to the store. Deletion goes the other way round: it changes
 * the store first and awaits last.
 */
#include "Client/Session/Session.h"

#include "Base/Core/Error.h"
#include "Client/Endpoints/ClassicProjectEndpoints.h"
#include "Client/Endpoints/PathSegment.h"
#include "Platform/LanguageModel/SystemLanguageModel.h"

#include <algorithm>

namespace vorlix {

namespace {

// Work resumed after its session went touches nothing of it.
void requireAlive(const std::weak_ptr<bool>& alive)
{
    // The weak reference has to be copied into the coroutine before its co_await, because reading
    // m_alive afterwards could go through a destroyed session. Throwing here unwinds the caller
    // before it reaches a member.
    if (alive.expired())
        throw CancelledError();
}

} // namespace

// The callbacks look up storage() on each call, so the helpers work on whichever store the session
// holds at that moment. m_records and m_credits are built from m_credentials, which therefore has
// to be initialised before them.
VorlixClient::Session::Session(VorlixClient& client, std::string sessionToken, User user)
    : m_client(client)
    , m_credentials(client.apiClient(), std::move(sessionToken), std::move(user))
    , m_records(m_credentials.user().id.base)
    , m_speculativeChanges([this]() -> const Storage& { return storage(); })
    , m_messageSender(client, [this]() -> Storage& { return storage(); }, m_speculativeChanges)
    , m_credits(client, m_credentials.apiClient(), [this]() -> Storage& { return storage(); })
{
}

VorlixClient::Session::~Session() = default;

std::vector<ClassicProject> VorlixClient::Session::sortedProjects() const
{
    std::vector<ClassicProject> list;
    // projects() returns a fresh map, so moving entries out of it leaves the store intact.
    for (auto& [id, project] : projects())
        list.push_back(std::move(project));
    // Projects with equal updatedAt come out in no fixed order, since std::sort is not stable.
    std::sort(list.begin(), list.end(), [](const ClassicProject& a, const ClassicProject& b) { return a.updatedAt > b.updatedAt; });
    return list;
}

bool VorlixClient::Session::hasNonLearnProject() const
{
    // Held in a local because begin and end must come from the same map; each projects() call
    // builds another.
    const auto all = projects();
    return std::any_of(all.begin(), all.end(), [](const auto& entry) { return entry.second.kind != ClassicProject::ProjectKind::learn; });
}

Task<> VorlixClient::Session::refreshProjects(std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_alive;
    const auto answer = co_await apiClient().get<ProjectListResponse>("projects", stop);
    requireAlive(alive);
    storage().replaceProjects(answer.projects);
    // Not the caller's stop: what the store now holds belongs in the cache.
    co_await saveProjectCache();
}

Task<> VorlixClient::Session::fetchProject(ClassicProject::ID id, std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_alive;
    // The id becomes part of the request path, so it goes through requirePathSegment before
    // anything is sent.
    const std::string path = "projects/" + requirePathSegment(id.base);
    const auto answer = co_await apiClient().get<ProjectResponse>(path, stop);
    requireAlive(alive);
    // The top-level project is the one that counts; the copy inside the content is not used.
    store(answer.content.messages, answer.content.commits, { answer.project });
}

Task<ClassicProject::ID> VorlixClient::Session::createProject(std::string name, std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_alive;
    const CreateProjectRequest request { std::move(name) };
    const auto answer = co_await apiClient().post<ProjectResponse>("projects", request, stop);
    requireAlive(alive);
    store(answer.content.messages, answer.content.commits, { answer.project });
    co_return answer.project.id;
}

Task<> VorlixClient::Session::deleteProjects(std::vector<ClassicProject::ID> ids, std::stop_token stop)
{
    // A set: each identifier once, in the order first given.
    std::vector<ClassicProject::ID> unique;
    std::unordered_set<ClassicProject::ID> seen;
    for (auto& id : ids) {
        // For ids A, B, A the second A fails to insert, leaving A, B. The set copies the id, so
        // moving it afterwards is fine.
        if (seen.insert(id).second)
            unique.push_back(std::move(id));
    }
    if (unique.empty())
        co_return;
    for (const auto& id : unique)
        storage().eraseProject(id);
    // The list is moved only after the erase loop has read it. Nothing of the session is used
    // after this await, so no requireAlive follows.
    co_await vorlix::deleteProjects(apiClient(), std::move(unique), stop);
}

void VorlixClient::Session::signOut()
{
    // The client drops this session here: nothing of it may be used afterwards.
    m_client.signOut();
}

std::string VorlixClient::Session::languageModelAvailabilityStatus()
{
    return SystemLanguageModel::availabilityStatus();
}

} // namespace vorlix
