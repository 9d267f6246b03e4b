/*
 * Plays scripted sequences against a SimulatorBudgetCoordinator and checks after each step who
 * holds a simulator slot, and in which order. The helper functions build steps whose lambdas act
 * on the coordinator and on a map from readable names to the UUIDs it handed out. The steps of one
 * script share that map, so a name has to be registered by an earlier step before it can be
 * retained or requeued. Releasing an unknown name is a case of its own.
 */
#include "Foundation/Platforms/ProcessInfo.h"
#include "Simulator/SimulatorHosting/SimulatorBudgetCoordinator.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace vorlix {
namespace {

using Memory = ProcessInfo::PhysicalMemoryCategory;

// One scripted step on named grants, and the names that hold a slot after it.
struct Step {
    std::string what;
    std::function<void(SimulatorBudgetCoordinator&, std::map<std::string, UUID>&)> run;
    // Compared with budgetOrder() as an exact sequence, not as a set. A grant that is registered
    // but waiting is left out.
    std::vector<std::string> order;
};

// The lambda captures by value because it runs after this function has returned. It stores the new
// UUID under the name, which is how later steps and the checks find the grant.
Step add(const std::string& name, bool prioritized, std::vector<std::string> order)
{
    return { "register " + name + (prioritized ? " prioritized" : ""),
        [=](SimulatorBudgetCoordinator& c, std::map<std::string, UUID>& ids) { ids[name] = c.registerGrant(prioritized); }, std::move(order) };
}

Step release(const std::string& name, std::vector<std::string> order)
{
    // An unregistered name gets a random UUID instead of ids[name], which would insert a default
    // UUID and put the name among the grants checked after the step.
    return { "release " + name,
        [=](SimulatorBudgetCoordinator& c, std::map<std::string, UUID>& ids) { c.release(ids.contains(name) ? ids[name] : UUID::random()); },
        std::move(order) };
}

Step retain(const std::string& name, bool retained, std::vector<std::string> order)
{
    return { (retained ? "retain " : "unretain ") + name,
        [=](SimulatorBudgetCoordinator& c, std::map<std::string, UUID>& ids) { c.setRetained(retained, ids[name]); }, std::move(order) };
}

Step requeue(const std::string& name, std::vector<std::string> order)
{
    return { "requeue " + name, [=](SimulatorBudgetCoordinator& c, std::map<std::string, UUID>& ids) { c.requeue(ids[name]); }, std::move(order) };
}

Step budget(SimulatorBudget value, std::vector<std::string> order)
{
    return { "budget " + value.rawValue(), [=](SimulatorBudgetCoordinator& c, std::map<std::string, UUID>&) { c.setBudget(value); },
        std::move(order) };
}

struct Script {
    std::string name;
    SimulatorBudget start;
    Memory memory;
    std::vector<Step> steps;
};

TEST(SimulatorBudgetCoordinator, KeepsHoldersFirstRetainedLastAndNeverMoreThanTheLimit)
{
    const auto fixed = SimulatorBudget::fixed;
    // The recommended rows show the limit following memory: one grant holds on low, three on
    // standard, at least four on high. In "the limit falls", going from 3 to 1 leaves A alone, but
    // B and C stay queued: releasing A lets B in, and raising the limit to 3 brings C back. In the
    // requeue script the retained B stays behind A even after A is requeued, so with a limit of 2
    // the newcomer C takes B's slot.
    const std::vector<Script> scripts = {
        { "prioritized beyond the limit, then a slot frees", fixed(2), Memory::standard,
            { add("A", true, { "A" }), add("B", true, { "A", "B" }), add("C", true, { "A", "B" }), release("A", { "B", "C" }) } },
        { "a first grant without priority", fixed(2), Memory::standard, { add("A", false, { "A" }) } },
        { "unlimited", SimulatorBudget::unlimited(), Memory::low,
            { add("A", false, { "A" }), add("B", true, { "A", "B" }), add("C", false, { "A", "B", "C" }) } },
        { "recommended on 32 GiB", SimulatorBudget::recommended(), Memory::high,
            { add("A", false, { "A" }), add("B", false, { "A", "B" }), add("C", false, { "A", "B", "C" }), add("D", false, { "A", "B", "C", "D" }) } },
        { "recommended on 16 GiB", SimulatorBudget::recommended(), Memory::standard,
            { add("A", false, { "A" }), add("B", false, { "A", "B" }), add("C", false, { "A", "B", "C" }), add("D", true, { "A", "B", "C" }) } },
        { "recommended on 8 GiB", SimulatorBudget::recommended(), Memory::low, { add("A", false, { "A" }), add("B", true, { "A" }) } },
        { "below one is one", fixed(0), Memory::high, { add("A", false, { "A" }), add("B", false, { "A" }) } },
        { "the limit falls", fixed(3), Memory::standard,
            { add("A", false, { "A" }), add("B", false, { "A", "B" }), add("C", false, { "A", "B", "C" }), budget(fixed(1), { "A" }),
                release("A", { "B" }), budget(fixed(3), { "B", "C" }) } },
        { "retained loses to a newcomer; a requeue goes last", fixed(1), Memory::standard,
            { add("A", false, { "A" }), retain("A", true, { "A" }), add("B", false, { "B" }), retain("A", false, { "B" }), requeue("A", { "B" }),
                release("B", { "A" }) } },
        { "requeue of a retained grant and a retain that changes nothing", fixed(2), Memory::standard,
            { add("A", false, { "A" }), add("B", false, { "A", "B" }), retain("B", true, { "A", "B" }), requeue("B", { "A", "B" }),
                retain("B", true, { "A", "B" }), requeue("A", { "A", "B" }), add("C", false, { "A", "C" }) } },
        { "recommended from fixed 3 on 16 GiB", fixed(3), Memory::standard,
            { add("A", false, { "A" }), add("B", false, { "A", "B" }), budget(SimulatorBudget::recommended(), { "A", "B" }) } },
        { "releasing what is not registered", fixed(1), Memory::standard, { add("A", false, { "A" }), release("nobody", { "A" }) } },
    };
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.name);
        // Declared before the coordinator, so the memory category is in force when that is built
        // and until the script ends.
        const ProcessInfo::PhysicalMemoryCategoryOverride memory(script.memory);
        SimulatorBudgetCoordinator coordinator(script.start);
        std::map<std::string, UUID> ids;
        for (const Step& step : script.steps) {
            SCOPED_TRACE(step.what);
            step.run(coordinator, ids);
            std::vector<UUID> expected;
            // at() throws for a name that no step has registered, so a slip in a row can't pass
            // unnoticed.
            for (const auto& name : step.order)
                expected.push_back(ids.at(name));
            EXPECT_EQ(coordinator.budgetOrder(), expected);
            // Released grants stay in ids, so this also checks that a released UUID no longer
            // reports a budget.
            for (const auto& [name, id] : ids)
                EXPECT_EQ(coordinator.hasBudget(id), std::ranges::find(step.order, name) != step.order.end()) << name;
        }
    }
}

} // namespace
} // namespace vorlix
