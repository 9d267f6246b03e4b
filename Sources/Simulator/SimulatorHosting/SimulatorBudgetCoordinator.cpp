#include "Simulator/SimulatorHosting/SimulatorBudgetCoordinator.h"

#include <algorithm>
#include <limits>

namespace vorlix {

std::optional<std::size_t> SimulatorBudgetCoordinator::indexOf(const UUID& budgetID) const
{
    const auto it = std::ranges::find(m_entries, budgetID, &Entry::id);
    if (it == m_entries.end())
        return std::nullopt;
    return static_cast<std::size_t>(it - m_entries.begin());
}

void SimulatorBudgetCoordinator::dropFromOrder(std::size_t index)
{
    for (std::size_t i = 0; i < m_orderIndices.size();) {
        if (m_orderIndices[i] == index) {
            m_orderIndices.erase(m_orderIndices.begin() + static_cast<std::ptrdiff_t>(i));
            m_budgetOrder.erase(m_budgetOrder.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

UUID SimulatorBudgetCoordinator::registerGrant(bool prioritized)
{
    const UUID id = UUID::random();
    m_entries.push_back({ id, false });
    if (prioritized) {
        m_budgetOrder.push_back(id);
        m_orderIndices.push_back(m_entries.size() - 1);
    }
    rebalance();
    return id;
}

void SimulatorBudgetCoordinator::release(const UUID& budgetID)
{
    // Every entry of the ID goes, last first, so the positions still to drop stay valid.
    for (std::size_t index = m_entries.size(); index-- > 0;) {
        if (m_entries[index].id != budgetID)
            continue;
        dropFromOrder(index);
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
        for (std::size_t& position : m_orderIndices)
            if (position > index)
                --position;
    }
    rebalance();
}

bool SimulatorBudgetCoordinator::hasBudget(const UUID& budgetID) const
{
    return std::ranges::find(m_budgetOrder, budgetID) != m_budgetOrder.end();
}

void SimulatorBudgetCoordinator::setRetained(bool retained, const UUID& budgetID)
{
    const auto index = indexOf(budgetID);
    if (!index || m_entries[*index].isRetained == retained)
        return;
    m_entries[*index].isRetained = retained;
    rebalance();
}

void SimulatorBudgetCoordinator::requeue(const UUID& budgetID)
{
    const auto index = indexOf(budgetID);
    if (!index || m_entries[*index].isRetained)
        return;
    dropFromOrder(*index);
    m_budgetOrder.push_back(budgetID);
    m_orderIndices.push_back(*index);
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
    // A granted mark per entry; the scratch keeps its memory between rebalances.
    m_granted.assign(m_entries.size(), 0);
    std::vector<std::size_t>& granted = m_nextIndices;
    granted.clear();
    auto grant = [&](std::size_t index) {
        if (!m_granted[index]) {
            m_granted[index] = 1;
            granted.push_back(index);
        }
    };
    // Holders keep their places, then the other free grants, then the retained ones; a full
    // order ends the passes.
    for (std::size_t i = 0; i < m_orderIndices.size() && granted.size() < limit; ++i)
        if (!m_entries[m_orderIndices[i]].isRetained)
            grant(m_orderIndices[i]);
    for (std::size_t i = 0; i < m_entries.size() && granted.size() < limit; ++i)
        if (!m_entries[i].isRetained)
            grant(i);
    for (std::size_t i = 0; i < m_entries.size() && granted.size() < limit; ++i)
        if (m_entries[i].isRetained)
            grant(i);
    std::swap(m_orderIndices, granted);
    m_budgetOrder.resize(m_orderIndices.size());
    for (std::size_t i = 0; i < m_orderIndices.size(); ++i)
        m_budgetOrder[i] = m_entries[m_orderIndices[i]].id;
}

} // namespace vorlix
