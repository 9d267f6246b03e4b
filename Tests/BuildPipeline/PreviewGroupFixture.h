/*
 * Builds a group, collects its event stream and turns the events into strings, so that tests can
 * compare whole sequences in one check. makeGroup takes the stream from a fresh group; eventTexts
 * lets the loop settle, describes what was collected and empties the collector, so a read covers
 * just what came after the last one. The helpers prepare devices and destinations for the slots.
 */
#pragma once

// A preview group over scripted destinations, with its events read on the side as short texts.

#include "BuildPipeline/Preview/PreviewGroupController.h"
#include "BuildPipeline/Run/EmbeddedRunDestination.h"
#include "BuildRequests.h"
#include "ScriptedRunDestination.h"
#include "Support/AwaitTask.h"
#include "Support/StreamCollector.h"

#include <gtest/gtest.h>

#include <cctype>

namespace vorlix::preview_group_tests {

using test::ScriptedRunDestination;
using Group = PreviewGroupController<ScriptedRunDestination>;
using Preparation = ScriptedRunDestination::Preparation;
using Family = Device::Family;
using Kind = RunStatus::ErrorKind;

inline bool isLowerCaseUUID(const std::string& text)
{
    // Digits and hyphens pass the second test, so only upper-case letters are refused. The
    // parameter is an unsigned char because std::isupper is not defined for negative values.
    return UUID::fromString(text) && std::ranges::none_of(text, [](unsigned char c) { return std::isupper(c); });
}

inline Preparation deviceNamed(const std::string& name, std::shared_ptr<test::ScriptedActions> actions = nullptr)
{
    test::ScriptedDevice device = test::scriptedDevice(name);
    device.actions = std::move(actions);
    return Preparation { device, std::nullopt, std::nullopt, std::nullopt };
}

inline Preparation refusedByBudget()
{
    // No device and nothing else: a slot that acquires with this gets none and shows itself as
    // limited by the budget.
    return Preparation { std::nullopt, std::nullopt, std::nullopt, std::nullopt };
}

inline ScriptedRunDestination destinationFor(std::optional<Family> family)
{
    ScriptedRunDestination destination;
    destination.script->preferredFamily = family;
    return destination;
}

// The event as a short text: its case, with the slot event's case or the status where it has one.
inline std::string describe(const PreviewGroupEvent& event)
{
    // Events without a branch below stay a bare name, such as "runnableSlotIDsChanged". A slot's
    // status change reads "slotEvent(second:statusChanged:preparingDevice)".
    std::string text(event.typeName());
    if (const auto* slotEvent = event.as<PreviewGroupEvent::SlotEvent>()) {
        text += "(" + slotEvent->slotID.rawValue + ":" + std::string(slotEvent->event.typeName());
        if (const auto* changed = slotEvent->event.as<PreviewSlotEvent::StatusChanged>())
            text += ":" + std::string(rawValue(changed->status.statusCase()));
        text += ")";
    } else if (const auto* changed = event.as<PreviewGroupEvent::StatusChanged>()) {
        text += "(" + std::string(rawValue(changed->status.statusCase())) + ")";
    } else if (const auto* added = event.as<PreviewGroupEvent::SlotAdded>()) {
        // A slot added at the front reads "slotAdded(added@0)"; a hyphen stands where the event
        // has no index.
        text += "(" + added->slot.id.rawValue + "@" + (added->insertionIndex ? std::to_string(*added->insertionIndex) : "-") + ")";
    } else if (const auto* removed = event.as<PreviewGroupEvent::SlotRemoved>()) {
        text += "(" + removed->slotID.rawValue + ")";
    }
    return text;
}

// What the group told since the last look, once the event loop has settled.
inline std::vector<std::string> takeEventTexts(test::StreamCollector<PreviewGroupEvent>& collector)
{
    test::drainEvents();
    std::vector<std::string> texts;
    for (const PreviewGroupEvent& event : collector.elements)
        texts.push_back(describe(event));
    collector.elements.clear();
    return texts;
}

// A group over scripted destinations, with its events read on the side.
class PreviewGroupControllerTest : public ::testing::Test {
protected:
    void SetUp() override { makeGroup(); }

    void makeGroup()
    {
        // The collector reads the old group's stream, so it goes before that group is replaced.
        collector.reset();
        group = std::make_unique<Group>(nullptr, destination);
        first = group->slotOrder().value().front();
        collector = std::make_unique<test::StreamCollector<PreviewGroupEvent>>(std::move(group->events()));
        // The events of the construction are let in first and then dropped; clearing without
        // draining would leave them for the test's first read.
        test::drainEvents();
        collector->elements.clear();
    }

    std::vector<std::string> eventTexts() { return takeEventTexts(*collector); }

    PreviewSlotID add(const std::string& name, std::optional<std::int64_t> index = std::nullopt, ScriptedRunDestination on = {},
        std::optional<std::string> targetName = std::nullopt)
    {
        // The name doubles as target id, and the final false asks for no device, so adding a slot
        // leaves its destination alone.
        return group->addSlot(std::move(on), PreviewSlotID(name), targetName, targetName, index, false);
    }

    void emitSlotStatus(const PreviewSlotID& id, RunStatus status)
    {
        // Goes past the slot's controller, so a status can be told for an id the group does not
        // hold.
        group->emitEvent(
            { PreviewGroupEvent::SlotEvent { id, PreviewSlotEvent { PreviewSlotEvent::StatusChanged { std::move(status) } } } });
    }

    // Members are destroyed in reverse order, so this one goes last, after the collector and the
    // group.
    test::DrainEventsAtEnd drain;
    ScriptedRunDestination destination;
    std::unique_ptr<Group> group;
    PreviewSlotID first;
    std::unique_ptr<test::StreamCollector<PreviewGroupEvent>> collector;
};

} // namespace vorlix::preview_group_tests
