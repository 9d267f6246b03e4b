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

// Whether the application's own variable of that name stays out of every agent process.
bool isWithheld(std::string_view name);

// The application's environment without the user's secrets and provider switches above: where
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
