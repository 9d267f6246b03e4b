#include "Client/Session/Session.h"

#include "Base/Core/Error.h"
#include "Client/Analytics/AICoderAnalytics.h"
#include "Client/Endpoints/ClassicProjectEndpoints.h"
#include "Client/Endpoints/PathSegment.h"
#include "Foundation/Platforms/BundleInfo.h"
#include "Platform/LanguageModel/SystemLanguageModel.h"

#include <algorithm>

namespace vorlix {

namespace {

template<typename Map, typename List>
Map dictionaryOf(const List& list)
{
    Map map;
    // A later duplicate replaces an earlier one.
    for (const auto& element : list)
        map.insert_or_assign(element.id, element);
    return map;
}

template<typename Map>
auto valuesOf(const Map& map)
{
    std::vector<typename Map::mapped_type> values;
    values.reserve(map.size());
    for (const auto& [id, value] : map)
        values.push_back(value);
    return values;
}

// Work resumed after its session went touches nothing of it.
void requireAlive(const std::weak_ptr<bool>& alive)
{
    if (alive.expired())
        throw CancelledError();
}

} // namespace

VorlixClient::Session::Session(VorlixClient& client, std::string sessionToken, User user)
    : m_client(client)
    , m_apiClient(client.apiClient().httpClient(), std::move(sessionToken), client.apiClient().environment())
    , m_aiCoder(std::make_unique<AICoder>(std::make_shared<AICoderAnalytics>(client.analyticsReference()),
          AIProxySettings::fromEnvironment(BundleInfo::main().identifier)))
    , m_user(std::move(user))
    , m_storage(std::make_shared<Storage>())
    , m_speculativeChanges([this]() -> const Storage& { return storage(); })
    , m_projectCache(ProjectCache::make(m_user.value().id.base))
{
    if (!m_projectCache)
        return;
    if (auto cached = m_projectCache->load()) {
        storage().setProjects(dictionaryOf<ProjectMap>(cached->classicProjects));
        storage().setAgentProjects(dictionaryOf<AgentProjectMap>(cached->agentProjects));
    }
}

VorlixClient::Session::~Session() = default;

void VorlixClient::Session::setStorage(std::shared_ptr<Storage> storage)
{
    m_storage.set(std::move(storage));
}

std::vector<ClassicProject> VorlixClient::Session::sortedProjects() const
{
    auto list = valuesOf(projects());
    std::sort(list.begin(), list.end(), [](const ClassicProject& a, const ClassicProject& b) { return a.updatedAt > b.updatedAt; });
    return list;
}

bool VorlixClient::Session::hasNonLearnProject() const
{
    const auto all = projects();
    return std::any_of(all.begin(), all.end(), [](const auto& entry) { return entry.second.kind != ClassicProject::ProjectKind::learn; });
}

Task<> VorlixClient::Session::refreshProjects(std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_alive;
    const auto answer = co_await m_apiClient.get<ProjectListResponse>("projects", stop);
    requireAlive(alive);
    storage().setProjects(dictionaryOf<ProjectMap>(answer.projects));
    // Not the caller's stop: what the store now holds belongs in the cache.
    co_await saveProjectCache();
}

Task<> VorlixClient::Session::fetchProject(ClassicProject::ID id, std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_alive;
    const std::string path = "projects/" + requirePathSegment(id.base);
    const auto answer = co_await m_apiClient.get<ProjectResponse>(path, stop);
    requireAlive(alive);
    // The top-level project is the one that counts; the copy inside the content is not used.
    store(answer.content.messages, answer.content.commits, { answer.project });
}

Task<ClassicProject::ID> VorlixClient::Session::createProject(std::string name, std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_alive;
    const CreateProjectRequest request { std::move(name) };
    const auto answer = co_await m_apiClient.post<ProjectResponse>("projects", request, stop);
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
        if (seen.insert(id).second)
            unique.push_back(std::move(id));
    }
    if (unique.empty())
        co_return;
    for (const auto& id : unique)
        storage().eraseProject(id);
    co_await vorlix::deleteProjects(m_apiClient, std::move(unique), stop);
}

void VorlixClient::Session::store(
    const std::vector<Message>& messages, const std::vector<Commit>& commits, const std::vector<ClassicProject>& projects)
{
    auto& store = storage();
    for (const Message& message : messages) {
        Message incoming = message;
        // Whether the turn ended is the store's to say: an answer that differs is stale.
        const auto& stored = store.messages().value();
        if (const auto found = stored.find(incoming.id); found != stored.end())
            incoming.endTurn = found->second.endTurn;
        store.putMessage(std::move(incoming));
    }
    for (const Commit& commit : commits)
        store.putCommit(commit);
    for (const ClassicProject& project : projects)
        store.putProject(project);
}

Task<> VorlixClient::Session::saveProjectCache(std::stop_token stop) const
{
    if (!m_projectCache)
        co_return;
    // Everything is copied before the write suspends this.
    auto saving = m_projectCache->saveInBackground(valuesOf(storage().projects().value()), valuesOf(storage().agentProjects().value()), stop);
    co_await std::move(saving);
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
