// The notes a turn's start hands the agent ahead of the user's message, from the project's
// reminder queue.
#include "AppServer/Turns/TurnReminders.h"

#include "AppServer/Projects/AgentContextTexts.h"
#include "AppServer/Projects/ProjectTracking.h"
#include "AppServer/Server/ProjectRegistry.h"

namespace vorlix::turnReminders {

void noteProjectFiles(AppServer& server, const AgentProject::ID& projectID)
{
    if (server.hasPendingReminder(projectID, AgentReminder::Source::newProjectScaffold))
        return;
    const auto* record = server.projectRegistry().record(projectID);
    const auto branch = server.projectTracking().currentBranchName(projectID);
    const bool onDefaultBranch = isOnGitHubDefaultBranch(record && record->githubImport, branch ? *branch : std::nullopt);
    if (auto note = existingFilesContextText(server.projectDirectoryURL(projectID), onDefaultBranch))
        server.addReminder(AgentReminder { std::move(*note), AgentReminder::Source::other }, projectID);
}

Taken take(AppServer& server, const AgentProject::ID& projectID, std::vector<ContentPart> parts)
{
    auto reminders = server.reminders().pending(projectID);
    return Taken { server.takeReminderText(projectID, std::move(parts)), std::move(reminders) };
}

void putBack(AppServer& server, const AgentProject::ID& projectID, Taken taken)
{
    auto* reminders = std::any_cast<std::vector<AgentReminder>>(&taken.reminders);
    if (!reminders || reminders->empty())
        return;
    // Ahead of anything queued while the turn was starting, as they were taken.
    auto queuedSince = server.reminders().take(projectID).value_or(std::vector<AgentReminder> {});
    for (auto& reminder : *reminders)
        server.reminders().add(projectID, std::move(reminder));
    for (auto& reminder : queuedSince)
        server.reminders().add(projectID, std::move(reminder));
}

} // namespace vorlix::turnReminders
