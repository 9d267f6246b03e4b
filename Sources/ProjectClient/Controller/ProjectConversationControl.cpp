/*
 * Turns a window's conversation actions into changes of the project's observed state and messages
 * to the project server, and answers the window's reads from that same state. Most actions write
 * the state first and send afterwards, so views react before the server does; a failed delivery
 * then switches off the history loading, brings a prompt back or shows an error, depending on the
 * request. Reads prefer the live transcript subscription, then the saved state of a replaced one,
 * then the listed record. A choice of conversation the server has not taken up yet overrides the
 * server's own in shownConversationID, on which the other reads and the event handling build.
 */
#include "ProjectClient/Controller/ProjectConversationControl.h"

#include "ProjectClient/Controller/AgentProjectController.h"
#include "Base/Async/Detach.h"
#include "Service/Analytics/Analytics.h"
#include "Service/Analytics/AnalyticsFeature.h"
#include "Service/Session/Session.h"
#include "Foundation/Utilities/DisplayDescription.h"
#include "Platform/CrashReporter/CrashReporter.h"

#include <algorithm>

namespace vorlix {

namespace {

// A request that never arrives ends the loading, or older turns could never be asked for again.
Task<> requestHistory(std::shared_ptr<AppServerConnection> connection, AppServerClientMessage message,
    std::weak_ptr<Subscription<TranscriptSubscription>> subscription)
{
    // A missing connection falls through to the reset below, just as a failed send does.
    if (connection) {
        try {
            co_await connection->send(std::move(message));
            // The flag stays raised here: a finished send has only delivered the question, not the
            // older turns.
            co_return;
        } catch (...) {
            if (isCancellation(std::current_exception()))
                co_return;
        }
    }
    // Held weakly, so a slow send does not keep a replaced subscription alive, and the reset
    // cannot land on its successor.
    if (auto live = subscription.lock())
        live->updateState([](TranscriptSubscription::State& transcript) { transcript.isLoadingHistory = false; });
}

// Owns the controller for the length of the refresh, because the function awaited may be the
// controller's own member. That function, when set, takes the place of the session's refresh; with
// neither, nothing happens.
Task<> refreshUsage(std::shared_ptr<AgentProjectController> controller)
{
    if (controller->refreshMessageUsage)
        co_await controller->refreshMessageUsage();
    else if (auto session = controller->session())
        co_await session->refreshMessageUsage();
}

// Tokens the GPT models keep for themselves, off both the used count and the window.
constexpr std::int64_t gptReservedTokens = 12000;
// Used when a turn result names no window. The reserve comes off this too, which leaves 272000 -
// 12000 = 260000 as the divisor.
constexpr std::int64_t gptDefaultWindow = 272000;
// Both default and floor: a reported window of 100000 is still counted as 200000.
constexpr std::int64_t claudeMinimumWindow = 200000;

} // namespace

ProjectConversationControl::ProjectConversationControl(AgentProjectController& controller) : m_controller(controller)
{ }

// Writes one place only, the transcript's agentError when there is a live subscription and
// transportError otherwise. currentError reads them in the same order, so a new failure is not
// hidden behind an older agent error.
void ProjectConversationControl::showRequestFailure(AgentProjectState& state, std::string text)
{
    if (const auto& live = state.transcriptSubscription.value()) {
        live->updateState([&](TranscriptSubscription::State& transcript) { transcript.agentError = std::move(text); });
        return;
    }
    state.transportError.set(std::move(text));
}

// MARK: Conversations

Task<> ProjectConversationControl::startNewConversation(AgentProject::ID projectID, std::stop_token stop)
{
    // Keeps the controller alive across the co_await, since its session is still read afterwards.
    auto self = m_controller.shared_from_this();
    // Must be read before the clear below: with a live transcript, currentConversationID answers
    // none from then on.
    const bool hadConversation = currentConversationID(projectID).has_value();
    if (const auto projectState = m_controller.projectList().state(projectID)) {
        if (const auto& live = projectState->transcriptSubscription.value()) {
            // An earlier choice has to go as well as the flag being raised. The flag outranks it
            // for now, but a leftover choice would become the shown conversation as soon as the
            // flag is lowered.
            live->updateState([](TranscriptSubscription::State& transcript) { transcript.pendingActiveConversationID = std::nullopt; });
            live->updateState([](TranscriptSubscription::State& transcript) { transcript.hasPendingActiveConversationIDClear = true; });
        }
        // This text belongs to the conversation being left and would otherwise be offered as
        // pending in the new one.
        projectState->pendingUserMessageText.set(std::nullopt);
    }
    // Named first: a braced temporary inside co_await is miscompiled by g++ 12.
    AppServerClientMessage request = AppServerClientMessage::SetActiveConversation { projectID, std::nullopt };
    co_await AgentProjectController::sendDroppingFailure(m_controller.connection.value(), std::move(request), stop);
    // Starting over when no conversation was shown still sends the request but is not counted.
    if (!hadConversation)
        co_return;
    if (auto signedIn = self->session())
        signedIn->analytics().track("New Conversation Started", nullptr, AnalyticsFeature::projectEditor);
}

// Shows the chosen conversation at once through the pending choice and then tells the server. Does
// nothing without a live transcript, which is where the pending choice is kept, or for an ID that
// is not among the project's conversations.
void ProjectConversationControl::switchConversation(const AgentProject::ID& projectID, const Conversation::ID& conversationID)
{
    const auto projectState = m_controller.projectList().state(projectID);
    if (!projectState || !projectState->transcriptSubscription.value())
        return;
    const auto listed = conversations(projectID);
    if (std::none_of(listed.begin(), listed.end(), [&](const Conversation& c) { return c.id == conversationID; }))
        return;
    // Compared before the pending choice is written; afterwards the two would be equal every time.
    const bool wasCurrent = currentConversationID(projectID) == conversationID;
    const auto& live = projectState->transcriptSubscription.value();
    live->updateState([&](TranscriptSubscription::State& transcript) { transcript.pendingActiveConversationID = conversationID; });
    // A clear left over from startNewConversation would win over the ID just set, and the window
    // would go on showing no conversation.
    live->updateState([](TranscriptSubscription::State& transcript) { transcript.hasPendingActiveConversationIDClear = false; });
    projectState->pendingUserMessageText.set(std::nullopt);
    m_controller.startFireAndForgetRequest(AppServerClientMessage::SetActiveConversation { projectID, conversationID });
    // Picking the shown conversation again repeats the request, yet is no switch to count.
    if (wasCurrent)
        return;
    if (auto signedIn = m_controller.session())
        signedIn->analytics().track("Conversation Switched", nullptr, AnalyticsFeature::projectEditor);
}

// Changes the model in the live list before telling the server, so modelFamily answers with the
// new one right away. The request goes out even when the conversation is not in that list.
Task<> ProjectConversationControl::setConversationModel(
    AIModel::Family family, AgentProject::ID projectID, Conversation::ID conversationID, std::stop_token stop)
{
    auto self = m_controller.shared_from_this();
    if (const auto projectState = m_controller.projectList().state(projectID)) {
        if (const auto& live = projectState->transcriptSubscription.value()) {
            const auto& listed = live->state().conversations;
            // Makes sure the search inside the update finds an entry, because its result is
            // dereferenced directly.
            if (std::any_of(listed.begin(), listed.end(), [&](const Conversation& c) { return c.id == conversationID; })) {
                live->updateState([&](TranscriptSubscription::State& transcript) {
                    std::find_if(transcript.conversations.begin(), transcript.conversations.end(),
                        [&](const Conversation& c) { return c.id == conversationID; })
                        ->model
                        = family;
                });
            }
        }
    }
    AppServerClientMessage request = AppServerClientMessage::SetConversationModel { projectID, conversationID, family };
    co_await AgentProjectController::sendDroppingFailure(m_controller.connection.value(), std::move(request), stop);
}

// Answers true when the choice started a new conversation, false when the current one stayed.
// Moving between a GPT and a non-GPT family starts a new one, and on that path the family itself
// is not sent from here; a move within the same kind only changes the current conversation's
// model.
Task<bool> ProjectConversationControl::selectModel(AIModel::Family family, AgentProject::ID projectID, std::stop_token stop)
{
    auto self = m_controller.shared_from_this();
    const auto current = currentConversationID(projectID);
    if (!current)
        co_return false;
    // A conversation without a recorded model reads as sonnet, so choosing sonnet for it counts as
    // no change.
    const auto family0 = modelFamily(projectID, *current);
    if (family0 == family)
        co_return false;
    if (AIModel::isGPT(family0) != AIModel::isGPT(family)) {
        co_await self->conversation().startNewConversation(projectID, stop);
        co_return true;
    }
    co_await self->conversation().setConversationModel(family, projectID, *current, stop);
    co_return false;
}

// MARK: Sending and stopping

Task<> ProjectConversationControl::sendMessage(AgentProject::ID projectID, std::vector<ContentPart> parts,
    std::optional<std::string> customInstructions, std::optional<AIModel::Family> model, std::stop_token stop)
{
    // Neither the text nor the attachments are ever logged: they are the user's own words.
    auto self = m_controller.shared_from_this();
    const auto projectState = m_controller.projectList().state(projectID);
    if (!projectState)
        co_return;
    // Fixed before anything is awaited, so the message goes to the conversation shown when it was
    // sent, even if the user switches during the send. It is none while a new conversation is
    // pending.
    const auto conversationID = shownConversationID(*projectState);
    if (const auto& live = projectState->transcriptSubscription.value()) {
        // Errors of an earlier attempt are removed first, so that an error seen from here on
        // belongs to this message.
        live->updateState([](TranscriptSubscription::State& transcript) { transcript.agentError = std::nullopt; });
        live->updateState([](TranscriptSubscription::State& transcript) { transcript.insufficientCredits = false; });
    }
    projectState->transportError.set(std::nullopt);
    // Text parts are joined without a separator: "Hello " and "world" give "Hello world". A
    // message of attachments alone sets no pending text.
    std::string joined;
    for (const auto& part : parts) {
        if (const auto* text = std::get_if<ContentPart::Text>(&part.value))
            joined += text->text;
    }
    if (!joined.empty())
        projectState->pendingUserMessageText.set(joined);

    auto current = m_controller.connection.value();
    if (!current) {
        // A message that never left must not look sent.
        projectState->pendingUserMessageText.set(std::nullopt);
        showRequestFailure(*projectState, AgentProjectController::RequestError::notConnected().description());
        co_return;
    }
    std::exception_ptr failure;
    try {
        AppServerClientMessage request
            = AppServerClientMessage::SendMessage { projectID, conversationID, std::move(parts), std::move(customInstructions), model };
        co_await current->send(std::move(request), stop);
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancelled send was given up on purpose and is not shown as an error.
    if (!failure || isCancellation(failure))
        co_return;
    // Only unexpected errors are reported, but the user is told of each failure that gets this
    // far.
    if (isUnexpectedError(failure))
        CrashReporter::captureError(failure);
    showRequestFailure(*projectState, displayDescription(failure));
}

// Withdraws the prompts the agent was waiting on, then asks it to stop. The permission request is
// only cleared here, while an open set-up request is also answered with a refusal.
void ProjectConversationControl::stopAgent(const AgentProject::ID& projectID)
{
    const auto projectState = m_controller.projectList().state(projectID);
    if (!projectState)
        return;
    if (const auto& live = projectState->transcriptSubscription.value()) {
        live->updateState([](TranscriptSubscription::State& transcript) { transcript.pendingPermissionRequest = std::nullopt; });
        // Copied out before the field is cleared, as the refusal still has to name the request.
        if (auto requestID = live->state().pendingASCSetupRequestID) {
            live->updateState([](TranscriptSubscription::State& transcript) { transcript.pendingASCSetupRequestID = std::nullopt; });
            m_controller.startFireAndForgetRequest(AppServerClientMessage::ResolveASCSetup { projectID, std::move(*requestID), false });
        }
    }
    // Sent with or without a live transcript; only the clearing of prompts depends on one.
    m_controller.startFireAndForgetRequest(AppServerClientMessage::StopAgent { projectID });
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
    // Copied before the clear, for the returned function to restore. The member pointer lets the
    // same code serve both the set-up request and the permission request.
    auto taken = live->state().*field;
    live->updateState([field](TranscriptSubscription::State& transcript) { transcript.*field = std::nullopt; });
    // The returned function lives as long as the send; a strong reference would keep a replaced
    // subscription alive just as long.
    std::weak_ptr<Subscription<TranscriptSubscription>> weakLive = live;
    return [weakLive, field, taken](AgentProjectState& state) {
        auto still = weakLive.lock();
        if (!still || state.transcriptSubscription.value() != still || still->state().*field)
            return;
        still->updateState([&](TranscriptSubscription::State& transcript) { transcript.*field = taken; });
    };
}

} // namespace

// Approval raises the distribution flag and leaves the pending request where it is. Refusal clears
// the request, so only a refusal has something to put back when the answer is not delivered.
void ProjectConversationControl::resolveASCSetup(const AgentProject::ID& projectID, std::string requestID, bool approved)
{
    // A function that does nothing, not an empty one: sendAnswer calls putBack without testing it,
    // and calling an empty std::function throws.
    std::function<void(AgentProjectState&)> putBack = [](AgentProjectState&) {};
    if (const auto projectState = m_controller.projectList().state(projectID)) {
        if (approved) {
            projectState->shouldShowDistributeForASCSetup.set(true);
        } else if (const auto& live = projectState->transcriptSubscription.value()) {
            putBack = takePendingRequest(live, &TranscriptSubscription::State::pendingASCSetupRequestID);
        }
    }
    startAnswer(AppServerClientMessage::ResolveASCSetup { projectID, std::move(requestID), approved }, projectID, std::move(putBack));
}

// Clears the prompt only when it carries the answered request's ID. The answer is sent in any
// case, also when the prompt has changed or the project has no state.
void ProjectConversationControl::respondToQuestion(
    const AgentProject::ID& projectID, std::string requestId, std::map<std::string, std::string> answers)
{
    std::function<void(AgentProjectState&)> putBack = [](AgentProjectState&) {};
    if (const auto projectState = m_controller.projectList().state(projectID)) {
        const auto& live = projectState->transcriptSubscription.value();
        // A newer request the agent still waits on stays on screen.
        if (live && live->state().pendingPermissionRequest && live->state().pendingPermissionRequest->requestId == requestId) {
            // Has to come before the request ID is moved into the message below, since the
            // comparison above still reads it.
            putBack = takePendingRequest(live, &TranscriptSubscription::State::pendingPermissionRequest);
        }
    }
    startAnswer(
        AppServerClientMessage::RespondToQuestion { projectID, std::move(requestId), std::move(answers) }, projectID, std::move(putBack));
}

// Takes the connection in use at the moment of the answer, not whichever one exists when the task
// gets to run. The controller is passed weakly, so an answer still on its way does not prolong its
// life.
void ProjectConversationControl::startAnswer(
    AppServerClientMessage message, const AgentProject::ID& projectID, std::function<void(AgentProjectState&)> putBack)
{
    detach(sendAnswer(m_controller.weak_from_this(), m_controller.connection.value(), std::move(message), projectID, std::move(putBack)),
        AgentProjectController::logger());
}

// Parameters are taken by value because the task is detached: references into startAnswer's
// arguments could dangle after the first suspension.
Task<> ProjectConversationControl::sendAnswer(std::weak_ptr<AgentProjectController> controller,
    std::shared_ptr<AppServerConnection> connection, AppServerClientMessage message, AgentProject::ID projectID,
    std::function<void(AgentProjectState&)> putBack)
{
    // An answer that never arrives leaves the agent waiting: its prompt comes back with the reason.
    std::string failure = AgentProjectController::RequestError::notConnected().description();
    if (connection) {
        try {
            co_await connection->send(std::move(message));
            co_return;
        } catch (...) {
            // A cancelled answer neither restores the prompt nor shows an error.
            if (isCancellation(std::current_exception()))
                co_return;
            failure = displayDescription(std::current_exception());
        }
    }
    auto alive = controller.lock();
    if (!alive)
        co_return;
    // Looked up again after the send, as the project may have left the list or received another
    // state meanwhile. putBack makes its own check of the subscription for the same reason.
    if (auto projectState = alive->projectList().state(projectID)) {
        putBack(*projectState);
        showRequestFailure(*projectState, std::move(failure));
    }
}

// MARK: Reads

const ShownTranscriptMessages::Messages* ProjectConversationControl::transcriptMessages(const AgentProject::ID& projectID) const
{
    const auto projectState = m_controller.projectList().state(projectID);
    if (!projectState) {
        // The shown messages are kept per project, so those of a project without state are dropped
        // here.
        m_shownMessages.forget(projectID);
        return nullptr;
    }
    const auto& live = projectState->transcriptSubscription.value();
    const auto active = live ? live->state().activeConversationID : std::nullopt;
    std::optional<ShownTranscriptMessages::Pending> pending;
    if (const auto& text = projectState->pendingUserMessageText.value()) {
        const auto content = projectState->projectContentState();
        // The flag is true only when the content is known and idle; unknown content counts as not
        // idle.
        pending = ShownTranscriptMessages::Pending { *text, content && content->sendState == AppServerSendState::idle };
    }
    // The third argument tells whether the shown conversation is the one the server has active.
    // After a switch from A to B it is false until the server reports B, because the live messages
    // are still A's. The result points at the list held by m_shownMessages, not at a copy.
    return &m_shownMessages.messages(
        projectID, live, live && shownConversationID(*projectState) == active, pending, m_controller.projectReference(projectID));
}

// Translates the server's send state. Unknown content reads as idle, and creatingProject is not
// among the answers given here.
MessageSendState ProjectConversationControl::messageSendState(const AgentProject::ID& projectID) const
{
    const auto projectState = m_controller.projectList().state(projectID);
    const auto content = projectState ? projectState->projectContentState() : std::nullopt;
    if (!content)
        return MessageSendState::idle;
    switch (content->sendState) {
    case AppServerSendState::idle: return MessageSendState::idle;
    case AppServerSendState::sending: return MessageSendState::sending;
    case AppServerSendState::stopping: return MessageSendState::stopping;
    }
    // Reached only by a value outside the enumerators above. The switch has no default, which lets
    // a compiler point out an enumerator added later.
    return MessageSendState::idle;
}

std::optional<std::string> ProjectConversationControl::errorText(const AgentProject::ID& projectID) const
{
    const auto projectState = m_controller.projectList().state(projectID);
    return projectState ? projectState->currentError() : std::nullopt;
}

// Empties both places currentError reads. Clearing only the transcript's error would let an older
// transport error appear in its stead.
void ProjectConversationControl::clearError(const AgentProject::ID& projectID)
{
    const auto projectState = m_controller.projectList().state(projectID);
    if (!projectState)
        return;
    if (const auto& live = projectState->transcriptSubscription.value()) {
        live->updateState([](TranscriptSubscription::State& transcript) { transcript.agentError = std::nullopt; });
        live->updateState([](TranscriptSubscription::State& transcript) { transcript.insufficientCredits = false; });
    }
    projectState->transportError.set(std::nullopt);
}

// MARK: Transcript history

void ProjectConversationControl::loadTranscriptHistory(const AgentProject::ID& projectID, std::int64_t turnLoadLimit)
{
    const auto projectState = m_controller.projectList().state(projectID);
    // The conditional yields a shared_ptr of its own, whose life the reference extends, so the
    // null case needs no separate branch.
    const auto& live = projectState ? projectState->transcriptSubscription.value() : nullptr;
    // isLoadingHistory also acts as a lock: calls made while a request is under way send nothing,
    // and requestHistory lowers it again if delivery fails.
    if (!live || !live->state().hasMoreHistory || live->state().isLoadingHistory)
        return;
    // Raised before the task is started, so a second call right after this one already finds it
    // set.
    live->updateState([](TranscriptSubscription::State& transcript) { transcript.isLoadingHistory = true; });
    detach(
        requestHistory(m_controller.connection.value(), AppServerClientMessage::LoadTranscriptHistory { projectID, turnLoadLimit }, live),
        AgentProjectController::logger());
}

// Says whether an observed project still waits for the transcript it should show: until the first
// snapshot, and after that while the server's active conversation differs from the shown one. With
// A active and B chosen, it is true until the server reports B.
bool ProjectConversationControl::isTranscriptLoading(const AgentProject::ID& projectID) const
{
    const auto projectState = m_controller.projectList().state(projectID);
    // Without an editor observing the project, nothing counts as loading, even if no snapshot has
    // come.
    if (!projectState || projectState->editorObservationCount.value() <= 0)
        return false;
    const auto& live = projectState->transcriptSubscription.value();
    if (!live || !live->state().hasReceivedSnapshot)
        return true;
    return live->state().activeConversationID != shownConversationID(*projectState);
}

// MARK: Conversation reads

std::vector<Conversation> ProjectConversationControl::conversations(const AgentProject::ID& projectID) const
{
    const auto projectState = m_controller.projectList().state(projectID);
    if (!projectState)
        return {};
    const auto& live = projectState->transcriptSubscription.value();
    if (!live)
        return projectState->listConversations.value();
    // As the shown transcript state, without copying its messages.
    const auto& saved = projectState->previousTranscriptState.value();
    // The condition is the whole "snapshot received or nothing saved" part, as || binds tighter
    // than the conditional operator. Until a replacement subscription has its snapshot, the saved
    // list is given, so the list does not go blank on a reconnect.
    return live->state().hasReceivedSnapshot || !saved ? live->state().conversations : saved->conversations;
}

// Falls back to sonnet for an unknown project or conversation, for one without a recorded model,
// and whenever there is no live transcript; the listed conversations are not consulted then.
AIModel::Family ProjectConversationControl::modelFamily(const AgentProject::ID& projectID, const Conversation::ID& conversationID) const
{
    const auto projectState = m_controller.projectList().state(projectID);
    if (!projectState || !projectState->transcriptSubscription.value())
        return AIModel::Family::sonnet;
    for (const auto& conversation : conversations(projectID)) {
        if (conversation.id == conversationID)
            return conversation.model.value_or(AIModel::Family::sonnet);
    }
    return AIModel::Family::sonnet;
}

// The order of the tests is the rule: a pending clear, then a pending choice, then the server's
// conversation. With A active on the server, choosing B gives B, and starting a new conversation
// gives none, although the server may still say A.
std::optional<Conversation::ID> ProjectConversationControl::shownConversationID(const AgentProjectState& state)
{
    const auto& live = state.transcriptSubscription.value();
    if (!live)
        return state.listConversationID.value();
    // The pending choice always comes from the live state; the server's from the shown one.
    const auto& current = live->state();
    if (current.hasPendingActiveConversationIDClear)
        return std::nullopt;
    if (current.pendingActiveConversationID)
        return current.pendingActiveConversationID;
    const auto& saved = state.previousTranscriptState.value();
    // Before the first snapshot the live ID says nothing yet, so the saved one is used if there is
    // one.
    return current.hasReceivedSnapshot || !saved ? current.activeConversationID : saved->activeConversationID;
}

std::optional<Conversation::ID> ProjectConversationControl::currentConversationID(const AgentProject::ID& projectID) const
{
    const auto projectState = m_controller.projectList().state(projectID);
    return projectState ? shownConversationID(*projectState) : std::nullopt;
}

// Both sending and stopping count as busy; unknown content does not.
bool ProjectConversationControl::isAgentBusy(const AgentProject::ID& projectID) const
{
    const auto projectState = m_controller.projectList().state(projectID);
    if (!projectState)
        return false;
    const auto content = projectState->projectContentState();
    return content && content->sendState != AppServerSendState::idle;
}

// Gives the share of the context window the last turn used, at most 1, or none when there is no
// usage to judge by. GPT and other models are counted differently.
std::optional<double> ProjectConversationControl::contextUsageFraction(
    const AgentProject::ID& projectID, const Conversation::ID& conversationID) const
{
    const auto projectState = m_controller.projectList().state(projectID);
    if (!projectState || !projectState->transcriptSubscription.value())
        return std::nullopt;
    const auto& live = projectState->transcriptSubscription.value()->state();
    // The turn result is read as the active conversation's. For another conversation none is
    // better than a figure that is not its own.
    if (live.activeConversationID != conversationID)
        return std::nullopt;
    if (!live.turnResult || !live.turnResult->usage)
        return std::nullopt;
    const auto& usage = *live.turnResult->usage;
    const auto window = live.turnResult->contextWindow;
    // Tokens written to or read from the cache take up the window just like fresh input, so all
    // three are added.
    const auto cached = usage.inputTokens + usage.cacheCreationInputTokens + usage.cacheReadInputTokens;
    if (AIModel::isGPT(modelFamily(projectID, conversationID))) {
        // Keeps the divisor below above zero: a window of exactly 12000 would make it 0, a smaller
        // one negative.
        if (window && *window <= gptReservedTokens)
            return std::nullopt;
        // 100000 input and 20000 output tokens make 120000 - 12000 = 108000 used, and 108000 /
        // 260000 is about 0.42 with the default window. A turn smaller than the reserve counts as
        // 0.
        const auto used = std::max<std::int64_t>(0, cached + usage.outputTokens - gptReservedTokens);
        return std::min(1.0, double(used) / double(window.value_or(gptDefaultWindow) - gptReservedTokens));
    }
    // Output tokens are left out here, unlike above. 50000 input tokens give 0.25 when no window
    // is reported, and 0.05 with a window of 1000000.
    const auto divisor = std::max(window.value_or(claudeMinimumWindow), claudeMinimumWindow);
    return std::min(1.0, double(cached) / double(divisor));
}

// MARK: Transcript events

SubscriptionEventHandler<TranscriptSubscription> ProjectConversationControl::transcriptEventHandler(AgentProject::ID projectID)
{
    // The handler can be called after the controller is gone. Held weakly, it then does nothing,
    // and it does not keep the controller alive through its own subscription.
    std::weak_ptr<AgentProjectController> weak = m_controller.weak_from_this();
    return [weak, projectID](const TranscriptSubscription::Event& event) {
        if (auto alive = weak.lock())
            alive->conversation().handleTranscriptEvent(event, projectID);
    };
}

void ProjectConversationControl::handleTranscriptEvent(TranscriptSubscription::Event event, const AgentProject::ID& projectID)
{
    const auto projectState = m_controller.projectList().state(projectID);
    if (!projectState)
        return;
    switch (event) {
    case TranscriptSubscription::Event::turnCompleted:
        // This method cannot await, so the refresh runs as a task of its own that owns the
        // controller until it ends.
        detach(refreshUsage(m_controller.shared_from_this()), AgentProjectController::logger());
        return;
    // The active conversation was changed from elsewhere, so the pending text belongs to the one
    // before.
    case TranscriptSubscription::Event::activeConversationChangedExternally: projectState->pendingUserMessageText.set(std::nullopt); return;
    case TranscriptSubscription::Event::messagesArrived: {
        const auto& live = projectState->transcriptSubscription.value();
        const auto server = live ? live->state().activeConversationID : std::nullopt;
        // Arriving messages belong to the server's active conversation. If the user has moved to B
        // while the server is still on A, they cannot contain a message sent to B, and its pending
        // text has to stay.
        if (server == shownConversationID(*projectState))
            projectState->pendingUserMessageText.set(std::nullopt);
        return;
    }
    }
}

} // namespace vorlix
