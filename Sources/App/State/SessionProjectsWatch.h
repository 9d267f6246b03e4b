#pragma once

#include "App/State/SessionStoreWatch.h"

#include <functional>
#include <utility>

namespace vorlix {

// Tells of every change to what a session's classic projects read as: the store's list, the
// pending local changes over it, and the store itself being replaced (whose list is then
// watched instead). Must not outlive the session. Main thread.
class SessionProjectsWatch final : public SessionStoreWatch {
public:
    SessionProjectsWatch(const VorlixClient::Session& session, std::function<void()> changed)
        : SessionStoreWatch(session, Records::projects, std::move(changed))
    {
    }
};

} // namespace vorlix
