#pragma once

#include "AI/Agent/ContentPart.h"
#include "AppServer/Projects/AgentReminderQueue.h"
#include "AppServer/Projects/ProjectRestoreStates.h"
#include "Service/Records/AgentProject.h"

#include <vector>

namespace vorlix {

// What a turn asks of the project files' owner: the notes queued for the agent, taken into the
// turn's message or put back when it does not start, and whether an earlier version of the
// project is being previewed (a turn's changes are not committed then).
class AgentReminders {
public:
    virtual ~AgentReminders() = default;

    virtual AgentReminderQueue& reminders() = 0;
    virtual void addReminder(AgentReminder reminder, const AgentProject::ID& projectID) = 0;
    // The user's parts, led by one "<system-reminder>" text part per queued reminder; the
    // project's queue is empty afterwards.
    virtual std::vector<ContentPart> takeReminderText(const AgentProject::ID& projectID, std::vector<ContentPart> parts) = 0;
    virtual bool hasPendingReminder(const AgentProject::ID& projectID, AgentReminder::Source source) const = 0;
    // Idle unless an earlier version of the project is being previewed.
    virtual AppServerRestoreState restoreState(const AgentProject::ID& projectID) const = 0;
};

} // namespace vorlix
