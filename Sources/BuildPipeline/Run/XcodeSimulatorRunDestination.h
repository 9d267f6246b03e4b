#pragma once

#include "BuildPipeline/Run/RunDestination.h"
#include "BuildPipeline/Run/SimulatorDeviceHandle.h"
#include "Simulator/Models/DeviceModel.h"
#include "Simulator/Models/DeviceRequest.h"
#include "Simulator/SimulatorHosting/AppController.h"

namespace vorlix {

class InternalDevicePool;

// Runs the app on a simulator of Xcode's own set, shown in the Simulator app: lent by the Xcode
// pool outside the budget, booted, and given the app with simctl aimed at Xcode's set.
class XcodeSimulatorRunDestination {
public:
    using Handle = Device;
    using AvailableDevice = DeviceModel;
    struct RunSettings {
        bool operator==(const RunSettings&) const = default;
    };

    // Over the shared pool; the model's family is the one run on.
    explicit XcodeSimulatorRunDestination(Device::Family preferredFamily);
    explicit XcodeSimulatorRunDestination(DeviceModel preferredDeviceModel);
    // Over a pool of its own (tests).
    XcodeSimulatorRunDestination(InternalDevicePool& pool, std::optional<DeviceModel> preferredDeviceModel, Device::Family preferredFamily);
    static std::optional<XcodeSimulatorRunDestination> make(Device::Family preferredFamily)
    {
        return XcodeSimulatorRunDestination(preferredFamily);
    }

    static Task<std::vector<DeviceModel>> availableDevices(std::set<Device::Family> families, std::stop_token stop = {});

    InternalDevicePool& pool() const { return *m_pool; }
    const AppController& appController() const { return m_appController; }
    const std::optional<DeviceModel>& preferredDeviceModel() const { return m_preferredDeviceModel; }
    std::optional<Device::Family> preferredFamily() const { return m_preferredFamily; }

    // The device's name, else the picked model's, else the family's.
    std::string deviceLabel(const std::optional<Device>& device) const;
    // The picked model by its exact name and family, else any device of the family; any runtime,
    // never ahead of others.
    DeviceRequest deviceRequest() const;
    // A simulator build for the family; never fails.
    Task<BuildSettings> buildSettings(
        BuildProject project, BuildSettings::Source source, const VorlixClient::Session* session, std::stop_token stop = {}) const;
    Task<RunSettings> runSettings(BuildProject project, BuildSettings::Source source, std::stop_token stop = {}) const;

    // Borrows and boots a device, then brings the Simulator app up. A device that did not boot
    // goes back before the failure is thrown. The flag is not used: these loans are outside the
    // budget.
    Task<DevicePreparationResult<Device>> prepareDevice(bool prioritize, std::stop_token stop = {}) const;
    // Never fails.
    Task<> releaseDevice(Device device, std::stop_token stop = {}) const;
    // Nothing to resume: the device was never stopped for a budget.
    Task<> resumeDevice(Device device, std::stop_token stop = {}) const;
    // A refresh that fails for any reason but a stop answers false.
    Task<bool> isDeviceBooted(Device device, std::stop_token stop = {}) const;
    Task<> install(AppBundle app, Device device, std::stop_token stop = {}) const;
    Task<> returnToHomeScreen(Device device, RunSettings settings, std::stop_token stop = {}) const;
    // Lasts until the app ends; each console line reaches the handler with its line end.
    Task<> launch(AppBundle app, Device device, RunSettings settings, RunOutputHandler onOutput, std::stop_token stop = {}) const;
    Task<> waitForBoot(Device device, std::function<void()> onBootDelayed, std::stop_token stop = {}) const;

private:
    // The device as the pool reads it now; deviceNotBooted unless it is booted.
    Task<Device> requireBootedDevice(Device device, std::stop_token stop) const;

    InternalDevicePool* m_pool;
    AppController m_appController;
    std::optional<DeviceModel> m_preferredDeviceModel;
    Device::Family m_preferredFamily;
};

static_assert(RunDestination<XcodeSimulatorRunDestination>);

} // namespace vorlix
