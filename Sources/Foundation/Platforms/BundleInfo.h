#pragma once

#include "Base/Core/ScopedOverride.h"

#include <optional>
#include <string>

namespace vorlix {

// What the running application says about itself: the identifier, the version shown to people
// and the build number. The program's entry point declares it once at start (Linux has no
// bundle to read them from); until then every value is absent, and whatever is derived from
// it leaves its part out.
struct BundleInfo {
    std::optional<std::string> identifier;
    std::optional<std::string> shortVersion; // "1.4.2"
    std::optional<std::string> version; // the build number

    bool operator==(const BundleInfo&) const = default;

    // Safe to read from any thread.
    static BundleInfo main();
    static void setMain(BundleInfo info);

    // What main() reads instead of the declared info while it lives (tests).
    using Override = ScopedOverride<BundleInfo, BundleInfo>;
};

} // namespace vorlix
