#pragma once

#include "App/Kit/OpenProject.h"
#include "AI/Agent/ContentPart.h"
#include "Service/Records/ContentBlockParam.h"
#include "App/State/ProjectState.h"
#include "Base/Async/Task.h"
#include "Base/Logging/Logger.h"
#include "Service/Session/ObservedField.h"
#include "Service/Session/VorlixClient.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vorlix {

class AgentProjectController;
class EditorSocketConnection;

// Whether the text's first character that is not white space is "/": the agents' own commands,
// which a message never carries.
bool isSlashCommand(const std::string& text);


// The per-project composer and send state of the signed-in session: one ProjectState per
// existing project, made on first request, and one shared by every window of a project not
// created yet. Every message a window sends goes through sendMessage(); what fails stays here
// (or in the controller, for agent projects) as data for the window's alert. Made at sign-in
// with the session's project client controller, dropped at sign-out. Main thread only.
class ProjectStateManager : public std::enable_shared_from_this<ProjectStateManager> {
public:
    using Entries = std::unordered_map<ProjectReference, std::shared_ptr<ProjectState>>;
    using MessageSendFailureError = ProjectState::MessageSendFailureError;
    using ProjectCreated = std::function<void(OpenProject)>;

    static std::shared_ptr<ProjectStateManager> make(std::shared_ptr<AgentProjectController> agentProjectController);
    ProjectStateManager(const ProjectStateManager&) = delete;
    ProjectStateManager& operator=(const ProjectStateManager&) = delete;

    const Entries& entries() const { return m_entries.value(); }
    const Observable<std::uint64_t>& entriesChanges() const { return m_entries.changes(); }
    const std::shared_ptr<ProjectState>& newProjectEntry() const { return m_newProjectEntry.value(); }
    const Observable<std::uint64_t>& newProjectEntryChanges() const { return m_newProjectEntry.changes(); }
    const std::shared_ptr<AgentProjectController>& agentProjectController() const { return m_agentProjectController; }

    std::shared_ptr<ProjectState> state(const OpenProject& project);
    // The same object again writes nothing.
    void setState(std::shared_ptr<ProjectState> state, const OpenProject& project);

    ProjectState::MessageSendState messageSendState(const OpenProject& project);
    bool canSendMessage(const OpenProject& project);
    std::optional<MessageSendFailureError> messageSendFailure(const OpenProject& project);
    void setMessageSendFailure(std::optional<MessageSendFailureError> failure, const OpenProject& project);
    void setStatusText(std::optional<std::string> text, const OpenProject& project);
    void showStatusList(const OpenProject& project);

    // Checks what the composer holds, then sends in a task of its own: to the project's
    // controller, to a project it first creates for a new window, or through the service's
    // pipeline over a classic project's edit stream. A classic project whose send would drop
    // rolled-back history asks first (showOverwriteHistoryAlert) unless the overwrite is
    // confirmed. Never fails; a failure is left where messageSendFailure() reads it.
    enum class HistoryOverwrite { askFirst, confirmed };
    void sendMessage(VorlixClient::Session& session, const OpenProject& project, HistoryOverwrite overwrite, ProjectCreated onProjectCreated);
    void stopResponse(VorlixClient::Session& session, const OpenProject& project);

    // Creates a classic project on the service under the first of the name ("New Project"
    // without one), the name and " 2", " 3", … that no classic project of the session bears,
    // and gives it a state of its own. Fails with the service's error.
    Task<OpenProject> createProject(VorlixClient::Session& session, std::optional<std::string> name, std::stop_token stop = {});
    // The same for the first message of a new classic window: the shared new-project state, with
    // its running send, becomes the created project's state and a fresh one takes its place.
    Task<OpenProject> createClassicProject(VorlixClient::Session& session, std::optional<std::string> name, std::stop_token stop = {});
    // The name createProject() picks among these names.
    static std::string uniqueProjectName(const std::string& name, const std::unordered_set<std::string>& taken);

    // The classic project's shared edit stream, connected by its first holder, and the action
    // that gives this hold back (once); the last one disconnects it.
    struct RetainedSocket {
        std::shared_ptr<EditorSocketConnection> connection;
        std::function<void()> release;
    };
    RetainedSocket retainSocketConnection(const ClassicProjectID& projectID, VorlixClient::Session& session);

    // The platforms a new agent project is made for: an empty choice is an iPhone project, a
    // watch alone stays a watch-only project.
    static SupportedPlatforms newProjectPlatforms(const SupportedPlatforms& chosen);
    // The parts of one message: the additions' sentence, each image that has a media type the
    // agents read, then the text as it was typed.
    static std::vector<ContentPart> messageParts(const std::string& message, const std::vector<PhotoAttachment>& attachments, const SystemAdditions& additions);

    // The parts of one classic message: each image that has a media type the service reads, then
    // the text as it was typed when it has any.
    static std::vector<ContentBlockParam> classicMessageParts(const std::string& message, const std::vector<PhotoAttachment>& attachments);

    // A classic message is metered as one message: asked for before it is sent, charged after.
    static constexpr std::int64_t meteredAmount = 1;
    // What the window's alert says when the service allows no further message.
    static constexpr std::string_view outOfCreditsText
        = "You're out of message credits. Settings shows the credits you have and when more become available.";

private:
    // What a classic send takes from the composer when it starts.
    struct ClassicSend {
        OpenProject project;
        std::string text;
        std::vector<PhotoAttachment> attachments;
        bool startsNewConversation = false;
        CommitID commitID;
        ProjectCreated onProjectCreated;
    };

    explicit ProjectStateManager(std::shared_ptr<AgentProjectController> agentProjectController);

    std::shared_ptr<AgentProjectController> serving(const ProjectReference& reference) const;
    static Task<> createAgentProjectAndSend(std::shared_ptr<ProjectStateManager> self, QPointer<VorlixClient> client,
        SupportedPlatforms platforms, SystemAdditions additions, ProjectCreated onProjectCreated);
    static Task<> sendAgentMessage(std::shared_ptr<ProjectStateManager> self, QPointer<VorlixClient> client, AgentProjectID projectID,
        OpenProject project);

    // What a created classic project's state is: a fresh one, or the shared new-project state.
    enum class CreatedState { fresh, newProjectEntry };
    Task<OpenProject> createNamedProject(
        VorlixClient::Session& session, std::optional<std::string> name, CreatedState createdState, std::stop_token stop);
    void prepareClassicSend(VorlixClient::Session& session, const OpenProject& project, ProjectCreated onProjectCreated);
    static Task<> sendClassicMessage(std::weak_ptr<ProjectStateManager> manager, VorlixClient::Session* session, ClassicSend send);
    void finishClassicSend(const std::vector<std::string>& addedFrameworks, const OpenProject& project);
    void failClassicSend(const std::exception_ptr& error, const OpenProject& project, const std::string& text);
    // What the window shows of a send that ended without an answer: the failure, and the text
    // back in an empty composer.
    void showClassicSendFailure(const std::exception_ptr& error, const OpenProject& project, const std::string& text);

    ObservedField<Entries> m_entries;
    ObservedField<std::shared_ptr<ProjectState>> m_newProjectEntry { std::make_shared<ProjectState>() };
    std::shared_ptr<AgentProjectController> m_agentProjectController;
    Logger m_logger;
};

} // namespace vorlix
