/*
 * Describes changes to a classic project as a tagged union, with one payload struct per kind of
 * change. A static factory picks the case and fills its payload; the codec at the end flattens
 * both into one JSON object. In the payloads, member order serves the positional initialisation in
 * the factories, while codingFields sets the keys and their order, so the two may differ. Adding a
 * kind of change means extending the variant, the case enumeration and the discriminator texts at
 * the same position, and giving a new payload type its codec.
 */
#pragma once

#include "AI/Model/AIUsage.h"
#include "AI/Model/ProjectCapabilities.h"
#include "Base/JSON/JSONCoding.h"
#include "Service/Classic/Commit.h"
#include "Service/Classic/ProjectSnapshot.h"
#include "Service/Records/Message.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorlix {

// One change the application asks the service to make to a classic project. Operations are
// only ever written: a list of them becomes the JSON array of a change request.
struct ProjectOperation {
    // The factory initialises this struct by position, so the members must keep the order id,
    // blocks, role, code, previous message, snapshot, request, usage. The key order below is
    // separate and can change without touching the factory.
    struct CreateOrUpdateMessageRequest {
        // Written as "client_id", and a commit refers to the same kind of identifier through
        // "message_client_id"; the plain "id" key is not used for messages.
        Message::ID id;
        std::vector<Message::ContentBlock> contentBlocks;
        Message::Role role = Message::Role::user;
        std::optional<std::string> code;
        std::optional<Message::ID> previousMessageId;
        std::optional<ProjectSnapshot::ID> snapshotID;
        std::optional<std::string> requestID;
        std::optional<AIUsage> usage;

        // The snapshot key goes last, after the request and usage keys.
        static constexpr auto codingFields()
        {
            return std::tuple {
                jsonField("client_id", &CreateOrUpdateMessageRequest::id),
                jsonField("content_blocks", &CreateOrUpdateMessageRequest::contentBlocks),
                jsonField("role", &CreateOrUpdateMessageRequest::role),
                jsonField("code", &CreateOrUpdateMessageRequest::code),
                jsonField("previous_message_client_id", &CreateOrUpdateMessageRequest::previousMessageId),
                jsonField("request_id", &CreateOrUpdateMessageRequest::requestID),
                jsonField("usage", &CreateOrUpdateMessageRequest::usage),
                jsonField("snapshot_id", &CreateOrUpdateMessageRequest::snapshotID),
            };
        }
    };

    // The complete state of the project's content at one point.
    struct CreateOrUpdateSnapshotRequest {
        // The factory always supplies this, either from the caller or freshly generated, so the
        // key has a value even when the caller named no snapshot.
        ProjectSnapshot::ID id;
        std::string name;
        std::string code;
        // From here to minOSVersion the members share one type and are filled by position.
        // Swapping two of them, say accentColor and foregroundColor, would still compile and send
        // each value under the other's key.
        std::optional<std::string> iconSymbol;
        std::optional<std::string> accentColor;
        std::optional<std::string> foregroundColor;
        std::optional<std::string> backgroundColor;
        std::optional<std::string> instructions;
        std::optional<std::string> minOSVersion;
        std::optional<ProjectCapabilities> capabilities;
        // Links to the snapshot before this one; absent when the caller names none.
        std::optional<ProjectSnapshot::ID> previousSnapshotID;

        // There is no version key here, unlike in SetContentRequest, so a version change has to
        // travel in a set-content operation.
        static constexpr auto codingFields()
        {
            return std::tuple {
                jsonField("id", &CreateOrUpdateSnapshotRequest::id),
                jsonField("name", &CreateOrUpdateSnapshotRequest::name),
                jsonField("code", &CreateOrUpdateSnapshotRequest::code),
                jsonField("icon_symbol", &CreateOrUpdateSnapshotRequest::iconSymbol),
                jsonField("accent_color", &CreateOrUpdateSnapshotRequest::accentColor),
                jsonField("foreground_color", &CreateOrUpdateSnapshotRequest::foregroundColor),
                jsonField("background_color", &CreateOrUpdateSnapshotRequest::backgroundColor),
                jsonField("instructions", &CreateOrUpdateSnapshotRequest::instructions),
                jsonField("min_os_version", &CreateOrUpdateSnapshotRequest::minOSVersion),
                jsonField("capabilities", &CreateOrUpdateSnapshotRequest::capabilities),
                jsonField("previous_snapshot_id", &CreateOrUpdateSnapshotRequest::previousSnapshotID),
            };
        }
    };

    // The identifier comes from the Commit passed to the factory and is not generated here, unlike
    // a snapshot's. The keys match those Commit itself reads for the same fields.
    struct CreateCommitRequest {
        Commit::ID id;
        Commit::Kind kind = Commit::Kind::message;
        bool startsNewConversation = false;
        // The message and snapshot links are independent optionals; nothing here requires one of
        // them to be present or ties them to the kind.
        std::optional<Message::ID> messageID;
        std::optional<ProjectSnapshot::ID> projectSnapshotID;
        std::optional<Commit::ID> previousCommitID;

        static constexpr auto codingFields()
        {
            return std::tuple {
                jsonField("id", &CreateCommitRequest::id),
                jsonField("kind", &CreateCommitRequest::kind),
                jsonField("starts_new_conversation", &CreateCommitRequest::startsNewConversation),
                jsonField("message_client_id", &CreateCommitRequest::messageID),
                jsonField("project_snapshot_id", &CreateCommitRequest::projectSnapshotID),
                jsonField("previous_commit_id", &CreateCommitRequest::previousCommitID),
            };
        }
    };

    // An absent commit clears the pointer, so it is written as null rather than left out.
    struct SetCommitRequest {
        // Serves both the current and the rollback pointer. The struct does not say which one it
        // means; that is known only from the variant index around it.
        std::optional<Commit::ID> commitID;

        static constexpr auto codingFields()
        {
            // WritesNull is what lets a pointer be cleared. Without it an absent commit would
            // leave the key out, and the request could not be told from one that forgot to name a
            // commit.
            return std::tuple { jsonField("commit_id", &SetCommitRequest::commitID, JSONField::WritesNull) };
        }
    };

    // A partial update: carries exactly the fields that change.
    struct SetContentRequest {
        // An absent member means "leave as it is", not "clear". Setting just the name to "Notes"
        // gives {"type": "set_content", "name": "Notes"}. An empty string counts as present and is
        // sent as a value.
        std::optional<std::string> code;
        std::optional<std::string> name;
        std::optional<std::string> iconSymbol;
        std::optional<std::string> accentColor;
        std::optional<std::string> foregroundColor;
        std::optional<std::string> backgroundColor;
        // Sits between backgroundColor and instructions, both here and in the factory's
        // parameters. Neighbouring members share a type, so a mismatch in order would not be
        // caught by the compiler.
        std::optional<std::string> version;
        std::optional<std::string> instructions;
        std::optional<std::string> minOSVersion;
        std::optional<ProjectCapabilities> capabilities;

        static constexpr auto codingFields()
        {
            // These fields lack the WritesNull flag that SetCommitRequest uses. Adding it to one
            // would make each partial update that omits the field send null for it.
            return std::tuple {
                jsonField("code", &SetContentRequest::code),
                jsonField("name", &SetContentRequest::name),
                jsonField("icon_symbol", &SetContentRequest::iconSymbol),
                jsonField("accent_color", &SetContentRequest::accentColor),
                jsonField("foreground_color", &SetContentRequest::foregroundColor),
                jsonField("background_color", &SetContentRequest::backgroundColor),
                jsonField("version", &SetContentRequest::version),
                jsonField("instructions", &SetContentRequest::instructions),
                jsonField("min_os_version", &SetContentRequest::minOSVersion),
                jsonField("capabilities", &SetContentRequest::capabilities),
            };
        }
    };

    // The two commit-pointer cases share a payload type, so cases are told apart by index.
    using Storage = std::variant<CreateOrUpdateMessageRequest, CreateOrUpdateSnapshotRequest, CreateCommitRequest, SetCommitRequest,
        SetCommitRequest, SetContentRequest>;
    // The values double as variant indices and as positions in the discriminator texts:
    // setContentCase is 5, the sixth type and the sixth text. Insert a new case at the same place
    // in all three. The text array takes its size from the variant, so a forgotten text compiles
    // and leaves an empty string at the end.
    enum StorageCase : std::size_t {
        createOrUpdateMessageCase,
        createOrUpdateSnapshotCase,
        createCommitCase,
        setCurrentCommitCase,
        setRollbackCommitCase,
        setContentCase,
    };

    // Only code of the service client looks inside; everyone else builds through the functions below.
    Storage storage;

    // Carries the message's service fields only: not its project, in-flight flags or times.
    static ProjectOperation createOrUpdateMessage(const Message& message);
    // For a message that exists only as separate values. The arguments are taken by value and
    // moved into the payload, so callers can move in large content blocks or code without a copy.
    static ProjectOperation createOrUpdateMessage(Message::ID id, std::vector<Message::ContentBlock> contentBlocks, Message::Role role,
        std::optional<std::string> code, std::optional<Message::ID> previousMessageId, std::optional<ProjectSnapshot::ID> snapshotID,
        std::optional<std::string> requestID, std::optional<AIUsage> usage);
    // Without an id, a new lower-case UUID names the snapshot.
    static ProjectOperation createOrUpdateSnapshot(std::optional<ProjectSnapshot::ID> id, std::string name, std::string code,
        std::optional<std::string> iconSymbol, std::optional<std::string> accentColor, std::optional<std::string> foregroundColor,
        std::optional<std::string> backgroundColor, std::optional<std::string> instructions, std::optional<std::string> minOSVersion,
        std::optional<ProjectCapabilities> capabilities, std::optional<ProjectSnapshot::ID> previousSnapshotID);
    // Carries the commit's links only: not its project, times or change set.
    static ProjectOperation createCommit(const Commit& commit);
    // Passing no commit asks for the pointer to be cleared; it does not make an empty operation.
    // The rollback pointer needs an operation of its own.
    static ProjectOperation setCurrentCommit(std::optional<Commit::ID> commitID);
    // Takes the same argument as setCurrentCommit, so the compiler cannot notice when one is
    // called in place of the other.
    static ProjectOperation setRollbackCommit(std::optional<Commit::ID> commitID);
    // Pass nullopt for whatever should stay unchanged. Nine of the ten parameters are optional
    // strings in a row, so check the position of each argument. With nullopt throughout, the
    // operation still exists but carries nothing beside its type.
    static ProjectOperation setContent(std::optional<std::string> code, std::optional<std::string> name,
        std::optional<std::string> iconSymbol, std::optional<std::string> accentColor, std::optional<std::string> foregroundColor,
        std::optional<std::string> backgroundColor, std::optional<std::string> version, std::optional<std::string> instructions,
        std::optional<std::string> minOSVersion, std::optional<ProjectCapabilities> capabilities);
};

// Write-only: the requests and the operation have encoders and nothing else.
template<>
struct JSONCodec<ProjectOperation::CreateOrUpdateMessageRequest> : JSONEncodeOnlyRecord<ProjectOperation::CreateOrUpdateMessageRequest> { };
// Each payload type needs its own specialisation, because encoding visits the variant and must
// compile for every alternative. SetCommitRequest needs just one although it fills two cases.
template<>
struct JSONCodec<ProjectOperation::CreateOrUpdateSnapshotRequest> : JSONEncodeOnlyRecord<ProjectOperation::CreateOrUpdateSnapshotRequest> {
};
template<>
struct JSONCodec<ProjectOperation::CreateCommitRequest> : JSONEncodeOnlyRecord<ProjectOperation::CreateCommitRequest> { };
template<>
struct JSONCodec<ProjectOperation::SetCommitRequest> : JSONEncodeOnlyRecord<ProjectOperation::SetCommitRequest> { };
template<>
struct JSONCodec<ProjectOperation::SetContentRequest> : JSONEncodeOnlyRecord<ProjectOperation::SetContentRequest> { };

// {"type": <case>, …the payload's keys beside it}.
template<>
struct JSONCodec<ProjectOperation> {
    // Written by hand because the discriminator comes from the variant index, which a field list
    // cannot express. The result is flat, so payload keys share one namespace with "type".
    static JSON encode(const ProjectOperation& operation, const Encoding& e);
};

} // namespace vorlix
