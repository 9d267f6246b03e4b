/*
 * Filters the application's environment down to what an agent program may see. Each variable is
 * judged by its name and, for passwords inside URLs, also by its value; the tests hold no state
 * and isWithheld combines them. The starting environment is a copy of the current one with the
 * withheld names removed, then adjusted for proxies when the model service is on loopback.
 */
#include "AI/Agent/AgentEnvironment.h"

#include "Base/Process/LoopbackHosts.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace vorlix::AgentEnvironment {

namespace {

std::string uppercasedASCII(std::string_view text)
{
    std::string upper(text);
    // The unsigned char parameter matters: toupper is undefined for negative char values.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return upper;
}

bool isDecimalIndex(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

} // namespace

bool isGitConfigurationVariable(std::string_view name)
{
    // git reads these names in upper case only.
    if (name == "GIT_CONFIG_COUNT" || name == "GIT_CONFIG_PARAMETERS")
        return true;
    for (const std::string_view prefix : { "GIT_CONFIG_KEY_", "GIT_CONFIG_VALUE_" }) {
        if (name.starts_with(prefix) && isDecimalIndex(name.substr(prefix.size())))
            return true;
    }
    return false;
}

bool carriesURLPassword(std::string_view value)
{
    // Checks every "://" in the value, so a later URL in a list is found too.
    for (auto scheme = value.find("://"); scheme != std::string_view::npos; scheme = value.find("://", scheme + 3)) {
        const auto start = scheme + 3;
        auto end = value.find_first_of("/?#", start);
        const auto authority = value.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // A list of addresses (PIP_EXTRA_INDEX_URL) is separated by spaces; the user part ends at
        // the host's "@".
        const auto blank = authority.find_first_of(" \t\n,;");
        const auto host = authority.substr(0, blank);
        const auto at = host.rfind('@');
        // The colon must stand before the last "@": "app:pw@db" matches, while "me@host:8443" does
        // not, its colon being the port's.
        if (at != std::string_view::npos && host.substr(0, at).find(':') != std::string_view::npos)
            return true;
    }
    return false;
}

bool isProxyVariable(std::string_view name)
{
    const std::string upper = uppercasedASCII(name);
    return upper == "HTTP_PROXY" || upper == "HTTPS_PROXY" || upper == "ALL_PROXY";
}

bool isWithheld(std::string_view name, std::string_view value)
{
    // Matched exactly; names such as CLAUDE_CODE_USE_BEDROCK contain no secret word and would pass
    // the tests below.
    if (std::find(providerCredentialVariables.begin(), providerCredentialVariables.end(), name) != providerCredentialVariables.end())
        return true;
    if (isGitConfigurationVariable(name) || (carriesURLPassword(value) && !isProxyVariable(name)))
        return true;
    const std::string upper = uppercasedASCII(name);
    if (upper.ends_with(providerAddressSuffix) || upper.find(secretNamePart) != std::string::npos)
        return true;
    // The leading underscore keeps the shell's PWD and OLDPWD in the environment.
    if (std::any_of(secretNameEndings.begin(), secretNameEndings.end(), [&](std::string_view ending) { return upper.ends_with(ending); }))
        return true;
    return std::any_of(
        secretNameWords.begin(), secretNameWords.end(), [&](std::string_view word) { return upper.find(word) != std::string::npos; });
}

Process::Environment inherited(const std::optional<std::string>& baseURL)
{
    auto environment = Process::Environment::current();
    // Names are collected first so that nothing is removed while the values are being walked.
    std::vector<std::string> withheld;
    for (const auto& [name, value] : environment.values())
        if (isWithheld(name, value))
            withheld.push_back(name);
    for (const auto& name : withheld)
        environment.unset(name);
    if (isLocalService(baseURL))
        LoopbackHosts::bypassProxies(environment);
    return environment;
}

bool isLocalService(const std::optional<std::string>& baseURL)
{
    // No base URL counts as not local.
    return baseURL && LoopbackHosts::isLoopbackURL(*baseURL);
}

} // namespace vorlix::AgentEnvironment
