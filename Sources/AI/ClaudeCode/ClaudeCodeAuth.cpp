/*
 * Answers who is signed in to Claude Code and runs its login, logout and version commands. Login
 * and logout are pointed at the application's own configuration folder, the same one the sign-in
 * checks read, so they leave the user's login in the home folder alone. A missing program or
 * folder gives false or nothing instead of an exception.
 */
#include "AI/ClaudeCode/ClaudeCodeAuth.h"

#include "AI/Agent/AgentSignIn.h"
#include "AI/ClaudeCode/ClaudeCodeConfig.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Files/AppPaths.h"
#include "Base/Process/Process.h"
#include "Base/Text/Text.h"

namespace vorlix {

namespace {

constexpr std::string_view claudeConfigVariable = "CLAUDE_CONFIG_DIR";

} // namespace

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

bool AgentAuth::hasSystemClaudeCodeAuth()
{
    // Claude Code keeps its account file directly in the home folder when no configuration folder
    // is set, hence home itself and not a subfolder.
    return ClaudeCodeConfig::isSignedIn(AppPaths::home());
}

Task<bool> AgentAuth::signInToClaudeCode(std::stop_token stop)
{
    // The program is looked up before the folder is created, so a missing program leaves no empty
    // folder behind.
    const auto executable = agentExecutableURL("claude");
    if (!executable)
        co_return false;
    const auto folder = configDirectoryURL(claudeConfigName);
    if (!folder || !AgentSignIn::createPrivateFolder(*folder))
        co_return false;
    std::vector<std::string> arguments { executable->string(), "auth", "login", "--claudeai" };
    const bool ran = co_await AgentSignIn::runLogin(std::move(arguments), std::string(claudeConfigVariable), *folder, stop);
    if (!ran)
        co_return false;
    // Whatever the login's exit status: a login finished in an earlier attempt counts too.
    co_return hasClaudeCodeAuth();
}

Task<bool> AgentAuth::signOutOfClaudeCode(std::stop_token stop)
{
    const auto executable = agentExecutableURL("claude");
    // Unlike the login, this does not create the folder: without a resolved folder there is
    // nothing to sign out of.
    const auto folder = configDirectoryURL(claudeConfigName);
    if (!executable || !folder)
        co_return false;
    std::vector<std::string> arguments { executable->string(), "auth", "logout" };
    co_return co_await AgentSignIn::runLogout(std::move(arguments), std::string(claudeConfigVariable), *folder, stop);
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
    // Output past the limit counts as no answer.
    const auto result = co_await loggingFailure(
        Process::run(std::move(configuration), stop), AgentSignIn::logger(), "Cannot read Claude Code's version: {}");
    // An empty result means the run itself failed and was logged; a non-zero exit status gives no
    // version either.
    if (!result || !result->status.isSuccess())
        co_return std::nullopt;
    // "2.1.3 (Claude Code)" gives "2.1.3"; blank output gives nothing.
    const std::string text = trimmed(result->standardOutput);
    if (text.empty())
        co_return std::nullopt;
    // Without a space, find returns npos and substr keeps the whole text, so plain "2.1.3" comes
    // back unchanged.
    co_return text.substr(0, text.find(' '));
}

} // namespace vorlix
