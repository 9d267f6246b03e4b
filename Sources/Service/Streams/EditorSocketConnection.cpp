/*
 * Keeps a project's edit stream open, folds what arrives into the last known server content, and
 * uploads edits one at a time while showing them at once. connect() or a network change starts an
 * attempt, the handshake opens the way for messages, a loss or disconnect() ends the attempt, and
 * connectIfNeeded() begins the next one if it is still wanted. Socket callbacks hold the shared
 * State weakly, while posted work such as an upload's send holds it strongly and can finish after
 * the connection object is gone. The end of an attempt fails whatever still waits on it.
 */
#include "Service/Streams/EditorSocketConnection.h"

#include "Base/Async/Detach.h"
#include "Base/Async/PostTo.h"
#include "Base/Logging/Console.h"
#include "Base/Logging/Logger.h"
#include "Service/Endpoints/PathSegment.h"
#include "Service/Streams/ServiceSocketURL.h"
#include "Service/Transport/DefaultRequestHeaders.h"
#include "Platform/Host/HostName.h"

#include <QObject>

#include <algorithm>

namespace vorlix {

namespace {

const Logger& editLogger()
{
    // Static storage matters here: the socket's configuration keeps the address of this logger.
    static const Logger instance("VorlixClient", "EditorSocketConnection");
    return instance;
}

std::string describeSocketError(const std::exception_ptr& error)
{
    // Rethrowing is the way to look inside an exception_ptr. The pointer must not be null, since
    // rethrowing a null one is undefined.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

std::string EditorSocketConnection::ChangesRejectedError::description() const
{
    // Without a reason from the service this reads "ChangesError(message: nil)".
    return "ChangesError(message: " + m_error.message.value_or("nil") + ")";
}

QUrl EditorSocketConnection::streamURL(const VorlixClientEnvironment& environment, const ClassicProject::ID& projectID)
{
    return serviceSocketURL(environment, "/projects/" + requirePathSegment(projectID.base) + "/stream/edit");
}

EditorSocketConnection::EditorSocketConnection(VorlixClient::Session& session, ClassicProject::ID projectID,
    std::unique_ptr<NetworkPathMonitor> monitor, HostNameProvider hostName, Clock& clock)
    : m_monitor(monitor ? std::move(monitor) : NetworkPathMonitor::system())
{
    // Worked out before the next line moves projectID into the state.
    QUrl url = streamURL(session.apiClient().environment(), projectID);
    m_state = std::make_shared<State>(session, std::move(projectID));
    m_state->sessionAlive = session.lifetimeToken();
    m_state->url = url;
    m_state->hostName = hostName ? std::move(hostName) : HostNameProvider(&localizedHostName);
    // The sub-protocol name "vorlix-host" is never sent: the service negotiates none.
    auto request = [url, token = session.apiClient().sessionToken()] {
        return WebSocketTask::Request { url, defaultRequestHeaders(token), WebsocketClient::openingTimeout };
    };
    // The state owns the socket and the socket owns the handlers, so the handlers take the state
    // weakly. A strong reference would form a cycle and neither would ever be freed.
    m_state->socket.emplace(
        ReconnectingSocket::Configuration { std::move(request), WebsocketClient::maximumMessageSize, pingInterval, 1001, {}, &editLogger() },
        handlers(m_state), clock);
    std::weak_ptr<State> weak = m_state;
    m_monitor->start([weak](bool satisfied) {
        if (auto state = weak.lock())
            handlePathUpdate(state, satisfied);
    });
}

EditorSocketConnection::~EditorSocketConnection()
{
    // An owner that forgot disconnect() would leave the socket to reopen for ever and its
    // uploads waiting; they end as a disconnect() ends them.
    disconnect();
    // The attempt's end may outlive this object; what it touches of the session must not.
    m_state->session = nullptr;
    // The map is emptied before the streams are finished, so nothing that runs on termination can
    // change the map under the loop. The erase each termination posts then finds nothing to do.
    auto continuations = std::exchange(m_state->codeChangeContinuations, {});
    for (auto& [id, continuation] : continuations)
        continuation.finish();
}

ReconnectingSocket::Handlers EditorSocketConnection::handlers(Weak weak)
{
    ReconnectingSocket::Handlers handlers;
    handlers.handshake = [weak](std::shared_ptr<WebSocketTask> socket, std::stop_token stop) { return handshake(weak, std::move(socket), stop); };
    handlers.message = [weak](const WebSocketTask::Message& frame) {
        // A frame that comes after the state is gone is dropped, and so is one that decodeFrame
        // turns into no message.
        auto state = weak.lock();
        if (!state)
            return;
        if (auto message = WebsocketClient::decodeFrame<EditStream::IncomingMessage>(state->decoder, frame))
            dispatch(state, std::move(*message));
    };
    handlers.loss = [weak](ReconnectingSocket::Loss loss, const std::exception_ptr& error) {
        if (auto state = weak.lock())
            handleLoss(state, loss, error);
    };
    handlers.observer = WebsocketClient::socketObserver();
    handlers.wake = [] { editLogger().info("System wake — checking edit stream health"); };
    handlers.reopen = [weak](std::stop_token stop) { return endWait(weak, stop); };
    handlers.revive = [weak] {
        if (auto state = weak.lock())
            connectIfNeeded(state);
    };
    return handlers;
}

void EditorSocketConnection::handlePathUpdate(const std::shared_ptr<State>& state, bool satisfied)
{
    // Losing the network does not close a running attempt here. It only keeps connectIfNeeded()
    // from starting another until the path is satisfied again.
    state->hasAdequateNetworkConnection.set(satisfied);
    connectIfNeeded(state);
}

void EditorSocketConnection::connectIfNeeded(const std::shared_ptr<State>& state)
{
    // All three must hold: the owner wants a connection, no attempt runs or waits, and the network
    // is usable. Every automatic start passes through here, so calling it too often does no harm.
    if (state->shouldBeConnected.value() && !state->hasActiveConnectionAttempt.value() && state->hasAdequateNetworkConnection.value())
        startConnectionAttempt(state);
}

void EditorSocketConnection::connect()
{
    // A second connect() without a disconnect() between them does nothing.
    if (m_state->shouldBeConnected.value())
        return;
    m_state->shouldBeConnected.set(true);
    m_state->socket->setShouldReconnect(true);
    m_state->socket->startWakeChecks();
    // The previous attempt is still winding down: its end starts the next.
    if (m_state->hasActiveConnectionAttempt.value())
        return;
    // An explicit connect() tries at once without consulting the network path; only the automatic
    // starts do that.
    startConnectionAttempt(m_state);
}

void EditorSocketConnection::disconnect()
{
    if (!m_state->shouldBeConnected.value())
        return;
    // Cleared first, because finishAttempt() asks connectIfNeeded() for another attempt and would
    // otherwise reopen the stream just closed.
    m_state->shouldBeConnected.set(false);
    // Disarms the socket, cancels a pending wait and tears the socket down; our own tearing
    // down is no loss, so the attempt's end is run here, from the event loop as a closing
    // socket's would be. It holds the state: owners drop the object right after.
    m_state->socket->stop();
    if (!m_state->hasActiveConnectionAttempt.value())
        return;
    postTo(currentThreadContext(), [state = m_state, attempt = m_state->attemptNumber] {
        // The post may run late. If attempt 3 was stopped but has ended by itself, or attempt 4
        // has begun since, the number or the flag differs and the newer attempt is left alone.
        if (state->attemptNumber != attempt || !state->hasActiveConnectionAttempt.value())
            return;
        // In the waiting phase handleLoss() has already failed the waiters and uploads, so only
        // the attempt itself is left to finish.
        if (state->phase == AttemptPhase::socket) {
            if (state->socket->connectionState().value() == ServerConnectionState::connected)
                WebsocketClient::noteReceiveEnded();
            state->socket->setConnectionState(ServerConnectionState::disconnected);
            endOfStream(*state);
        }
        // If connect() was called again in the meantime, this starts the next attempt.
        finishAttempt(state);
    });
}

void EditorSocketConnection::startConnectionAttempt(const std::shared_ptr<State>& state)
{
    if (state->hasActiveConnectionAttempt.value()) {
        editLogger().fault("A connection attempt was started while another runs");
        return;
    }
    // Stays true through the socket phase and any wait after it, until finishAttempt(). That keeps
    // attempts from overlapping.
    state->hasActiveConnectionAttempt.set(true);
    ++state->attemptNumber;
    openSocket(*state);
}

void EditorSocketConnection::openSocket(State& state)
{
    state.phase = AttemptPhase::socket;
    // Belongs to this attempt alone. It decides in handleLoss() whether the next attempt starts at
    // once or after a wait.
    state.gotContent = false;
    WebsocketClient::noteConnecting(state.url);
    state.socket->open(ServerConnectionState::connecting);
}

Task<> EditorSocketConnection::handshake(Weak weak, std::shared_ptr<WebSocketTask> socket, std::stop_token stop)
{
    std::string displayName;
    Clock* clock = nullptr;
    // The strong reference ends with this block, so a handshake waiting on the service does not
    // keep the state alive. What the exchange needs is taken out first.
    if (auto state = weak.lock()) {
        displayName = state->hostName().value_or(std::string(unknownHostName));
        clock = &state->socket->clock();
    } else {
        co_return;
    }
    auto exchange = WebsocketClient::exchangeHandshake(socket, protocolVersion, std::move(displayName), *clock, stop);
    std::string id = co_await std::move(exchange);
    // The state may have gone or the attempt been stopped during the wait. A late identifier must
    // then not mark the connection as connected.
    auto state = weak.lock();
    if (!state || stop.stop_requested())
        co_return;
    state->connectionID.set(std::move(id));
    state->socket->setConnectionState(ServerConnectionState::connected);
    state->socket->startPings();
}

void EditorSocketConnection::dispatch(const std::shared_ptr<State>& state, EditStream::IncomingMessage message)
{
    // Only a full snapshot counts as content for the attempt. Updates, presence lists and error
    // notices leave the backoff and the initial-content waiters as they are.
    std::visit(
        [&](auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, EditStream::IncomingMessage::ChangesResult>) {
                handleChangesResult(state, std::move(value));
            } else if constexpr (std::is_same_v<T, EditStream::IncomingMessage::ContentUpdates>) {
                applyContentUpdates(*state, std::move(value));
            } else if constexpr (std::is_same_v<T, EditStream::IncomingMessage::ContentSnapshot>) {
                // The content is stored before the waiters are released, so whoever resumes from
                // waitForInitialContentLoad() can read it.
                applyContentSnapshot(*state, std::move(value));
                state->gotContent = true;
                // The stream has proved useful, so the backoff starts over: the next failing
                // attempt does not inherit delays from earlier ones.
                state->socket->backoff().delay = 0;
                if (!state->hasReceivedInitialContent.value())
                    markInitialContentReceived(*state);
            } else if constexpr (std::is_same_v<T, EditStream::IncomingMessage::PresenceSnapshot>) {
                state->connectedViewers.set(std::move(value.viewers));
                state->connectedEditors.set(std::move(value.editors));
            } else {
                Console::line("Error from server: ErrorMessage(content: " + value.content + ")");
            }
        },
        message.value);
}

void EditorSocketConnection::handleLoss(const std::shared_ptr<State>& state, ReconnectingSocket::Loss loss, const std::exception_ptr& error)
{
    state->socket->tearDown();
    state->socket->setConnectionState(ServerConnectionState::disconnected);
    // A failed handshake never set a connection identifier, so only the waiters and uploads need
    // ending. A loss after it also clears the identifier and the presence lists.
    if (loss == ReconnectingSocket::Loss::handshakeFailed) {
        Console::line("Error during websocket communication: " + describeSocketError(error));
        attemptEnded(*state);
    } else {
        WebsocketClient::noteReceiveEnded();
        endOfStream(*state);
    }
    // An attempt that brought no content waits before the next, so a service that refuses
    // every handshake is not asked again in a tight loop.
    if (!state->gotContent && state->socket->shouldReconnect()) {
        // The attempt still counts as active while it waits, so a network change cannot start a
        // second one beside it. endWait() finishes it when the wait is over.
        state->phase = AttemptPhase::waiting;
        state->socket->scheduleReconnect(ServerConnectionState::disconnected);
        return;
    }
    // Reached when content had arrived or no reconnect is wanted. With content, say a snapshot and
    // then a dropped socket, the next attempt starts without delay if the network allows.
    finishAttempt(state);
}

// Only an attempt that brought no content waits, and the wait ends the attempt.
Task<> EditorSocketConnection::endWait(Weak weak, std::stop_token stop)
{
    // The phase check drops a wait whose attempt was already finished, for instance by
    // disconnect().
    if (auto state = weak.lock(); state && !stop.stop_requested() && state->phase == AttemptPhase::waiting)
        finishAttempt(state);
    co_return;
}

// The message sequence of the attempt ended: the socket closed, failed or was cancelled.
void EditorSocketConnection::endOfStream(State& state)
{
    state.connectionID.set(std::nullopt);
    state.connectedEditors.set({});
    state.connectedViewers.set({});
    Console::line("Reached end of stream");
    attemptEnded(state);
}

void EditorSocketConnection::finishAttempt(const std::shared_ptr<State>& state)
{
    // The phase and flag are reset before connectIfNeeded(), which refuses to start while an
    // attempt is marked active.
    state->phase = AttemptPhase::none;
    state->hasActiveConnectionAttempt.set(false);
    connectIfNeeded(state);
}

void EditorSocketConnection::attemptEnded(State& state)
{
    // Nothing is carried over to the next attempt: uploads are not sent again, and their callers
    // learn of the failure. Clearing the flag makes later waiters wait for a fresh snapshot,
    // though the last server content stays readable.
    failInitialContentWaiters(state);
    failPendingChangeRequests(state);
    state.hasReceivedInitialContent.set(false);
}

void EditorSocketConnection::markInitialContentReceived(State& state)
{
    state.hasReceivedInitialContent.set(true);
    // The waiters are taken out of the state first, so one that resumes and registers again cannot
    // disturb this loop.
    auto waiters = std::exchange(state.initialContentWaiters, {});
    for (auto& [id, waiter] : waiters)
        waiter->done.set();
}

void EditorSocketConnection::failInitialContentWaiters(State& state)
{
    auto waiters = std::exchange(state.initialContentWaiters, {});
    for (auto& [id, waiter] : waiters) {
        // The error is stored before the event is set, because waitOn() looks at it as soon as it
        // wakes.
        waiter->error = std::make_exception_ptr(VorlixClientError::serverError("An unknown server error occurred"));
        waiter->done.set();
    }
}

Task<> EditorSocketConnection::waitForInitialContentLoad(std::stop_token stop)
{
    // Hands over the shared state and not this object, so the wait remains valid if the connection
    // is destroyed meanwhile.
    return waitOn(m_state, std::move(stop));
}

Task<> EditorSocketConnection::waitOn(std::shared_ptr<State> state, std::stop_token stop)
{
    // Returns at once if the current attempt already has its snapshot. Otherwise the wait lasts
    // until a snapshot comes, an attempt ends or the caller cancels; with no attempt running it
    // simply stays registered.
    if (state->hasReceivedInitialContent.value())
        co_return;
    const UUID id = UUID::random();
    auto waiter = std::make_shared<Waiter>();
    state->initialContentWaiters.emplace(id, waiter);
    try {
        co_await waiter->done.wait(stop);
    } catch (const std::exception& error) {
        // A cancelled waiter takes itself out of the map, where it would otherwise remain until
        // the next snapshot or the end of an attempt.
        if (isCancellation(error))
            state->initialContentWaiters.erase(id);
        throw;
    }
    if (waiter->error)
        std::rethrow_exception(waiter->error);
}

// MARK: Uploads

Task<> EditorSocketConnection::applyChanges(std::vector<ProjectOperation> operations, std::stop_token stop)
{
    struct Outcome {
        Event done;
        std::optional<ChangeResult> result;
    };
    // Shared between the upload's completion and the waiting task, since either may be the last to
    // use it: a caller can stop waiting before the result arrives.
    auto outcome = std::make_shared<Outcome>();
    // This function is not itself a coroutine, so the edit is queued and visible as soon as it is
    // called, even before the returned task is awaited.
    enqueueChanges(m_state, std::move(operations), [outcome](ChangeResult result) {
        outcome->result = std::move(result);
        outcome->done.set();
    });
    // The lambda captures nothing and takes its data as parameters, which live in the coroutine
    // frame; captures would die with the temporary lambda. Stopping cancels only this wait, and
    // the upload goes on.
    return [](std::shared_ptr<Outcome> waited, std::stop_token waitStop) -> Task<> {
        co_await waited->done.wait(waitStop);
        if (auto* error = std::get_if<std::exception_ptr>(&*waited->result))
            std::rethrow_exception(*error);
        // A refused change must not look saved to whoever uploaded it.
        auto& result = std::get<ChangesResult>(*waited->result);
        if (auto* refused = std::get_if<EditStream::IncomingMessage::ChangesError>(&result.outcome))
            throw ChangesRejectedError(*refused);
    }(std::move(outcome), std::move(stop));
}

void EditorSocketConnection::applyChanges(std::vector<ProjectOperation> operations, std::function<void()> completion)
{
    // The callback, which may be empty, runs however the upload ends. It is not told whether the
    // service accepted the change.
    enqueueChanges(m_state, std::move(operations), [completion = std::move(completion)](ChangeResult result) {
        if (std::holds_alternative<std::exception_ptr>(result))
            Console::line("Error applying changes");
        if (completion)
            completion();
    });
}

void EditorSocketConnection::enqueueChanges(
    const std::shared_ptr<State>& state, std::vector<ProjectOperation> operations, std::function<void(ChangeResult)> completion)
{
    const std::string requestID = UUID::random().uuidString();
    Console::line("Enqueuing operations with request ID " + requestID);
    // The edit is laid over the session's data and over this connection's content before anything
    // is sent, so readers see it at once. Both handles are kept to take it back when the upload
    // ends.
    std::optional<VorlixClient::Session::SpeculativeChangesHandle> sessionHandle;
    if (auto* session = liveSession(*state))
        sessionHandle = session->addSpeculativeChanges(state->projectID, operations);
    const UUID localHandle = UUID::random();
    state->speculativeChanges.push_back({ localHandle, operations });
    // Goes up when a change is added and again when it is removed, so it signals a new state of
    // the list and is not its length.
    state->speculativeChangesCount.set(state->speculativeChangesCount.value() + 1);
    notifyCodeChange(*state);

    // The request is stored inside the state, so its completion refers to the state weakly to
    // avoid a cycle.
    std::weak_ptr<State> weak = state;
    ChangeRequest request { requestID, std::move(operations),
        [weak, localHandle, sessionHandle, requestID, completion = std::move(completion)](ChangeResult result) {
            completeRequest(weak, localHandle, sessionHandle, requestID, completion, std::move(result));
        } };
    // Only one upload is in flight at a time, and the others wait in the order they were made.
    if (state->activeChangeRequest)
        state->changeQueue.push_back(std::move(request));
    else
        startUpload(state, std::move(request));
}

void EditorSocketConnection::startUpload(const std::shared_ptr<State>& state, ChangeRequest request)
{
    std::string requestID = request.requestID;
    std::vector<ProjectOperation> operations = request.operations;
    // Marked active now, before the posted send runs, so another edit made in the same turn is
    // queued behind it. The identifier and operations were copied out because the request is moved
    // here.
    state->activeChangeRequest = std::move(request);
    // The send runs as a task of its own, after the caller has returned, as every upload does.
    postTo(currentThreadContext(), [state, requestID = std::move(requestID), operations = std::move(operations)]() mutable {
        detach(sendUpload(state, std::move(requestID), std::move(operations)), editLogger());
    });
}

Task<> EditorSocketConnection::sendUpload(std::shared_ptr<State> state, std::string requestID, std::vector<ProjectOperation> operations)
{
    std::exception_ptr failure;
    try {
        // Sent on the current socket whatever its state, as binary UTF-8 JSON.
        auto socket = state->socket->current();
        if (!socket)
            throw WebsocketClient::SocketNotConnectedError();
        const std::string text = JSONEncoder().encode(EditStream::OutgoindMessage { { requestID, std::move(operations) } });
        co_await socket->send(Data(text.begin(), text.end()));
    } catch (...) {
        failure = std::current_exception();
    }
    // A successful send leaves the request active until its result arrives. After a failed one,
    // the request may already have been ended by the loss of the connection, and completing it
    // again would run its completion twice.
    if (!failure || !state->activeChangeRequest || state->activeChangeRequest->requestID != requestID)
        co_return;
    auto failed = std::move(*state->activeChangeRequest);
    // Cleared before the completion, so completeRequest() finds no active request and leaves the
    // queue to the code below. With A failing and B queued, A completes first and then B is
    // started here.
    state->activeChangeRequest.reset();
    failed.completion(failure);
    // Nothing else would start the requests queued behind the failed one.
    if (!state->activeChangeRequest && !state->changeQueue.empty()) {
        auto next = std::move(state->changeQueue.front());
        state->changeQueue.erase(state->changeQueue.begin());
        startUpload(state, std::move(next));
    }
}

void EditorSocketConnection::handleChangesResult(const std::shared_ptr<State>& state, ChangesResult result)
{
    // A result can come for an upload that has already been failed. Applying it would complete the
    // wrong request.
    if (!state->activeChangeRequest || state->activeChangeRequest->requestID != result.requestID) {
        Console::line("Ignoring a result for request ID " + result.requestID + ", which is not the active upload");
        return;
    }
    Console::line("Got a result for the active upload");
    if (auto* refused = std::get_if<EditStream::IncomingMessage::ChangesError>(&result.outcome))
        Console::line("Upload failed: " + ChangesRejectedError(*refused).description());
    else
        applyContentUpdates(*state, std::get<EditStream::IncomingMessage::ContentUpdates>(result.outcome));
    // The completion stays callable while it runs even if the request is replaced meanwhile.
    auto completion = state->activeChangeRequest->completion;
    completion(std::move(result));
}

void EditorSocketConnection::completeRequest(const std::weak_ptr<State>& weak, const UUID& localHandle,
    const std::optional<VorlixClient::Session::SpeculativeChangesHandle>& sessionHandle, const std::string& requestID,
    const std::function<void(ChangeResult)>& completion, ChangeResult result)
{
    // The state may be gone by now. The caller's completion is run all the same, so nobody is left
    // waiting.
    auto state = weak.lock();
    if (state) {
        removeSpeculativeChanges(*state, localHandle);
        if (auto* session = liveSession(*state); session && sessionHandle)
            session->removeSpeculativeChanges(*sessionHandle);
    }
    if (auto* error = std::get_if<std::exception_ptr>(&result)) {
        Console::line("Failed to send operations with request ID " + requestID + ": " + describeSocketError(*error));
    } else if (auto* refused = std::get_if<EditStream::IncomingMessage::ChangesError>(&std::get<ChangesResult>(result).outcome)) {
        Console::line("Server rejected operations with request ID " + requestID + ": " + ChangesRejectedError(*refused).description());
    } else {
        Console::line("Server accepted operations with request ID " + requestID);
    }
    // When a result came from the service, the request is still active during this call, so an
    // edit made by the completion joins the end of the queue. With B queued behind A, an edit C
    // made here leaves B, C, and B is sent next.
    completion(std::move(result));
    // After a failed send or a lost connection the request was cleared beforehand, and whoever
    // cleared it deals with the queue.
    if (state && state->activeChangeRequest && state->activeChangeRequest->requestID == requestID) {
        state->activeChangeRequest.reset();
        if (!state->changeQueue.empty()) {
            auto next = std::move(state->changeQueue.front());
            state->changeQueue.erase(state->changeQueue.begin());
            startUpload(state, std::move(next));
        }
    }
}

void EditorSocketConnection::failPendingChangeRequests(State& state)
{
    const auto disconnected = [] { return std::make_exception_ptr(StreamDisconnectedError()); };
    if (state.activeChangeRequest) {
        // Moved out and cleared before its completion runs, so completeRequest() does not take it
        // as active and start the next queued upload on a dead connection.
        auto active = std::move(*state.activeChangeRequest);
        state.activeChangeRequest.reset();
        active.completion(disconnected());
    }
    auto queue = std::exchange(state.changeQueue, {});
    for (auto& request : queue)
        request.completion(disconnected());
}

void EditorSocketConnection::removeSpeculativeChanges(State& state, const UUID& handle)
{
    auto it = std::find_if(state.speculativeChanges.begin(), state.speculativeChanges.end(), [&](const auto& e) { return e.handle == handle; });
    // An unknown handle changes nothing and notifies nobody.
    if (it == state.speculativeChanges.end())
        return;
    state.speculativeChanges.erase(it);
    state.speculativeChangesCount.set(state.speculativeChangesCount.value() + 1);
    notifyCodeChange(state);
}

EditorSocketConnection::Content EditorSocketConnection::effectiveContent(const State& state)
{
    // Every read works this out anew, and the code can be large: find the last value of each
    // field first, then copy each field once.
    const Content& server = state.latestServerContent.value();
    // These pointers refer into the state, which must not change until the copy at the end.
    const std::string* code = &server.code;
    const std::string* name = &server.name;
    const std::string* iconSymbol = &server.iconSymbol;
    const std::string* accentColor = &server.accentColor;
    const std::string* foregroundColor = &server.foregroundColor;
    const std::string* backgroundColor = &server.backgroundColor;
    const std::string* version = &server.version;
    const std::string* instructions = &server.instructions;
    const std::string* minOSVersion = &server.minOSVersion;
    const ProjectCapabilities* capabilities = &server.capabilities;
    const auto take = [](const std::string*& field, const std::optional<std::string>& value) {
        if (value)
            field = &*value;
    };
    // Entries are in the order they were made and later values win. With server name "A" and
    // pending names "B" and "C" the result is "C"; once "C" is removed it is "B" again.
    for (const auto& entry : state.speculativeChanges) {
        for (const auto& operation : entry.operations) {
            const auto* set = std::get_if<ProjectOperation::SetContentRequest>(&operation.storage);
            // Other kinds of operation have no effect on the content shown before the service
            // answers.
            if (!set)
                continue;
            take(code, set->code);
            take(name, set->name);
            take(iconSymbol, set->iconSymbol);
            take(accentColor, set->accentColor);
            take(foregroundColor, set->foregroundColor);
            take(backgroundColor, set->backgroundColor);
            take(version, set->version);
            take(instructions, set->instructions);
            take(minOSVersion, set->minOSVersion);
            if (set->capabilities)
                capabilities = &*set->capabilities;
        }
    }
    // The order must match the members of Content. Nine neighbours are plain strings, so two
    // swapped ones would still compile. The icon always comes from the server content, since
    // pending edits do not overlay it.
    return Content { *code, *name, *iconSymbol, *accentColor, *foregroundColor, *backgroundColor, *version, *instructions, *minOSVersion,
        *capabilities, server.appIcon };
}

EditorSocketConnection::Content EditorSocketConnection::content() const
{
    return effectiveContent(*m_state);
}

std::size_t EditorSocketConnection::codeLineCount() const
{
    // Works on the merged content, so pending edits count too. The whole content is copied for
    // each call.
    const Content current = content();
    return static_cast<std::size_t>(std::count(current.code.begin(), current.code.end(), '\n'));
}

void EditorSocketConnection::notifyCodeChange(State& state)
{
    // Merging copies the whole code, so it is skipped when nobody listens.
    if (state.codeChangeContinuations.empty())
        return;
    const std::string code = effectiveContent(state).code;
    // The full text is sent, not a difference, and it may equal the previous one, as when a
    // pending edit changed only the name.
    for (const auto& [id, continuation] : state.codeChangeContinuations)
        static_cast<void>(continuation.yield(code));
}

AsyncStream<std::string> EditorSocketConnection::codeChanges()
{
    // Keeps only the newest value: a reader that falls three changes behind gets the last one. The
    // current code is not sent on subscribing; the first value comes with the next change.
    auto [stream, continuation] = AsyncStream<std::string>::makeStream(AsyncStream<std::string>::BufferingPolicy::bufferingNewest(1));
    const UUID id = UUID::random();
    m_state->codeChangeContinuations.emplace(id, continuation);
    std::weak_ptr<State> weak = m_state;
    QObject* context = currentThreadContext();
    // The erase is posted to the subscriber's thread and not done in place, because a stream may
    // end while notifyCodeChange() is walking the map.
    continuation.setOnTermination([weak, id, context](auto) {
        postTo(context, [weak, id] {
            if (auto state = weak.lock())
                state->codeChangeContinuations.erase(id);
        });
    });
    return std::move(stream);
}

void EditorSocketConnection::setServerAppIcon(std::optional<AppIcon> icon)
{
    // Changes only the local copy of the server content and sends nothing. An empty value clears
    // the icon, and code listeners are not told because the code is the same.
    Content content = m_state->latestServerContent.value();
    content.appIcon = std::move(icon);
    m_state->latestServerContent.set(std::move(content));
}

// MARK: Content from the service

VorlixClient::Session* EditorSocketConnection::liveSession(const State& state)
{
    // Null once the session has ended or this connection has been destroyed. Callers must ask
    // again each time and not keep the pointer.
    return state.sessionAlive.expired() ? nullptr : state.session;
}

void EditorSocketConnection::applyContentSnapshot(State& state, EditStream::IncomingMessage::ContentSnapshot snapshot)
{
    // Messages, commits and the project go to the session, which is shared beyond this connection;
    // the editable fields stay here.
    if (auto* session = liveSession(state))
        session->store(snapshot.messages, snapshot.commits, { snapshot.project });
    // Built from nothing, so a snapshot replaces every field, and one without an icon clears the
    // icon. Pending edits are kept apart and still lie over it.
    Content content;
    content.code = std::move(snapshot.code);
    content.name = std::move(snapshot.name);
    content.iconSymbol = std::move(snapshot.iconSymbol);
    content.accentColor = std::move(snapshot.accentColor);
    content.foregroundColor = std::move(snapshot.foregroundColor);
    content.backgroundColor = std::move(snapshot.backgroundColor);
    content.instructions = std::move(snapshot.instructions);
    content.minOSVersion = std::move(snapshot.minOSVersion);
    content.capabilities = std::move(snapshot.capabilities);
    content.appIcon = std::move(snapshot.appIcon);
    content.version = std::move(snapshot.version);
    state.latestServerContent.set(std::move(content));
    notifyCodeChange(state);
}

void EditorSocketConnection::applyContentUpdates(State& state, EditStream::IncomingMessage::ContentUpdates updates)
{
    if (auto* session = liveSession(state)) {
        std::vector<ClassicProject> projects;
        if (updates.project)
            projects.push_back(*updates.project);
        session->store(updates.messages, updates.commits, projects);
    }
    // Changes are made on a copy and set once, so observers do not see a half-applied update.
    // Fields absent from the update keep their value.
    Content content = state.latestServerContent.value();
    bool codeChanged = false;
    if (updates.code) {
        Console::line("Updated code");
        content.code = *updates.code;
        codeChanged = true;
    }
    // With withValue the new value is added to the log line; the name is logged without it.
    const auto take = [](std::string& field, const std::optional<std::string>& value, const std::string& line, bool withValue) {
        if (!value)
            return;
        Console::line(withValue ? line + *value : line);
        field = *value;
    };
    take(content.name, updates.name, "Updated name", false);
    take(content.iconSymbol, updates.iconSymbol, "Updated icon symbol to ", true);
    take(content.accentColor, updates.accentColor, "Updated accent color to ", true);
    take(content.foregroundColor, updates.foregroundColor, "Updated foreground color to ", true);
    take(content.backgroundColor, updates.backgroundColor, "Updated background color to ", true);
    take(content.instructions, updates.instructions, "Updated instructions to ", true);
    take(content.minOSVersion, updates.minOSVersion, "Updated minOSVersion to ", true);
    if (updates.capabilities) {
        Console::line("Updated capabilities");
        content.capabilities = *updates.capabilities;
    }
    // An absent and a null icon look alike here, so an update can replace the icon but not remove
    // it.
    if (updates.appIcon) {
        Console::line("Updated app icon");
        content.appIcon = *updates.appIcon;
    }
    take(content.version, updates.version, "Updated version to ", true);
    state.latestServerContent.set(std::move(content));
    // Code listeners are told only when the update carried code, even if the text is the same as
    // before.
    if (codeChanged)
        notifyCodeChange(state);
}

} // namespace vorlix
