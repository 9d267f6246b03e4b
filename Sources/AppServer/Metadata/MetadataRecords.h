#pragma once

#include "AI/Model/AIModel.h"
#include "Base/Core/Date.h"
#include "Base/JSON/JSONRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// The records of a project's conversation-metadata repository. Each file is written pretty
// printed with sorted keys and dates as whole-second ISO 8601 in UTC; optional fields are left
// out when absent. Readers take the same form; an unknown family makes the file unreadable.

// One conversation of the project, as "manifest.json" lists it.
struct MetadataConversationEntry {
    std::string id;
    std::string name;
    Date createdAt;
    Date lastMessageAt;
    std::optional<AIModel::Family> family {};
    std::optional<std::string> branch {};

    bool operator==(const MetadataConversationEntry&) const = default;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("id", &MetadataConversationEntry::id),
            jsonField("name", &MetadataConversationEntry::name),
            jsonField("createdAt", &MetadataConversationEntry::createdAt),
            jsonField("lastMessageAt", &MetadataConversationEntry::lastMessageAt),
            jsonField("family", &MetadataConversationEntry::family),
            jsonField("branch", &MetadataConversationEntry::branch),
        };
    }
};

// "manifest.json": the project's conversations and the active one.
struct MetadataManifest {
    std::optional<std::string> activeConversationID {};
    std::vector<MetadataConversationEntry> conversations;

    bool operator==(const MetadataManifest&) const = default;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("activeConversationId", &MetadataManifest::activeConversationID),
            jsonField("conversations", &MetadataManifest::conversations),
        };
    }
};

struct MetadataTokenUsage {
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    std::int64_t cacheCreationInputTokens = 0;
    std::int64_t cacheReadInputTokens = 0;

    bool operator==(const MetadataTokenUsage&) const = default;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("inputTokens", &MetadataTokenUsage::inputTokens),
            jsonField("outputTokens", &MetadataTokenUsage::outputTokens),
            jsonField("cacheCreationInputTokens", &MetadataTokenUsage::cacheCreationInputTokens),
            jsonField("cacheReadInputTokens", &MetadataTokenUsage::cacheReadInputTokens),
        };
    }
};

// "sessions/<id>.json": one conversation's details at its latest sync.
struct MetadataSessionManifest {
    std::string sessionID;
    std::string conversationName;
    Date createdAt;
    Date lastMessageAt;
    // The project repository's HEAD when this was written.
    std::optional<std::string> codeCommit {};
    std::optional<MetadataTokenUsage> tokenUsage {};
    std::optional<std::int64_t> contextWindow {};
    // Never filled in here; carried over when a file that has it is rewritten.
    std::optional<std::string> model {};

    bool operator==(const MetadataSessionManifest&) const = default;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("sessionId", &MetadataSessionManifest::sessionID),
            jsonField("conversationName", &MetadataSessionManifest::conversationName),
            jsonField("createdAt", &MetadataSessionManifest::createdAt),
            jsonField("lastMessageAt", &MetadataSessionManifest::lastMessageAt),
            jsonField("codeCommit", &MetadataSessionManifest::codeCommit),
            jsonField("tokenUsage", &MetadataSessionManifest::tokenUsage),
            jsonField("contextWindow", &MetadataSessionManifest::contextWindow),
            jsonField("model", &MetadataSessionManifest::model),
        };
    }
};

// The one encoder and decoder of every metadata file, made once and only read afterwards.
const JSONEncoder& metadataJSONEncoder();
const JSONDecoder& metadataJSONDecoder();

} // namespace vorlix
