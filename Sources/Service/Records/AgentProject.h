#pragma once

#include "Base/JSON/JSONCoding.h"
#include "Service/Records/AppIcon.h"
#include "Service/Records/GitHubImport.h"
#include "Service/Records/Identifiers.h"
#include "Foundation/Platforms/SupportedPlatforms.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// The wire form of an agent project's "github_import": the source plus the working branch.
struct GitHubImportPayload {
    GitHubImport::ID id;
    std::string repoSlug;
    std::int64_t installationID = 0;
    std::optional<std::string> defaultBranch;
    std::optional<std::string> branch;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("id", &GitHubImportPayload::id),
            jsonField("repo_slug", &GitHubImportPayload::repoSlug),
            jsonField("installation_id", &GitHubImportPayload::installationID),
            jsonField("default_branch", &GitHubImportPayload::defaultBranch),
            jsonField("branch", &GitHubImportPayload::branch),
        };
    }
};

// The service's record of an agent project. Dates take the coder's form: ISO 8601 text from
// the service, numbers in the project cache.
struct AgentProject {
    using ID = AgentProjectID;
    using ShareIdentifier = AgentProjectShareIdentifier;

    enum class FirstRunApprovalStatus { notRequired, pending, approved };

    ID id;
    std::string name;
    std::optional<AppIcon> appIcon;
    std::optional<SupportedPlatforms> supportedPlatforms;
    std::optional<ID> remixSourceProjectID;
    std::optional<ShareIdentifier> remixShareIdentifier;
    std::vector<ShareIdentifier> activeShareIDs;
    std::optional<GitHubImport> githubImport;
    // Travels as the "branch" of "github_import", so it is only kept alongside a source.
    std::optional<std::string> githubBranch;
    FirstRunApprovalStatus userFirstRunApprovalStatus = FirstRunApprovalStatus::notRequired;
    Date createdAt;
    Date updatedAt;

    friend constexpr auto rawTexts(FirstRunApprovalStatus)
    {
        using S = FirstRunApprovalStatus;
        return std::to_array<RawText<S>>({ { S::notRequired, "not_required" }, { S::pending, "pending" }, { S::approved, "approved" } });
    }
};

// Written by hand: the source and the branch fold into one "github_import" object.
template<>
struct JSONCodec<AgentProject> {
    static constexpr std::string_view typeName = "AgentProject";
    static JSON encode(const AgentProject& project, const Encoding& e);
    static AgentProject decode(const Decoding& d);
};

// One share link of an agent project, as the service returns it. Read only.
struct AgentProjectShareRecord {
    AgentProject::ShareIdentifier identifier;
    std::string projectName;
    std::optional<AppIcon> appIcon;
    std::optional<std::string> sourceProjectID;
    Date createdAt;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("identifier", &AgentProjectShareRecord::identifier),
            jsonField("project_name", &AgentProjectShareRecord::projectName),
            jsonField("app_icon", &AgentProjectShareRecord::appIcon),
            jsonField("source_project_id", &AgentProjectShareRecord::sourceProjectID),
            jsonField("created_at", &AgentProjectShareRecord::createdAt),
        };
    }
};

template<>
struct JSONCodec<AgentProjectShareRecord> : JSONDecodeOnlyRecord<AgentProjectShareRecord> { };

} // namespace vorlix
