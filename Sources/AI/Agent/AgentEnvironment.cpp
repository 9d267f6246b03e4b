#include "AI/Agent/AgentEnvironment.h"

#include "Base/Process/LoopbackHosts.h"

#include <algorithm>
#include <cctype>

namespace vorlix::AgentEnvironment {

bool isWithheld(std::string_view name)
{
    if (std::find(providerCredentialVariables.begin(), providerCredentialVariables.end(), name) != providerCredentialVariables.end())
        return true;
    std::string upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    if (upper.ends_with(providerAddressSuffix))
        return true;
    return std::any_of(
        secretNameWords.begin(), secretNameWords.end(), [&](std::string_view word) { return upper.find(word) != std::string::npos; });
}

Process::Environment inherited(const std::optional<std::string>& baseURL)
{
    auto environment = Process::Environment::current();
    environment.unsetIf([](const std::string& name) { return isWithheld(name); });
    if (isLocalService(baseURL))
        LoopbackHosts::bypassProxies(environment);
    return environment;
}

bool isLocalService(const std::optional<std::string>& baseURL)
{
    return baseURL && LoopbackHosts::isLoopbackURL(*baseURL);
}

} // namespace vorlix::AgentEnvironment
