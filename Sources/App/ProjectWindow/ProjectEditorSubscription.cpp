/*
 * Keeps a project's live data open for as long as a window shows it. Both classes are told the
 * window's current project through setProject, skip a repeat that needs no work, and drop their
 * old hold before taking a new one. One holds an observation inside a stoppable task, the other a
 * shared connection with the callback that gives it back.
 */
#include "App/ProjectWindow/ProjectEditorSubscription.h"

#include "App/State/ProjectStateManager.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "Base/Async/Sleep.h"
#include "Base/Logging/Console.h"
#include "Service/Streams/EditorSocketConnection.h"
#include "Foundation/Utilities/DisplayDescription.h"

#include <chrono>

namespace vorlix {

namespace {

// The sleep is repeated, so this length sets how often the task wakes, not how long an observation
// lasts.
constexpr auto holdStep = std::chrono::seconds(86400);

} // namespace

std::shared_ptr<AgentProjectController> windowProjectController(const ProjectReference& reference, std::shared_ptr<AgentProjectController> own)
{
    if (const auto* remote = std::get_if<ProjectReference::Remote>(&reference.value))
        return AgentProjectController::controller(remote->server);
    return own;
}

ProjectEditorSubscription::ProjectEditorSubscription(std::shared_ptr<AgentProjectController> agentProjectController)
    : m_agentProjectController(std::move(agentProjectController))
{ }

ProjectEditorSubscription::~ProjectEditorSubscription() = default;

void ProjectEditorSubscription::setProject(const OpenProject& project)
{
    const auto projectID = project.agentProjectID();
    const auto key = projectID ? std::optional(*project.reference()) : std::nullopt;
    // A repeat of the same key is skipped while its task exists. When no controller was found last
    // time there is a key but no task, so the same project is tried again.
    if (key == m_key && (m_task || !key))
        return;
    m_key = key;
    // The old observation ends from its own task, after its begin returned.
    m_task.reset();
    if (!key)
        return;
    auto controller = windowProjectController(*key, m_agentProjectController);
    if (!controller)
        return;
    m_task = std::make_unique<TaskHandle>(
        [controller, id = *projectID](std::stop_token stop) { return observe(controller, id, std::move(stop)); });
}

Task<> ProjectEditorSubscription::observe(std::shared_ptr<AgentProjectController> controller, AgentProject::ID projectID, std::stop_token stop)
{
    // Not stopped midway: each begin is paired with exactly one end below.
    co_await controller->beginEditorObservation(projectID);
    // The try starts after the begin, so a begin that throws is not followed by an end. The loop
    // is left by an exception alone, which makes the catch the one place where the observation
    // ends.
    try {
        while (true)
            co_await sleep(holdStep, stop);
    } catch (...) {
        controller->endEditorObservation(projectID);
        throw;
    }
}

EditorSocketHold::EditorSocketHold(std::shared_ptr<ProjectStateManager> stateManager, VorlixClient::Session* session)
    : m_stateManager(std::move(stateManager)), m_session(session)
{ }

EditorSocketHold::~EditorSocketHold()
{
    release();
}

void EditorSocketHold::setProject(const OpenProject& project)
{
    if (m_key == project)
        return;
    release();
    // Set before the retain, so a retain that throws is not tried again for an equal value.
    m_key = project;
    const auto classicID = project.classicProjectID();
    if (!classicID || !m_stateManager || !m_session)
        return;
    try {
        auto retained = m_stateManager->retainSocketConnection(*classicID, *m_session);
        m_connection = std::move(retained.connection);
        m_release = std::move(retained.release);
    } catch (...) {
        Console::line("socket task ended with unexpected error: " + displayDescription(std::current_exception()));
    }
}

void EditorSocketHold::release()
{
    m_connection.reset();
    // The callback is emptied before it runs, so a second release, such as the destructor's, gives
    // nothing back twice.
    if (auto give = std::exchange(m_release, nullptr))
        give();
}

} // namespace vorlix
