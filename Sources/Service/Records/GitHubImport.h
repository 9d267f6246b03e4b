/*
 * Holds a project's GitHub source and the request that creates one, each with its table of JSON
 * keys. The source can also be compared and hashed.
 */
#pragma once

#include "Base/Core/RecordHashing.h"
#include "Base/JSON/JSONCoding.h"
#include "Service/Records/Identifiers.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vorlix {

// The GitHub source of an agent project. `repoSlug` is owner/name.
struct GitHubImport {
    using ID = GitHubImportID;

    // Asks the service to create a source for a new project. Written only.
    struct CreateRequest {
        std::string repoSlug;
        std::int64_t installationID = 0;
        // The stored source has no such member: AgentProject keeps the working branch beside it,
        // as githubBranch.
        std::optional<std::string> branch;
        std::optional<std::string> defaultBranch;

        static constexpr auto codingFields()
        {
            return std::tuple {
                jsonField("repo_slug", &CreateRequest::repoSlug),
                jsonField("installation_id", &CreateRequest::installationID),
                jsonField("branch", &CreateRequest::branch),
                jsonField("default_branch", &CreateRequest::defaultBranch),
            };
        }
    };

    // The AgentProject codec fills these four members by position, so a change in their order must
    // be made there too.
    ID id;
    std::string repoSlug;
    std::int64_t installationID = 0;
    std::optional<std::string> defaultBranch;

    bool operator==(const GitHubImport&) const = default;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("id", &GitHubImport::id),
            jsonField("repo_slug", &GitHubImport::repoSlug),
            jsonField("installation_id", &GitHubImport::installationID),
            jsonField("default_branch", &GitHubImport::defaultBranch),
        };
    }
};

// Specialised out here because a member template specialisation of JSONCodec has to stand at
// namespace scope, and before the first use that would instantiate it.
template<>
struct JSONCodec<GitHubImport::CreateRequest> : JSONEncodeOnlyRecord<GitHubImport::CreateRequest> { };

} // namespace vorlix

template<>
struct std::hash<vorlix::GitHubImport> {
    std::size_t operator()(const vorlix::GitHubImport& source) const noexcept
    {
        // Takes the four members that equality compares; one left out would still be valid but
        // would make sources differing only there collide.
        return vorlix::hashFields(source.id, source.repoSlug, source.installationID, source.defaultBranch);
    }
};
