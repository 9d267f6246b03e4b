#include "Foundation/Git/GitRepository.h"

#include "Base/Core/Crypto.h"
#include "Base/Core/Data.h"
#include "Base/Core/Error.h"
#include "Base/Process/LoopbackHosts.h"
#include "Base/Process/ProvenService.h"
#include "Base/Text/Text.h"
#include "Foundation/Git/GitConfigurationCache.h"
#include "Foundation/Git/GitLocks.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <map>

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
        "GIT_DIR",
        "GIT_WORK_TREE",
        "GIT_ALTERNATE_OBJECT_DIRECTORIES",
        "GIT_OBJECT_DIRECTORY",
        "GIT_INDEX_FILE",
        "GIT_GRAFT_FILE",
        "GIT_NO_REPLACE_OBJECTS",
        "GIT_REPLACE_REF_BASE",
        "GIT_PREFIX",
        "GIT_SHALLOW_FILE",
        "GIT_COMMON_DIR",
        "GIT_IMPLICIT_WORK_TREE",
        "GIT_INTERNAL_SUPER_PREFIX",
        "GIT_NAMESPACE",
    };
    return name.starts_with("GIT_CONFIG") || std::find(names.begin(), names.end(), name) != names.end();
}

// "scheme://user:password@host/…" as "scheme://host/…". One pass: a "://" inside the part
// already looked at ends at the same character, so the scan goes on from there.
std::string withoutURLCredentials(std::string text)
{
    std::string result;
    result.reserve(text.size());
    std::size_t copied = 0;
    for (auto at = text.find("://"); at != std::string::npos; at = text.find("://", at)) {
        auto start = at + 3;
        auto end = start;
        while (end < text.size() && text[end] != '/' && text[end] != '@' && !std::isspace(static_cast<unsigned char>(text[end])))
            ++end;
        if (end < text.size() && text[end] == '@') {
            result.append(text, copied, start - copied);
            copied = end + 1;
        }
        at = std::max(end, start);
    }
    result.append(text, copied);
    return result;
}

// For a key (in lower case) that decides where the header lines travel, the value under which
// they reach only their origin: through a proxy, or to a server whose certificate goes unchecked
// or is checked against authorities someone else chose, they would reach someone else.
std::optional<std::string> credentialRouteDefault(const std::string& lowered)
{
    auto http = lowered.starts_with("http.");
    if ((http || lowered.starts_with("remote.")) && lowered.ends_with(".proxy"))
        return "";
    if (http && lowered.ends_with(".sslverify"))
        return "true";
    if (http && (lowered.ends_with(".sslcainfo") || lowered.ends_with(".sslcapath") || lowered.ends_with(".curloptresolve")))
        return "";
    return std::nullopt;
}

} // namespace

GitRepository::GitRepository(std::filesystem::path directoryURL, std::vector<std::string> httpHeaders, std::string httpHeaderOrigin)
    : httpHeaders(std::move(httpHeaders))
    , httpHeaderOrigin(std::move(httpHeaderOrigin))
    , m_directoryURL(normalised(directoryURL))
{ }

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

std::optional<std::string> GitRepository::originOf(const std::string& url)
{
    QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    auto scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || parsed.host().isEmpty())
        return std::nullopt;
    auto host = parsed.host(QUrl::FullyEncoded).toLower();
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    auto origin = scheme + QLatin1String("://") + host;
    int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    if (parsed.port() != -1 && parsed.port() != defaultPort)
        origin += QLatin1Char(':') + QString::number(parsed.port());
    return origin.toStdString();
}

Process::Environment GitRepository::gitEnvironment(const Options& options, const ConfigPairs& overrides) const
{
    auto environment = Process::Environment::current();
    environment.unsetIf(isRepositoryLocal);
    environment.set("GIT_TERMINAL_PROMPT", "0");
    // The runs that carry the credentials read none of the user's global files (~/.gitconfig,
    // git's folder under ~/.config and whatever they include): every agent runs as this user and
    // may write them, so a proxy, a certificate check switched off or a push URL found there is
    // no word of the user's. What the user set out of every agent's reach still holds: the
    // system's file and the proxy variables of our own environment (http_proxy, https_proxy,
    // all_proxy, no_proxy), which curl reads itself. The other runs send nothing anywhere and
    // keep the user's own configuration (their signing program, say).
    if (options.talksToRemote)
        environment.set("GIT_CONFIG_GLOBAL", "/dev/null");
    // The header lines bound to this machine (the embedded service) go to it directly: the
    // user's proxy would be handed them, and every fetch and push would fail.
    if (options.talksToRemote && !httpHeaderOrigin.empty() && LoopbackHosts::isLoopbackURL(httpHeaderOrigin))
        LoopbackHosts::bypassProxies(environment);
    ConfigPairs pairs {
        { "core.hooksPath", "/dev/null" },
        { "core.fsmonitor", "false" },
        // Never into a submodule: a git started there reads the submodule's own configuration
        // and attributes, which the overrides below do not reach.
        { "submodule.recurse", "false" },
        { "fetch.recurseSubmodules", "false" },
        { "push.recurseSubmodules", "no" },
        { "status.submoduleSummary", "false" },
        { "diff.submodule", "short" },
        { "diff.ignoreSubmodules", "dirty" },
    };
    pairs.insert(pairs.end(), overrides.begin(), overrides.end());
    // The keys git lets us reset outright. The empty helper empties the helper list of every
    // scope, URL-specific entries included: the header lines are the only credentials. Only
    // http and https leave the machine; every other transport (a local path's upload-pack, ssh
    // and its command, ext::) is refused before it starts anything.
    ConfigPairs fixed {
        { "credential.helper", "" },
        { "core.askPass", "" },
        { "core.sshCommand", "false" },
        { "protocol.allow", "never" },
        { "protocol.http.allow", "always" },
        { "protocol.https.allow", "always" },
    };
    pairs.insert(pairs.end(), fixed.begin(), fixed.end());
    if (options.talksToRemote) {
        pairs.emplace_back("http.lowSpeedLimit", "1");
        pairs.emplace_back("http.lowSpeedTime", std::to_string(std::max<long long>(1, transferStallTime.count())));
    }
    if (options.talksToRemote && !httpHeaderOrigin.empty() && !httpHeaders.empty()) {
        // Bound to the origin, and no redirect may carry them to another one.
        pairs.emplace_back("http.followRedirects", "false");
        for (const auto& line : httpHeaders)
            pairs.emplace_back("http." + httpHeaderOrigin + "/.extraHeader", line);
    }
    environment.set("GIT_CONFIG_COUNT", std::to_string(pairs.size()));
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        environment.set("GIT_CONFIG_KEY_" + std::to_string(i), pairs[i].first);
        environment.set("GIT_CONFIG_VALUE_" + std::to_string(i), pairs[i].second);
    }
    return environment;
}

std::pair<std::string, GitRepository::ConfigPairs> GitRepository::remoteTarget(const std::string& remote) const
{
    if (!pinnedRemote || remote != pinnedRemote->name)
        return { remote, {} };
    // Named outright, even the pinned URL would still be rewritten by the repository's own
    // "insteadOf" of a prefix of it (git takes the longest match, the first one read on a tie),
    // and a remote's name by its "remote.<name>.*" keys. A name nobody can know before the run
    // is neither: no key of the repository's names it, and only our rewrite matches all of it.
    auto name = "vorlix-pinned-" + hexEncode(secureRandomBytes(16));
    const auto& url = pinnedRemote->url;
    ConfigPairs pairs {
        { "url." + url + ".insteadOf", name },
        { "url." + url + ".pushInsteadOf", name },
        { "remote." + name + ".fetch", "+refs/heads/*:refs/remotes/" + pinnedRemote->name + "/*" },
    };
    return { std::move(name), std::move(pairs) };
}

std::string GitRepository::redacted(std::string text) const
{
    // A server's error page comes back as "remote:" lines and may quote what it was sent.
    std::vector<std::string> secrets;
    for (const auto& line : httpHeaders) {
        auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        auto value = trimmed(line.substr(colon + 1));
        if (value.empty())
            continue;
        secrets.push_back(value);
        auto space = value.find(' ');
        if (space == std::string::npos)
            continue;
        auto scheme = QString::fromStdString(value.substr(0, space)).toLower();
        auto credential = trimmed(value.substr(space + 1));
        if (credential.empty())
            continue;
        secrets.push_back(credential);
        if (scheme != QLatin1String("basic"))
            continue;
        if (auto decoded = base64Decode(credential)) {
            auto pair = stringFromData(*decoded);
            secrets.push_back(pair);
            if (auto separator = pair.find(':'); separator != std::string::npos && separator + 1 < pair.size())
                secrets.push_back(pair.substr(separator + 1));
        }
    }
    // The longest first, so that a part never leaves the rest of a longer secret behind.
    std::sort(secrets.begin(), secrets.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    for (const auto& secret : secrets) {
        for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
            text.replace(at, secret.size(), "***");
    }
    return withoutURLCredentials(std::move(text));
}

Task<std::string> GitRepository::run(std::vector<std::string> arguments, std::stop_token stop) const
{
    return runGit(*this, std::move(arguments), Options {}, std::move(stop));
}

Task<GitRepository::ConfigPairs> GitRepository::repositoryOverrides(
    GitRepository self, std::vector<std::string> command, std::stop_token stop)
{
    if (auto remembered = GitConfigurationCache::find(self.m_directoryURL))
        co_return std::move(*remembered);
    // Every scope at once, with the scope of each entry (a file the repository's configuration
    // includes counts as the repository's), the file it came from and the includes, so that the
    // answer can be kept while none of those files changes.
    auto reading = GitConfigurationCache::begin(self.m_directoryURL);
    Process::Configuration configuration;
    configuration.arguments = { "git", "config", "--show-scope", "--show-origin", "--includes", "-z", "--get-regexp",
        R"(^(filter|gpg|protocol|http|remote|include|includeif)\.)" };
    configuration.environment = self.gitEnvironment(Options {}, {});
    configuration.workingDirectory = self.m_directoryURL;
    configuration.ownProcessGroup = true;
    Process::Result result { Process::ExitStatus::exited(0), {}, {} };
    try {
        result = co_await Process::run(std::move(configuration), std::move(stop));
    } catch (const ProcessError& error) {
        throw GitError::launchFailed(std::move(command), error.description(), std::current_exception());
    }
    // 1: no key matched.
    if (!result.status.isSuccess() && !(result.status == Process::ExitStatus::exited(1) && result.standardOutput.empty()))
        throw GitError::commandFailed(std::move(command), result.status.description(), std::move(result.standardOutput),
            self.redacted(std::move(result.standardError)));

    // The value of a key when the repository does not set it: what the user's own
    // configuration says, or else git's default (or the value that makes it do nothing).
    auto fallback = [](const std::string& key) -> std::optional<std::string> {
        auto lowered = QString::fromStdString(key).toLower().toStdString();
        auto endsWith = [&](std::string_view suffix) { return lowered.starts_with("filter.") && lowered.ends_with(suffix); };
        if (endsWith(".clean") || endsWith(".smudge") || endsWith(".process"))
            return "";
        if (endsWith(".required"))
            return "false";
        if (lowered == "gpg.program" || lowered == "gpg.openpgp.program")
            return "gpg";
        if (lowered == "gpg.x509.program")
            return "gpgsm";
        if (lowered == "gpg.ssh.program")
            return "ssh-keygen";
        if (lowered == "gpg.ssh.defaultkeycommand")
            return "";
        return credentialRouteDefault(lowered);
    };
    std::map<std::string, std::string> users;
    std::vector<std::string> repositoryKeys;
    ConfigPairs overrides;
    const auto& output = result.standardOutput;
    // "<scope>\0<origin>\0<key>\n<value>\0" each.
    for (std::size_t start = 0; start < output.size();) {
        auto scopeEnd = output.find('\0', start);
        auto originEnd = scopeEnd == std::string::npos ? std::string::npos : output.find('\0', scopeEnd + 1);
        auto entryEnd = originEnd == std::string::npos ? std::string::npos : output.find('\0', originEnd + 1);
        if (entryEnd == std::string::npos)
            break;
        auto scope = output.substr(start, scopeEnd - start);
        auto origin = output.substr(scopeEnd + 1, originEnd - scopeEnd - 1);
        auto entry = output.substr(originEnd + 1, entryEnd - originEnd - 1);
        start = entryEnd + 1;
        auto newline = entry.find('\n');
        auto key = entry.substr(0, newline);
        auto value = newline == std::string::npos ? std::string() : entry.substr(newline + 1);
        auto lowered = QString::fromStdString(key).toLower().toStdString();
        if (scope == "command")
            continue; // our own
        reading.noteEntry(origin, key, value);
        if (lowered.starts_with("protocol.") && lowered.ends_with(".allow") && lowered != "protocol.allow") {
            // Whatever scope sets it: a transport's own switch outranks protocol.allow.
            if (lowered != "protocol.http.allow" && lowered != "protocol.https.allow")
                overrides.emplace_back(key, "never");
            continue;
        }
        if (!fallback(key))
            continue;
        if (scope == "local" || scope == "worktree")
            repositoryKeys.push_back(key);
        else if (scope == "system" || (scope == "global" && !credentialRouteDefault(lowered)))
            // Where the credentials go, the global files have no say (gitEnvironment).
            users[key] = value;
    }
    for (const auto& key : repositoryKeys) {
        auto user = users.find(key);
        overrides.emplace_back(key, user != users.end() ? user->second : *fallback(key));
    }
    GitConfigurationCache::store(std::move(reading), overrides);
    co_return overrides;
}

Task<std::string> GitRepository::runGit(
    GitRepository self, std::vector<std::string> arguments, Options options, std::stop_token stop, ConfigPairs pinned)
{
    // The command as messages show it: the header pairs stand where "-c" would put them,
    // their values already gone so no copy of a secret travels with the error.
    std::vector<std::string> command { "git" };
    bool sendsHeaders = options.talksToRemote && !self.httpHeaderOrigin.empty();
    if (sendsHeaders) {
        for (std::size_t i = 0; i < self.httpHeaders.size(); ++i) {
            command.push_back("-c");
            command.push_back(std::string(headerKey) + "=");
        }
    }
    command.insert(command.end(), arguments.begin(), arguments.end());

    // Header lines for this machine go to the local service only once it has proved itself
    // (ProvenService), and to where it listens now: a service proved again at another port
    // takes every URL of the old one, the repository's remotes and the pinned one alike.
    ConfigPairs moved;
    if (sendsHeaders && LoopbackHosts::isLoopbackURL(self.httpHeaderOrigin)) {
        const std::string origin = self.httpHeaderOrigin;
        auto proven = co_await ProvenService::address(origin, stop);
        while (!proven.empty() && proven.back() == '/')
            proven.pop_back();
        if (proven != origin) {
            for (auto& [key, value] : pinned) {
                if (value.starts_with(origin + "/"))
                    value = proven + value.substr(origin.size());
                if (key.starts_with("url." + origin + "/"))
                    key = "url." + proven + key.substr(4 + origin.size());
            }
            moved.emplace_back("url." + proven + "/.insteadOf", origin + "/");
            moved.emplace_back("url." + proven + "/.pushInsteadOf", origin + "/");
            self.httpHeaderOrigin = proven;
        }
    }

    ConfigPairs overrides;
    if (options.overridesRepositoryPrograms)
        overrides = co_await repositoryOverrides(self, command, stop);
    overrides.insert(overrides.end(), pinned.begin(), pinned.end());
    overrides.insert(overrides.end(), moved.begin(), moved.end());

    Process::Configuration configuration;
    configuration.arguments = { "git" };
    configuration.arguments.insert(configuration.arguments.end(), arguments.begin(), arguments.end());
    configuration.environment = self.gitEnvironment(options, overrides);
    configuration.workingDirectory = self.m_directoryURL;
    configuration.standardOutputLimit = options.outputLimit;
    configuration.standardErrorLimit = options.outputLimit;
    // A stop ends the remote helpers git starts as well.
    configuration.ownProcessGroup = true;

    std::optional<Process::Result> result;
    std::optional<ProcessError> failure;
    const auto startedAt = std::filesystem::file_time_type::clock::now();
    try {
        result = co_await Process::run(std::move(configuration), std::move(stop));
    } catch (const ProcessError& error) {
        failure = error;
    } catch (const std::exception& error) {
        if (isCancellation(error))
            removeLocksLeftByStoppedGit(self.m_directoryURL, startedAt);
        throw;
    }
    if (failure) {
        if (options.overflowIsPageTooLarge && failure->errorCase() == ProcessError::Case::OutputLimitExceeded)
            throw PageTooLarge {};
        throw GitError::launchFailed(std::move(command), failure->description(), std::make_exception_ptr(*failure));
    }
    if (!result->status.isSuccess())
        throw GitError::commandFailed(std::move(command), result->status.description(), self.redacted(std::move(result->standardOutput)),
            self.redacted(std::move(result->standardError)));
    co_return std::move(result->standardOutput);
}

Task<bool> GitRepository::isInsideWorkTree(std::stop_token stop) const
{
    std::vector<std::string> arguments { "rev-parse", "--is-inside-work-tree" };
    auto output = trimmed(co_await run(arguments, std::move(stop)));
    auto lowered = QString::fromStdString(output).toLower();
    if (lowered == QLatin1String("true"))
        co_return true;
    if (lowered == QLatin1String("false"))
        co_return false;
    arguments.insert(arguments.begin(), "git");
    throw GitError::unexpectedOutput(std::move(arguments), output);
}

Task<std::filesystem::path> GitRepository::topLevelDirectory(std::stop_token stop) const
{
    std::vector<std::string> arguments { "rev-parse", "--show-toplevel" };
    auto output = trimmed(co_await run(arguments, std::move(stop)));
    if (output.empty()) {
        arguments.insert(arguments.begin(), "git");
        throw GitError::unexpectedOutput(std::move(arguments), "");
    }
    co_return normalised(output);
}

Task<> GitRepository::initializeRepository(std::stop_token stop) const
{
    std::vector<std::string> arguments { "init" };
    co_await run(std::move(arguments), std::move(stop));
}

Task<> GitRepository::initializeIfNeeded(bool requireTopLevel, std::stop_token stop) const
{
    const auto self = *this;
    // Each step only asks; "not a repository" (or not this one's own) leads to init.
    enum class Answer { NeedsInit, Done };
    auto ask = [](GitRepository repository, bool topLevelOnly, std::stop_token askStop) -> Task<Answer> {
        std::optional<bool> inside;
        try {
            inside = co_await repository.isInsideWorkTree(askStop);
        } catch (const GitError& error) {
            if (!error.as<GitError::CommandFailed>())
                throw;
        }
        if (!inside || !*inside)
            co_return Answer::NeedsInit;
        if (!topLevelOnly)
            co_return Answer::Done;
        std::optional<std::filesystem::path> top;
        try {
            top = co_await repository.topLevelDirectory(askStop);
        } catch (const GitError& error) {
            if (!error.as<GitError::CommandFailed>())
                throw;
        }
        if (!top)
            co_return Answer::NeedsInit;
        co_return resolvingLinks(*top) == resolvingLinks(repository.directoryURL()) ? Answer::Done : Answer::NeedsInit;
    };
    // A folder with no ".git" of its own is no repository's top level (git is told of none
    // through its environment): a new project's first commit need not ask git twice to know.
    std::error_code ignored;
    const bool hasOwnGit = std::filesystem::exists(std::filesystem::symlink_status(self.m_directoryURL / ".git", ignored));
    // Each await a statement of its own: g++ 12 miscompiles one inside "||".
    bool needsInit = requireTopLevel && !hasOwnGit;
    if (!needsInit)
        needsInit = co_await ask(self, requireTopLevel, stop) == Answer::NeedsInit;
    if (needsInit)
        co_await self.initializeRepository(std::move(stop));
}

Task<std::optional<std::string>> GitRepository::configValue(std::string key, std::stop_token stop) const
{
    auto validKey = validatedArgument(key, "config key");
    std::vector<std::string> arguments { "config", "--default", "", "--get", validKey };
    auto output = trimmed(co_await run(std::move(arguments), std::move(stop)));
    if (output.empty())
        co_return std::nullopt;
    co_return output;
}

Task<> GitRepository::setConfigValue(std::string key, std::string value, std::stop_token stop) const
{
    auto validKey = validatedArgument(key, "config key");
    auto validValue = validatedArgument(value, "config value");
    std::vector<std::string> arguments { "config", validKey, validValue };
    co_await run(std::move(arguments), std::move(stop));
}

Task<> GitRepository::unsetConfigValue(std::string key, std::stop_token stop) const
{
    auto validKey = validatedArgument(key, "config key");
    std::optional<GitError> failure;
    try {
        std::vector<std::string> arguments { "config", "--unset", validKey };
        co_await run(std::move(arguments), std::move(stop));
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

Task<std::string> GitRepository::localUserName(std::stop_token stop) const
{
    std::vector<std::string> arguments { "config", "--local", "--get", "user.name" };
    co_return trimmed(co_await run(std::move(arguments), std::move(stop)));
}

Task<std::string> GitRepository::localUserEmail(std::stop_token stop) const
{
    std::vector<std::string> arguments { "config", "--local", "--get", "user.email" };
    co_return trimmed(co_await run(std::move(arguments), std::move(stop)));
}

Task<> GitRepository::setUserName(std::string name, std::stop_token stop) const
{
    auto value = validatedArgument(name, "user.name");
    std::vector<std::string> arguments { "config", "user.name", value };
    co_await run(std::move(arguments), std::move(stop));
}

Task<> GitRepository::setUserEmail(std::string email, std::stop_token stop) const
{
    auto value = validatedArgument(email, "user.email");
    std::vector<std::string> arguments { "config", "user.email", value };
    co_await run(std::move(arguments), std::move(stop));
}

Task<> GitRepository::setUserIdentity(std::string name, std::string email, std::stop_token stop) const
{
    const auto self = *this;
    co_await self.setUserName(std::move(name), stop);
    co_await self.setUserEmail(std::move(email), std::move(stop));
}

} // namespace vorlix
