// The notes a turn's start hands the agent ahead of the user's message, from the project's
// reminder queue.
#include "AppServer/Turns/TurnReminders.h"

#include "AppServer/Projects/AgentContextTexts.h"
#include "AppServer/Projects/ProjectTracking.h"
#include "AppServer/Server/ProjectRegistry.h"

namespace vorlix::turnReminders {

void noteProjectFiles(AgentReminders& reminders, const ProjectRegistry& registry, const ProjectTracking& tracking,
    const AgentProject::ID& projectID, const std::filesystem::path& projectURL)
{
    const auto* record = registry.record(projectID);
    const auto branch = tracking.currentBranchName(projectID);
    const bool onDefaultBranch = isOnGitHubDefaultBranch(record && record->githubImport, branch ? *branch : std::nullopt);
    if (auto note = existingFilesContextText(projectURL, onDefaultBranch))
        reminders.addReminder(AgentReminder { std::move(*note), AgentReminder::Source::other }, projectID);
}

Taken take(AgentReminders& reminders, const AgentProject::ID& projectID, std::vector<ContentPart> parts)
{
    auto pending = reminders.reminders().pending(projectID);
    return Taken { reminders.takeReminderText(projectID, std::move(parts)), std::move(pending) };
}

void putBack(AgentReminders& queue, const AgentProject::ID& projectID, Taken taken)
{
    auto* reminders = std::any_cast<std::vector<AgentReminder>>(&taken.reminders);
    if (!reminders || reminders->empty())
        return;
    // Ahead of anything queued while the turn was starting, as they were taken.
    auto queuedSince = queue.reminders().take(projectID).value_or(std::vector<AgentReminder> {});
    for (auto& reminder : *reminders)
        queue.reminders().add(projectID, std::move(reminder));
    for (auto& reminder : queuedSince)
        queue.reminders().add(projectID, std::move(reminder));
}

} // namespace vorlix::turnReminders
