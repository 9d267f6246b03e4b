/*
 * Gives the console one way to read and clear runs of different kinds, by visiting the variant
 * held in the source. The server-run embedded case reads a preview group snapshot from the project
 * state and treats a missing one as idle and empty, while the other cases ask their controller.
 * Status steers the text: a failed build shows its output or failure message, anything else the
 * joined device logs. The fix-it prompt builds on both, and nothing is cached, so each call reads
 * the current state.
 */
#include "App/State/ConsoleSource.h"

#include "ProjectClient/Controller/AgentProjectState.h"
#include "Base/Core/Overloaded.h"
#include "Base/Text/Text.h"

#include <algorithm>

namespace vorlix {

namespace {

// The project server's preview group as this client last heard it, when it counts as live.
std::optional<PreviewGroupSnapshot> liveGroup(const std::shared_ptr<AgentProjectState>& state)
{
    // A null state and a group that is not ready both come out as absent, so callers need a single
    // check.
    return state ? state->readyPreviewGroup() : std::nullopt;
}

// The result points into the given group, so the caller must keep its snapshot in a local for as
// long as it uses the slot.
const PreviewSlotSnapshot* findSlot(const PreviewGroupSnapshot& group, const PreviewSlotID& id)
{
    const auto found = std::ranges::find_if(group.previewSlots, [&](const PreviewSlotSnapshot& slot) { return slot.id == id; });
    return found == group.previewSlots.end() ? nullptr : &*found;
}

void appendLogs(std::vector<std::string>& lines, const DeviceLogLines& logs)
{
    lines.insert(lines.end(), logs.begin(), logs.end());
}

template<class Controller>
std::vector<std::string> firstSlotLogs(const Controller& controller)
{
    // Sources other than the two embedded ones show the logs of their first slot only, and no
    // lines when there is no slot.
    const auto ids = controller.state().slotIDs();
    if (ids.empty())
        return {};
    const auto logs = controller.logs(ids.front());
    return { logs.begin(), logs.end() };
}

// Returns the trimmed text, not the original: "  ok \n" becomes "ok", and text of white space
// alone becomes absent.
std::optional<std::string> nonBlank(std::string_view text)
{
    std::string kept = trimmed(text);
    return kept.empty() ? std::nullopt : std::optional(std::move(kept));
}

} // namespace

ConsoleSource::ID ConsoleSource::id() const
{
    // Each alternative is named, with no generic fallback, so a new kind of source does not
    // compile until it is given an id here.
    return std::visit(Overloaded {
                          [](const Embedded&) { return ID::embedded; },
                          [](const EmbeddedLegacy&) { return ID::embedded; },
                          [](const XcodeSim&) { return ID::xcodeSim; },
                          [](const Device&) { return ID::device; },
                          [](const Mac&) { return ID::mac; },
                      },
        m_value);
}

std::string ConsoleSource::displayName() const
{
    // The visitor's branches must agree on one return type, hence the explicit std::string on
    // those that return literals.
    return std::visit(Overloaded {
                          [](const Embedded&) -> std::string { return "App Preview"; },
                          [](const EmbeddedLegacy&) -> std::string { return "App Preview"; },
                          [](const XcodeSim&) -> std::string { return "Xcode Simulator"; },
                          [](const Device& source) -> std::string {
                              // The name comes from the first slot's device. Without a slot, or
                              // when the controller knows no device for it, the general word
                              // stands in.
                              const auto ids = source.controller->state().slotIDs();
                              if (ids.empty())
                                  return "Device";
                              const auto device = source.controller->device(ids.front());
                              return device ? device->name : "Device";
                          },
                          [](const Mac&) -> std::string { return "My Mac"; },
                      },
        m_value);
}

RunStatus ConsoleSource::status() const
{
    return std::visit(Overloaded {
                          [](const Embedded& source) {
                              const auto group = liveGroup(source.state);
                              if (!group)
                                  return RunStatus::idle();
                              // Without a slot filter the whole group's status counts. With one,
                              // the first listed slot speaks for the tab, and a slot the group
                              // does not hold reads as idle, not as the group's status.
                              if (source.slotIDs.empty())
                                  return group->status;
                              const auto* slot = findSlot(*group, source.slotIDs.front());
                              return slot ? slot->status : RunStatus::idle();
                          },
                          [](const EmbeddedLegacy& source) {
                              // Here a first slot unknown to the controller falls through to the
                              // controller's overall status, unlike the server-run case above,
                              // which reports idle.
                              if (!source.slotIDs.empty()) {
                                  if (const auto slot = source.controller->state().slot(source.slotIDs.front()))
                                      return slot->status;
                              }
                              return source.controller->status().value();
                          },
                          [](const auto& source) { return source.controller->status().value(); },
                      },
        m_value);
}

std::vector<std::string> ConsoleSource::logLines() const
{
    return std::visit(Overloaded {
                          [](const Embedded& source) {
                              std::vector<std::string> lines;
                              const auto group = liveGroup(source.state);
                              if (!group)
                                  return lines;
                              // Unfiltered logs follow the group's slot order. Filtered logs
                              // follow the order of slotIDs, and ids the group does not hold are
                              // skipped.
                              if (source.slotIDs.empty()) {
                                  for (const auto& slot : group->previewSlots)
                                      appendLogs(lines, slot.deviceLogs);
                                  return lines;
                              }
                              for (const auto& id : source.slotIDs) {
                                  if (const auto* slot = findSlot(*group, id))
                                      appendLogs(lines, slot->deviceLogs);
                              }
                              return lines;
                          },
                          [](const EmbeddedLegacy& source) {
                              std::vector<std::string> lines;
                              // An empty filter is replaced by the controller's own slots, so one
                              // loop serves both cases.
                              const auto ids = source.slotIDs.empty() ? source.controller->state().slotIDs() : source.slotIDs;
                              for (const auto& id : ids)
                                  appendLogs(lines, source.controller->logs(id));
                              return lines;
                          },
                          [](const auto& source) { return firstSlotLogs(*source.controller); },
                      },
        m_value);
}

std::optional<std::string> ConsoleSource::consoleText() const
{
    // Read once, so the choice of branch and the failure message used further down come from the
    // same status.
    const RunStatus current = status();
    if (current.isBuildError()) {
        const std::optional<std::string> output = std::visit(Overloaded {
                                                                 [](const Embedded& source) -> std::optional<std::string> {
                                                                     const auto group = liveGroup(source.state);
                                                                     return group ? std::optional(group->buildOutput) : std::nullopt;
                                                                 },
                                                                 [](const auto& source) { return source.controller->buildOutput(); },
                                                             },
            m_value);
        // Falls back in steps: build output, then the failure's message, then a fixed sentence.
        // With output "\n" and message "No target", the text is "No target". A build error
        // therefore always yields some text, which consoleFixItPrompt builds on.
        if (output) {
            if (auto text = nonBlank(*output))
                return text;
        }
        if (auto message = nonBlank(current.failure()->message))
            return message;
        return "Build error.";
    }
    std::string joined;
    bool first = true;
    for (const auto& line : logLines()) {
        // The break goes between lines only, and empty lines inside the log survive: "a", "", "b"
        // become "a\n\nb". Blank lines at either end are trimmed by nonBlank afterwards.
        if (!first)
            joined.push_back('\n');
        joined.append(line);
        first = false;
    }
    return nonBlank(joined);
}

bool ConsoleSource::hasConsoleContent() const
{
    // The exact Embedded overload wins over the generic one, which would not compile for it
    // because Embedded has no controller. A null state counts as having no content.
    return std::visit(Overloaded {
                          [](const Embedded& source) { return source.state && source.state->hasConsoleContent(); },
                          [](const auto& source) { return source.controller->hasConsoleContent(); },
                      },
        m_value);
}

bool ConsoleSource::hasUnreadConsoleContent() const
{
    return std::visit(Overloaded {
                          [](const Embedded& source) { return source.state && source.state->hasUnreadConsoleContent(); },
                          [](const auto& source) { return source.controller->hasUnreadConsoleContent(); },
                      },
        m_value);
}

bool ConsoleSource::lastRunWasAutoRun() const
{
    return std::visit(Overloaded {
                          [](const Embedded& source) {
                              const auto group = liveGroup(source.state);
                              // Without a live group no trigger is known, and the answer is false.
                              return group && group->lastRunTrigger == RunTrigger::autoRun;
                          },
                          [](const auto& source) { return source.controller->lastRunTrigger() == RunTrigger::autoRun; },
                      },
        m_value);
}

bool ConsoleSource::lastRunWasNotByAgent() const
{
    return std::visit(Overloaded {
                          [](const Embedded& source) {
                              const auto group = liveGroup(source.state);
                              // Without a live group the answer is true, since no agent run is
                              // known. This is not the opposite of lastRunWasAutoRun: an automatic
                              // run makes both true.
                              return !group || group->lastRunTrigger != RunTrigger::agent;
                          },
                          [](const auto& source) { return source.controller->lastRunTrigger() != RunTrigger::agent; },
                      },
        m_value);
}

void ConsoleSource::markConsoleContentRead() const
{
    std::visit(Overloaded {
                   [](const Embedded& source) {
                       // Needs only the state, not a live group, so the unread mark can be taken
                       // away even while the group is not ready.
                       if (source.state)
                           source.state->setHasUnreadConsoleContent(false);
                   },
                   [](const auto& source) { source.controller->markConsoleRead(); },
               },
        m_value);
}

void ConsoleSource::clearConsole() const
{
    std::visit(Overloaded {
                   [](const Embedded& source) {
                       // The client's copy of the server's group is what the console shows;
                       // without a live group there is nothing to clear.
                       if (!liveGroup(source.state))
                           return;
                       // Dereferences previewGroup unchecked, so it may run only behind the live
                       // group check above.
                       const auto empty = [](AgentProjectState::SimulatorState& simulator) { simulator.previewGroup->clearConsole(); };
                       // The live subscription's state once it has its snapshot, else the one
                       // kept from the subscription before it (as the reads take them).
                       const auto& subscription = source.state->simulatorSubscription.value();
                       // A subscription that has no snapshot yet must not be the one edited: the
                       // console is still showing the saved state then, and clearing the wrong
                       // copy would leave the old text visible.
                       if (subscription && subscription->state().hasReceivedSnapshot)
                           subscription->updateState(empty);
                       else if (source.state->previousSimulatorState.value())
                           source.state->previousSimulatorState.mutate([&](auto& saved) { empty(*saved); });
                   },
                   [](const auto& source) { source.controller->clearConsole(); },
               },
        m_value);
}

bool ConsoleSource::isActive(const RunStatus& status)
{
    switch (status.statusCase()) {
    case RunStatus::Case::preparingDevice:
    case RunStatus::Case::building:
    case RunStatus::Case::running: return true;
    // An error that is not a build error does not count as active, so status alone decides nothing
    // for the error case.
    case RunStatus::Case::error: return status.isBuildError();
    case RunStatus::Case::idle:
    case RunStatus::Case::limitedByBudget: return false;
    }
    // Reached only by a value outside the listed cases, which counts as inactive.
    return false;
}

std::optional<std::string> consoleFixItPrompt(const std::optional<ConsoleSource>& source)
{
    // The status is checked first because consoleText returns plain device logs for a source that
    // has not failed, and those must not become a request to fix something.
    if (!source || !source->status().isBuildError())
        return std::nullopt;
    const auto text = source->consoleText();
    // consoleText reads the status again, and a build error always gives text, so this covers a
    // status that has moved on in between.
    if (!text)
        return std::nullopt;
    // For a failed build with neither output nor message, the request ends in "Logs:\nBuild
    // error.".
    return consoleFixItPromptPrefix + *text;
}

} // namespace vorlix
