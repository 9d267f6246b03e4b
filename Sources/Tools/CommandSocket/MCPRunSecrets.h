#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vorlix {

// The secret each agent run finds in its environment, and the project it was issued for. Any
// process of the user can reach the command socket and name any project in a request; the
// secret is what tells the socket whose run is asking, so one project's agent cannot obtain
// another project's tools or credentials. Secrets are never logged. Lives on the main thread.
class MCPRunSecrets {
public:
    // The environment variable that carries a run's secret to vorlix-mcp.
    static constexpr std::string_view environmentVariable = "VORLIX_RUN_SECRET";

    // A new secret for one run of the project's agent, from the secure random source (throws
    // SecureRandomError when it fails).
    std::string issue(std::string projectID);
    // The project the secret was issued for; nothing for a secret never issued or revoked.
    std::optional<std::string> projectID(const std::string& secret) const;
    void revoke(const std::string& secret);

private:
    std::unordered_map<std::string, std::string> m_projects;
};

} // namespace vorlix
