// The reminders queued for a project's agent and the project's restore state, as the rest of
// the server reads and changes them.
#include "AppServer/Server/AppServer.h"

#include "Base/Async/Sleep.h"

namespace vorlix {

void AppServer::addReminder(AgentReminder reminder, const AgentProject::ID& projectID)
{
    m_reminders.add(projectID, std::move(reminder));
}

std::vector<ContentPart> AppServer::takeReminderText(const AgentProject::ID& projectID, std::vector<ContentPart> parts)
{
    auto reminders = m_reminders.take(projectID);
    if (!reminders || reminders->empty())
        return parts;
    std::vector<ContentPart> withReminders;
    withReminders.reserve(reminders->size() + parts.size());
    for (auto& reminder : *reminders)
        withReminders.push_back(ContentPart::text("<system-reminder>\n" + std::move(reminder.text) + "\n</system-reminder>"));
    for (auto& part : parts)
        withReminders.push_back(std::move(part));
    return withReminders;
}

bool AppServer::hasPendingReminder(const AgentProject::ID& projectID, AgentReminder::Source source) const
{
    return m_reminders.hasPending(projectID, source);
}

AppServerRestoreState AppServer::restoreState(const AgentProject::ID& projectID) const
{
    return m_restoreStates.state(projectID);
}

} // namespace vorlix
