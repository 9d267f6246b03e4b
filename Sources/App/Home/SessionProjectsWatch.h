#pragma once

#include "Base/Observation/Observable.h"
#include "Service/Session/Session.h"

#include <functional>
#include <utility>

namespace vorlix {

// Tells of every change to what a session's classic projects read as: the store's list, the
// pending local changes over it, and the store itself being replaced (whose list is then
// watched instead). Must not outlive the session. Main thread.
class SessionProjectsWatch {
public:
    SessionProjectsWatch(const VorlixClient::Session& session, std::function<void()> changed) : m_session(session), m_changed(std::move(changed))
    {
        m_storeWatch = session.storageChanges().observe([this](std::uint64_t) {
            watchProjects();
            m_changed();
        });
        m_pendingWatch = session.speculativeChangesChanges().observe([this](std::uint64_t) { m_changed(); });
        watchProjects();
    }
    SessionProjectsWatch(const SessionProjectsWatch&) = delete;
    SessionProjectsWatch& operator=(const SessionProjectsWatch&) = delete;

private:
    void watchProjects()
    {
        m_projectsWatch = m_session.storage().projects().changes().observe([this](std::uint64_t) { m_changed(); });
    }

    const VorlixClient::Session& m_session;
    std::function<void()> m_changed;
    ObservableSubscription m_storeWatch;
    ObservableSubscription m_pendingWatch;
    ObservableSubscription m_projectsWatch;
};

} // namespace vorlix
