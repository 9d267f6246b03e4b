/*
 * Keeps one ordered list of reminders per project in a map. Adding creates the list on demand,
 * taking moves it out together with its map entry, and the const queries look it up without
 * creating one. That keeps a project without a list distinct from one whose list is empty.
 */
#include "AppServer/Projects/AgentReminderQueue.h"

#include <algorithm>

namespace vorlix {

void AgentReminderQueue::add(const AgentProject::ID& projectID, AgentReminder reminder)
{
    m_reminders[projectID].push_back(std::move(reminder));
}

void AgentReminderQueue::replaceAll(const AgentProject::ID& projectID, AgentReminder reminder)
{
    // Creates the list if the project has none, so this also works as a first add.
    auto& list = m_reminders[projectID];
    list.clear();
    list.push_back(std::move(reminder));
}

std::optional<std::vector<AgentReminder>> AgentReminderQueue::take(const AgentProject::ID& projectID)
{
    auto found = m_reminders.find(projectID);
    if (found == m_reminders.end())
        return std::nullopt;
    // The list has to be moved out before the erase, which destroys the vector `found` refers to.
    auto list = std::move(found->second);
    m_reminders.erase(found);
    return list;
}

std::vector<AgentReminder> AgentReminderQueue::pending(const AgentProject::ID& projectID) const
{
    // Returns a copy: later changes to the queue do not reach it, and the reminders stay queued.
    const auto found = m_reminders.find(projectID);
    return found == m_reminders.end() ? std::vector<AgentReminder> {} : found->second;
}

bool AgentReminderQueue::hasPending(const AgentProject::ID& projectID, AgentReminder::Source source) const
{
    const auto found = m_reminders.find(projectID);
    return found != m_reminders.end()
        && std::any_of(found->second.begin(), found->second.end(), [source](const AgentReminder& reminder) { return reminder.source == source; });
}

} // namespace vorlix
