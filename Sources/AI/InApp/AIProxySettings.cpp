/*
 * Reads two pairs of proxy settings from the environment and picks one by the application's
 * identifier.
 */
#include "AI/InApp/AIProxySettings.h"

#include <cstdlib>

namespace vorlix {

namespace {

std::string environmentValue(const char* name)
{
    // getenv returns null for an unset variable, and building a string from null is undefined, so
    // unset and empty both become an empty string.
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

AIProxySettings pairFromEnvironment(const char* urlVariable, const char* keyVariable)
{
    return { QUrl(QString::fromStdString(environmentValue(urlVariable))), environmentValue(keyVariable) };
}

} // namespace

AIProxySettings AIProxySettings::select(const std::optional<std::string>& bundleIdentifier, AIProxySettings first, AIProxySettings second)
{
    // An optional without a value compares unequal to the literal, so a missing identifier takes
    // `first`.
    return bundleIdentifier == productBundleIdentifier ? std::move(second) : std::move(first);
}

AIProxySettings AIProxySettings::fromEnvironment(const std::optional<std::string>& bundleIdentifier)
{
    return select(bundleIdentifier, pairFromEnvironment("VORLIX_AI_PROXY_URL", "VORLIX_AI_PROXY_KEY"),
        pairFromEnvironment("VORLIX_APP_AI_PROXY_URL", "VORLIX_APP_AI_PROXY_KEY"));
}

} // namespace vorlix
