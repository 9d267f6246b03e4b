#include "AI/Codex/AgentAuth/AgentAuth.h"

#include "AI/ClaudeCode/ClaudeCodeConfig.h"
#include "AI/Codex/CodexLaunch.h"
#include "Base/Core/Error.h"
#include "Base/Files/AppPaths.h"
#include "Base/Files/PrivateDirectory.h"
#include "Base/Logging/Logger.h"
#include "Base/Process/Process.h"
#include "Base/Text/Text.h"
#include "Client/Environment/BundleInfo.h"

#include <exception>
#include <unistd.h>
#include <system_error>

namespace vorlix {

namespace {

constexpr std::string_view claudeConfigVariable = "CLAUDE_CONFIG_DIR";
constexpr std::string_view codexHomeVariable = "CODEX_HOME";

const Logger& logger()
{
    static const Logger instance("app.vorlix.vorlix", "AgentAuth");
    return instance;
}

// The application's environment with one variable set.
Process::Environment environmentWith(const std::string& name, const std::filesystem::path& value)
{
    auto environment = Process::Environment::current();
    environment.set(name, value.string());
    return environment;
}

// Runs a command to its end. Absent when it could not start; a stop kills it and is thrown.
Task<std::optional<Process::ExitStatus>> runToEnd(Process::Configuration configuration, std::stop_token stop)
{
    try {
        const auto result = co_await Process::run(std::move(configuration), stop);
        co_return result.status;
    } catch (const std::exception& error) {
        if (isCancellation(error))
            throw;
        logger().error("An agent command failed: {}", error.what());
    }
    co_return std::nullopt;
}

// A login waits for a person at a browser: the agent gets a terminal of its own (no shell in
// between), its screen output is dropped, and only a stop ends the wait early.
Task<bool> runLogin(std::vector<std::string> arguments, std::string variable, std::filesystem::path folder, std::stop_token stop)
{
    Process::Configuration configuration;
    configuration.arguments = std::move(arguments);
    configuration.environment = environmentWith(variable, folder);
    configuration.standardOutput = Process::Output::Discard;
    configuration.standardError = Process::Output::Discard;
    configuration.pseudoTerminal = Process::TerminalSize {};
    try {
        co_return (co_await runToEnd(std::move(configuration), stop)).has_value();
    } catch (const std::exception& error) {
        if (!isCancellation(error))
            throw;
        co_return false;
    }
}

// A logout: no terminal, no input, output dropped; true only for exit status 0.
Task<bool> runLogout(std::vector<std::string> arguments, std::string variable, std::filesystem::path folder, std::stop_token stop)
{
    Process::Configuration configuration;
    configuration.arguments = std::move(arguments);
    configuration.environment = environmentWith(variable, folder);
    configuration.standardOutput = Process::Output::Discard;
    configuration.standardError = Process::Output::Discard;
    const auto status = co_await runToEnd(std::move(configuration), stop);
    co_return status.has_value() && status->isSuccess();
}

// The folder holds credentials: only its owner may enter it from the start.
bool createPrivateFolder(const std::filesystem::path& folder)
{
    try {
        PrivateDirectory::create(folder);
        return true;
    } catch (const std::exception& error) {
        logger().error("Cannot create an agent's credential folder: {}", error.what());
        return false;
    }
}

} // namespace

std::optional<std::filesystem::path> AgentAuth::configDirectoryURL(std::string_view name)
{
    const auto library = AppPaths::library();
    if (library.empty())
        return std::nullopt;
    return library / "Vorlix" / std::string(name);
}

bool AgentAuth::hasClaudeCodeAuth()
{
    const auto folder = configDirectoryURL(claudeConfigName);
    return folder && ClaudeCodeConfig::isSignedIn(*folder);
}

std::optional<std::string> AgentAuth::claudeCodeAccountEmail()
{
    const auto folder = configDirectoryURL(claudeConfigName);
    return folder ? ClaudeCodeConfig::accountEmail(*folder) : std::nullopt;
}

bool AgentAuth::hasCodexAuth()
{
    const auto folder = configDirectoryURL(codexConfigName);
    return folder && CodexLaunch::isSignedIn(*folder);
}

std::optional<std::string> AgentAuth::codexAccountEmail()
{
    const auto folder = configDirectoryURL(codexConfigName);
    return folder ? CodexLaunch::accountEmail(*folder) : std::nullopt;
}

bool AgentAuth::hasSystemClaudeCodeAuth()
{
    return ClaudeCodeConfig::isSignedIn(AppPaths::home());
}

bool AgentAuth::hasSystemCodexAuth()
{
    return CodexLaunch::isSignedIn(AppPaths::home() / ".codex");
}

std::optional<std::filesystem::path> AgentAuth::agentExecutableURL(std::string_view name)
{
    return CodexLaunch::executableURL(name);
}

Task<bool> AgentAuth::signInToClaudeCode(std::stop_token stop)
{
    const auto executable = agentExecutableURL("claude");
    if (!executable)
        co_return false;
    const auto folder = configDirectoryURL(claudeConfigName);
    if (!folder || !createPrivateFolder(*folder))
        co_return false;
    std::vector<std::string> arguments { executable->string(), "auth", "login", "--claudeai" };
    const bool ran = co_await runLogin(std::move(arguments), std::string(claudeConfigVariable), *folder, stop);
    if (!ran)
        co_return false;
    // Whatever the login's exit status: a login finished in an earlier attempt counts too.
    co_return hasClaudeCodeAuth();
}

Task<bool> AgentAuth::signInToCodex(bool linkExistingCredentials, std::stop_token stop)
{
    const auto executable = agentExecutableURL("codex");
    const auto folder = configDirectoryURL(codexConfigName);
    if (!executable || !folder)
        co_return false;
    if (!createPrivateFolder(*folder))
        co_return false;
    if (CodexLaunch::isSignedIn(*folder))
        co_return true;
    const auto systemHome = AppPaths::home() / ".codex";
    if (linkExistingCredentials && CodexLaunch::isSignedIn(systemHome)) {
        const auto link = *folder / "auth.json";
        std::error_code ignored;
        std::filesystem::remove(link, ignored);
        std::error_code error;
        std::filesystem::create_symlink(systemHome / "auth.json", link, error);
        if (error) {
            logger().error("Cannot link the Codex login: {}", error.message());
            co_return false;
        }
        co_return CodexLaunch::isSignedIn(*folder);
    }
    std::vector<std::string> arguments { executable->string(), "login" };
    const bool ran = co_await runLogin(std::move(arguments), std::string(codexHomeVariable), *folder, stop);
    if (!ran)
        co_return false;
    co_return CodexLaunch::isSignedIn(*folder);
}

Task<bool> AgentAuth::signOutOfClaudeCode(std::stop_token stop)
{
    const auto executable = agentExecutableURL("claude");
    const auto folder = configDirectoryURL(claudeConfigName);
    if (!executable || !folder)
        co_return false;
    std::vector<std::string> arguments { executable->string(), "auth", "logout" };
    co_return co_await runLogout(std::move(arguments), std::string(claudeConfigVariable), *folder, stop);
}

Task<bool> AgentAuth::signOutOfCodex(std::stop_token stop)
{
    const auto executable = agentExecutableURL("codex");
    const auto folder = configDirectoryURL(codexConfigName);
    if (!executable || !folder)
        co_return false;
    const auto link = *folder / "auth.json";
    std::error_code error;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(link, error))) {
        // The link only: its target is the user's own login.
        co_return ::unlink(link.c_str()) == 0;
    }
    std::vector<std::string> arguments { executable->string(), "logout" };
    co_return co_await runLogout(std::move(arguments), std::string(codexHomeVariable), *folder, stop);
}

Task<std::optional<std::string>> AgentAuth::claudeCodeVersion(std::stop_token stop)
{
    const auto executable = agentExecutableURL("claude");
    if (!executable)
        co_return std::nullopt;
    Process::Configuration configuration;
    configuration.arguments = { executable->string(), "--version" };
    configuration.standardOutputLimit = 1024;
    configuration.standardError = Process::Output::Discard;
    try {
        const auto result = co_await Process::run(std::move(configuration), stop);
        if (!result.status.isSuccess())
            co_return std::nullopt;
        // "2.1.3 (Claude Code)" gives "2.1.3"; blank output gives nothing.
        const std::string text = trimmed(result.standardOutput);
        const auto end = text.find(' ');
        if (!text.empty())
            co_return text.substr(0, end);
    } catch (const std::exception& error) {
        if (isCancellation(error))
            throw;
        // Output past the limit counts as no answer.
        logger().error("Cannot read Claude Code's version: {}", error.what());
    }
    co_return std::nullopt;
}

std::string AppVersion::shortVersion()
{
    return BundleInfo::main().shortVersion.value_or("Unknown");
}

std::string AppVersion::buildNumber()
{
    return BundleInfo::main().version.value_or("Unknown");
}

std::string AppVersion::displayText()
{
    return shortVersion() + " (" + buildNumber() + ")";
}

} // namespace vorlix
