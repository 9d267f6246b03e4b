#pragma once

#include "AI/InApp/AIAnalytics.h"

#include <string>
#include <vector>

namespace vorlix::test {

// An analytics sink that keeps what it was told, in order.
class RecordingAnalytics : public AIAnalytics {
public:
    struct Event {
        std::string name;
        JSON properties;
    };

    void track(const std::string& event, const JSON& properties) override { events.push_back({ event, properties }); }

    std::vector<Event> events;
};

} // namespace vorlix::test
