#include "Foundation/Git/GitRepository.h"

#include "Base/Text/Text.h"

#include <QString>

namespace vorlix {

namespace {

constexpr std::string_view headerKey = "http.extraHeader";

// What "." and ".." resolve to, without a trailing separator; symbolic links stay.
std::filesystem::path normalised(const std::filesystem::path& path)
{
    auto result = std::filesystem::absolute(path).lexically_normal();
    if (!result.has_filename() && result != result.root_path())
        result = result.parent_path();
    return result;
}

// The path with symbolic links resolved, or as it is when they cannot be (an unreadable
// folder on the way): two paths that both fail to resolve are not the same folder for that.
std::filesystem::path resolvingLinks(const std::filesystem::path& path)
{
    std::error_code error;
    auto resolved = std::filesystem::weakly_canonical(path, error);
    return error ? path : resolved;
}

// Variables that point git at some other repository's files. Git itself clears these when it
// works in another repository; an environment that happened to hold them (a hook's, a
// terminal's) must not redirect our runs.
bool isRepositoryLocal(const std::string& name)
{
    static const std::vector<std::string> names {
        "GIT_DIR", "GIT_WORK_TREE", "GIT_ALTERNATE_OBJECT_DIRECTORIES", "GIT_OBJECT_DIRECTORY",
        "GIT_INDEX_FILE", "GIT_GRAFT_FILE", "GIT_NO_REPLACE_OBJECTS", "GIT_REPLACE_REF_BASE",
        "GIT_PREFIX", "GIT_SHALLOW_FILE", "GIT_COMMON_DIR", "GIT_IMPLICIT_WORK_TREE",
        "GIT_INTERNAL_SUPER_PREFIX", "GIT_NAMESPACE",
    };
    return name.starts_with("GIT_CONFIG") || std::find(names.begin(), names.end(), name) != names.end();
}

}

GitRepository::GitRepository(std::filesystem::path directoryURL, std::vector<std::string> httpHeaders)
    : httpHeaders(std::move(httpHeaders))
    , m_directoryURL(normalised(directoryURL))
{
}

std::string GitRepository::validatedArgument(const std::string& value, const std::string& name)
{
    auto result = trimmed(value);
    if (result.empty())
        throw GitError::invalidArgument(name + " must not be empty");
    return result;
}

std::string GitRepository::validatedOperand(const std::string& value, const std::string& name)
{
    auto result = validatedArgument(value, name);
    if (result.starts_with('-'))
        throw GitError::invalidArgument(name + " must not start with \"-\"");
    return result;
}

std::vector<std::string> GitRepository::httpHeaderArguments() const
{
    std::vector<std::string> arguments;
    for (const auto& line : httpHeaders) {
        arguments.push_back("-c");
        arguments.push_back(std::string(headerKey) + "=" + line);
    }
    return arguments;
}

Process::Environment GitRepository::gitEnvironment(Credentials credentials) const
{
    auto environment = Process::Environment::current();
    environment.unsetIf(isRepositoryLocal);
    environment.set("GIT_TERMINAL_PROMPT", "0");
    std::vector<std::pair<std::string, std::string>> pairs {
        { "core.hooksPath", "/dev/null" },
        { "core.fsmonitor", "false" },
    };
    if (credentials == Credentials::HeaderLines) {
        for (const auto& line : httpHeaders)
            pairs.emplace_back(headerKey, line);
    }
    environment.set("GIT_CONFIG_COUNT", std::to_string(pairs.size()));
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        environment.set("GIT_CONFIG_KEY_" + std::to_string(i), pairs[i].first);
        environment.set("GIT_CONFIG_VALUE_" + std::to_string(i), pairs[i].second);
    }
    return environment;
}

Task<std::string> GitRepository::run(std::vector<std::string> arguments, std::stop_token stop) const
{
    return runGit(std::move(arguments), Options {}, std::move(stop));
}

Task<std::string> GitRepository::runGit(std::vector<std::string> arguments, Options options, std::stop_token stop) const
{
    // The command as messages show it: the header pairs stand where "-c" would put them,
    // their values already gone so no copy of a secret travels with the error.
    std::vector<std::string> command { "git" };
    if (options.credentials == Credentials::HeaderLines) {
        for (std::size_t i = 0; i < httpHeaders.size(); ++i) {
            command.push_back("-c");
            command.push_back(std::string(headerKey) + "=");
        }
    }
    command.insert(command.end(), arguments.begin(), arguments.end());

    Process::Configuration configuration;
    configuration.arguments = { "git" };
    configuration.arguments.insert(configuration.arguments.end(), arguments.begin(), arguments.end());
    configuration.environment = gitEnvironment(options.credentials);
    configuration.workingDirectory = m_directoryURL;
    configuration.standardOutputLimit = options.outputLimit;
    configuration.standardErrorLimit = options.outputLimit;

    std::optional<Process::Result> result;
    std::optional<ProcessError> failure;
    try {
        result = co_await Process::run(std::move(configuration), std::move(stop));
    } catch (const ProcessError& error) {
        failure = error;
    }
    if (failure) {
        if (options.overflowIsPageTooLarge && failure->errorCase() == ProcessError::Case::OutputLimitExceeded)
            throw PageTooLarge {};
        throw GitError::launchFailed(std::move(command), failure->description());
    }
    if (!result->status.isSuccess())
        throw GitError::commandFailed(std::move(command), result->status.description(), std::move(result->standardOutput), std::move(result->standardError));
    co_return std::move(result->standardOutput);
}

Task<bool> GitRepository::isInsideWorkTree() const
{
    std::vector<std::string> arguments { "rev-parse", "--is-inside-work-tree" };
    auto output = trimmed(co_await run(arguments));
    auto lowered = QString::fromStdString(output).toLower();
    if (lowered == QLatin1String("true"))
        co_return true;
    if (lowered == QLatin1String("false"))
        co_return false;
    arguments.insert(arguments.begin(), "git");
    throw GitError::unexpectedOutput(std::move(arguments), output);
}

Task<std::filesystem::path> GitRepository::topLevelDirectory() const
{
    std::vector<std::string> arguments { "rev-parse", "--show-toplevel" };
    auto output = trimmed(co_await run(arguments));
    if (output.empty()) {
        arguments.insert(arguments.begin(), "git");
        throw GitError::unexpectedOutput(std::move(arguments), "");
    }
    co_return normalised(output);
}

Task<> GitRepository::initializeRepository() const
{
    std::vector<std::string> arguments { "init" };
    co_await run(std::move(arguments));
}

Task<> GitRepository::initializeIfNeeded(bool requireTopLevel) const
{
    // Each step only asks; "not a repository" (or not this one's own) leads to init.
    enum class Answer { NeedsInit, Done };
    auto ask = [](const GitRepository& repository, bool requireTopLevel) -> Task<Answer> {
        std::optional<bool> inside;
        try {
            inside = co_await repository.isInsideWorkTree();
        } catch (const GitError& error) {
            if (!error.as<GitError::CommandFailed>())
                throw;
        }
        if (!inside || !*inside)
            co_return Answer::NeedsInit;
        if (!requireTopLevel)
            co_return Answer::Done;
        std::optional<std::filesystem::path> top;
        try {
            top = co_await repository.topLevelDirectory();
        } catch (const GitError& error) {
            if (!error.as<GitError::CommandFailed>())
                throw;
        }
        if (!top)
            co_return Answer::NeedsInit;
        co_return resolvingLinks(*top) == resolvingLinks(repository.directoryURL()) ? Answer::Done : Answer::NeedsInit;
    };
    if (co_await ask(*this, requireTopLevel) == Answer::NeedsInit)
        co_await initializeRepository();
}

Task<std::optional<std::string>> GitRepository::configValue(std::string key) const
{
    auto validKey = validatedArgument(key, "config key");
    std::vector<std::string> arguments { "config", "--default", "", "--get", validKey };
    auto output = trimmed(co_await run(std::move(arguments)));
    if (output.empty())
        co_return std::nullopt;
    co_return output;
}

Task<> GitRepository::setConfigValue(std::string key, std::string value) const
{
    auto validKey = validatedArgument(key, "config key");
    auto validValue = validatedArgument(value, "config value");
    std::vector<std::string> arguments { "config", validKey, validValue };
    co_await run(std::move(arguments));
}

Task<> GitRepository::unsetConfigValue(std::string key) const
{
    auto validKey = validatedArgument(key, "config key");
    std::optional<GitError> failure;
    try {
        std::vector<std::string> arguments { "config", "--unset", validKey };
        co_await run(std::move(arguments));
    } catch (const GitError& error) {
        failure = error;
    }
    if (!failure)
        co_return;
    // A key that was not set: git exits non-zero without a word.
    const auto* commandFailed = failure->as<GitError::CommandFailed>();
    if (commandFailed && trimmed(commandFailed->standardError).empty())
        co_return;
    throw *failure;
}

Task<std::string> GitRepository::localUserName() const
{
    std::vector<std::string> arguments { "config", "--local", "--get", "user.name" };
    co_return trimmed(co_await run(std::move(arguments)));
}

Task<std::string> GitRepository::localUserEmail() const
{
    std::vector<std::string> arguments { "config", "--local", "--get", "user.email" };
    co_return trimmed(co_await run(std::move(arguments)));
}

Task<> GitRepository::setUserName(std::string name) const
{
    auto value = validatedArgument(name, "user.name");
    std::vector<std::string> arguments { "config", "user.name", value };
    co_await run(std::move(arguments));
}

Task<> GitRepository::setUserEmail(std::string email) const
{
    auto value = validatedArgument(email, "user.email");
    std::vector<std::string> arguments { "config", "user.email", value };
    co_await run(std::move(arguments));
}

Task<> GitRepository::setUserIdentity(std::string name, std::string email) const
{
    co_await setUserName(std::move(name));
    co_await setUserEmail(std::move(email));
}

} // namespace vorlix
