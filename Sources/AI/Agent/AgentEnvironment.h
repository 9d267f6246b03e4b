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

// The application's environment without the variables above: where every agent program's
// environment starts.
Process::Environment inherited();

// Whether the base URL names the embedded service: a loopback host. A machine that talks to it
// sends nothing elsewhere, so a program's traffic beside its model requests (telemetry, error
// reports, update checks) would only be retried until it gives up.
bool isLocalService(const std::optional<std::string>& baseURL);

} // namespace AgentEnvironment

} // namespace vorlix
