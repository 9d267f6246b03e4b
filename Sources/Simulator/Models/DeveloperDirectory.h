#pragma once

#include "Base/Async/Task.h"
#include "Base/Process/Process.h"
#include "Foundation/Versions/SemanticVersion.h"

#include <QUrl>

#include <optional>
#include <stop_token>
#include <string>

namespace vorlix {

// The one Xcode every simulator and build tool uses, found once per process and cached until
// a refresh: the system's selection unless it is missing or names the Command Line Tools, then
// "/Applications/Xcode.app", then any other Xcode in "/Applications". Without one every
// operation that needs it fails with SimulatorHostError xcodeNotFound; only successes are
// cached. Called on the main thread; the tools it runs are found by name on the PATH.
class DeveloperDirectory {
public:
    DeveloperDirectory() = delete;

    // `refresh` empties the whole cache first, whatever the operation.
    static Task<std::string> developerDirectoryPath(bool refresh, std::stop_token stop = {});
    // Ours, with DEVELOPER_DIR set to the developer directory and nothing else changed.
    static Task<Process::Environment> subprocessEnvironment(bool refresh, std::stop_token stop = {});
    // The developer directory without its "/Contents/Developer"; fails when it does not end so.
    static Task<QUrl> xcodeApplicationURL(bool refresh, std::stop_token stop = {});
    static Task<std::optional<SemanticVersion>> xcodeVersion(bool refresh, std::stop_token stop = {});
    static Task<std::optional<std::string>> sdkBuildVersion(std::string sdk, bool refresh, std::stop_token stop = {});
    static Task<bool> isAvailable(bool refresh, std::stop_token stop = {});

    // The Xcode version in `xcodebuild -version` output: the first line starting "Xcode ".
    static std::optional<SemanticVersion> parseXcodeVersion(std::string_view output);
    // The first line of `xcrun --show-sdk-build-version` output that is not blank, trimmed.
    static std::optional<std::string> parseSDKBuildVersion(std::string_view output);

private:
    static Task<std::string> resolvePath(bool refresh, std::stop_token stop);
};

} // namespace vorlix
