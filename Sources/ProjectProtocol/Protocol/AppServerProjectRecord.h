#pragma once

#include "ProjectProtocol/Protocol/Conversation.h"
#include "Base/Core/Data.h"
#include "Base/JSON/JSONRecord.h"
#include "Service/Records/GitHubImport.h"
#include "Foundation/Platforms/SupportedPlatforms.h"

#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// What the project server keeps about one project beside its folder and repository. The same
// record goes to the registry file and to clients; only the coder's date form differs.
//
// Reading is tolerant: a missing or null "name" reads as "Project", "isRemix" as false and
// "conversations" as empty. The icon is held in memory only: it has no key, so neither the
// registry nor a client ever sees it through a record.
struct AppServerProjectRecord {
    std::string name = "Project";
    std::optional<Date> createdAt {};
    std::optional<Date> updatedAt {};
    std::optional<std::string> accentColor {};
    bool isRemix = false;
    std::optional<SupportedPlatforms> supportedPlatforms {};
    std::optional<Data> iconData {};
    std::optional<Conversation::ID> conversationID {};
    std::vector<Conversation> conversations {};
    std::optional<GitHubImport> githubImport {};
    std::optional<std::string> githubBranch {};

    bool operator==(const AppServerProjectRecord&) const = default;

    static constexpr auto codingFields()
    {
        using R = AppServerProjectRecord;
        return std::tuple {
            jsonField("name", &R::name, JSONField::Defaulted),
            jsonField("createdAt", &R::createdAt),
            jsonField("updatedAt", &R::updatedAt),
            jsonField("accentColor", &R::accentColor),
            jsonField("isRemix", &R::isRemix, JSONField::Defaulted),
            jsonField("supportedPlatforms", &R::supportedPlatforms),
            jsonField("conversationID", &R::conversationID),
            jsonField("conversations", &R::conversations, JSONField::Defaulted),
            jsonField("githubImport", &R::githubImport),
            jsonField("githubBranch", &R::githubBranch),
        };
    }
};

VORLIX_JSON_RECORD_EXTERN(AppServerProjectRecord);

// The coders of the registry file: ISO 8601 dates in whole seconds, sorted keys, pretty printed.
JSONEncoder projectRegistryEncoder();
JSONDecoder projectRegistryDecoder();

} // namespace vorlix
