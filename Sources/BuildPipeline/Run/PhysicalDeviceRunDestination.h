#pragma once

#include "BuildPipeline/Run/ConnectedDevice.h"
#include "BuildPipeline/Run/RunDestination.h"

#include <cstddef>
#include <filesystem>

namespace vorlix {

// Runs the app on a connected device: a device build signed with the team, installed and
// launched with Xcode's device tool (`xcrun devicectl`). There is nothing to boot or pool.
class PhysicalDeviceRunDestination : public RunsWithoutSimulator<ConnectedDevice> {
public:
    using Handle = ConnectedDevice;
    using RunSettings = Nothing;
    using AvailableDevice = Nothing;

    ConnectedDevice device;
    std::string signingTeamID;

    // Only ever made for a chosen device, never from a family.
    static std::optional<PhysicalDeviceRunDestination> make(Device::Family) { return std::nullopt; }

    // The chosen device's name, whatever is asked about.
    std::string deviceLabel(const std::optional<ConnectedDevice>&) const { return device.name; }
    Task<BuildSettings> buildSettings(
        BuildProject project, BuildSettings::Source source, const VorlixClient::Session* session, std::stop_token stop = {}) const;
    Task<Nothing> runSettings(BuildProject project, BuildSettings::Source source, std::stop_token stop = {}) const;
    Task<DevicePreparationResult<ConnectedDevice>> prepareDevice(bool prioritize, std::stop_token stop = {}) const;
    // deviceLocked when the tool's result says so, else installFailed with what the tool wrote
    // to standard error when it failed.
    Task<> install(AppBundle app, ConnectedDevice device, std::stop_token stop = {}) const;
    // Returns once the tool has launched the app, whatever its exit status, relaying its output;
    // deviceLocked when the tool's result says so.
    Task<> launch(AppBundle app, ConnectedDevice device, Nothing settings, RunOutputHandler onOutput, std::stop_token stop = {}) const;

    // Whether the tool's JSON result reports the device as locked: an "error" of domain
    // "FBSOpenApplicationErrorDomain" and code 7, itself or nested under
    // "userInfo"."NSUnderlyingError"."error" at most maximumErrorDepth deep. A file that is
    // missing, larger than maximumResultSize or not a JSON object counts as not locked.
    static bool isDeviceLocked(const std::filesystem::path& resultFile);
    static constexpr int maximumErrorDepth = 32;
    static constexpr std::size_t maximumResultSize = 1024 * 1024;

    bool operator==(const PhysicalDeviceRunDestination&) const = default;
};

static_assert(RunDestination<PhysicalDeviceRunDestination>);

} // namespace vorlix
