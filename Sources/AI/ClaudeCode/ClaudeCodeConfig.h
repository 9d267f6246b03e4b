#pragma once

#include "Base/JSON/JSONCoding.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vorlix {

// The part of Claude Code's account file (".claude.json" in its configuration folder) that
// says who is signed in.
struct ClaudeCodeConfig {
    struct OAuthAccount {
        std::optional<std::string> emailAddress;

        static constexpr auto codingFields() { return std::tuple { jsonField("emailAddress", &OAuthAccount::emailAddress) }; }
    };

    std::optional<OAuthAccount> oauthAccount;

    static constexpr auto codingFields() { return std::tuple { jsonField("oauthAccount", &ClaudeCodeConfig::oauthAccount) }; }

    // The signed-in account's e-mail address; nothing for a missing, unreadable or undecodable
    // file, or an absent or empty address.
    static std::optional<std::string> accountEmail(const std::filesystem::path& configDirectory);
    static bool isSignedIn(const std::filesystem::path& configDirectory) { return accountEmail(configDirectory).has_value(); }
};

} // namespace vorlix
