#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace vorlix {

// Slug → display name of the user's MCP servers, so the transcript can title a tool call of a
// user server by the server's name. One per process; the session replaces the whole map when it
// refreshes the user's servers while the transcript reads it, so a reader sees the old map or
// the new one, never a mix.
class MCPServerDisplayNameCache {
public:
    static MCPServerDisplayNameCache& shared();

    // Replaces the map; slugs missing from the new one are gone.
    void setDisplayNames(std::map<std::string, std::string> displayNames);
    std::optional<std::string> displayName(const std::string& slug) const;

private:
    MCPServerDisplayNameCache() = default;

    mutable std::mutex m_lock;
    std::map<std::string, std::string> m_byMap;
};

} // namespace vorlix
