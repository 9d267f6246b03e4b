/*
 * Reads the account file anew on each call, with no cache, so the answer follows a login or logout
 * at once; isSignedIn is true exactly when a non-empty address is found here.
 */
#include "AI/ClaudeCode/ClaudeCodeConfig.h"

#include <fstream>
#include <sstream>

namespace vorlix {

std::optional<std::string> ClaudeCodeConfig::accountEmail(const std::filesystem::path& configDirectory)
{
    std::ifstream file(configDirectory / ".claude.json", std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    try {
        const auto config = JSONDecoder().decode<ClaudeCodeConfig>(text.str());
        if (config.oauthAccount && config.oauthAccount->emailAddress && !config.oauthAccount->emailAddress->empty())
            return config.oauthAccount->emailAddress;
    } catch (const DecodingError&) { }
    return std::nullopt;
}

} // namespace vorlix
