#pragma once

#include "AI/Agent/ContentPart.h"
#include "AppServer/Records/AgentReminder.h"
#include "ProjectProtocol/Protocol/AppServerRestoreState.h"
#include "Service/Records/AgentProject.h"

#include <optional>
#include <vector>

namespace vorlix {

// What a turn asks of the project files' owner: the notes queued for the agent, taken into the
// turn's message or put back when it does not start, and whether an earlier version of the
// project is being previewed (a turn's changes are not committed then).
class AgentReminders {
public:
    virtual ~AgentReminders() = default;

    // Queues the note of the project's files for a new conversation. The caller leaves it out
    // when the project's new scaffold is to be described instead.
    virtual void noteProjectFiles(const AgentProject::ID& projectID) = 0;
    // Queued behind the project's earlier notes.
    virtual void addReminder(AgentReminder reminder, const AgentProject::ID& projectID) = 0;
    // The project's notes in the order they were queued; the queue keeps them.
    virtual std::vector<AgentReminder> pendingReminders(const AgentProject::ID& projectID) const = 0;
    // Takes the project's notes; none when the project had none (an emptied list is still one).
    virtual std::optional<std::vector<AgentReminder>> takeReminders(const AgentProject::ID& projectID) = 0;
    // The user's parts, led by one "<system-reminder>" text part per queued reminder; the
    // project's queue is empty afterwards.
    virtual std::vector<ContentPart> takeReminderText(const AgentProject::ID& projectID, std::vector<ContentPart> parts) = 0;
    virtual bool hasPendingReminder(const AgentProject::ID& projectID, AgentReminder::Source source) const = 0;
    // Idle unless an earlier version of the project is being previewed.
    virtual AppServerRestoreState restoreState(const AgentProject::ID& projectID) const = 0;
};

} // namespace vorlix
