/*
 * Defines the shared features and builds event types from their names.
 */
#include "Service/Analytics/AnalyticsFeature.h"

namespace vorlix {

const AnalyticsFeature AnalyticsFeature::authentication { "Authentication" };
const AnalyticsFeature AnalyticsFeature::projectEditor { "Project Editor" };

const AnalyticsFeature& AnalyticsFeature::vorlixAI()
{
    // Built at the first call, so it can be used even while other static objects are still being
    // initialised.
    static const AnalyticsFeature feature { "VorlixAI" };
    return feature;
}

const AnalyticsFeature& AnalyticsFeature::simulatorSetup()
{
    static const AnalyticsFeature feature { "Simulator Setup" };
    return feature;
}

std::string AnalyticsFeature::eventType(const std::string& eventName) const
{
    std::string joined;
    // The separator goes only between names: "A" and "B" with event "Run" give "[A :: B] Run", and
    // "A" alone gives "[A] Run".
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            joined += " :: ";
        joined += names[i];
    }
    return "[" + joined + "] " + eventName;
}

} // namespace vorlix
