/*
 * Opens a share link by finding or making a project for it and then opening that project's window.
 * openShareLink is the outer step: it holds the loading flag for the whole run and turns failures
 * into an alert. openSharedProject does the choosing and returns a project reference, or none when
 * the user declines. It suspends at the preview, the questions and the copying, so it works on its
 * own copies of the projects and looks the session up again where it needs it later.
 */
#include "App/URLActions/URLActionHandler.h"

#include "App/State/ProjectStateManager.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "Base/Core/Error.h"
#include "Service/Session/Session.h"

#include <algorithm>

// The shared-project flow of the URL action handler: an unchanged copy of the share reopens at
// once; otherwise the user is asked, and gets a new copy or the project already made.

namespace vorlix {

namespace {

bool isCopy(const AgentProject& project, const std::string& id)
{
    return project.remixShareIdentifier && project.remixShareIdentifier->rawValue() == id;
}

bool isSource(const AgentProject& project, const std::string& id)
{
    return std::any_of(project.activeShareIDs.begin(), project.activeShareIDs.end(), [&](const auto& share) { return share.rawValue() == id; });
}

} // namespace

Task<> URLActionHandler::openShareLink(std::string id, std::stop_token stop)
{
    // A link that comes while another is being opened is dropped.
    if (m_shareLinkState.isLoading.value())
        co_return;
    m_shareLinkState.isLoading.set(true);
    std::exception_ptr failure;
    try {
        if (const auto reference = co_await openSharedProject(std::move(id), stop))
            m_environment.openProjectWindow(OpenProject::existing(*reference));
    } catch (...) {
        failure = std::current_exception();
    }
    // Cancellation is passed on to the caller without an alert, but the loading flag is cleared
    // first, since a flag left set would make every later link be dropped.
    if (failure && isCancellation(failure)) {
        m_shareLinkState.isLoading.set(false);
        std::rethrow_exception(failure);
    }
    if (failure) {
        // Stored before the flag is raised, so that whatever reacts to the flag finds the error in
        // place.
        m_shareLinkState.error = failure;
        m_shareLinkState.isErrorPresented.set(true);
        presentFailureAlert();
    }
    m_shareLinkState.isLoading.set(false);
}

Task<std::optional<ProjectReference>> URLActionHandler::openSharedProject(std::string id, std::stop_token stop)
{
    VorlixClient::Session* current = session();
    if (!current)
        throw GenericError("Not signed in");
    // Held by value, because the session's project list can change while this coroutine is
    // suspended.
    std::vector<AgentProject> copies;
    std::optional<AgentProject> source;
    for (const auto& [projectID, project] : current->agentProjects()) {
        if (isCopy(project, id))
            copies.push_back(project);
        if (!source && isSource(project, id))
            source = project;
    }
    // Oldest first. If the copies made at 10 and 20 were both edited, the one from 10 is offered;
    // if only the first was edited, the one from 20 reopens without a question.
    std::stable_sort(copies.begin(), copies.end(), [](const AgentProject& a, const AgentProject& b) { return a.createdAt < b.createdAt; });
    for (const auto& copy : copies) {
        if (copy.updatedAt == copy.createdAt)
            co_return ProjectReference(copy.id);
    }
    // The project the share was made from is offered only when there is no copy.
    const std::optional<AgentProject> existing = copies.empty() ? source : std::optional(copies.front());

    const SharedProjectPreview preview = co_await current->sharedProjectPreview(id, stop);
    bool forceCopy = false;
    if (!existing) {
        if (!co_await presentShareConfirmation(preview, stop))
            co_return std::nullopt;
    } else {
        // True when the project offered is itself the one that was shared, so the question can
        // tell the two cases apart.
        const bool kind = source && source->id == existing->id;
        switch (co_await presentExistingShareConfirmation(preview, *existing, kind, stop)) {
        case ModifiedShareLinkAction::openExisting: co_return ProjectReference(existing->id);
        case ModifiedShareLinkAction::cancel: co_return std::nullopt;
        case ModifiedShareLinkAction::addNewCopy: forceCopy = true; break;
        }
    }

    // The shared pointer keeps the controller alive across the awaits below.
    const std::shared_ptr<AgentProjectController> controller = m_environment.stateManager ? m_environment.stateManager->agentProjectController() : nullptr;
    if (!controller)
        throw GenericError("Not signed in");
    ProjectReference reference;
    if (std::holds_alternative<SharedProjectPreview::ClassicSharePreview>(preview.value)) {
        // The session of the moment: the alert may have been open across a sign-out.
        VorlixClient::Session* now = session();
        if (!now)
            throw GenericError("Not signed in");
        reference = ProjectReference(co_await now->remixSharedProject(id, stop));
    } else {
        reference = ProjectReference(co_await controller->remixProject(id, forceCopy, stop));
    }
    // Awaited before the reference goes back, so the window opens only after the project list has
    // been refreshed.
    co_await controller->refreshProjects(stop);
    co_return reference;
}

} // namespace vorlix
