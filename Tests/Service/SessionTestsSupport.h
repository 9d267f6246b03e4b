/*
 * Test records are made in two steps: a JSON builder fills in fixed values around the few
 * arguments, and decodeService turns the result into a typed record with the service response
 * decoder. A field name the decoder does not accept therefore shows up in the tests that build the
 * record. The remaining helpers read results back, as sorted keys of a store map or as a count of
 * notifications.
 */
#pragma once

// Records as the service sends them, and a signed-in session to hold them, for the tests of
// the root client and its session.

#include "Service/Records/ServiceCoders.h"
#include "Service/Session/Session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vorlix::test {

// A classic project in the service's JSON; `updatedAt` an ISO 8601 time.
inline JSON projectJSON(const std::string& id, const std::string& name = "Demo", const std::string& updatedAt = "2025-03-02T10:00:00Z",
    const std::string& kind = "app")
{
    // The creation time is fixed, so projects differ in age only through updatedAt.
    return { { "id", id }, { "name", name }, { "kind", kind }, { "icon_symbol", "star" }, { "accent_color", "red" },
        { "foreground_color", "white" }, { "background_color", "black" }, { "version", "1" }, { "instructions", "" },
        { "min_os_version", "26.0" }, { "capabilities", JSON::object() }, { "created_at", "2025-03-01T10:00:00Z" },
        { "updated_at", updatedAt } };
}

inline JSON agentProjectJSON(const std::string& id, const std::string& name = "Agent")
{
    return { { "id", id }, { "name", name }, { "user_first_run_approval_status", "approved" }, { "created_at", "2025-03-01T10:00:00Z" },
        { "updated_at", "2025-03-01T10:00:00Z" } };
}

inline JSON messageJSON(const std::string& id, const std::string& projectID, const std::string& text = "hi")
{
    // Carries no end of turn, usage or snapshot; tests that need those set them on the decoded
    // message.
    return { { "client_id", id }, { "project_id", projectID },
        { "content_blocks", JSON::array({ { { "type", "text" }, { "text", text } } }) }, { "role", "user" } };
}

inline JSON commitJSON(const std::string& id, const std::string& projectID)
{
    return { { "id", id }, { "kind", "message" }, { "project_id", projectID }, { "created_at", "2025-03-01T10:00:00Z" },
        { "updated_at", "2025-03-01T10:00:00Z" }, { "changes", JSON::array() }, { "starts_new_conversation", false } };
}

inline JSON userJSON(const std::string& id)
{
    return { { "id", id }, { "email", id + "@example.com" }, { "instructions", "" } };
}

// T appears only in the return type, so callers must name it. A decoder is made for each call, and
// nothing carries over between records.
template<class T>
T decodeService(const JSON& json)
{
    return makeServiceResponseDecoder().decodeFromJSON<T>(json);
}

// The defaults repeat those of projectJSON, but all four arguments are passed on, so these are the
// ones that apply to decoded projects. Change both together.
inline ClassicProject project(const std::string& id, const std::string& name = "Demo", const std::string& updatedAt = "2025-03-02T10:00:00Z",
    const std::string& kind = "app")
{
    return decodeService<ClassicProject>(projectJSON(id, name, updatedAt, kind));
}

inline AgentProject agentProject(const std::string& id, const std::string& name = "Agent")
{
    return decodeService<AgentProject>(agentProjectJSON(id, name));
}

inline Message message(const std::string& id, const std::string& projectID, const std::string& text = "hi")
{
    return decodeService<Message>(messageJSON(id, projectID, text));
}

inline Commit commit(const std::string& id, const std::string& projectID)
{
    return decodeService<Commit>(commitJSON(id, projectID));
}

inline User user(const std::string& id)
{
    return decodeService<User>(userJSON(id));
}

// The identifiers a dictionary of the store holds, sorted.
inline std::vector<std::string> sortedKeys(const auto& map)
{
    // Works for maps whose keys expose a string as base. The order is that of strings, not
    // numbers: "M10" comes before "M2".
    std::vector<std::string> keys;
    for (const auto& [id, value] : map)
        keys.push_back(id.base);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Counts the changes one observed field reports.
class ChangeCounter {
public:
    // The callback captures this, so a counter must stay where it was constructed while
    // subscribed. The reported value is ignored; only the number of calls matters.
    explicit ChangeCounter(const Observable<std::uint64_t>& changes) : m_subscription(changes.observe([this](auto) { ++m_count; })) { }
    std::size_t count() const { return m_count; }

private:
    // Declared before the subscription so that it is zero before the callback can run, and still
    // exists while the subscription is being destroyed.
    std::size_t m_count = 0;
    ObservableSubscription m_subscription;
};

} // namespace vorlix::test
