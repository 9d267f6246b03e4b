#pragma once

#include "BuildPipeline/Run/RunDestination.h"

namespace vorlix {

// This Mac as the device of a run: no description and no controls.
struct MacDeviceHandle : HandleWithoutControls {
    bool operator==(const MacDeviceHandle&) const = default;
};

// Runs a built Mac app directly, as a child of the application, with everything it prints as the
// run's log. Nothing to prepare, install or boot.
class MacRunDestination : public RunsWithoutSimulator<MacDeviceHandle> {
public:
    using Handle = MacDeviceHandle;
    using RunSettings = Nothing;
    using AvailableDevice = Nothing;

    // A Mac destination is made directly, never from a family.
    static std::optional<MacRunDestination> make(Device::Family) { return std::nullopt; }

    static std::string deviceLabel(const std::optional<MacDeviceHandle>&) { return "Mac"; }
    Task<BuildSettings> buildSettings(
        BuildProject project, BuildSettings::Source source, const VorlixClient::Session* session, std::stop_token stop = {}) const;
    Task<Nothing> runSettings(BuildProject project, BuildSettings::Source source, std::stop_token stop = {}) const;
    // Always this Mac, never limited by a budget.
    Task<DevicePreparationResult<MacDeviceHandle>> prepareDevice(bool prioritize, std::stop_token stop = {}) const;
    Task<> install(AppBundle app, MacDeviceHandle device, std::stop_token stop = {}) const;
    // Runs "Contents/MacOS/<CFBundleExecutable>" with unbuffered output until it ends; how it
    // ends is not a failure. Fails with launchFailed when the bundle names no executable or it
    // cannot start, cancelled when stopped (which ends the app).
    Task<> launch(AppBundle app, MacDeviceHandle device, Nothing settings, RunOutputHandler onOutput, std::stop_token stop = {}) const;

    bool operator==(const MacRunDestination&) const = default;
};

static_assert(RunDestination<MacRunDestination>);

} // namespace vorlix
