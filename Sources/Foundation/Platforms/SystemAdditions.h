#pragma once

#include "Base/JSON/JSONRecord.h"
#include "Foundation/Platforms/SupportedPlatforms.h"

#include <string>

namespace vorlix {

// The extra system features requested for a new project. In JSON all four keys are always
// written; a missing or null key reads as false.
struct SystemAdditions {
    bool widgets = false;
    bool liveActivities = false;
    bool controls = false;
    bool shortcuts = false;

    // The sentences that ask the coding agent for the requested additions, led by one space so
    // they can follow a sentence of the caller's; empty when nothing is requested.
    std::string promptText() const;

    // The additions that the platforms can have.
    static SystemAdditions available(const SupportedPlatforms& platforms);
    // These additions, less those the platforms cannot have.
    SystemAdditions restricted(const SupportedPlatforms& platforms) const;

    bool hasAny() const { return widgets || liveActivities || controls || shortcuts; }
    bool hasWidgetLiveActivityOrShortcut() const { return widgets || liveActivities || shortcuts; }

    bool operator==(const SystemAdditions&) const = default;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("widgets", &SystemAdditions::widgets, JSONField::Defaulted),
            jsonField("liveActivities", &SystemAdditions::liveActivities, JSONField::Defaulted),
            jsonField("controls", &SystemAdditions::controls, JSONField::Defaulted),
            jsonField("shortcuts", &SystemAdditions::shortcuts, JSONField::Defaulted),
        };
    }
};

} // namespace vorlix
