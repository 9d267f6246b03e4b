#include "Service/MCP/MCPServerDisplayNameCache.h"

namespace vorlix {

MCPServerDisplayNameCache& MCPServerDisplayNameCache::shared()
{
    // Never destroyed: readers on other threads may outlive static destruction.
    static auto* cache = new MCPServerDisplayNameCache();
    return *cache;
}

void MCPServerDisplayNameCache::setDisplayNames(std::map<std::string, std::string> displayNames)
{
    // The old map is freed after the lock is let go, so readers never wait for that.
    std::map<std::string, std::string> previous;
    {
        std::lock_guard lock(m_lock);
        previous.swap(m_byMap);
        m_byMap = std::move(displayNames);
    }
}

std::optional<std::string> MCPServerDisplayNameCache::displayName(const std::string& slug) const
{
    std::lock_guard lock(m_lock);
    const auto it = m_byMap.find(slug);
    if (it == m_byMap.end())
        return std::nullopt;
    return it->second;
}

} // namespace vorlix
