/*
 * Reads and edits a two-level map from capability to settings, in which presence of the outer key
 * is what enables a capability.
 */
#include "AI/Model/ProjectCapabilities.h"

namespace vorlix {

namespace {
constexpr const char* messageKey = "message";
}

std::optional<std::string> ProjectCapabilities::message(const std::string& key) const
{
    // Uses find() because operator[] would insert a missing key and so enable it.
    const auto capability = dictionary.find(key);
    if (capability == dictionary.end())
        return std::nullopt;
    const auto entry = capability->second.find(messageKey);
    if (entry == capability->second.end())
        return std::nullopt;
    return entry->second;
}

void ProjectCapabilities::setMessage(const std::string& message, const std::string& key)
{
    // Creates a missing entry, so this also enables the capability.
    dictionary[key][messageKey] = message;
}

void ProjectCapabilities::enable(const std::string& key, const std::string& message)
{
    dictionary[key] = Settings { { messageKey, message } };
}

std::vector<std::string> ProjectCapabilities::keys() const
{
    // Filled in ascending key order, as std::map iterates.
    std::vector<std::string> keys;
    keys.reserve(dictionary.size());
    for (const auto& [key, settings] : dictionary)
        keys.push_back(key);
    return keys;
}

} // namespace vorlix
