#pragma once

#include "Base/Core/Error.h"
#include "Base/JSON/JSONCoding.h"
#include "Service/Records/Platform.h"
#include "Foundation/Platforms/BundleInfo.h"

#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// The minimum operating-system version of a project when none is given.
inline constexpr std::string_view defaultVersionString = "26.0";

// The running application as the service sees it.
struct AppInfo {
    std::string id; // the application's identifier
    std::string build; // its build number
    std::string version; // its version as people see it
    Platform platform = Platform::macOS;

    bool operator==(const AppInfo&) const = default;

    static constexpr auto codingFields()
    {
        return std::tuple { jsonField("id", &AppInfo::id), jsonField("build", &AppInfo::build), jsonField("version", &AppInfo::version),
            jsonField("platform", &AppInfo::platform) };
    }

    // Thrown by a caller that needs current() and finds it absent.
    class MissingBundleInfo : public Error {
    public:
        enum class Case { missingBundleInfo };

        Case errorCase() const { return Case::missingBundleInfo; }
        std::string description() const override { return "The application's identifier, version or build is missing."; }
    };

    // All three values of the bundle, or nothing when any is missing.
    static std::optional<AppInfo> fromBundle(const BundleInfo& bundle);
    // fromBundle(BundleInfo::main()), read once on first use (from any thread) and kept for the
    // rest of the run; the entry point declares the bundle before anything asks. While a
    // BundleInfo::Override lives, what it holds instead.
    static std::optional<AppInfo> current();
};

VORLIX_JSON_RECORD_EXTERN(AppInfo);

// The version as the About window shows it: "1.4 (212)", each part missing read as "Unknown".
std::string appVersionDescription(const BundleInfo& bundle = BundleInfo::main());

} // namespace vorlix
