#include "Simulator/SimulatorHosting/SimulatorBudgetCoordinator.h"

#include <algorithm>
#include <limits>
#include <cstring>

namespace vorlix {

namespace {

// Sixteen bytes compared as two words: a call to memcmp per probe would cost more than the probe.
bool sameID(const UUID& a, const UUID& b)
{
    std::uint64_t x[2];
    std::uint64_t y[2];
    std::memcpy(x, a.bytes().data(), sizeof(x));
    std::memcpy(y, b.bytes().data(), sizeof(y));
    return x[0] == y[0] && x[1] == y[1];
}

} // namespace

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
    // The entries by ID in an open-addressed table of their positions, and a granted mark per entry: every pass is one linear scan and
    // the scratch keeps its memory between rebalances.
    std::size_t capacity = 16;
    int bits = 4;
    while (capacity < m_entries.size() * 2) {
        capacity *= 2;
        ++bits;
    }
    m_slots.assign(capacity, -1);
    m_granted.assign(m_entries.size(), 0);
    auto slotOf = [&](const UUID& id) {
        std::uint64_t hash = 0;
        std::memcpy(&hash, id.bytes().data(), sizeof(hash));
        std::size_t slot = static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ull) >> (64 - bits));
        while (m_slots[slot] >= 0 && !sameID(m_entries[static_cast<std::size_t>(m_slots[slot])].id, id))
            slot = (slot + 1) & (capacity - 1);
        return slot;
    };
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const std::size_t slot = slotOf(m_entries[i].id);
        // The first entry of an ID stands for it, as a search in registration order finds it.
        if (m_slots[slot] < 0)
            m_slots[slot] = static_cast<int>(i);
    }
    std::vector<UUID>& granted = m_nextOrder;
    granted.clear();
    auto grant = [&](std::size_t index) {
        if (granted.size() < limit && !m_granted[index]) {
            m_granted[index] = 1;
            granted.push_back(m_entries[index].id);
        }
    };
    // Holders keep their places, then the other free grants, then the retained ones.
    for (const UUID& id : m_budgetOrder)
        if (const int index = m_slots[slotOf(id)]; index >= 0 && !m_entries[static_cast<std::size_t>(index)].isRetained)
            grant(static_cast<std::size_t>(index));
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (!m_entries[i].isRetained)
            grant(i);
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].isRetained)
            grant(i);
    std::swap(m_budgetOrder, granted);
}

} // namespace vorlix
