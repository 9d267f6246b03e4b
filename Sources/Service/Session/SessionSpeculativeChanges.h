#pragma once

#include "AI/Model/AIUsage.h"
#include "Base/Core/UUID.h"
#include "Base/Observation/Observable.h"
#include "Service/Classic/ProjectOperation.h"
#include "Service/Records/ProjectReference.h"
#include "Service/Session/ObservedField.h"
#include "Service/Session/SessionStorage.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace vorlix {

// A session's pending project changes: batches of operations sent and not yet confirmed, shown
// over the store without ever being written into it. The store read is the one the session
// holds at the moment of reading, through the function given at construction; every view is
// worked out anew on each read. Main thread only.
class SessionSpeculativeChanges {
public:
    // Names one pending batch of project changes.
    struct Handle {
        UUID id;
        bool operator==(const Handle&) const = default;
    };

    explicit SessionSpeculativeChanges(std::function<const SessionStorage&()> store);

    Handle add(ClassicProject::ID projectID, std::vector<ProjectOperation> operations);
    // A handle already removed (or never given) changes nothing.
    void remove(const Handle& handle);
    // Counts every add and remove.
    const Observable<std::uint64_t>& changes() const { return m_entries.changes(); }

    // The store's classic projects and messages with the pending changes applied.
    SessionStorage::ProjectMap projects() const;
    SessionStorage::MessageMap messages() const;
    // The messages view of these stored ids only, without copying the whole store.
    SessionStorage::MessageMap messagesView(const std::vector<Message::ID>& ids) const;
    // The project's messages as the view reads them, in no particular order.
    std::vector<Message> messages(const ProjectReference& projectID) const;
    // The usage of every message on the project's line (undone commits included), summed, as
    // the view reads the messages; no model.
    AIUsage totalUsage(const ClassicProject::ID& projectID) const;

private:
    struct Entry {
        Handle handle;
        ClassicProject::ID projectID;
        std::vector<ProjectOperation> operations;
    };

    static void applyToProjects(SessionStorage::ProjectMap& projects, const std::vector<Entry>& entries);
    static void applyToMessages(SessionStorage::MessageMap& messages, const std::vector<Entry>& entries);

    std::function<const SessionStorage&()> m_store;
    ObservedField<std::vector<Entry>, FieldWrites::notifyAlways> m_entries;
};

} // namespace vorlix
