#pragma once

#include "AppServer/Records/AgentReminder.h"
#include "Service/Records/AgentProject.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vorlix {

// The reminders queued for each project's next message, in the order they were queued. They
// live in memory only: an application that quits loses them. Main thread only.
class AgentReminderQueue {
public:
    void add(const AgentProject::ID& projectID, AgentReminder reminder);
    // The project's list becomes this one reminder; whatever was queued before is dropped.
    void replaceAll(const AgentProject::ID& projectID, AgentReminder reminder);
    // Takes the project's list; none when the project had none (an emptied list is still one).
    std::optional<std::vector<AgentReminder>> take(const AgentProject::ID& projectID);
    std::vector<AgentReminder> pending(const AgentProject::ID& projectID) const;
    bool hasPending(const AgentProject::ID& projectID, AgentReminder::Source source) const;
    // The project was removed.
    void removeProject(const AgentProject::ID& projectID) { m_reminders.erase(projectID); }
    // Sign-out and shutdown.
    void clear() { m_reminders.clear(); }

private:
    std::unordered_map<AgentProject::ID, std::vector<AgentReminder>> m_reminders;
};

} // namespace vorlix
