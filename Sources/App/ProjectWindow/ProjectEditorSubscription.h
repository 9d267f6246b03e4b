#pragma once

#include "App/Kit/OpenProject.h"
#include "Service/Records/AgentProject.h"
#include "Base/Async/TaskHandle.h"
#include "Service/Session/VorlixClient.h"

#include <functional>
#include <memory>
#include <optional>

namespace vorlix {

class AgentProjectController;
class EditorSocketConnection;
class ProjectStateManager;

// The controller that serves a project window's reference: the window's own, or for a remote
// project the one registered for its host; none for a host without one, whose project must not
// be looked for on another host's controller.
std::shared_ptr<AgentProjectController> windowProjectController(const ProjectReference& reference, std::shared_ptr<AgentProjectController> own);

// Keeps an agent or remote project's live subscriptions open in its controller while a window
// shows the project: one observation begun for the project shown, ended once (only after its
// begin has returned) when the window shows another project or goes. Main thread.
class ProjectEditorSubscription {
public:
    explicit ProjectEditorSubscription(std::shared_ptr<AgentProjectController> agentProjectController);
    ~ProjectEditorSubscription();
    ProjectEditorSubscription(const ProjectEditorSubscription&) = delete;
    ProjectEditorSubscription& operator=(const ProjectEditorSubscription&) = delete;

    void setProject(const OpenProject& project);

private:
    static Task<> observe(std::shared_ptr<AgentProjectController> controller, AgentProject::ID projectID, std::stop_token stop);

    std::shared_ptr<AgentProjectController> m_agentProjectController;
    std::optional<ProjectReference> m_key;
    std::unique_ptr<TaskHandle> m_task;
};

// Holds a classic project's shared edit stream while a window shows the project: retained
// once when the window shows it, released once when it shows another project or goes. Main
// thread.
class EditorSocketHold {
public:
    EditorSocketHold(std::shared_ptr<ProjectStateManager> stateManager, VorlixClient::Session* session);
    ~EditorSocketHold();
    EditorSocketHold(const EditorSocketHold&) = delete;
    EditorSocketHold& operator=(const EditorSocketHold&) = delete;

    void setProject(const OpenProject& project);
    const std::shared_ptr<EditorSocketConnection>& socketConnection() const { return m_connection; }

private:
    void release();

    std::shared_ptr<ProjectStateManager> m_stateManager;
    VorlixClient::Session* m_session;
    std::optional<OpenProject> m_key;
    std::shared_ptr<EditorSocketConnection> m_connection;
    std::function<void()> m_release;
};

} // namespace vorlix
