#pragma once

#include "AI/Model/AIModel.h"
#include "AI/Model/UserMCPServer.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// What the project server decides for one agent turn, handed to whichever driver runs it.
struct AgentParameters {
    std::filesystem::path projectURL;
    std::vector<std::filesystem::path> additionalDirectoryURLs {};
    // The agent's own configuration folder ("ClaudeConfig" or "CodexConfig" in the server's base folder).
    std::optional<std::filesystem::path> configDirectoryURL {};
    // The Claude Code session or Codex thread to continue.
    std::optional<std::string> conversationID {};
    // The signed-in service session token: a secret, never logged or put on a command line.
    std::optional<std::string> oauthToken {};
    std::optional<std::string> baseURL {};
    // VORLIX_PROJECT_ID and VORLIX_MCP_SOCKET for the agent-side tool.
    std::map<std::string, std::string> mcpEnvironment {};
    std::vector<ResolvedUserMCPServer> userMCPServers {};
    // The project's agent environment, led by PATH; it overrides the driver's own variables.
    std::map<std::string, std::string> additionalEnvironment {};
    std::optional<std::string> customInstructions {};
    std::optional<std::string> additionalSystemPrompt {};
    std::optional<AIModel> model {};
};

} // namespace vorlix
