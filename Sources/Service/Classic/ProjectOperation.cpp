/*
 * Builds project operations and writes them as JSON. Each factory fills one payload struct by
 * position and stores it in the variant under an explicit case index. Encoding later uses that
 * same index to pick the discriminator text, then lays the payload's keys beside it. The order of
 * the variant's types, the case enumeration and the text array must therefore stay in step.
 */
#include "Service/Classic/ProjectOperation.h"

#include "Base/Core/UUID.h"

#include <array>

namespace vorlix {

namespace {

// Discriminator texts in the order of the storage's cases.
constexpr std::array<std::string_view, std::variant_size_v<ProjectOperation::Storage>> typeKeys {
    "create_or_update_message",
    "create_or_update_snapshot",
    "create_commit",
    "set_current_commit",
    "set_rollback_commit",
    "set_content",
};

} // namespace

ProjectOperation ProjectOperation::createOrUpdateMessage(const Message& message)
{
    // The message is const, so its fields are copied into the by-value parameters of the longer
    // overload, which moves them on into the payload.
    return createOrUpdateMessage(message.id, message.contentBlocks, message.role, message.code, message.previousMessageId,
        message.snapshotID, message.requestID, message.usage);
}

ProjectOperation ProjectOperation::createOrUpdateMessage(Message::ID id, std::vector<Message::ContentBlock> contentBlocks,
    Message::Role role, std::optional<std::string> code, std::optional<Message::ID> previousMessageId,
    std::optional<ProjectSnapshot::ID> snapshotID, std::optional<std::string> requestID, std::optional<AIUsage> usage)
{
    return { Storage(std::in_place_index<createOrUpdateMessageCase>,
        CreateOrUpdateMessageRequest { std::move(id), std::move(contentBlocks), role, std::move(code), std::move(previousMessageId),
            std::move(snapshotID), std::move(requestID), std::move(usage) }) };
}

ProjectOperation ProjectOperation::createOrUpdateSnapshot(std::optional<ProjectSnapshot::ID> id, std::string name, std::string code,
    std::optional<std::string> iconSymbol, std::optional<std::string> accentColor, std::optional<std::string> foregroundColor,
    std::optional<std::string> backgroundColor, std::optional<std::string> instructions, std::optional<std::string> minOSVersion,
    std::optional<ProjectCapabilities> capabilities, std::optional<ProjectSnapshot::ID> previousSnapshotID)
{
    // The generated identifier ends up only inside the returned operation. A caller that must name
    // the snapshot later, for example as a commit's projectSnapshotID, should pass its own.
    ProjectSnapshot::ID snapshotID = id ? std::move(*id) : ProjectSnapshot::ID(UUID::random().lowercased());
    return { Storage(std::in_place_index<createOrUpdateSnapshotCase>,
        CreateOrUpdateSnapshotRequest { std::move(snapshotID), std::move(name), std::move(code), std::move(iconSymbol),
            std::move(accentColor), std::move(foregroundColor), std::move(backgroundColor), std::move(instructions),
            std::move(minOSVersion), std::move(capabilities), std::move(previousSnapshotID) }) };
}

ProjectOperation ProjectOperation::createCommit(const Commit& commit)
{
    // Filled by position in the payload's member order, which puts startsNewConversation before
    // the links, unlike the order in Commit.
    return { Storage(std::in_place_index<createCommitCase>,
        CreateCommitRequest {
            commit.id, commit.kind, commit.startsNewConversation, commit.messageID, commit.projectSnapshotID, commit.previousCommitID }) };
}

ProjectOperation ProjectOperation::setCurrentCommit(std::optional<Commit::ID> commitID)
{
    // The index is what makes this the current-commit case. SetCommitRequest occurs twice in the
    // variant, so constructing by type would not compile, and the wrong index would silently move
    // the other pointer.
    return { Storage(std::in_place_index<setCurrentCommitCase>, SetCommitRequest { std::move(commitID) }) };
}

ProjectOperation ProjectOperation::setRollbackCommit(std::optional<Commit::ID> commitID)
{
    return { Storage(std::in_place_index<setRollbackCommitCase>, SetCommitRequest { std::move(commitID) }) };
}

ProjectOperation ProjectOperation::setContent(std::optional<std::string> code, std::optional<std::string> name,
    std::optional<std::string> iconSymbol, std::optional<std::string> accentColor, std::optional<std::string> foregroundColor,
    std::optional<std::string> backgroundColor, std::optional<std::string> version, std::optional<std::string> instructions,
    std::optional<std::string> minOSVersion, std::optional<ProjectCapabilities> capabilities)
{
    return { Storage(std::in_place_index<setContentCase>,
        SetContentRequest { std::move(code), std::move(name), std::move(iconSymbol), std::move(accentColor), std::move(foregroundColor),
            std::move(backgroundColor), std::move(version), std::move(instructions), std::move(minOSVersion), std::move(capabilities) }) };
}

JSON JSONCodec<ProjectOperation>::encode(const ProjectOperation& operation, const Encoding& e)
{
    JSON object = JSON::object();
    // The index is read from the stored case: setCurrentCommit gives 3, and typeKeys[3] is
    // "set_current_commit". With no commit the finished object is {"type": "set_current_commit",
    // "commit_id": null}.
    object.emplace("type", std::string(typeKeys[operation.storage.index()]));
    // The generic lambda picks the codec by payload type, so both commit-pointer cases encode
    // alike and differ only in the "type" written above.
    JSON payload = std::visit([&](const auto& request) { return e.encode(request); }, operation.storage);
    // The payload is a temporary owned here, so its values can be moved out. None of the payloads
    // has a key named "type"; a new field must not take that name, or it would clash with the
    // discriminator.
    for (auto& [key, value] : payload.items())
        object.emplace(key, std::move(value));
    return object;
}

} // namespace vorlix
