#pragma once

#include "Base/Core/Error.h"

#include <memory>

namespace vorlix {

// What a part of the session hands its coroutines so that work resumed after the part went
// (with its session, at sign-out) touches nothing of it and ends as CancelledError.
class SessionLifetime {
public:
    SessionLifetime() = default;
    SessionLifetime(const SessionLifetime&) = delete;
    SessionLifetime& operator=(const SessionLifetime&) = delete;

    // Taken before the first suspension, checked after each.
    std::weak_ptr<bool> token() const { return m_alive; }
    static void require(const std::weak_ptr<bool>& token)
    {
        if (token.expired())
            throw CancelledError();
    }

private:
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vorlix
