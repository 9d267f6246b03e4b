/*
 * Holds one installation as a plain value that can be compared, hashed and mapped to JSON. The
 * tuple from codingFields ties each JSON key to a member, and the rawTexts overloads supply the
 * text of each enum value. A new field is picked up by the defaulted comparison, but has to be
 * added by hand to codingFields and to the hash at the end.
 */
#pragma once

#include "Base/Core/RecordHashing.h"
#include "Base/JSON/JSONCoding.h"

#include <QUrl>

#include <cstdint>
#include <optional>
#include <string>

namespace vorlix {

// One installation of the service's GitHub App on an account or organisation.
struct GitHubInstallation {
    enum class AccountType { user, organization };
    enum class RepositorySelection { all, selected };

    std::int64_t id = 0;
    std::string accountLogin;
    std::optional<QUrl> accountAvatarURL;
    AccountType accountType = AccountType::user;
    RepositorySelection repositorySelection = RepositorySelection::all;

    bool operator==(const GitHubInstallation&) const = default;

    // The parameter only selects the overload by its type; its value is never read. These texts
    // start with a capital, unlike those of RepositorySelection.
    friend constexpr auto rawTexts(AccountType)
    {
        return std::to_array<RawText<AccountType>>({ { AccountType::user, "User" }, { AccountType::organization, "Organization" } });
    }
    friend constexpr auto rawTexts(RepositorySelection)
    {
        return std::to_array<RawText<RepositorySelection>>(
            { { RepositorySelection::all, "all" }, { RepositorySelection::selected, "selected" } });
    }

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("id", &GitHubInstallation::id),
            jsonField("account_login", &GitHubInstallation::accountLogin),
            jsonField("account_avatar_url", &GitHubInstallation::accountAvatarURL),
            jsonField("account_type", &GitHubInstallation::accountType),
            jsonField("repository_selection", &GitHubInstallation::repositorySelection),
        };
    }
};

} // namespace vorlix

template<>
struct std::hash<vorlix::GitHubInstallation> {
    // Covers the same five fields as the equality, so equal installations have equal hashes.
    std::size_t operator()(const vorlix::GitHubInstallation& installation) const noexcept
    {
        return vorlix::hashFields(installation.id, installation.accountLogin, installation.accountAvatarURL, installation.accountType,
            installation.repositorySelection);
    }
};
