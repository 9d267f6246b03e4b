#pragma once

#include "Simulator/PrivateSimulatorBridge/CoreDevicePair.h"
#include "Simulator/SimulatorHosting/InternalDevicePool.h"
#include "Simulator/SimulatorHosting/LocationUpdateRegistry.h"
#include "Simulator/SimulatorHosting/PasteboardSyncRegistry.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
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

    // Never fails; a stale value or a return during the device's shutdown does nothing.
    Task<> returnDevice(Device device, std::stop_token stop = {}) override;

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

    // Made on first use.
    PasteboardSyncRegistry& pasteboardSyncRegistry();
    LocationUpdateRegistry& locationUpdateRegistry();

    // Returned devices whose shutdown is still running.
    const std::unordered_set<Device::ID>& shuttingDownDeviceIDs() const { return m_shuttingDownDeviceIDs; }

private:
    Task<> shutDownReturned(CoreDevice device, std::string name, std::weak_ptr<int> alive);
    void finishShutdown(const Device::ID& id, const std::string& name);

    std::shared_ptr<CoreServiceContext> m_context;
    std::optional<CoreDeviceSet> m_deviceSet;
    BorrowedRecords m_borrowedDeviceRecords;
    std::unordered_set<Device::ID> m_shuttingDownDeviceIDs;
    std::optional<SimulatorBudgetCoordinator> m_budgetCoordinator;
    BudgetIDs m_borrowBudgetIDs;
    std::optional<PasteboardSyncRegistry> m_pasteboardSyncRegistry;
    std::optional<LocationUpdateRegistry> m_locationUpdateRegistry;
    // A background shutdown that ends after its pool went touches nothing.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace vorlix
