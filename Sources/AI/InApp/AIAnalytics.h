#pragma once

#include "Base/JSON/JSONCodec.h"

#include <string>

namespace vorlix {

// Where the in-app agent reports product events. track() returns at once and never suspends;
// the session's implementation delivers the event on its own time.
class AIAnalytics {
public:
    virtual ~AIAnalytics() = default;
    // `properties` is a JSON object of the event's properties.
    virtual void track(const std::string& event, const JSON& properties) = 0;
};

} // namespace vorlix
