#pragma once

#include "Service/Session/PersistedSessionData.h"

#include <optional>

namespace vorlix {

// Keeps the signed-in session across runs. No operation fails its caller.
class SessionPersistor {
public:
    virtual ~SessionPersistor() = default;

    // The session held in memory, if any; never touches storage.
    virtual const std::optional<PersistedSessionData>& sessionData() const = 0;
    virtual void save(const VorlixClientEnvironment& environment, const std::string& sessionToken) = 0;
    virtual std::optional<PersistedSessionData> load() = 0;
    virtual void clear() = 0;
};

} // namespace vorlix
