#pragma once

#include "BuildPipeline/Run/RunDestination.h"
#include "BuildPipeline/Run/SimulatorDeviceHandle.h"
#include "Simulator/Models/DeviceModel.h"
#include "Simulator/SimulatorHosting/AppController.h"

namespace vorlix {

class EmbeddedDevicePool;

// Runs the app on a simulator of the application's own set, shown inside its windows: lent by
// the embedded pool, booted and prepared by it, and given the app with simctl aimed at that set.
class EmbeddedRunDestination {
public:
    using Handle = Device;
    using AvailableDevice = DeviceModel;
    struct RunSettings {
        // The app asks for the user's position, so this machine's is mirrored into the device
        // while it runs.
        bool requiresLocationMirroring = false;
        bool operator==(const RunSettings&) const = default;
    };

    // Over the shared pool and its set.
    explicit EmbeddedRunDestination(Device::Family preferredFamily);
    // Over a pool of its own and the set it lends from (tests).
    EmbeddedRunDestination(EmbeddedDevicePool& pool, std::string deviceSetPath, Device::Family preferredFamily);
    static std::optional<EmbeddedRunDestination> make(Device::Family preferredFamily) { return EmbeddedRunDestination(preferredFamily); }

    static Task<std::vector<DeviceModel>> availableDevices(std::set<Device::Family> families, std::stop_token stop = {});

    EmbeddedDevicePool& pool() const { return *m_pool; }
    const AppController& appController() const { return m_appController; }
    std::optional<Device::Family> preferredFamily() const { return m_preferredFamily; }

    // The device's name, else the family's: "iPhone", "iPad", "Apple Watch", "Simulator".
    std::string deviceLabel(const std::optional<Device>& device) const;
    // A simulator build for the family; never fails.
    Task<BuildSettings> buildSettings(BuildProject project, BuildSettings::Source source, const VorlixClient::Session* session,
        std::stop_token stop = {}) const;
    // Location is mirrored for a project with the capability, or a folder whose description
    // asks for a location usage text; never fails.
    Task<RunSettings> runSettings(BuildProject project, BuildSettings::Source source, std::stop_token stop = {}) const;

    // Borrows, then boots a device of the family. A full budget, and a device the pool stopped
    // lending while it booted, both answer limitedByBudget; a device that did not boot goes back.
    Task<DevicePreparationResult<Device>> prepareDevice(bool prioritize, std::stop_token stop = {}) const;
    // Never fails.
    Task<> releaseDevice(Device device, std::stop_token stop = {}) const;
    // Back into the budget as not retained, then booted; never fails.
    Task<> resumeDevice(Device device, std::stop_token stop = {}) const;
    // False once the pool took the device back or its budget slot went; a device still lent but
    // shut down is booted now.
    Task<bool> isDeviceBooted(Device device, std::stop_token stop = {}) const;
    Task<> install(AppBundle app, Device device, std::stop_token stop = {}) const;
    // Presses home on a booted device; deviceNotBooted otherwise.
    Task<> returnToHomeScreen(Device device, RunSettings settings, std::stop_token stop = {}) const;
    // Lasts until the app ends; each console line reaches the handler with its line end.
    Task<> launch(AppBundle app, Device device, RunSettings settings, RunOutputHandler onOutput, std::stop_token stop = {}) const;
    // Until the boot has completed and the pool has prepared the device; the keyboard language
    // follows this machine's when the setting says so.
    Task<> waitForBoot(Device device, std::function<void()> onBootDelayed, std::stop_token stop = {}) const;

    // The device as the pool reads it now; deviceNotBooted unless it is booted.
    Task<Device> requireBootedDevice(Device device, std::stop_token stop = {}) const;

private:
    EmbeddedDevicePool* m_pool;
    AppController m_appController;
    Device::Family m_preferredFamily;
};

static_assert(RunDestination<EmbeddedRunDestination>);

} // namespace vorlix
