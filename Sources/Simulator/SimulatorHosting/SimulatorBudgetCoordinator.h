#pragma once

#include "Base/Core/UUID.h"
#include "Simulator/Models/SimulatorBudget.h"

#include <vector>

namespace vorlix {

// Decides which borrowed simulators may run at once: one grant per borrowed device, and after
// every change the ordered list of grants that hold a slot, never longer than the budget
// allows, free grants before retained ones and earlier holders before newcomers. It only
// decides: the pool that owns it acts on the answers. Used on the CoreSimulatorActor's thread;
// nothing here suspends or fails.
class SimulatorBudgetCoordinator {
public:
    explicit SimulatorBudgetCoordinator(SimulatorBudget budget) : m_budget(budget) { }

    // A new grant; a prioritized one keeps the slot order's place of a holder.
    UUID registerGrant(bool prioritized);
    void release(const UUID& budgetID);
    bool hasBudget(const UUID& budgetID) const;
    void setRetained(bool retained, const UUID& budgetID);
    // Sends a free grant to the end of the holders.
    void requeue(const UUID& budgetID);

    const SimulatorBudget& budget() const { return m_budget; }
    // A change of the stored text rebalances, even when both resolve to the same limit.
    void setBudget(const SimulatorBudget& budget);

    const std::vector<UUID>& budgetOrder() const { return m_budgetOrder; }

private:
    struct Entry {
        UUID id;
        bool isRetained = false;
    };

    void rebalance();

    SimulatorBudget m_budget;
    std::vector<Entry> m_entries;
    std::vector<UUID> m_budgetOrder;
    // Scratch of the rebalance.
    std::vector<int> m_slots;
    std::vector<char> m_granted;
    std::vector<UUID> m_nextOrder;
};

} // namespace vorlix
