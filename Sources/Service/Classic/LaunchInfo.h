#pragma once

#include "Base/JSON/JSONCoding.h"

#include <QUrl>

#include <optional>
#include <string>

namespace vorlix {

// What the service says at launch: whether this build of the application should be upgraded.
// Decoded only.
struct LaunchInfo {
    struct UpgradeInfo {
        enum class Severity { recommended, required };
        friend constexpr auto rawTexts(Severity)
        {
            return std::to_array<RawText<Severity>>({
                { Severity::recommended, "recommended" },
                { Severity::required, "required" },
            });
        }

        Severity severity = Severity::recommended;
        std::string title;
        std::string message;
        std::optional<QUrl> upgradeURL;

        bool operator==(const UpgradeInfo&) const = default;

        static constexpr auto codingFields()
        {
            return std::tuple {
                jsonField("severity", &UpgradeInfo::severity),
                jsonField("title", &UpgradeInfo::title),
                jsonField("message", &UpgradeInfo::message),
                jsonField("upgrade_url", &UpgradeInfo::upgradeURL),
            };
        }
    };

    // None: nothing to tell.
    std::optional<UpgradeInfo> upgradeInfo;

    bool operator==(const LaunchInfo&) const = default;

    static constexpr auto codingFields()
    {
        // Mixed case on the wire, unlike the nested record's keys.
        return std::tuple { jsonField("upgradeInfo", &LaunchInfo::upgradeInfo) };
    }
};

template<>
struct JSONCodec<LaunchInfo::UpgradeInfo> : JSONDecodeOnlyRecord<LaunchInfo::UpgradeInfo> { };

template<>
struct JSONCodec<LaunchInfo> : JSONDecodeOnlyRecord<LaunchInfo> { };

} // namespace vorlix
