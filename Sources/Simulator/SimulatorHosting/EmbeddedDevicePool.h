#pragma once

#include "Simulator/SimulatorHosting/InternalDevicePool.h"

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
    // A background shutdown that ends after its pool went touches nothing.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace vorlix
