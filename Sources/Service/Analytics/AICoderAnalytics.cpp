#include "Service/Analytics/AICoderAnalytics.h"

#include "Base/Async/PostTo.h"
#include "Service/Analytics/Analytics.h"

#include <QCoreApplication>

namespace vorlix {

void AICoderAnalytics::track(const std::string& event, const JSON& properties)
{
    // Never inline: the agent's call returns before the event is sent.
    postTo(QCoreApplication::instance(), [analytics = m_analytics, event, properties] {
        if (auto alive = analytics.lock())
            alive->track(event, properties.is_object() ? properties : JSON(nullptr), AnalyticsFeature::vorlixAI());
    });
}

} // namespace vorlix
