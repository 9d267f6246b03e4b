#pragma once

#include "Base/JSON/JSONCoding.h"

#include <string>

namespace vorlix {

// A project that can be distributed, and whether it already has a registered app. Decoded only.
struct DeployableApp {
    bool hasDeployApp = false;
    std::string id;
    std::string bundleId;
    std::string name;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("has_deploy_app", &DeployableApp::hasDeployApp),
            jsonField("id", &DeployableApp::id),
            // The service spells this one key in camel case.
            jsonField("bundleId", &DeployableApp::bundleId),
            jsonField("name", &DeployableApp::name),
        };
    }
};

template<>
struct JSONCodec<DeployableApp> : JSONDecodeOnlyRecord<DeployableApp> { };

} // namespace vorlix
