// The reminders queued for a project's agent and the project's restore state, as the rest of
// the server reads and changes them.
#include "AppServer/Projects/ProjectFiles.h"

#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Registry/ProjectSessions.h"

namespace vorlix {

// The body runs after the member initializers, so `this` is handed to the sessions with its
// services, registry and tracking already set.
ProjectFiles::ProjectFiles(Services services)
    : m_services(services)
    , m_projectRegistry(services.registry)
    , m_projectTracking(services.tracking)
{
    services.sessions.observeFolderChanges(this);
}

ProjectFiles::~ProjectFiles() = default;

// Watchers run one after another on the caller's stack, so rescanProject starts its scan only
// after they have returned.
void ProjectFiles::tell(Step step, const AgentProject::ID& projectID) const
{
    for (const auto& watcher : m_stepWatchers)
        watcher(step, projectID);
}

// noteFilesAdded and noteFilesMoved pass the paths as they came, before pathsInside drops any. The
// directory is the target of a move and is empty for added files.
void ProjectFiles::tellFileChange(
    const AgentProject::ID& projectID, const std::vector<ProjectFilePath>& paths, const std::optional<ProjectFilePath>& directory) const
{
    for (const auto& watcher : m_fileChangeWatchers)
        watcher(projectID, paths, directory);
}

void ProjectFiles::addReminder(AgentReminder reminder, const AgentProject::ID& projectID)
{
    m_reminders.add(projectID, std::move(reminder));
}

// Each reminder becomes a text part of its own ahead of the message: two reminders and one part
// give three parts, reminders first.
std::vector<ContentPart> ProjectFiles::takeReminderText(const AgentProject::ID& projectID, std::vector<ContentPart> parts)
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

bool ProjectFiles::hasPendingReminder(const AgentProject::ID& projectID, AgentReminder::Source source) const
{
    return m_reminders.hasPending(projectID, source);
}

// runFileChange asks this when its queued job starts, not when the change is queued, and drops the
// change unless the state is idle.
AppServerRestoreState ProjectFiles::restoreState(const AgentProject::ID& projectID) const
{
    return m_restoreStates.state(projectID);
}

} // namespace vorlix
