#pragma once

#include "Base/Async/Task.h"

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace vorlix {

// The application's own sign-ins of the two command-line agents, kept apart from any login the
// user made with their own copies: Claude Code's configuration folder "ClaudeConfig" and
// Codex's home "CodexConfig" in the application's base folder, and the agents' login and logout
// commands run against them. Nothing here fails its caller: every failure is false or no value.
// Who is signed in is what the agents' own credential files say; their e-mail addresses are
// unverified and only ever shown.
class AgentAuth {
public:
    // <user Library folder>/Vorlix/<name>; not created.
    static std::optional<std::filesystem::path> configDirectoryURL(std::string_view name);

    static bool hasClaudeCodeAuth();
    static std::optional<std::string> claudeCodeAccountEmail();
    static bool hasCodexAuth();
    static std::optional<std::string> codexAccountEmail();
    // The user's own logins: ~/.claude.json and ~/.codex/auth.json.
    static bool hasSystemClaudeCodeAuth();
    static bool hasSystemCodexAuth();

    // A shipped agent program ("claude", "codex") when it is there and executable.
    static std::optional<std::filesystem::path> agentExecutableURL(std::string_view name);

    // Runs Claude Code's browser login on a terminal of its own; true when the folder holds
    // credentials once it has ended, whatever its exit status. It waits for a person and may
    // never end: stopping kills the agent and answers false.
    static Task<bool> signInToClaudeCode(std::stop_token stop = {});
    // True at once, running nothing, when the folder already holds credentials. With
    // `linkExistingCredentials` and a login of the user's own, links to it instead of running
    // the login.
    static Task<bool> signInToCodex(bool linkExistingCredentials, std::stop_token stop = {});
    static Task<bool> signOutOfClaudeCode(std::stop_token stop = {});
    // A linked credential file is removed (never its target) and no command is run.
    static Task<bool> signOutOfCodex(std::stop_token stop = {});
    // The first word the shipped Claude Code prints for "--version".
    static Task<std::optional<std::string>> claudeCodeVersion(std::stop_token stop = {});

    static constexpr std::string_view claudeConfigName = "ClaudeConfig";
    static constexpr std::string_view codexConfigName = "CodexConfig";
};

// The application's version texts, "Unknown" for what the program does not declare.
class AppVersion {
public:
    static std::string shortVersion();
    static std::string buildNumber();
    // "1.4.2 (42)".
    static std::string displayText();
};

} // namespace vorlix
