/*
 * Holds one repository as a plain value for JSON coding, comparison and hashing. All three cover
 * the same nine fields, but only the comparison follows a new member by itself.
 */
#pragma once

#include "Base/Core/RecordHashing.h"
#include "Base/JSON/JSONCoding.h"

#include <QUrl>

#include <cstdint>
#include <optional>
#include <string>

namespace vorlix {

// A repository that an installation can reach.
struct GitHubRepository {
    std::int64_t id = 0;
    std::string owner;
    std::string name;
    std::string fullName;
    // No description and an empty one are different values, and compare as unequal.
    std::optional<std::string> description;
    std::string defaultBranch;
    QUrl cloneURL;
    bool isPrivate = false;
    Date updatedAt;

    bool operator==(const GitHubRepository&) const = default;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("id", &GitHubRepository::id),
            jsonField("owner", &GitHubRepository::owner),
            jsonField("name", &GitHubRepository::name),
            jsonField("full_name", &GitHubRepository::fullName),
            jsonField("description", &GitHubRepository::description),
            jsonField("default_branch", &GitHubRepository::defaultBranch),
            jsonField("clone_url", &GitHubRepository::cloneURL),
            jsonField("is_private", &GitHubRepository::isPrivate),
            jsonField("updated_at", &GitHubRepository::updatedAt),
        };
    }
};

// Goes with the instantiation in GitHubRepository.cpp; the two have to name the same type.
VORLIX_JSON_RECORD_EXTERN(GitHubRepository);

} // namespace vorlix

template<>
struct std::hash<vorlix::GitHubRepository> {
    // The update time counts too, so two readings of one repository with different updatedAt
    // values are separate keys in an unordered container.
    std::size_t operator()(const vorlix::GitHubRepository& repository) const noexcept
    {
        return vorlix::hashFields(repository.id, repository.owner, repository.name, repository.fullName, repository.description,
            repository.defaultBranch, repository.cloneURL, repository.isPrivate, repository.updatedAt);
    }
};
