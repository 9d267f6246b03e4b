#pragma once

#include "Base/Async/Event.h"
#include "Simulator/PrivateSimulatorBridge/CoreDevicePair.h"
#include "Simulator/SimulatorHosting/InternalDevicePool.h"
#include "Simulator/SimulatorHosting/LocationUpdateRegistry.h"
#include "Simulator/SimulatorHosting/PasteboardSyncRegistry.h"
#include "Simulator/SimulatorHosting/SimulatorInputSink.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vorlix {

// The simulators the application shows in its own windows, in its private device set. Every
// loan counts against the budget; a reused device is prepared for its new borrower; a returned
// device that is booted shuts down in the background and stays lent until it has.
class EmbeddedDevicePool final : public InternalDevicePool {
public:
    // The application's one pool, made on first use.
    static EmbeddedDevicePool& shared();
    // The folder of the private set, computed on every call.
    static std::string deviceSetPath();

    // A pool of its own (tests); the application uses shared().
    EmbeddedDevicePool() = default;

    // Every simulator of the set loses its loan and is shut down and deleted, so that the
    // next borrower gets a new one. Never fails: a set that cannot be opened has nothing to
    // erase, and a device that cannot go is skipped.
    Task<> eraseAllDevices(std::stop_token stop = {});
    // Never fails; a stale value or a return during the device's shutdown does nothing.
    Task<> returnDevice(Device device, std::stop_token stop = {}) override;
    // Every loan ends as its return would end it, and completes once the simulators those
    // returns shut down, and any already going down, have stopped: for when the application
    // quits and no window needs a simulator any more. A loan that ended during its boot left
    // that simulator booting on its own; the set is the application's, so whatever of it still
    // runs unlent is shut down too, once its boot has ended. Never fails.
    Task<> returnAllDevices(std::stop_token stop = {});

    std::shared_ptr<CoreServiceContext>& context() override { return m_context; }
    std::optional<CoreDeviceSet>& deviceSet() override { return m_deviceSet; }
    BorrowedRecords& borrowedDeviceRecords() override { return m_borrowedDeviceRecords; }
    SimulatorBudgetCoordinator& budgetCoordinator() override;
    BudgetIDs& borrowBudgetIDs() override { return m_borrowBudgetIDs; }
    std::filesystem::path deviceSetURL() const override;
    bool isEmbedded() const override { return true; }
    bool usesBudget() const override { return true; }
    void stopDeviceServices(const Device& device) override;
    // Shuts a booted device down, then resets its home-screen layout.
    Task<> prepareForReuse(CoreDevice device, std::stop_token stop = {}) override;
    Task<> deleteDevices(std::vector<CoreDevice> devices, CoreDeviceSet set, std::stop_token stop = {}) override;
    void resetDeviceServices() override;

    // After the boot of a lent device: waits for it, then gives it the hardware-keyboard state,
    // the host's keyboard language when asked, pasteboard sync and, on a watch, the default
    // face. Only a failed boot or a failed face replacement fails it.
    Task<> bootAndPrepare(Device device, std::function<void()> onSlowBoot = {}, bool syncKeyboardLanguage = false,
        std::stop_token stop = {});
    // Takes the app off the home screen's ignored list of a running device, once per loan.
    Task<> makeAppVisible(std::string bundleIdentifier, Device device, std::stop_token stop = {});
    // Puts a small widget on the second home-screen page of a running device.
    Task<> addWidget(std::string bundleIdentifier, std::string containerBundleIdentifier, std::string widgetIdentifier, Device device,
        std::stop_token stop = {});
    // Hands the host's keyboard language to a booted lent device.
    Task<> syncKeyboardLanguage(Device device, std::stop_token stop = {});
    Task<> syncKeyboardLanguage(CoreDevice device, std::stop_token stop = {});
    // The device's file system on the host.
    std::filesystem::path dataDirectory(const CoreDevice& device) const;
    // Replaces a watch's unedited default face and restarts its face daemon.
    Task<> updateWatchDefaultFace(CoreDevice device, std::stop_token stop = {});

    // Pairs a lent watch with a lent iPhone, reusing their pair when it can be made active,
    // and returns once the pair is active and connected; no time limit.
    Task<> pairDevices(Device watch, Device phone, std::stop_token stop = {});
    // Woken by the set's notifications; ends when the pair connects, a device stops or the stop.
    Task<> waitForIDSReunion(CoreDevicePair pair, CoreDeviceSet set, std::stop_token stop = {});

    // Loads the simulator frameworks ahead of their first use; failures are only logged.
    static Task<> preloadSimulatorFrameworks(std::stop_token stop = {});
    // Mirrors the host's position into a lent device; a stale value does nothing.
    void startLocationForwarding(const Device& device);
    // Shuts down and deletes every device of the set nobody holds; never fails.
    Task<> deleteUnborrowedDevices(std::stop_token stop = {});
    // Whether the device's loan still holds one of the budget's slots.
    bool isWithinBudget(const Device& device);

    // Controls of a lent device. All but the bezel need it booted (else deviceNotBooted); a
    // button that the device's family or type lacks is pressed as nothing, successfully.
    Task<BezelAssets> bezel(Device device, std::stop_token stop = {});
    Task<Appearance> appearance(Device device, std::stop_token stop = {});
    Task<> setAppearance(Appearance appearance, Device device, std::stop_token stop = {});
    Task<> applyStatusBarOverrides(StatusBarOverrides overrides, Device device, std::stop_token stop = {});
    Task<> goHome(Device device, std::stop_token stop = {});
    Task<> lock(Device device, std::stop_token stop = {});
    Task<> activateSiri(Device device, std::stop_token stop = {});
    Task<> pressSideButton(Device device, std::stop_token stop = {});
    // A watch's is pressed, an iPhone's held half a second.
    Task<> pressActionButton(Device device, std::stop_token stop = {});
    Task<> setOrientation(DeviceOrientation orientation, Device device, std::stop_token stop = {});
    // From the state the loan remembers; the memory changes only when the simulator took it.
    Task<> toggleHardwareKeyboard(Device device, std::stop_token stop = {});
    Task<> setContentSizeCategory(ContentSizeCategory category, Device device, std::stop_token stop = {});
    Task<ContentSizeCategory> contentSizeCategory(Device device, std::stop_token stop = {});
    Task<> toggleIncreaseContrast(Device device, std::stop_token stop = {});
    // The callbacks run on the framework's threads with the screen's current surface.
    Task<FrameConsumerRegistration> registerFramebufferCallbacks(Device device, std::function<void(IOSurfaceRef)> surfaceChanged,
        std::function<void(IOSurfaceRef)> damaged, std::stop_token stop = {});
    // None without a screen or a surface; no booted check.
    Task<IOSurfaceRef> currentSurface(Device device, std::stop_token stop = {});

    // A remote viewer's input into a lent device, through a HID client of its own.
    Task<std::shared_ptr<SimulatorInputSink>> makeInputSink(Device device, std::stop_token stop = {});

    // Made on first use.
    PasteboardSyncRegistry& pasteboardSyncRegistry();
    LocationUpdateRegistry& locationUpdateRegistry();

    // Returned devices whose shutdown is still running.
    const std::unordered_set<Device::ID>& shuttingDownDeviceIDs() const { return m_shuttingDownDeviceIDs; }

private:
    Task<> shutDownReturned(CoreDevice device, std::string name, std::weak_ptr<int> alive, Event ended);
    Task<> shutDownUnlent(std::stop_token stop);
    // The shutdown of a device nobody holds (before the clearing or a reset deletes it, or an
    // unlent one's at the return of all), whether it went; a borrow of that device meanwhile
    // waits for it (see prepareForReuse).
    // `purpose` ends the debug line of a failure: "shutting down <id> <purpose> failed: …".
    Task<bool> shutDownUnlentDevice(CoreDevice device, std::string_view purpose, std::stop_token stop);
    void finishShutdown(const Device::ID& id, const std::string& name);

    std::shared_ptr<CoreServiceContext> m_context;
    std::optional<CoreDeviceSet> m_deviceSet;
    BorrowedRecords m_borrowedDeviceRecords;
    std::unordered_set<Device::ID> m_shuttingDownDeviceIDs;
    // Set when the shutdown of the device of that id has ended, whatever its outcome.
    std::unordered_map<Device::ID, Event> m_shutdownsEnded;
    // Set when the shutdown of an unlent device of that id has ended, whatever its outcome; the
    // number tells one shutdown of the device from a later one.
    struct UnlentShutdown {
        std::uint64_t number = 0;
        Event ended;
    };
    std::unordered_map<Device::ID, UnlentShutdown> m_unlentShutdowns;
    std::uint64_t m_unlentShutdownCount = 0;
    std::optional<SimulatorBudgetCoordinator> m_budgetCoordinator;
    BudgetIDs m_borrowBudgetIDs;
    std::optional<PasteboardSyncRegistry> m_pasteboardSyncRegistry;
    std::optional<LocationUpdateRegistry> m_locationUpdateRegistry;
    // A background shutdown that ends after its pool went touches nothing.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace vorlix
