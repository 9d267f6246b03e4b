#pragma once

#include "AI/Agent/AgentResources.h"
#include "AI/Model/UserMCPServer.h"
#include "Base/Process/Process.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// What a Codex process is started with besides its requests: the "-c" overrides (TOML values)
// that name its model provider and its MCP servers, its home folder and its environment.
namespace CodexLaunch {

inline constexpr std::string_view providerID = "vorlix-openai";
inline constexpr std::string_view providerName = "Vorlix OpenAI";
inline constexpr std::string_view apiKeyVariable = "OPENAI_API_KEY";
inline constexpr std::string_view agentsFolder = AgentResources::agentsFolder;

// A TOML basic string with every character that needs it escaped, control characters included.
std::string tomlString(std::string_view value);
// A TOML key: bare when it may be, else quoted.
std::string tomlKey(std::string_view key);

struct ConfiguredServer {
    std::string slug;
    std::string url;
    std::optional<std::string> tokenVariable;
};

struct MCPOverrides {
    std::vector<std::string> arguments;
    std::vector<ConfiguredServer> servers;
    // The additional environment with the agent-side tool's variables and the servers' token
    // variables added.
    std::map<std::string, std::string> environment;
};

// The agent-side tool (when its program is there) as the server "vorlix", which gets the
// variables of `mcpEnvironment` passed on from Codex's environment, then each user server by
// URL, its bearer token passed through an environment variable of its own. No value of either
// is on the command line.
MCPOverrides mcpConfigOverrides(const std::optional<std::filesystem::path>& toolPath,
    const std::vector<ResolvedUserMCPServer>& userMCPServers, const std::map<std::string, std::string>& mcpEnvironment,
    std::map<std::string, std::string> additionalEnvironment);

// A program shipped in the application's agent folder, when it is there and executable.
std::optional<std::filesystem::path> executableURL(std::string_view name);

// Whether a Codex home holds a ChatGPT sign-in, and its e-mail address.
bool isSignedIn(const std::filesystem::path& configDirectory);
std::optional<std::string> accountEmail(const std::filesystem::path& configDirectory);
std::optional<std::string> emailFromIDToken(std::string_view idToken);

// True when the process reaches the model through the service rather than the user's own sign-in.
bool usesServiceProvider(const std::optional<std::filesystem::path>& configDirectoryURL, const std::optional<std::string>& oauthToken,
    const std::optional<std::string>& baseURL, bool ownLoginSetting);
// The own-login setting read from the user's settings.
bool ownLoginSetting();

// The overrides that select the service's provider; empty on the own-login path.
std::vector<std::string> providerOverrides(const std::optional<std::filesystem::path>& configDirectoryURL,
    const std::optional<std::string>& oauthToken, const std::optional<std::string>& baseURL, bool ownLoginSetting);

// On the embedded service, the "-c" overrides that keep Codex from reaching any host but its
// model provider's (its plugin catalogue, fetched from elsewhere at every start, and its usage
// analytics, which a home folder's settings may have opted into); nothing against a real
// service, where the home folder's own settings stand.
std::vector<std::string> localServiceOverrides(const std::optional<std::string>& baseURL);

// The inherited environment without the user's provider credentials, with prompts switched off,
// the home folder (created), the API key on the service path, and the additional environment
// last.
Process::Environment makeEnvironment(const std::optional<std::filesystem::path>& configDirectoryURL,
    const std::optional<std::string>& oauthToken, const std::optional<std::string>& baseURL,
    const std::map<std::string, std::string>& additionalEnvironment, bool ownLoginSetting);

} // namespace CodexLaunch

} // namespace vorlix
