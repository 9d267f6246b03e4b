/*
 * Fills a session's store from the project cache, merges service answers into it and saves its
 * project lists back. Merging runs without suspending, so the store cannot be swapped halfway;
 * saving copies the lists first for the same reason.
 */
#include "Service/Session/SessionRecords.h"

namespace vorlix {

namespace {

// Copies the values, so the result does not depend on the map afterwards.
template<typename Map>
auto valuesOf(const Map& map)
{
    std::vector<typename Map::mapped_type> values;
    values.reserve(map.size());
    for (const auto& [id, value] : map)
        values.push_back(value);
    return values;
}

} // namespace

SessionRecords::SessionRecords(const std::string& userID)
    : m_storage(std::make_shared<SessionStorage>())
    , m_projectCache(ProjectCache::make(userID))
{
    // Without a cache, or with nothing loaded from it, the store starts empty.
    if (!m_projectCache)
        return;
    if (auto cached = m_projectCache->load()) {
        storage().replaceProjects(cached->classicProjects);
        storage().replaceAgentProjects(cached->agentProjects);
    }
}

void SessionRecords::store(
    const std::vector<Message>& messages, const std::vector<Commit>& commits, const std::vector<ClassicProject>& projects)
{
    auto& store = storage();
    for (const Message& message : messages) {
        Message incoming = message;
        // Whether the turn ended is the store's to say: an answer that differs is stale.
        const auto& stored = store.messages().value();
        // If the stored message has `endTurn` true and the answer says false, true is kept; a new
        // message keeps its own value.
        if (const auto found = stored.find(incoming.id); found != stored.end())
            incoming.endTurn = found->second.endTurn;
        store.putMessage(std::move(incoming));
    }
    for (const Commit& commit : commits)
        store.putCommit(commit);
    for (const ClassicProject& project : projects)
        store.putProject(project);
}

Task<> SessionRecords::saveProjectCache(std::stop_token stop) const
{
    // Having no cache is not a failure: the save simply finishes.
    if (!m_projectCache)
        co_return;
    // Everything is copied before the write suspends this.
    auto saving = m_projectCache->saveInBackground(valuesOf(storage().projects().value()), valuesOf(storage().agentProjects().value()), stop);
    co_await std::move(saving);
}

} // namespace vorlix
