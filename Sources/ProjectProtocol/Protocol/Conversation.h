#pragma once

#include "AI/Model/AIModel.h"
#include "AI/Model/AIUsage.h"
#include "Base/JSON/JSONCoding.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vorlix {

// One agent conversation of a project, as the server keeps it in the project's record and as
// clients see it in transcript messages. Dates take the form of the document that holds it.
struct Conversation {
    // Named by the agent session that carries it; coded as that plain string.
    struct ID {
        std::string claudeSessionID;

        ID() = default;
        explicit ID(std::string sessionID) : claudeSessionID(std::move(sessionID)) { }

        const std::string& rawValue() const { return claudeSessionID; }
        bool operator==(const ID&) const = default;
        auto operator<=>(const ID&) const = default;
    };

    // What callers take for a conversation that names no model.
    static constexpr AIModel::Family legacyDefaultModel = AIModel::Family::sonnet;

    ID id;
    std::string name;
    Date createdAt;
    Date lastMessageAt;
    std::optional<AIUsage> latestTurnUsage {};
    std::optional<std::int64_t> latestContextWindow {};
    std::optional<AIModel::Family> model {};
    std::optional<std::string> branch {};

    const std::string& claudeSessionID() const { return id.claudeSessionID; }

    bool operator==(const Conversation&) const = default;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("id", &Conversation::id),
            jsonField("name", &Conversation::name),
            jsonField("createdAt", &Conversation::createdAt),
            jsonField("lastMessageAt", &Conversation::lastMessageAt),
            jsonField("latestTurnUsage", &Conversation::latestTurnUsage),
            jsonField("latestContextWindow", &Conversation::latestContextWindow),
            jsonField("model", &Conversation::model),
            jsonField("branch", &Conversation::branch),
        };
    }
};

template<>
struct JSONCodec<Conversation::ID> {
    static constexpr std::string_view typeName = "ID";
    static JSON encode(const Conversation::ID& id, const Encoding&) { return id.claudeSessionID; }
    static Conversation::ID decode(const Decoding& d) { return Conversation::ID(d.decode<std::string>()); }
};

VORLIX_JSON_RECORD_EXTERN(Conversation);

} // namespace vorlix

template<>
struct std::hash<vorlix::Conversation::ID> {
    std::size_t operator()(const vorlix::Conversation::ID& id) const noexcept { return std::hash<std::string>()(id.claudeSessionID); }
};
