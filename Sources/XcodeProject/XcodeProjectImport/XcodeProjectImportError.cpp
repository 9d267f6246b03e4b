/*
 * Words the import failures for display and picks the deployment target out of resolved settings.
 * The case decides how the first stored string is read, as a path or as a scheme name.
 */
#include "XcodeProject/XcodeProjectImport/XcodeProjectImportError.h"

#include "Base/Text/Text.h"

namespace vorlix {

std::string XcodeProjectImportError::errorDescription() const
{
    switch (m_case) {
    case Case::projectContainerNotFound:
        return "No supported Xcode project container was found at " + m_first + ".";
    case Case::noSchemes:
        return "No schemes were found in " + m_first + ".";
    case Case::noRunnableApplicationSchemes:
        return "No runnable application schemes were found in " + m_first + ".";
    case Case::failedToInspectBuildSettings: {
        // Output of nothing but blanks counts as none, so the sentence ends with a full stop
        // instead of a dangling colon.
        const std::string output = trimmed(m_output);
        if (output.empty())
            return "Failed to inspect build settings for scheme " + m_first + ".";
        return "Failed to inspect build settings for scheme " + m_first + ": " + output;
    }
    }
    return {};
}

std::optional<std::string> deploymentTarget(const std::map<std::string, std::string>& buildSettings)
{
    // The order decides when several are set: iOS 16.0 beside macOS 13.0 gives "16.0".
    for (const char* key : {"IPHONEOS_DEPLOYMENT_TARGET", "WATCHOS_DEPLOYMENT_TARGET",
                            "TVOS_DEPLOYMENT_TARGET", "MACOSX_DEPLOYMENT_TARGET"}) {
        if (const auto found = buildSettings.find(key); found != buildSettings.end())
            return found->second;
    }
    return std::nullopt;
}

} // namespace vorlix
