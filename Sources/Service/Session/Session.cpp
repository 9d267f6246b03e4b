/*
 * Wires the parts of a signed-in session together and answers questions that span all its
 * projects. Both project queries go through projects(), so they include pending changes and work
 * on a fresh map.
 */
#include "Service/Session/Session.h"

#include <algorithm>

namespace vorlix {

// The order of the members matters: the records need the user's id from the credentials, and later
// parts take references to earlier ones. The lambdas ask for storage() on each use because
// setStorage can replace the store.
VorlixClient::Session::Session(VorlixClient& client, std::string sessionToken, User user)
    : m_client(client)
    , m_credentials(client.apiClient(), std::move(sessionToken), std::move(user))
    , m_records(m_credentials.user().id.base)
    , m_speculativeChanges([this]() -> const Storage& { return storage(); })
    , m_messageSender(client, [this]() -> Storage& { return storage(); }, m_speculativeChanges)
    , m_credits(client, m_credentials.apiClient(), [this]() -> Storage& { return storage(); })
    , m_projectActions(m_credentials.apiClient(), m_records)
    , m_serviceActions(client, m_credentials.apiClient())
{
}

VorlixClient::Session::~Session() = default;

std::vector<ClassicProject> VorlixClient::Session::sortedProjects() const
{
    std::vector<ClassicProject> list;
    // The map is a temporary copy, so moving projects out of it leaves the store intact.
    for (auto& [id, project] : projects())
        list.push_back(std::move(project));
    std::sort(list.begin(), list.end(), [](const ClassicProject& a, const ClassicProject& b) { return a.updatedAt > b.updatedAt; });
    return list;
}

bool VorlixClient::Session::hasNonLearnProject() const
{
    // Held in a variable because begin and end must come from the same map.
    const auto all = projects();
    return std::any_of(all.begin(), all.end(), [](const auto& entry) { return entry.second.kind != ClassicProject::ProjectKind::learn; });
}

void VorlixClient::Session::signOut()
{
    // The client drops this session here: nothing of it may be used afterwards.
    m_client.signOut();
}

} // namespace vorlix
