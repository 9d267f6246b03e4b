#include "Simulator/SimulatorHosting/SimulatorBudgetCoordinator.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace vorlix {

UUID SimulatorBudgetCoordinator::registerGrant(bool prioritized)
{
    const UUID id = UUID::random();
    m_entries.push_back({ id, false });
    if (prioritized)
        m_budgetOrder.push_back(id);
    rebalance();
    return id;
}

void SimulatorBudgetCoordinator::release(const UUID& budgetID)
{
    std::erase_if(m_entries, [&](const Entry& entry) { return entry.id == budgetID; });
    std::erase(m_budgetOrder, budgetID);
    rebalance();
}

bool SimulatorBudgetCoordinator::hasBudget(const UUID& budgetID) const
{
    return std::ranges::find(m_budgetOrder, budgetID) != m_budgetOrder.end();
}

void SimulatorBudgetCoordinator::setRetained(bool retained, const UUID& budgetID)
{
    const auto it = std::ranges::find(m_entries, budgetID, &Entry::id);
    if (it == m_entries.end() || it->isRetained == retained)
        return;
    it->isRetained = retained;
    rebalance();
}

void SimulatorBudgetCoordinator::requeue(const UUID& budgetID)
{
    const auto it = std::ranges::find(m_entries, budgetID, &Entry::id);
    if (it == m_entries.end() || it->isRetained)
        return;
    std::erase(m_budgetOrder, budgetID);
    m_budgetOrder.push_back(budgetID);
    rebalance();
}

void SimulatorBudgetCoordinator::setBudget(const SimulatorBudget& budget)
{
    const bool changed = budget.rawValue() != m_budget.rawValue();
    m_budget = budget;
    if (changed)
        rebalance();
}

void SimulatorBudgetCoordinator::rebalance()
{
    const SimulatorBudget resolved = SimulatorBudget::Setting::resolved(m_budget);
    const std::size_t limit = resolved.mode() == SimulatorBudget::Mode::fixed ? static_cast<std::size_t>(resolved.fixedCount())
                                                                               : std::numeric_limits<std::size_t>::max();
    std::unordered_set<UUID> free;
    for (const Entry& entry : m_entries)
        if (!entry.isRetained)
            free.insert(entry.id);
    std::vector<UUID> granted;
    auto grant = [&](const UUID& id, bool wanted) {
        if (wanted && granted.size() < limit && std::ranges::find(granted, id) == granted.end())
            granted.push_back(id);
    };
    // Holders keep their places, then the other free grants, then the retained ones.
    for (const UUID& id : m_budgetOrder)
        grant(id, free.contains(id));
    for (const Entry& entry : m_entries)
        grant(entry.id, free.contains(entry.id));
    for (const Entry& entry : m_entries)
        grant(entry.id, !free.contains(entry.id));
    m_budgetOrder = std::move(granted);
}

} // namespace vorlix
