/*
 * Carries out what the user does with a project and its agent: conversations, models, creating and
 * deleting projects, messages, answers and history. Conversation changes are written to the
 * transcript state first, so that they show at once, and then sent over the connection. Failures
 * of messages and answers come back through showRequestFailure, which writes to the live
 * transcript or, without one, to the project's transport error. Member coroutines that touch the
 * controller after a wait hold it strongly, while detached answers and history requests hold only
 * weak pointers. The reads combine the live state with choices that are still pending.
 */
#include "AppServer/Client/AgentProjectController.h"

#include "Base/Async/Detach.h"
#include "Client/Analytics/Analytics.h"
#include "Client/Analytics/AnalyticsFeature.h"
#include "Client/Session/Session.h"
#include "Foundation/Utilities/DisplayDescription.h"
#include "Platform/CrashReporter/CrashReporter.h"

namespace vorlix {

namespace {

// A request that never arrives ends the loading, or older turns could never be asked for again.
Task<> requestHistory(std::shared_ptr<AppServerConnection> connection, AppServerClientMessage message,
    std::weak_ptr<Subscription<TranscriptSubscription>> subscription)
{
    if (connection) {
        try {
            co_await connection->send(std::move(message));
            // Sent does not mean answered: the loading flag stays set on this path.
            co_return;
        } catch (...) {
            if (isCancellation(std::current_exception()))
                co_return;
        }
    }
    // Reached after a failed send and also when there was no connection at all. The weak pointer
    // lets a subscription dropped meanwhile go away, and then there is no flag to reset.
    if (auto live = subscription.lock())
        live->updateState([](TranscriptSubscription::State& transcript) { transcript.isLoadingHistory = false; });
}

} // namespace

// A failure is stored in one place only, chosen by whether the project has a transcript
// subscription at that moment; clearError therefore has to empty both.
void AgentProjectController::showRequestFailure(AgentProjectState& state, std::string text)
{
    if (const auto& live = state.transcriptSubscription.value()) {
        live->updateState([&](TranscriptSubscription::State& transcript) { transcript.agentError = std::move(text); });
        return;
    }
    state.transportError.set(std::move(text));
}

// MARK: Conversations

Task<> AgentProjectController::startNewConversation(AgentProject::ID projectID, std::stop_token stop)
{
    auto self = shared_from_this();
    // Read before the state changes: with a live transcript, the clear set below makes
    // currentConversationID return nothing, and the event at the end would never be tracked.
    const bool hadConversation = currentConversationID(projectID).has_value();
    if (const auto projectState = state(projectID)) {
        if (const auto& live = projectState->transcriptSubscription.value()) {
            live->updateState([](TranscriptSubscription::State& transcript) { transcript.pendingActiveConversationID = std::nullopt; });
            // An empty pending ID alone only says that no choice is waiting, and
            // shownConversationID would go on to the server's active conversation. This flag is
            // what makes it show none.
            live->updateState([](TranscriptSubscription::State& transcript) { transcript.hasPendingActiveConversationIDClear = true; });
        }
        projectState->pendingUserMessageText.set(std::nullopt);
    }
    // Named first: a braced temporary inside co_await is miscompiled by g++ 12.
    AppServerClientMessage request = AppServerClientMessage::SetActiveConversation { projectID, std::nullopt };
    co_await sendDroppingFailure(connection.value(), std::move(request), stop);
    if (!hadConversation)
        co_return;
    if (auto signedIn = self->session())
        signedIn->analytics().track("New Conversation Started", nullptr, AnalyticsFeature::projectEditor);
}

// Does nothing for a conversation that is not listed, or while the project has no transcript
// subscription to record the choice in.
void AgentProjectController::switchConversation(const AgentProject::ID& projectID, const Conversation::ID& conversationID)
{
    const auto projectState = state(projectID);
    if (!projectState || !projectState->transcriptSubscription.value())
        return;
    const auto listed = conversations(projectID);
    if (std::none_of(listed.begin(), listed.end(), [&](const Conversation& c) { return c.id == conversationID; }))
        return;
    // Has to be read before the pending ID is set, after which the comparison would hold every
    // time.
    const bool wasCurrent = currentConversationID(projectID) == conversationID;
    const auto& live = projectState->transcriptSubscription.value();
    live->updateState([&](TranscriptSubscription::State& transcript) { transcript.pendingActiveConversationID = conversationID; });
    // Takes back a clear left by startNewConversation, which shownConversationID would otherwise
    // put before the new choice.
    live->updateState([](TranscriptSubscription::State& transcript) { transcript.hasPendingActiveConversationIDClear = false; });
    projectState->pendingUserMessageText.set(std::nullopt);
    startFireAndForgetRequest(AppServerClientMessage::SetActiveConversation { projectID, conversationID });
    // Choosing the current conversation again still sends the request; only the analytics event is
    // left out.
    if (wasCurrent)
        return;
    if (auto signedIn = session())
        signedIn->analytics().track("Conversation Switched", nullptr, AnalyticsFeature::projectEditor);
}

// Changes the live list ahead of the server's reply, so that modelFamily can give the new family
// as soon as that list is the one shown. An unlisted conversation changes nothing locally, but the
// request is sent.
Task<> AgentProjectController::setConversationModel(AIModel::Family family, AgentProject::ID projectID, Conversation::ID conversationID, std::stop_token stop)
{
    auto self = shared_from_this();
    if (const auto projectState = state(projectID)) {
        if (const auto& live = projectState->transcriptSubscription.value()) {
            const auto& listed = live->state().conversations;
            // This test guards the find_if below, whose result is dereferenced without a check of
            // its own.
            if (std::any_of(listed.begin(), listed.end(), [&](const Conversation& c) { return c.id == conversationID; })) {
                live->updateState([&](TranscriptSubscription::State& transcript) {
                    std::find_if(transcript.conversations.begin(), transcript.conversations.end(), [&](const Conversation& c) {
                        return c.id == conversationID;
                    })->model = family;
                });
            }
        }
    }
    AppServerClientMessage request = AppServerClientMessage::SetConversationModel { projectID, conversationID, family };
    co_await sendDroppingFailure(connection.value(), std::move(request), stop);
}

// True means that a new conversation was started. False covers the rest: no current conversation,
// the family already in use, or a model changed in place.
Task<bool> AgentProjectController::selectModel(AIModel::Family family, AgentProject::ID projectID, std::stop_token stop)
{
    auto self = shared_from_this();
    const auto current = currentConversationID(projectID);
    if (!current)
        co_return false;
    const auto family0 = modelFamily(projectID, *current);
    if (family0 == family)
        co_return false;
    // A conversation does not cross between GPT and the other families. From sonnet to a GPT
    // family a new conversation starts, and the chosen family is not sent from here, so the caller
    // has to carry it on; between two families on the same side the conversation stays.
    if (AIModel::isGPT(family0) != AIModel::isGPT(family)) {
        co_await self->startNewConversation(projectID, stop);
        co_return true;
    }
    co_await self->setConversationModel(family, projectID, *current, stop);
    co_return false;
}

// MARK: Project creation and removal

Task<AgentProject::ID> AgentProjectController::createProject(
    std::optional<AgentProject::ID> id, std::string name, SupportedPlatforms platforms, SystemAdditions systemAdditions, std::stop_token stop)
{
    auto self = shared_from_this();
    AgentProject::ID projectID = id ? std::move(*id) : AgentProject::ID(UUID::random().lowercased());
    if (auto current = connection.value()) {
        AppServerClientMessage request = AppServerClientMessage::CreateProject { projectID, std::move(name), platforms, systemAdditions };
        // A send that throws leaves the coroutine here, before the state is added, so a failed
        // creation leaves no project behind. Without a connection nothing is sent and the entry is
        // still made.
        co_await current->send(std::move(request), std::move(stop));
    }
    // An entry already there for this ID is replaced by an empty state. The map is reached through
    // self because the coroutine may have been suspended.
    self->statesByID.mutate([&](StatesByID& states) { states.insert_or_assign(projectID, std::make_shared<AgentProjectState>()); });
    co_return projectID;
}

Task<AgentProject::ID> AgentProjectController::upgradeClassicProject(AppServerUpgradeClassicProjectPayload payload, std::stop_token stop)
{
    auto self = shared_from_this();
    // Copied before the payload is moved into the request, as both the new entry and the result
    // need it.
    AgentProject::ID projectID = payload.id;
    if (auto current = connection.value()) {
        AppServerClientMessage request = AppServerClientMessage::UpgradeClassicProject { std::move(payload) };
        co_await current->send(std::move(request), std::move(stop));
    }
    self->statesByID.mutate([&](StatesByID& states) { states.insert_or_assign(projectID, std::make_shared<AgentProjectState>()); });
    co_return projectID;
}

void AgentProjectController::deleteProject(const AgentProject::ID& projectID)
{
    // The entry goes before the request is started, so lookups stop finding the project at once.
    // Code that already holds the shared state can finish with it.
    statesByID.mutate([&](StatesByID& states) { states.erase(projectID); });
    startFireAndForgetRequest(AppServerClientMessage::DeleteProject { projectID });
}

void AgentProjectController::deleteFiles(const AgentProject::ID& projectID, std::set<ProjectFilePath> paths)
{
    // The local listing is not touched; the tree changes only when the project content does.
    startFireAndForgetRequest(AppServerClientMessage::DeleteFiles { projectID, std::move(paths) });
}

// MARK: Sending and stopping

Task<> AgentProjectController::sendMessage(
    AgentProject::ID projectID, std::vector<ContentPart> parts, std::optional<std::string> customInstructions, std::optional<AIModel::Family> model,
    std::stop_token stop)
{
    // Neither the text nor the attachments are ever logged: they are the user's own words.
    auto self = shared_from_this();
    // Held across the send, so a failure can still be written to this state if the project's entry
    // is removed meanwhile.
    const auto projectState = state(projectID);
    if (!projectState)
        co_return;
    // Without a value when a new conversation is pending or none is active; the message is then
    // sent with no conversation ID.
    const auto conversationID = shownConversationID(*projectState);
    if (const auto& live = projectState->transcriptSubscription.value()) {
        // Errors from the last attempt are cleared before this one, here and in transportError, so
        // that whatever shows afterwards belongs to this message.
        live->updateState([](TranscriptSubscription::State& transcript) { transcript.agentError = std::nullopt; });
        live->updateState([](TranscriptSubscription::State& transcript) { transcript.insufficientCredits = false; });
    }
    projectState->transportError.set(std::nullopt);
    std::string joined;
    for (const auto& part : parts) {
        // Text parts are joined in order with nothing between them, so "Fix " and "this" give "Fix
        // this". Other parts are skipped, and a message without text sets no pending text.
        if (const auto* text = std::get_if<ContentPart::Text>(&part.value))
            joined += text->text;
    }
    if (!joined.empty())
        projectState->pendingUserMessageText.set(joined);

    auto current = connection.value();
    if (!current) {
        // A message that never left must not look sent.
        projectState->pendingUserMessageText.set(std::nullopt);
        showRequestFailure(*projectState, RequestError::notConnected().description());
        co_return;
    }
    std::exception_ptr failure;
    try {
        // The parts are moved only now, after the loop above has read them.
        AppServerClientMessage request =
            AppServerClientMessage::SendMessage { projectID, conversationID, std::move(parts), std::move(customInstructions), model };
        co_await current->send(std::move(request), stop);
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancelled send is not a failure to show.
    if (!failure || isCancellation(failure))
        co_return;
    // Expected errors are only shown to the user; an unexpected one is reported as well and then
    // shown in the same way.
    if (isUnexpectedError(failure))
        CrashReporter::captureError(failure);
    showRequestFailure(*projectState, displayDescription(failure));
}

// Prompts the agent was waiting on are taken down first, since a stopped agent has no use for an
// answer.
void AgentProjectController::stopAgent(const AgentProject::ID& projectID)
{
    const auto projectState = state(projectID);
    if (!projectState)
        return;
    if (const auto& live = projectState->transcriptSubscription.value()) {
        live->updateState([](TranscriptSubscription::State& transcript) { transcript.pendingPermissionRequest = std::nullopt; });
        // Copied out, because the update below empties the field the ID comes from.
        if (auto requestID = live->state().pendingASCSetupRequestID) {
            live->updateState([](TranscriptSubscription::State& transcript) { transcript.pendingASCSetupRequestID = std::nullopt; });
            // The open setup request is answered with a refusal, started ahead of the stop
            // request.
            startFireAndForgetRequest(AppServerClientMessage::ResolveASCSetup { projectID, std::move(*requestID), false });
        }
    }
    startFireAndForgetRequest(AppServerClientMessage::StopAgent { projectID });
}

// MARK: Answers

namespace {

// Clears a request the transcript shows and gives back what puts it there again, should the
// answer not be delivered: only while that subscription is still the project's and no newer
// request has taken the place.
template<class Pending>
std::function<void(AgentProjectState&)> takePendingRequest(
    const std::shared_ptr<Subscription<TranscriptSubscription>>& live, Pending TranscriptSubscription::State::*field)
{
    // Copied before the field is emptied, as this copy is what the returned function puts back.
    auto taken = live->state().*field;
    live->updateState([field](TranscriptSubscription::State& transcript) { transcript.*field = std::nullopt; });
    // Weak, so that an answer still on its way does not keep a dropped subscription alive.
    std::weak_ptr<Subscription<TranscriptSubscription>> weakLive = live;
    return [weakLive, field, taken](AgentProjectState& state) {
        auto still = weakLive.lock();
        if (!still || state.transcriptSubscription.value() != still || still->state().*field)
            return;
        still->updateState([&](TranscriptSubscription::State& transcript) { transcript.*field = taken; });
    };
}

} // namespace

void AgentProjectController::resolveASCSetup(const AgentProject::ID& projectID, std::string requestID, bool approved)
{
    // A function that does nothing rather than an empty one: sendAnswer calls it without a test,
    // and calling an empty std::function throws.
    std::function<void(AgentProjectState&)> putBack = [](AgentProjectState&) { };
    if (const auto projectState = state(projectID)) {
        // Approval leaves the transcript's request in place and raises the distribute flag, so
        // there is nothing to put back. Only a refusal takes the request down at once.
        if (approved) {
            projectState->shouldShowDistributeForASCSetup.set(true);
        } else if (const auto& live = projectState->transcriptSubscription.value()) {
            putBack = takePendingRequest(live, &TranscriptSubscription::State::pendingASCSetupRequestID);
        }
    }
    startAnswer(AppServerClientMessage::ResolveASCSetup { projectID, std::move(requestID), approved }, projectID, std::move(putBack));
}

// The answer is sent even when the transcript shows another request or none; the ID comparison
// only decides whether a prompt is taken down, and so whether one can come back.
void AgentProjectController::respondToQuestion(const AgentProject::ID& projectID, std::string requestId, std::map<std::string, std::string> answers)
{
    std::function<void(AgentProjectState&)> putBack = [](AgentProjectState&) { };
    if (const auto projectState = state(projectID)) {
        const auto& live = projectState->transcriptSubscription.value();
        // A newer request the agent still waits on stays on screen.
        if (live && live->state().pendingPermissionRequest && live->state().pendingPermissionRequest->requestId == requestId) {
            putBack = takePendingRequest(live, &TranscriptSubscription::State::pendingPermissionRequest);
        }
    }
    startAnswer(AppServerClientMessage::RespondToQuestion { projectID, std::move(requestId), std::move(answers) }, projectID, std::move(putBack));
}

void AgentProjectController::startAnswer(AppServerClientMessage message, const AgentProject::ID& projectID, std::function<void(AgentProjectState&)> putBack)
{
    // The connection is taken at the moment of answering, so a later replacement does not redirect
    // the answer. The controller is passed weakly and may go away while the send is running.
    detach(sendAnswer(weak_from_this(), connection.value(), std::move(message), projectID, std::move(putBack)), logger());
}

Task<> AgentProjectController::sendAnswer(std::weak_ptr<AgentProjectController> controller, std::shared_ptr<AppServerConnection> connection,
    AppServerClientMessage message, AgentProject::ID projectID, std::function<void(AgentProjectState&)> putBack)
{
    // An answer that never arrives leaves the agent waiting: its prompt comes back with the reason.
    std::string failure = RequestError::notConnected().description();
    // Without a connection the text set above stands; a send that throws replaces it with its own
    // reason.
    if (connection) {
        try {
            co_await connection->send(std::move(message));
            co_return;
        } catch (...) {
            if (isCancellation(std::current_exception()))
                co_return;
            failure = displayDescription(std::current_exception());
        }
    }
    auto alive = controller.lock();
    if (!alive)
        co_return;
    // Looked up again after the wait: if the project was deleted meanwhile, there is no prompt to
    // restore and nowhere to show the failure.
    if (auto projectState = alive->state(projectID)) {
        putBack(*projectState);
        showRequestFailure(*projectState, std::move(failure));
    }
}

// MARK: Reads

const ShownTranscriptMessages::Messages* AgentProjectController::transcriptMessages(const AgentProject::ID& projectID) const
{
    // The result points into m_shownMessages and is not a copy. It should not be kept past later
    // calls, one of which may make the project be forgotten.
    const auto projectState = state(projectID);
    if (!projectState) {
        m_shownMessages.forget(projectID);
        return nullptr;
    }
    const auto& live = projectState->transcriptSubscription.value();
    const auto active = live ? live->state().activeConversationID : std::nullopt;
    std::optional<ShownTranscriptMessages::Pending> pending;
    if (const auto& text = projectState->pendingUserMessageText.value()) {
        const auto content = projectState->projectContentState();
        // The second value is true only when content is there and idle; missing content gives
        // false, just as a running send does.
        pending = ShownTranscriptMessages::Pending { *text, content && content->sendState == AppServerSendState::idle };
    }
    // The third argument tells whether the transcript belongs to the conversation being shown. If
    // the server has A active and the user has just picked B, it is false.
    return &m_shownMessages.messages(projectID, live, live && shownConversationID(*projectState) == active, pending, projectReference(projectID));
}

MessageSendState AgentProjectController::messageSendState(const AgentProject::ID& projectID) const
{
    const auto projectState = state(projectID);
    const auto content = projectState ? projectState->projectContentState() : std::nullopt;
    if (!content)
        return MessageSendState::idle;
    // There is no default case, so a compiler can warn when a new send state is added. The return
    // after the switch covers a value outside the enumeration.
    switch (content->sendState) {
    case AppServerSendState::idle:
        return MessageSendState::idle;
    case AppServerSendState::sending:
        return MessageSendState::sending;
    case AppServerSendState::stopping:
        return MessageSendState::stopping;
    }
    return MessageSendState::idle;
}

std::optional<std::string> AgentProjectController::errorText(const AgentProject::ID& projectID) const
{
    const auto projectState = state(projectID);
    return projectState ? projectState->currentError() : std::nullopt;
}

// Empties both places an error can be stored in: one written to transportError before the
// transcript subscription existed would otherwise outlive the clearing.
void AgentProjectController::clearError(const AgentProject::ID& projectID)
{
    const auto projectState = state(projectID);
    if (!projectState)
        return;
    if (const auto& live = projectState->transcriptSubscription.value()) {
        live->updateState([](TranscriptSubscription::State& transcript) { transcript.agentError = std::nullopt; });
        live->updateState([](TranscriptSubscription::State& transcript) { transcript.insufficientCredits = false; });
    }
    projectState->transportError.set(std::nullopt);
}

// False for an unknown project, for one without a content subscription and for one whose first
// snapshot is still to come.
bool AgentProjectController::hasReceivedProjectContent(const AgentProject::ID& projectID) const
{
    const auto projectState = state(projectID);
    const auto& live = projectState ? projectState->projectContentSubscription.value() : nullptr;
    return live && live->state().hasReceivedSnapshot;
}

// The counterpart of resolve: with a server identity the reference names that server, and without
// one the bare ID leads to the default controller.
ProjectReference AgentProjectController::projectReference(const AgentProject::ID& projectID) const
{
    if (m_serverIdentity)
        return ProjectReference::Remote { projectID, *m_serverIdentity };
    return projectID;
}

// MARK: Transcript history

void AgentProjectController::loadTranscriptHistory(const AgentProject::ID& projectID, std::int64_t turnLoadLimit)
{
    const auto projectState = state(projectID);
    const auto& live = projectState ? projectState->transcriptSubscription.value() : nullptr;
    // The loading flag doubles as a lock: while one request is out, further calls return here.
    if (!live || !live->state().hasMoreHistory || live->state().isLoadingHistory)
        return;
    // Set before the request is started. Set afterwards, it could overwrite the reset that
    // requestHistory makes when there is no connection, and loading would never end.
    live->updateState([](TranscriptSubscription::State& transcript) { transcript.isLoadingHistory = true; });
    detach(requestHistory(connection.value(), AppServerClientMessage::LoadTranscriptHistory { projectID, turnLoadLimit }, live), logger());
}

bool AgentProjectController::isTranscriptLoading(const AgentProject::ID& projectID) const
{
    const auto projectState = state(projectID);
    // With no editor observing the project, nothing counts as loading, whatever the subscription
    // says.
    if (!projectState || projectState->editorObservationCount.value() <= 0)
        return false;
    const auto& live = projectState->transcriptSubscription.value();
    if (!live || !live->state().hasReceivedSnapshot)
        return true;
    // After the snapshot it still counts as loading while the shown conversation differs from the
    // server's active one. With A active and B picked, this is true until the server has B active;
    // a pending new conversation is true until none is active.
    return live->state().activeConversationID != shownConversationID(*projectState);
}

} // namespace vorlix
