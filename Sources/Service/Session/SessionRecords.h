#pragma once

#include "Base/Async/Task.h"
#include "Base/Observation/Observable.h"
#include "Service/Cache/ProjectCache.h"
#include "Service/Session/ObservedField.h"
#include "Service/Session/SessionStorage.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

// The store a session holds now, and its project lists on disk. The store starts from the
// user's project cache (when the user's id can name a file), merges what the service sends,
// may be swapped for a copy, and writes its project lists back to the cache on a worker.
// Main thread only.
class SessionRecords {
public:
    explicit SessionRecords(const std::string& userID);
    SessionRecords(const SessionRecords&) = delete;
    SessionRecords& operator=(const SessionRecords&) = delete;

    const SessionStorage& storage() const { return *m_storage.value(); }
    SessionStorage& storage() { return *m_storage.value(); }
    // The store held now, kept alive across a suspension.
    std::shared_ptr<SessionStorage> currentStorage() const { return m_storage.value(); }
    // Puts back a store taken with copy(); the same object again changes nothing.
    void setStorage(std::shared_ptr<SessionStorage> storage) { m_storage.set(std::move(storage)); }
    const Observable<std::uint64_t>& storageChanges() const { return m_storage.changes(); }
    // Absent when the user's id cannot name a file.
    const std::optional<ProjectCache>& projectCache() const { return m_projectCache; }

    // Merges what the service sent; a stored message that ended its turn keeps that.
    void store(const std::vector<Message>& messages, const std::vector<Commit>& commits, const std::vector<ClassicProject>& projects);
    // The store's project lists to the project cache, written on a worker.
    Task<> saveProjectCache(std::stop_token stop = {}) const;

private:
    ObservedField<std::shared_ptr<SessionStorage>> m_storage;
    std::optional<ProjectCache> m_projectCache;
};

} // namespace vorlix
