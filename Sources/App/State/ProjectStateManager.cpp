/*
 * Keeps one composer state per project, plus one for the project not yet created, and carries a
 * message from that state to the service. A send is checked against the state and then takes one
 * of three ways: creating an agent project first, sending to an existing agent project, or the
 * classic path. For agent projects the send state and the error are read from the controller's
 * conversation, for the others from the stored state. The coroutines hold the manager by shared
 * pointer and the client weakly, so they look at the client again after waiting. Classic edit
 * streams are shared between windows by a count kept in the project's state.
 */
#include "App/State/ProjectStateManager.h"

#include "AI/Model/DefaultAgentModelPreference.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "Base/Async/Detach.h"
#include "Base/Logging/Console.h"
#include "Base/Text/Text.h"
#include "Service/Analytics/AnalyticsFeature.h"
#include "Service/Session/Session.h"
#include "Service/Streams/EditorSocketConnection.h"
#include "Foundation/Utilities/DisplayDescription.h"
#include "Platform/CrashReporter/CrashReporter.h"

namespace vorlix {

namespace {

// Spaces and line breaks alone do not count as a message: " \n" gives false.
bool hasText(const std::string& message)
{
    return !trimmed(message).empty();
}

// Matches the exact type name, so an image of another type, such as image/heic, gives nullopt and
// is left out by messageParts.
std::optional<ContentPart::MediaType> mediaType(const PhotoAttachment& attachment)
{
    const QString name = attachment.contentType.name();
    if (name == QLatin1String("image/jpeg"))
        return ContentPart::MediaType::jpeg;
    if (name == QLatin1String("image/png"))
        return ContentPart::MediaType::png;
    if (name == QLatin1String("image/gif"))
        return ContentPart::MediaType::gif;
    if (name == QLatin1String("image/webp"))
        return ContentPart::MediaType::webp;
    return std::nullopt;
}

} // namespace

// Leading blanks are ignored: "  /clear" is a command, "see /clear" is not.
bool isSlashCommand(const std::string& text)
{
    return trimmed(text).starts_with('/');
}

std::exception_ptr ProjectState::MessageSendFailureError::underlyingError() const
{
    if (const auto* other = std::get_if<OtherError>(&value))
        return other->underlyingError;
    return nullptr;
}

// The manager has to be owned by a shared pointer, because sendMessage calls shared_from_this() to
// keep it alive during its coroutines.
std::shared_ptr<ProjectStateManager> ProjectStateManager::make(std::shared_ptr<AgentProjectController> agentProjectController)
{
    return std::shared_ptr<ProjectStateManager>(new ProjectStateManager(std::move(agentProjectController)));
}

ProjectStateManager::ProjectStateManager(std::shared_ptr<AgentProjectController> agentProjectController)
    : m_agentProjectController(std::move(agentProjectController))
    , m_logger("app.vorlix.vorlix", "ProjectStateManager")
{ }

// Can give null; the callers here then read the project as idle and without an error, or do
// nothing.
std::shared_ptr<AgentProjectController> ProjectStateManager::serving(const ProjectReference& reference) const
{
    return AgentProjectController::resolve(reference, m_agentProjectController);
}

// Not a pure read: the first request for an existing project adds an entry and so changes the
// observed map. A project without a reference gets the single shared new-project state.
std::shared_ptr<ProjectState> ProjectStateManager::state(const OpenProject& project)
{
    const auto* reference = project.reference();
    if (!reference)
        return m_newProjectEntry.value();
    if (const auto found = m_entries.value().find(*reference); found != m_entries.value().end())
        return found->second;
    auto made = std::make_shared<ProjectState>();
    m_entries.mutate([&](Entries& entries) { entries.emplace(*reference, made); });
    return made;
}

void ProjectStateManager::setState(std::shared_ptr<ProjectState> state, const OpenProject& project)
{
    const auto* reference = project.reference();
    if (!reference) {
        m_newProjectEntry.set(std::move(state));
        return;
    }
    // Setting the state that is already stored leaves the map alone, so its observers are not told
    // for nothing.
    if (const auto found = m_entries.value().find(*reference); found != m_entries.value().end() && found->second == state)
        return;
    m_entries.mutate([&](Entries& entries) { entries.insert_or_assign(*reference, std::move(state)); });
}

ProjectState::MessageSendState ProjectStateManager::messageSendState(const OpenProject& project)
{
    if (const auto projectID = project.agentProjectID()) {
        const auto controller = serving(*project.reference());
        return controller ? controller->conversation().messageSendState(*projectID) : MessageSendState::idle;
    }
    return state(project)->messageSendState.value();
}

// A slash command is refused even with attachments beside it. Otherwise one of the three kinds of
// content is enough, but additions count only once the project has an agent ID: blank text and one
// photo can be sent, blank text alone cannot.
bool ProjectStateManager::canSendMessage(const OpenProject& project)
{
    if (messageSendState(project) != MessageSendState::idle)
        return false;
    const auto projectState = state(project);
    const std::string& message = projectState->message.value();
    if (isSlashCommand(message))
        return false;
    const bool hasAdditions = project.agentProjectID() && projectState->newProjectSystemAdditions.value().hasAny();
    return hasText(message) || !projectState->attachments.value().empty() || hasAdditions;
}

std::optional<ProjectStateManager::MessageSendFailureError> ProjectStateManager::messageSendFailure(const OpenProject& project)
{
    if (const auto projectID = project.agentProjectID()) {
        const auto controller = serving(*project.reference());
        const auto text = controller ? controller->conversation().errorText(*projectID) : std::nullopt;
        if (!text)
            return std::nullopt;
        // Wrapped anew on each call. Exception pointers compare by the object they point to, so
        // two results for the same text are not equal.
        return MessageSendFailureError::otherError(std::make_exception_ptr(ProjectSendError(*text)));
    }
    return state(project)->messageSendFailure.value();
}

void ProjectStateManager::setMessageSendFailure(std::optional<MessageSendFailureError> failure, const OpenProject& project)
{
    if (const auto projectID = project.agentProjectID()) {
        // The agent's error belongs to the server's project: a window can only dismiss it.
        if (failure)
            return;
        if (const auto controller = serving(*project.reference()))
            controller->conversation().clearError(*projectID);
        return;
    }
    state(project)->messageSendFailure.set(std::move(failure));
}

void ProjectStateManager::setStatusText(std::optional<std::string> text, const OpenProject& project)
{
    state(project)->statusText.set(std::move(text));
}

void ProjectStateManager::showStatusList(const OpenProject& project)
{
    state(project)->isStatusListVisible.set(true);
}

// Falls back to iPhone when nothing is chosen. A choice of watchOS alone stays as it is: the
// condition holds, but iPhone is set to !true, which is false. With iPad chosen the condition
// fails and the choice passes through.
SupportedPlatforms ProjectStateManager::newProjectPlatforms(const SupportedPlatforms& chosen)
{
    SupportedPlatforms platforms = chosen;
    if (!chosen.iPhone && !chosen.iPad && !chosen.macOS)
        platforms.iPhone = !chosen.watchOS;
    return platforms;
}

// The order is fixed: additions, then images in the order they were attached, then the user's
// text. The text is trimmed only for the check and is sent with its blanks; a blank one adds no
// part.
std::vector<ContentPart> ProjectStateManager::messageParts(
    const std::string& message, const std::vector<PhotoAttachment>& attachments, const SystemAdditions& additions)
{
    std::vector<ContentPart> parts;
    if (additions.hasAny())
        parts.push_back(ContentPart::text(trimmed(additions.promptText())));
    for (const auto& attachment : attachments) {
        // Formats the agents cannot read are left out rather than sent to fail there; the rest
        // go no larger than the recommended size for their shape.
        if (const auto type = mediaType(attachment))
            parts.push_back(ContentPart::Image { *type, base64Encode(attachment.downscaledCopy().data) });
    }
    if (hasText(message))
        parts.push_back(ContentPart::text(message));
    return parts;
}

// Returns before the agent work is done, since both agent paths run detached. A new project from a
// source other than the agent falls through to the classic send.
void ProjectStateManager::sendMessage(
    VorlixClient::Session& session, const OpenProject& project, HistoryOverwrite overwrite, ProjectCreated onProjectCreated)
{
    if (!canSendMessage(project))
        return;
    QPointer<VorlixClient> client(&session.client());
    const auto projectState = state(project);
    if (const auto* source = project.newSource()) {
        if (*source == ProjectSource::agent) {
            // Set before the coroutine starts, so that a second send during the creation fails
            // canSendMessage and cannot create a second project.
            projectState->messageSendState.set(MessageSendState::creatingProject);
            detach(createAgentProjectAndSend(shared_from_this(), client, newProjectPlatforms(projectState->newProjectPlatforms.value()),
                       projectState->newProjectSystemAdditions.value(), std::move(onProjectCreated)),
                m_logger);
            return;
        }
    } else if (const auto projectID = project.agentProjectID()) {
        detach(sendAgentMessage(shared_from_this(), client, *projectID, project), m_logger);
        return;
    } else if (const auto classicID = project.classicProjectID(); classicID && overwrite == HistoryOverwrite::askFirst) {
        // Asks only if the session finds a commit for the project's current and rollback IDs. The
        // draft stays in the state, and a repeated call with a value other than askFirst passes
        // this branch and sends it.
        const auto projects = session.projects();
        if (const auto found = projects.find(*classicID);
            found != projects.end() && session.commit(found->second.currentCommitID, found->second.rollbackCommitID)) {
            projectState->showOverwriteHistoryAlert.set(true);
            return;
        }
    }
    prepareClassicSend(session, project, std::move(onProjectCreated));
}

void ProjectStateManager::stopResponse(VorlixClient::Session& session, const OpenProject& project)
{
    if (project.newSource()) {
        Console::line("Tried to stop response with a new project");
        return;
    }
    if (const auto projectID = project.agentProjectID()) {
        if (const auto controller = serving(*project.reference()))
            controller->conversation().stopAgent(*projectID);
        return;
    }
    const auto projectState = state(project);
    // Only a running send can be stopped. The state moves to stopping before the request, so a
    // second press returns here and the service is asked once.
    if (projectState->messageSendState.value() != MessageSendState::sending)
        return;
    projectState->messageSendState.set(MessageSendState::stopping);
    // New and agent projects have returned above, which is what allows the classic ID to be
    // dereferenced.
    session.stopMessage(*project.classicProjectID());
}

// Creates the project, moves the composer state over to it and then sends from there. The draft is
// not touched until the creation has succeeded, so after a failure the user still has the text and
// attachments.
Task<> ProjectStateManager::createAgentProjectAndSend(std::shared_ptr<ProjectStateManager> self, QPointer<VorlixClient> client,
    SupportedPlatforms platforms, SystemAdditions additions, ProjectCreated onProjectCreated)
{
    std::optional<AgentProject::ID> projectID;
    std::exception_ptr failure;
    try {
        projectID = co_await self->m_agentProjectController->createProject(std::nullopt, "New Project", platforms, additions);
    } catch (...) {
        failure = std::current_exception();
    }
    // Read after the wait, so this is the new-project state as it stands now, with whatever was
    // typed during the creation.
    const auto shared = self->m_newProjectEntry.value();
    if (failure) {
        Console::line("Failed to create agent project: " + displayDescription(failure));
        if (isUnexpectedError(failure))
            CrashReporter::captureError(failure);
        // Back to idle, or canSendMessage would go on refusing and the user could not try again.
        shared->messageSendState.set(MessageSendState::idle);
        shared->messageSendFailure.set(MessageSendFailureError::otherError(failure));
        co_return;
    }
    if (client && client->session())
        client->session()->analytics().track("New Project Created", nullptr, AnalyticsFeature::projectEditor);
    const auto created = OpenProject::existing(ProjectReference(*projectID));
    if (onProjectCreated)
        onProjectCreated(created);
    // The additions already went into createProject; left in place, sendAgentMessage would put
    // them into the message as well.
    shared->newProjectSystemAdditions.set(SystemAdditions {});
    // The same object becomes the created project's state, and the new-project slot then gets a
    // fresh one; otherwise the next new project would share this composer. Both come before the
    // send, which looks up the draft under the created project.
    self->setState(shared, created);
    self->m_newProjectEntry.set(std::make_shared<ProjectState>());
    co_await sendAgentMessage(self, client, *projectID, created);
}

// Takes the draft out of the state and hands it to the conversation. If there is no controller,
// the agent is busy or nothing is there to send, it returns with the draft untouched.
Task<> ProjectStateManager::sendAgentMessage(
    std::shared_ptr<ProjectStateManager> self, QPointer<VorlixClient> client, AgentProjectID projectID, OpenProject project)
{
    // This local pointer keeps the controller alive across the waits below, and with it the
    // conversation reference.
    const auto controller = self->serving(*project.reference());
    if (!controller)
        co_return;
    auto& conversation = controller->conversation();
    if (conversation.isAgentBusy(projectID))
        co_return;
    const auto projectState = self->state(project);
    // Copies, since the fields are emptied before the first wait. Text typed while the message is
    // on its way is then a new draft and is neither sent with this one nor erased afterwards.
    const std::string message = projectState->message.value();
    const std::vector<PhotoAttachment> attachments = projectState->attachments.value();
    const SystemAdditions additions = projectState->newProjectSystemAdditions.value();
    const bool startNewConversation = projectState->startNewConversation.value();
    if (!hasText(message) && attachments.empty() && !additions.hasAny())
        co_return;
    self->showStatusList(project);
    std::vector<ContentPart> parts = messageParts(message, attachments, additions);

    projectState->message.set(std::string());
    projectState->attachments.set({});
    projectState->newProjectSystemAdditions.set(SystemAdditions {});
    projectState->messageSendFailure.set(std::nullopt);
    projectState->startNewConversation.set(false);

    // Waited for before the lookup below, so that the model family is taken from the conversation
    // current after the switch. The flag is already reset, so the next message stays in that
    // conversation.
    if (startNewConversation)
        co_await conversation.startNewConversation(projectID);

    // The user's default model counts only when there is no current conversation; an existing one
    // keeps its own family.
    AIModel::Family family = settingValue<DefaultAgentModelPreference>(*UserDefaults::standard());
    if (const auto conversationID = conversation.currentConversationID(projectID))
        family = conversation.modelFamily(projectID, *conversationID);
    std::optional<std::string> instructions;
    // Checked only now because the client or its session may have gone during the wait; the
    // message then goes out without instructions.
    if (client && client->session())
        instructions = client->session()->user().instructions;
    co_await conversation.sendMessage(projectID, std::move(parts), std::move(instructions), family);
}

// Gives the shared stream and a function that returns the hold. Two windows: the first opens it
// with count 1, the second makes it 2; the first release brings it to 1 and leaves it open, the
// second to 0 and closes it.
ProjectStateManager::RetainedSocket ProjectStateManager::retainSocketConnection(const ClassicProjectID& projectID, VorlixClient::Session& session)
{
    const auto project = OpenProject::existing(ProjectReference(projectID));
    const auto projectState = state(project);
    auto retained = projectState->socketConnection.value();
    if (retained) {
        ++retained->count;
        Console::line("Incrementing connection count for " + projectID.rawValue() + " to " + std::to_string(retained->count));
    } else {
        Console::line("Opening socket connection for " + projectID.rawValue());
        retained = ProjectState::RetainedSocketConnection { std::make_shared<EditorSocketConnection>(session, projectID), 1 };
        retained->connection->connect();
    }
    projectState->socketConnection.set(retained);
    // Held by the state, not the manager: a hold given back after sign-out still closes the stream.
    std::weak_ptr<ProjectState> weakState = projectState;
    auto connection = retained->connection;
    // Shared by all copies of the release function, so calling it again, even through another
    // copy, does not lower the count twice.
    auto released = std::make_shared<bool>(false);
    return { connection, [weakState, connection, released, projectID] {
                if (std::exchange(*released, true))
                    return;
                auto held = weakState.lock();
                auto current = held ? held->socketConnection.value() : std::nullopt;
                // The state is gone or now holds a different stream, so its count says nothing
                // about this one: close this connection and leave the field alone.
                if (!current || current->connection != connection) {
                    connection->disconnect();
                    return;
                }
                // Works on a copy of the field's value; the new count takes effect only through
                // the set below, which also tells the observers.
                if (--current->count > 0) {
                    Console::line("Decrementing connection count for " + projectID.rawValue() + " to " + std::to_string(current->count));
                    held->socketConnection.set(current);
                    return;
                }
                Console::line("Closing socket connection for " + projectID.rawValue());
                connection->disconnect();
                held->socketConnection.set(std::nullopt);
            } };
}

} // namespace vorlix
