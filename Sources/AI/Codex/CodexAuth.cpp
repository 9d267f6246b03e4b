#include "AI/Codex/CodexAuth.h"

#include "AI/Agent/AgentSignIn.h"
#include "AI/Codex/CodexLaunch.h"
#include "Base/Files/AppPaths.h"

#include <system_error>
#include <unistd.h>

namespace vorlix {

namespace {

constexpr std::string_view codexHomeVariable = "CODEX_HOME";

} // namespace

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

bool AgentAuth::hasSystemCodexAuth()
{
    return CodexLaunch::isSignedIn(AppPaths::home() / ".codex");
}

Task<bool> AgentAuth::signInToCodex(bool linkExistingCredentials, std::stop_token stop)
{
    const auto executable = agentExecutableURL("codex");
    const auto folder = configDirectoryURL(codexConfigName);
    if (!executable || !folder)
        co_return false;
    if (!AgentSignIn::createPrivateFolder(*folder))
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
            AgentSignIn::logger().error("Cannot link the Codex login: {}", error.message());
            co_return false;
        }
        co_return CodexLaunch::isSignedIn(*folder);
    }
    std::vector<std::string> arguments { executable->string(), "login" };
    const bool ran = co_await AgentSignIn::runLogin(std::move(arguments), std::string(codexHomeVariable), *folder, stop);
    if (!ran)
        co_return false;
    co_return CodexLaunch::isSignedIn(*folder);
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
    co_return co_await AgentSignIn::runLogout(std::move(arguments), std::string(codexHomeVariable), *folder, stop);
}

} // namespace vorlix
