#include "App/State/ProjectStateManager.h"

#include "Service/Session/Session.h"

namespace vorlix {

namespace {

// The state travels with the created project: the shared new-project state (with the running
// send it carries) gives way to a fresh one, or the project starts with a fresh state.
Task<OpenProject> adoptState(std::weak_ptr<ProjectStateManager> manager, Task<ClassicProject::ID> creation, bool takesNewProjectEntry)
{
    const ClassicProject::ID id = co_await std::move(creation);
    const OpenProject project = OpenProject::existing(ProjectReference(id));
    if (const auto self = manager.lock()) {
        if (!takesNewProjectEntry) {
            self->setState(std::make_shared<ProjectState>(), project);
        } else {
            self->setState(self->newProjectEntry(), project);
            self->setState(std::make_shared<ProjectState>(), OpenProject::makeNew(ProjectSource::classic));
        }
    }
    co_return project;
}

} // namespace

std::string ProjectStateManager::uniqueProjectName(const std::string& name, const std::unordered_set<std::string>& taken)
{
    if (!taken.contains(name))
        return name;
    for (std::size_t number = 2;; ++number) {
        std::string candidate = name + " " + std::to_string(number);
        if (!taken.contains(candidate))
            return candidate;
    }
}

Task<OpenProject> ProjectStateManager::createProject(VorlixClient::Session& session, std::optional<std::string> name, std::stop_token stop)
{
    return createNamedProject(session, std::move(name), CreatedState::fresh, std::move(stop));
}

Task<OpenProject> ProjectStateManager::createClassicProject(
    VorlixClient::Session& session, std::optional<std::string> name, std::stop_token stop)
{
    return createNamedProject(session, std::move(name), CreatedState::newProjectEntry, std::move(stop));
}

Task<OpenProject> ProjectStateManager::createNamedProject(
    VorlixClient::Session& session, std::optional<std::string> name, CreatedState createdState, std::stop_token stop)
{
    std::unordered_set<std::string> taken;
    for (const auto& [id, project] : session.projects())
        taken.insert(project.name);
    std::string unique = uniqueProjectName(name.value_or("New Project"), taken);
    // The session's request copies what it needs before it suspends.
    return adoptState(
        weak_from_this(), session.createProject(std::move(unique), std::move(stop)), createdState == CreatedState::newProjectEntry);
}

} // namespace vorlix
