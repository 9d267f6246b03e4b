// The notes a turn's start hands the agent ahead of the user's message, from the project's
// reminder queue.
#include "AppServer/Turns/TurnReminders.h"

namespace vorlix::turnReminders {

Taken take(AgentReminders& reminders, const AgentProject::ID& projectID, std::vector<ContentPart> parts)
{
    auto pending = reminders.pendingReminders(projectID);
    return Taken { reminders.takeReminderText(projectID, std::move(parts)), std::move(pending) };
}

void putBack(AgentReminders& queue, const AgentProject::ID& projectID, Taken taken)
{
    auto* reminders = std::any_cast<std::vector<AgentReminder>>(&taken.reminders);
    if (!reminders || reminders->empty())
        return;
    // Ahead of anything queued while the turn was starting, as they were taken.
    auto queuedSince = queue.takeReminders(projectID).value_or(std::vector<AgentReminder> {});
    for (auto& reminder : *reminders)
        queue.addReminder(std::move(reminder), projectID);
    for (auto& reminder : queuedSince)
        queue.addReminder(std::move(reminder), projectID);
}

} // namespace vorlix::turnReminders
