/*
 * Keeps the last known facts of each project in separate maps, all keyed by project, and guards
 * its running refresh with a token. The setters that return a bool go through `storeIfChanged`, so
 * a caller learns whether anything differs. A refresh begins in `replaceRefresh`, which hands out
 * the token, and ends in `finishRefresh`, which must be given that same token back.
 */
#include "AppServer/Projects/ProjectTracking.h"

namespace vorlix {

namespace {

template<class Map, class Key>
auto lookUp(const Map& map, const Key& key) -> std::optional<typename Map::mapped_type>
{
    const auto found = map.find(key);
    if (found == map.end())
        return std::nullopt;
    return found->second;
}

// Stores the value; false when it was already there.
template<class Map, class Key, class Value>
bool storeIfChanged(Map& map, const Key& key, Value value)
{
    // `try_emplace` leaves an existing entry untouched, so the old value is still there to compare
    // with. A first value counts as a change, whatever it is.
    const auto [place, added] = map.try_emplace(key, value);
    if (!added && place->second == value)
        return false;
    place->second = std::move(value);
    return true;
}

} // namespace

std::optional<SupportedPlatforms> ProjectTracking::supportedPlatforms(const AgentProject::ID& projectID) const
{
    return lookUp(m_supportedPlatforms, projectID);
}

bool ProjectTracking::setSupportedPlatforms(const AgentProject::ID& projectID, const SupportedPlatforms& platforms)
{
    return storeIfChanged(m_supportedPlatforms, projectID, platforms);
}

std::optional<std::optional<std::string>> ProjectTracking::currentBranchName(const AgentProject::ID& projectID) const
{
    // `lookUp` adds the outer optional: a stored none comes back as a filled outer with an empty
    // inner.
    return lookUp(m_currentBranchNames, projectID);
}

void ProjectTracking::setCurrentBranchName(const AgentProject::ID& projectID, std::optional<std::string> name)
{
    m_currentBranchNames[projectID] = std::move(name);
}

std::optional<ProjectTracking::ForBranch<QUrl>> ProjectTracking::pullRequestURL(const AgentProject::ID& projectID) const
{
    return lookUp(m_pullRequestURLs, projectID);
}

std::optional<ProjectTracking::ForBranch<DefaultBranchUpdateStatus>> ProjectTracking::defaultBranchUpdateStatus(
    const AgentProject::ID& projectID) const
{
    return lookUp(m_defaultBranchUpdateStatuses, projectID);
}

bool ProjectTracking::setPullRequestURL(const AgentProject::ID& projectID, ForBranch<QUrl> value)
{
    // The comparison includes the branch: going from "main" without a URL to "dev" without one is
    // a change and returns true.
    return storeIfChanged(m_pullRequestURLs, projectID, std::move(value));
}

bool ProjectTracking::setDefaultBranchUpdateStatus(const AgentProject::ID& projectID, ForBranch<DefaultBranchUpdateStatus> value)
{
    return storeIfChanged(m_defaultBranchUpdateStatuses, projectID, std::move(value));
}

void ProjectTracking::replaceRefresh(const AgentProject::ID& projectID, const std::function<TaskHandle(std::uint64_t token)>& start)
{
    if (const auto found = m_pendingRefreshes.find(projectID); found != m_pendingRefreshes.end())
        found->second.task.cancel();
    // One counter serves all projects and is not reset when a project is removed, so a late
    // refresh cannot match a later entry. The first token is 1.
    const auto token = ++m_nextRefreshToken;
    // Recorded before the task runs: a refresh that ends at once must find its own entry.
    m_pendingRefreshes.insert_or_assign(projectID, PendingRefresh { token, TaskHandle {} });
    // `start` may call back into this object and alter the map, so the entry is looked up afresh
    // afterwards. If the refresh has already finished, its entry is gone and must not return, or
    // the project would look pending for good.
    auto task = start(token);
    if (const auto found = m_pendingRefreshes.find(projectID); found != m_pendingRefreshes.end() && found->second.token == token)
        found->second.task = std::move(task);
}

void ProjectTracking::finishRefresh(const AgentProject::ID& projectID, std::uint64_t token)
{
    const auto found = m_pendingRefreshes.find(projectID);
    // With refresh 7 replaced by 8, the late end of 7 finds token 8 here and leaves the newer
    // entry alone.
    if (found == m_pendingRefreshes.end() || found->second.token != token)
        return;
    // The task may be the caller: let its handle go without cancelling it.
    auto finished = std::move(found->second);
    m_pendingRefreshes.erase(found);
    static_cast<void>(finished);
}

void ProjectTracking::removeProject(const AgentProject::ID& projectID)
{
    m_supportedPlatforms.erase(projectID);
    m_currentBranchNames.erase(projectID);
    m_pullRequestURLs.erase(projectID);
    m_defaultBranchUpdateStatuses.erase(projectID);
    // Without its entry, a `finishRefresh` that still arrives for this project finds nothing and
    // returns.
    m_pendingRefreshes.erase(projectID);
}

} // namespace vorlix
