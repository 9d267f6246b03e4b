/*
 * Keeps the table from run secrets to project IDs; a secret resolves from issue until revoke
 * erases its entry.
 */
#include "Tools/CommandSocket/MCPRunSecrets.h"

#include "Base/Core/Crypto.h"
#include "Base/Core/Data.h"

namespace vorlix {

std::string MCPRunSecrets::issue(std::string projectID)
{
    // The 32 random bytes become 64 hex digits, text that an environment variable can hold.
    auto secret = hexEncode(secureRandomBytes(32));
    m_projects.insert_or_assign(secret, std::move(projectID));
    return secret;
}

std::optional<std::string> MCPRunSecrets::projectID(const std::string& secret) const
{
    auto found = m_projects.find(secret);
    if (found == m_projects.end())
        return std::nullopt;
    return found->second;
}

void MCPRunSecrets::revoke(const std::string& secret)
{
    m_projects.erase(secret);
}

} // namespace vorlix
