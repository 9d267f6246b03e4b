#pragma once

#include <string>
#include <vector>

namespace vorlix {

// The feature an event is filed under. Its names become the bracketed prefix of the event's
// type, joined by " :: ".
struct AnalyticsFeature {
    std::vector<std::string> names;

    AnalyticsFeature(std::vector<std::string> featureNames) : names(std::move(featureNames)) { }
    AnalyticsFeature(const char* name) : names { name } { }

    bool operator==(const AnalyticsFeature&) const = default;

    static const AnalyticsFeature authentication;
    static const AnalyticsFeature projectEditor;
    // The message send of classic projects and the in-process agent.
    static const AnalyticsFeature& vorlixAI();
    // The simulator setup: its manager, its wizard and the runtime download step.
    static const AnalyticsFeature& simulatorSetup();

    // "[" + names joined by " :: " + "] " + name.
    std::string eventType(const std::string& eventName) const;
};

} // namespace vorlix
