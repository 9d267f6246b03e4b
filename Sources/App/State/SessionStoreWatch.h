#pragma once

#include "Base/Observation/Observable.h"
#include "Service/Session/Session.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vorlix {

// Tells of every change to what a session's classic records read as: the pending local changes
// over the store, the store itself being replaced (whose records are then watched instead), and
// the store's own records: its projects, and with Records::conversations also its commits and
// messages, which every turn and every edit of another device writes one by one. It may
// outlive the session, which goes at sign-out while the views built for it wait for the next
// turn of the event loop: a refresh it queued then asks isSessionAlive() before reading.
// Main thread.
class SessionStoreWatch {
public:
    enum class Records { projects, conversations };

    SessionStoreWatch(const VorlixClient::Session& session, Records records, std::function<void()> changed)
        : m_session(session), m_alive(session.lifetimeToken()), m_records(records), m_changed(std::move(changed))
    {
        m_storeWatch = session.storageChanges().observe([this](std::uint64_t) {
            watchRecords();
            m_changed();
        });
        m_pendingWatch = session.speculativeChangesChanges().observe([this](std::uint64_t) { m_changed(); });
        watchRecords();
    }
    SessionStoreWatch(const SessionStoreWatch&) = delete;
    SessionStoreWatch& operator=(const SessionStoreWatch&) = delete;

    bool isSessionAlive() const { return !m_alive.expired(); }

private:
    void watchRecords()
    {
        m_recordWatches.clear();
        const auto& store = m_session.storage();
        const auto tell = [this](std::uint64_t) { m_changed(); };
        m_recordWatches.push_back(store.projects().changes().observe(tell));
        if (m_records == Records::conversations) {
            m_recordWatches.push_back(store.commits().changes().observe(tell));
            m_recordWatches.push_back(store.messages().changes().observe(tell));
        }
    }

    const VorlixClient::Session& m_session;
    std::weak_ptr<bool> m_alive;
    Records m_records;
    std::function<void()> m_changed;
    ObservableSubscription m_storeWatch;
    ObservableSubscription m_pendingWatch;
    std::vector<ObservableSubscription> m_recordWatches;
};

} // namespace vorlix
