/*
 * Keeps pending operations in a list beside the store and lays them over its contents whenever
 * projects or messages are read. The stored maps are not written here: projects() and messages()
 * copy them and replay the entries in the order they were added. addSpeculativeChanges returns a
 * handle, and removeSpeculativeChanges takes the entry out by it, after which the next read shows
 * the store without that change. totalUsage and the per-project messages() read through the same
 * overlay, so pending messages count there too.
 */
#include "Client/Session/Session.h"

#include <algorithm>

namespace vorlix {

VorlixClient::Session::SpeculativeChangesHandle VorlixClient::Session::addSpeculativeChanges(
    ClassicProject::ID projectID, std::vector<ProjectOperation> operations)
{
    const SpeculativeChangesHandle handle { UUID::random() };
    m_speculativeChanges.mutate([&](std::vector<SpeculativeChangesEntry>& entries) {
        entries.push_back(SpeculativeChangesEntry { handle, std::move(projectID), std::move(operations) });
    });
    return handle;
}

void VorlixClient::Session::removeSpeculativeChanges(const SpeculativeChangesHandle& handle)
{
    const auto& entries = m_speculativeChanges.value();
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.handle == handle; });
    // An unknown or already removed handle is ignored, so removing twice does no harm.
    if (found == entries.end())
        return;
    // A position is carried over instead of the iterator, because mutate hands out its own
    // reference to the list. With entries A, B, C, removing B gives index 1 and leaves A, C.
    const auto index = static_cast<std::ptrdiff_t>(found - entries.begin());
    m_speculativeChanges.mutate([&](std::vector<SpeculativeChangesEntry>& list) { list.erase(list.begin() + index); });
}

VorlixClient::Session::ProjectMap VorlixClient::Session::projects() const
{
    ProjectMap result = storage().projects().value();
    applyToProjects(result, m_speculativeChanges.value());
    return result;
}

VorlixClient::Session::MessageMap VorlixClient::Session::messages() const
{
    MessageMap result = storage().messages().value();
    applyToMessages(result, m_speculativeChanges.value());
    return result;
}

void VorlixClient::Session::applyToProjects(ProjectMap& projects, const std::vector<SpeculativeChangesEntry>& entries)
{
    // Later entries win: if the first sets the current commit to c1 and the second to c2, the copy
    // shows c2, and removing the second entry brings c1 back.
    for (const auto& entry : entries) {
        for (const auto& operation : entry.operations) {
            const auto index = operation.storage.index();
            if (index != ProjectOperation::setCurrentCommitCase && index != ProjectOperation::setRollbackCommitCase)
                continue;
            // Operations for a project the store does not hold show nowhere.
            const auto found = projects.find(entry.projectID);
            if (found == projects.end())
                continue;
            if (index == ProjectOperation::setCurrentCommitCase)
                found->second.currentCommitID = std::get<ProjectOperation::setCurrentCommitCase>(operation.storage).commitID;
            else
                found->second.rollbackCommitID = std::get<ProjectOperation::setRollbackCommitCase>(operation.storage).commitID;
        }
    }
}

void VorlixClient::Session::applyToMessages(MessageMap& messages, const std::vector<SpeculativeChangesEntry>& entries)
{
    for (const auto& entry : entries) {
        for (const auto& operation : entry.operations) {
            const auto* request = std::get_if<ProjectOperation::createOrUpdateMessageCase>(&operation.storage);
            if (!request)
                continue;
            // The match may also be a message that an earlier operation in this pass inserted, so
            // a second operation with the same id updates it.
            if (const auto found = messages.find(request->id); found != messages.end()) {
                // What the sender controls changes; the rest is the store's.
                Message& message = found->second;
                message.contentBlocks = request->contentBlocks;
                message.role = request->role;
                message.code = request->code;
                message.requestID = request->requestID;
                continue;
            }
            Message message { request->id, ProjectReference(entry.projectID) };
            message.contentBlocks = request->contentBlocks;
            message.role = request->role;
            message.code = request->code;
            message.previousMessageId = request->previousMessageId;
            message.snapshotID = request->snapshotID;
            message.requestID = request->requestID;
            message.usage = request->usage;
            // A message the store lacks is shown as finished and without error, not as part of a
            // running answer.
            message.isPartOfInFlightResponseChain = false;
            message.hasError = false;
            message.isStreaming = false;
            message.endTurn = true;
            messages.insert_or_assign(request->id, std::move(message));
        }
    }
}

AIUsage VorlixClient::Session::totalUsage(const ClassicProject::ID& projectID) const
{
    const CommitHistory history = commitHistory(projectID);
    const MessageMap view = messages();
    AIUsage total;
    const auto add = [&](const std::vector<Commit>& commits) {
        for (const Commit& commit : commits) {
            if (!commit.messageID)
                continue;
            const auto found = view.find(*commit.messageID);
            // A message missing from the view, or one without usage, adds nothing to the total.
            if (found == view.end() || !found->second.usage)
                continue;
            total += *found->second.usage;
        }
    };
    add(history.current);
    // Undone commits are counted too: 10 in current and 5 in undone give 15.
    add(history.undone);
    return total;
}

std::vector<Message> VorlixClient::Session::messages(const ProjectReference& projectID) const
{
    std::vector<Message> result;
    for (auto& [id, message] : messages()) {
        // Moves out of the temporary copy that messages() returned, so the store keeps its own;
        // the result follows the map's order and is not sorted.
        if (message.projectID == projectID)
            result.push_back(std::move(message));
    }
    return result;
}

} // namespace vorlix
