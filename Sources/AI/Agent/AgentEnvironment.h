#pragma once

#include "Base/Process/Process.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// What both drivers leave out of, and add to, the application's environment before an agent
// program starts.
namespace AgentEnvironment {

// The user's own model-provider credentials, in the variables the agent programs read them
// from, and the switches that send a program to another provider on the user's own account.
// An agent reaches its model with the credential the project server hands it and nothing else:
// a developer's key in the application's environment would otherwise go to the service in place
// of the session (every request refused, the turn never ending) or take the turn around it.
inline constexpr std::array<std::string_view, 14> providerCredentialVariables {
    // Claude Code
    "ANTHROPIC_API_KEY",
    "ANTHROPIC_AUTH_TOKEN",
    "ANTHROPIC_CUSTOM_HEADERS",
    "CLAUDE_CODE_OAUTH_TOKEN",
    "CLAUDE_CODE_OAUTH_REFRESH_TOKEN",
    "CLAUDE_CODE_API_KEY_FILE_DESCRIPTOR",
    "CLAUDE_CODE_OAUTH_TOKEN_FILE_DESCRIPTOR",
    "CLAUDE_CODE_USE_BEDROCK",
    "CLAUDE_CODE_USE_VERTEX",
    "CLAUDE_CODE_USE_FOUNDRY",
    // Codex
    "OPENAI_API_KEY",
    "CODEX_API_KEY",
    "CODEX_ACCESS_TOKEN",
    // Both programs reach Bedrock with it when switched there.
    "AWS_BEARER_TOKEN_BEDROCK",
};

// The words that mark a variable as someone's secret, matched in any letter case anywhere in
// its name (GH_TOKEN, AWS_SECRET_ACCESS_KEY, NPM_TOKEN, DB_PASSWORD, …), as the agent programs'
// own shell policies match them; and the ending of a model provider's address (ANTHROPIC_BASE_URL,
// OPENAI_BASE_URL, …), which would send a program and the credential it is handed elsewhere.
inline constexpr std::array<std::string_view, 5> secretNameWords { "KEY", "SECRET", "TOKEN", "PASSWORD", "CREDENTIAL" };
inline constexpr std::string_view providerAddressSuffix = "_BASE_URL";
// Names that hold a secret by convention though none of the words above is in them, matched in
// any letter case: the endings (MYSQL_PWD, SENTRY_DSN, NPM_CONFIG__AUTH) and a part anywhere
// (DOCKER_AUTH_CONFIG).
inline constexpr std::array<std::string_view, 3> secretNameEndings { "_PWD", "_DSN", "_AUTH" };
inline constexpr std::string_view secretNamePart = "AUTH_CONFIG";

// git's configuration given in the environment: GIT_CONFIG_COUNT with its GIT_CONFIG_KEY_<n> and
// GIT_CONFIG_VALUE_<n>, and GIT_CONFIG_PARAMETERS (what `git -c` hands its children). The family
// is left out whole: a key without its value, or a count without its keys, makes every git
// command fail, and the values are where tools put what must not show on a command line
// (http.extraHeader with a bearer token, a credential helper, a URL with its password).
bool isGitConfigurationVariable(std::string_view name);

// Whether a value holds a URL with a password in its user part ("postgres://app:pw@db/x",
// "redis://:pw@cache"), wherever in the value it stands.
bool carriesURLPassword(std::string_view value);

// The proxy settings every program reads (http_proxy, HTTPS_PROXY, all_proxy, …), kept whatever
// they hold: behind a proxy that wants a password, an agent reaches its model only through it.
bool isProxyVariable(std::string_view name);

// Whether the application's own variable of that name and value stays out of every agent process.
bool isWithheld(std::string_view name, std::string_view value);

// The application's environment without the user's secrets, git configuration and provider
// switches above: where
// every agent program's environment starts. An agent that prints its environment (a common
// first step when something fails) sends what it sees to the model and, with the transcript,
// to the service; so it gets only what the server itself sets for it on top of this. With the
// model service on this machine, its address is spared from the user's proxies too: a proxy
// would be handed the session and cannot reach our loopback anyway.
Process::Environment inherited(const std::optional<std::string>& baseURL);

// Whether the base URL names the embedded service: a loopback host. A machine that talks to it
// sends nothing elsewhere, so a program's traffic beside its model requests (telemetry, error
// reports, update checks) would only be retried until it gives up.
bool isLocalService(const std::optional<std::string>& baseURL);

} // namespace AgentEnvironment

} // namespace vorlix
