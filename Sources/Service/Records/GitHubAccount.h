/*
 * Describes a linked GitHub account as a value that can be compared, hashed and mapped to JSON
 * through one table of fields.
 */
#pragma once

#include "Base/Core/RecordHashing.h"
#include "Base/JSON/JSONCoding.h"
#include "Service/Records/GitHubInstallation.h"

#include <QUrl>

#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// The GitHub account linked to the service account, with the App's installations.
struct GitHubAccount {
    std::string login;
    std::optional<QUrl> avatarURL;
    std::vector<GitHubInstallation> installations;

    // Compares every member, including the order of the installations.
    bool operator==(const GitHubAccount&) const = default;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("login", &GitHubAccount::login),
            jsonField("avatar_url", &GitHubAccount::avatarURL),
            jsonField("installations", &GitHubAccount::installations),
        };
    }
};

} // namespace vorlix

template<>
struct std::hash<vorlix::GitHubAccount> {
    std::size_t operator()(const vorlix::GitHubAccount& account) const noexcept
    {
        // Hashes the same three members that equality compares. A new member takes part in
        // equality by itself, but has to be added here and to codingFields() by hand.
        return vorlix::hashFields(account.login, account.avatarURL, account.installations);
    }
};
