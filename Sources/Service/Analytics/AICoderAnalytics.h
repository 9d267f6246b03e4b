#pragma once

#include "AI/InApp/AIAnalytics.h"

#include <memory>

namespace vorlix {

class Analytics;

// How the in-app agent reports through the product analytics: under the feature "VorlixAI",
// delivered later from the main thread's event loop whatever thread the agent calls from.
// Events that arrive after the analytics went are dropped.
class AICoderAnalytics final : public AIAnalytics {
public:
    explicit AICoderAnalytics(std::weak_ptr<Analytics> analytics) : m_analytics(std::move(analytics)) { }

    void track(const std::string& event, const JSON& properties) override;

private:
    std::weak_ptr<Analytics> m_analytics;
};

} // namespace vorlix
