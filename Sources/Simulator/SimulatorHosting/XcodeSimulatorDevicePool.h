#pragma once

#include "Simulator/SimulatorHosting/InternalDevicePool.h"

#include <functional>
#include <optional>

namespace vorlix {

// The simulators of Xcode's own device set, the ones its Simulator app shows. Loans here are
// outside the budget; a device is never deleted, never prepared for reuse and given no location
// or pasteboard: the set is the user's, and what we leave in it is what they find there. A
// returned device is shut down only when its loan booted it (the shared return waits for that);
// any other is left as it is.
class XcodeSimulatorDevicePool final : public InternalDevicePool {
public:
    // The application's one pool, made on first use.
    static XcodeSimulatorDevicePool& shared();

    // A pool of its own (tests); the application uses shared().
    XcodeSimulatorDevicePool() = default;

    // Brings the Simulator app up with "open -a Simulator". Never fails: a missing or failing
    // "open" only leaves the app where it was.
    static Task<> openSimulatorApp(std::stop_token stop = {});

    std::shared_ptr<CoreServiceContext>& context() override { return m_context; }
    std::optional<CoreDeviceSet>& deviceSet() override { return m_deviceSet; }
    BorrowedRecords& borrowedDeviceRecords() override { return m_borrowedDeviceRecords; }
    SimulatorBudgetCoordinator& budgetCoordinator() override;
    BudgetIDs& borrowBudgetIDs() override { return m_borrowBudgetIDs; }
    std::filesystem::path deviceSetURL() const override;
    bool isEmbedded() const override { return false; }
    bool usesBudget() const override { return false; }
    void stopDeviceServices(const Device&) override { }
    Task<> prepareForReuse(CoreDevice device, std::stop_token stop = {}) override;
    Task<> deleteDevices(std::vector<CoreDevice> devices, CoreDeviceSet set, std::stop_token stop = {}) override;
    void resetDeviceServices() override { }

private:
    std::shared_ptr<CoreServiceContext> m_context;
    std::optional<CoreDeviceSet> m_deviceSet;
    BorrowedRecords m_borrowedDeviceRecords;
    std::optional<SimulatorBudgetCoordinator> m_budgetCoordinator;
    BudgetIDs m_borrowBudgetIDs;
};

} // namespace vorlix
