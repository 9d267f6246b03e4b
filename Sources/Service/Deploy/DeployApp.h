#pragma once

#include "Base/JSON/JSONCoding.h"
#include "Service/Records/Identifiers.h"

#include <optional>
#include <string>

namespace vorlix {

// An app registered for distribution through App Store Connect. Decoded only.
struct DeployApp {
    using ID = DeployAppID;

    ID id;
    std::string bundleID;
    // Known once App Store Connect has the app.
    std::optional<std::string> ascID;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("id", &DeployApp::id),
            jsonField("bundle_id", &DeployApp::bundleID),
            jsonField("asc_id", &DeployApp::ascID),
        };
    }
};

template<>
struct JSONCodec<DeployApp> : JSONDecodeOnlyRecord<DeployApp> { };

} // namespace vorlix
