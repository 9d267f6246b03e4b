#pragma once

#include "Base/JSON/JSONCoding.h"
#include "Service/Records/Identifiers.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vorlix {

// One entry of a classic project's history as the service keeps it. Read from the service,
// never written whole: new commits go out as a create-commit project operation.
struct Commit {
    using ID = CommitID;

    enum class Kind { message, userEdit };
    friend constexpr auto rawTexts(Kind)
    {
        return std::to_array<RawText<Kind>>({ { Kind::message, "message" }, { Kind::userEdit, "user_edit" } });
    }

    // The properties of a classic project that a commit can change.
    enum class ChangedProperty {
        code,
        projectName,
        iconSymbol,
        accentColor,
        foregroundColor,
        backgroundColor,
        version,
        instructions,
        minOSVersion,
        capabilities,
    };
    friend constexpr auto rawTexts(ChangedProperty)
    {
        return std::to_array<RawText<ChangedProperty>>({
            { ChangedProperty::code, "code" },
            { ChangedProperty::projectName, "project_name" },
            { ChangedProperty::iconSymbol, "icon_symbol" },
            { ChangedProperty::accentColor, "accent_color" },
            { ChangedProperty::foregroundColor, "foreground_color" },
            { ChangedProperty::backgroundColor, "background_color" },
            { ChangedProperty::version, "version" },
            { ChangedProperty::instructions, "instructions" },
            { ChangedProperty::minOSVersion, "min_os_version" },
            { ChangedProperty::capabilities, "capabilities" },
        });
    }
    // The phrase the transcript shows for a property a user edit changed.
    static std::string_view displayName(ChangedProperty property);

    ID id;
    Kind kind = Kind::message;
    ClassicProjectID projectID;
    std::optional<ID> previousCommitID;
    std::optional<MessageID> messageID;
    std::optional<ProjectSnapshotID> projectSnapshotID;
    Date createdAt;
    Date updatedAt;
    std::set<ChangedProperty> changes;
    bool startsNewConversation = false;

    bool operator==(const Commit&) const = default;

    // The service sends the change set as an array; repeats collapse.
    struct ChangeSetCoding {
        static std::set<ChangedProperty> decode(const Decoding& d)
        {
            const auto list = d.decode<std::vector<ChangedProperty>>();
            return { list.begin(), list.end() };
        }
    };

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("id", &Commit::id),
            jsonField("kind", &Commit::kind),
            jsonField("project_id", &Commit::projectID),
            jsonField("previous_commit_id", &Commit::previousCommitID),
            jsonField("message_client_id", &Commit::messageID),
            jsonField("project_snapshot_id", &Commit::projectSnapshotID),
            jsonField("created_at", &Commit::createdAt),
            jsonField("updated_at", &Commit::updatedAt),
            jsonCustomField<ChangeSetCoding>("changes", &Commit::changes),
            jsonField("starts_new_conversation", &Commit::startsNewConversation),
        };
    }
};

template<>
struct JSONCodec<Commit> : JSONDecodeOnlyRecord<Commit> { };

VORLIX_JSON_DECODE_RECORD_EXTERN(Commit);

} // namespace vorlix
