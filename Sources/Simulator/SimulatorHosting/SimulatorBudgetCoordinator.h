#pragma once

#include "Base/Core/UUID.h"
#include "Simulator/Models/SimulatorBudget.h"

#include <optional>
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

    // The position in m_entries of the first entry with that ID.
    std::optional<std::size_t> indexOf(const UUID& budgetID) const;
    // Takes the entry at that position out of the slot order.
    void dropFromOrder(std::size_t index);

    SimulatorBudget m_budget;
    std::vector<Entry> m_entries;
    std::vector<UUID> m_budgetOrder;
    // Beside m_budgetOrder, the position of each of its IDs in m_entries: the rebalance walks
    // entries, never searches for IDs.
    std::vector<std::size_t> m_orderIndices;
    // Scratch of the rebalance, kept between calls.
    std::vector<char> m_granted;
    std::vector<std::size_t> m_nextIndices;
};

} // namespace vorlix
