/*
 * Lays batches of unconfirmed project operations over copies of the store's projects and messages,
 * so that readers see their effect while the store keeps its own values. A batch is appended under
 * a fresh random handle and stays until it is removed by that handle. Each view copies the stored
 * records it needs and replays the batches over the copy in the order they were added, so that
 * order must be kept. The usage total and the per-project message list are built on the full
 * message view and so follow the pending changes too.
 */
#include "Service/Session/SessionSpeculativeChanges.h"

#include <algorithm>

namespace vorlix {

SessionSpeculativeChanges::SessionSpeculativeChanges(std::function<const SessionStorage&()> store) : m_store(std::move(store)) { }

// The returned handle is what remove needs to find the batch again. No batch is dropped on its
// own, so one whose handle is lost stays in the views as long as this object lives.
SessionSpeculativeChanges::Handle SessionSpeculativeChanges::add(ClassicProject::ID projectID, std::vector<ProjectOperation> operations)
{
    const Handle handle { UUID::random() };
    m_entries.mutate([&](std::vector<Entry>& entries) { entries.push_back(Entry { handle, std::move(projectID), std::move(operations) }); });
    return handle;
}

void SessionSpeculativeChanges::remove(const Handle& handle)
{
    const auto& entries = m_entries.value();
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.handle == handle; });
    if (found == entries.end())
        return;
    // The search ran on the read-only list, whose iterator cannot be used to erase from the
    // mutable one, so the position is carried over as an index. Erasing by position keeps the
    // remaining batches in order.
    const auto index = static_cast<std::ptrdiff_t>(found - entries.begin());
    m_entries.mutate([&](std::vector<Entry>& list) { list.erase(list.begin() + index); });
}

SessionStorage::ProjectMap SessionSpeculativeChanges::projects() const
{
    SessionStorage::ProjectMap result = m_store().projects().value();
    applyToProjects(result, m_entries.value());
    return result;
}

SessionStorage::MessageMap SessionSpeculativeChanges::messages() const
{
    SessionStorage::MessageMap result = m_store().messages().value();
    applyToMessages(result, m_entries.value());
    return result;
}

SessionStorage::MessageMap SessionSpeculativeChanges::messagesView(const std::vector<Message::ID>& ids) const
{
    SessionStorage::MessageMap view;
    // Held by reference, so just the messages asked for are copied. An id the store lacks adds
    // nothing in the loop below, and a repeated id writes the same entry again.
    const auto& stored = m_store().messages().value();
    for (const Message::ID& id : ids) {
        if (const auto found = stored.find(id); found != stored.end())
            view.insert_or_assign(id, found->second);
    }
    applyToMessages(view, m_entries.value());
    return view;
}

// The last operation to set a field wins. With one batch setting the current commit to c1 and a
// later one setting it to c2, the view shows c2; once the later batch is removed, the next read
// shows c1.
void SessionSpeculativeChanges::applyToProjects(SessionStorage::ProjectMap& projects, const std::vector<Entry>& entries)
{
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

void SessionSpeculativeChanges::applyToMessages(SessionStorage::MessageMap& messages, const std::vector<Entry>& entries)
{
    for (const auto& entry : entries) {
        for (const auto& operation : entry.operations) {
            const auto* request = std::get_if<ProjectOperation::createOrUpdateMessageCase>(&operation.storage);
            if (!request)
                continue;
            // A second operation for the same new id lands here too, since the first has already
            // put its message in the map. The usage, previousMessageId and snapshotID already
            // there are kept.
            if (const auto found = messages.find(request->id); found != messages.end()) {
                // What the sender controls changes; the rest is the store's.
                Message& message = found->second;
                message.contentBlocks = request->contentBlocks;
                message.role = request->role;
                message.code = request->code;
                message.requestID = request->requestID;
                continue;
            }
            // With no entry to build on, the request supplies the contents, and the flags below
            // describe a finished message, so it does not read as streaming or failed.
            Message message { request->id, ProjectReference(entry.projectID) };
            message.contentBlocks = request->contentBlocks;
            message.role = request->role;
            message.code = request->code;
            message.previousMessageId = request->previousMessageId;
            message.snapshotID = request->snapshotID;
            message.requestID = request->requestID;
            message.usage = request->usage;
            message.isPartOfInFlightResponseChain = false;
            message.hasError = false;
            message.isStreaming = false;
            message.endTurn = true;
            messages.insert_or_assign(request->id, std::move(message));
        }
    }
}

AIUsage SessionSpeculativeChanges::totalUsage(const ClassicProject::ID& projectID) const
{
    // The line of commits is the store's own; the pending changes reach the total through the
    // messages alone.
    const SessionStorage::CommitHistory history = m_store().commitHistory(projectID);
    const SessionStorage::MessageMap view = messages();
    AIUsage total;
    const auto add = [&](const std::vector<Commit>& commits) {
        for (const Commit& commit : commits) {
            if (!commit.messageID)
                continue;
            const auto found = view.find(*commit.messageID);
            if (found == view.end() || !found->second.usage)
                continue;
            total += *found->second.usage;
        }
    };
    add(history.current);
    add(history.undone);
    return total;
}

std::vector<Message> SessionSpeculativeChanges::messages(const ProjectReference& projectID) const
{
    std::vector<Message> result;
    // The loop runs over a temporary map made for this call, so its messages can be moved out
    // without touching the store.
    for (auto& [id, message] : messages()) {
        if (message.projectID == projectID)
            result.push_back(std::move(message));
    }
    return result;
}

} // namespace vorlix
