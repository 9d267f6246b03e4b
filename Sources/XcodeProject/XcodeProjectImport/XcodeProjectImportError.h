#pragma once

#include "Base/Core/Error.h"

#include <map>
#include <optional>
#include <string>

namespace vorlix {

// What every import step reports when it fails; the texts are what a user reads.
class XcodeProjectImportError : public Error {
public:
    enum class Case { projectContainerNotFound, noSchemes, noRunnableApplicationSchemes, failedToInspectBuildSettings };

    static XcodeProjectImportError projectContainerNotFound(std::string path) { return {Case::projectContainerNotFound, std::move(path), {}}; }
    static XcodeProjectImportError noSchemes(std::string path) { return {Case::noSchemes, std::move(path), {}}; }
    static XcodeProjectImportError noRunnableApplicationSchemes(std::string path) { return {Case::noRunnableApplicationSchemes, std::move(path), {}}; }
    static XcodeProjectImportError failedToInspectBuildSettings(std::string schemeName, std::string output)
    {
        return {Case::failedToInspectBuildSettings, std::move(schemeName), std::move(output)};
    }

    Case errorCase() const { return m_case; }
    // The path, or the scheme name of failedToInspectBuildSettings.
    const std::string& path() const { return m_first; }
    const std::string& schemeName() const { return m_first; }
    const std::string& output() const { return m_output; }

    std::string errorDescription() const;
    std::string description() const override { return errorDescription(); }

private:
    XcodeProjectImportError(Case errorCase, std::string first, std::string output)
        : m_case(errorCase), m_first(std::move(first)), m_output(std::move(output)) { }

    Case m_case;
    std::string m_first;
    std::string m_output;
};

// The minimum OS version from a target's resolved settings: the first present of the iOS,
// watchOS, tvOS and macOS deployment targets, exactly as stored.
std::optional<std::string> deploymentTarget(const std::map<std::string, std::string>& buildSettings);

} // namespace vorlix
