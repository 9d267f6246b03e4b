/*
 * Bundles a project's identity, descriptive texts, capabilities and icon into one value that is
 * coded as a single JSON object, with codingFields() pairing each member with its key.
 */
#pragma once

#include "Base/Core/Data.h"
#include "Base/JSON/JSONRecord.h"
#include "Service/Records/Identifiers.h"

#include <map>
#include <string>
#include <vector>

namespace vorlix {

// A classic project's data, as a client hands it over to turn it into a project of this server.
struct AppServerUpgradeClassicProjectPayload {
    AgentProjectID id;
    std::string name;
    std::string code;
    std::string version;
    std::string accentColor;
    std::string minOSVersion;
    std::vector<std::string> capabilityKeys {};
    std::map<std::string, std::string> capabilityMessages {};
    Data iconData {};
    // Qualifies the bytes in iconData, so the two have to be set together.
    bool iconIsComposer = false;

    bool operator==(const AppServerUpgradeClassicProjectPayload&) const = default;

    // A member added above travels only if it is listed here too, while the defaulted comparison
    // picks it up by itself.
    static constexpr auto codingFields()
    {
        using P = AppServerUpgradeClassicProjectPayload;
        return std::tuple {
            jsonField("id", &P::id),
            jsonField("name", &P::name),
            jsonField("code", &P::code),
            jsonField("version", &P::version),
            jsonField("accentColor", &P::accentColor),
            jsonField("minOSVersion", &P::minOSVersion),
            jsonField("capabilityKeys", &P::capabilityKeys),
            jsonField("capabilityMessages", &P::capabilityMessages),
            jsonField("iconData", &P::iconData),
            jsonField("iconIsComposer", &P::iconIsComposer),
        };
    }
};

} // namespace vorlix
