#pragma once

#include "Base/Async/AsyncStream.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Event.h"
#include "Base/Async/Task.h"
#include "Base/Core/Error.h"
#include "Base/Core/UUID.h"
#include "Base/Observation/Observable.h"
#include "Service/Classic/ClassicProject.h"
#include "Service/Classic/ProjectOperation.h"
#include "Service/Session/Session.h"
#include "Service/Streams/EditStreamMessages.h"
#include "Net/Reachability/NetworkPathMonitor.h"
#include "Net/Socket/ReconnectingSocket.h"
#include "Net/Socket/ServerConnectionState.h"
#include "Service/Streams/WebsocketClient.h"

#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace vorlix {

// The live edit stream of one classic project: keeps it open while something wants it,
// receives the content, presence and upload results, and uploads changes one request at a time,
// showing each at once as a speculative change until its request ends. Main thread only.
//
// The socket is Net's reconnecting socket: it runs the stream's handshake before its receive
// loop, pings while connected, checks the connection when the machine wakes, and paces the
// attempts that brought no content. Owners call disconnect() before dropping the object (the
// destructor does it otherwise); the end of the running attempt keeps the shared state alive
// until it has run.
class EditorSocketConnection {
public:
    using Content = EditStream::Content;
    using ConnectedParticipant = EditStream::ConnectedParticipant;
    using ChangesResult = EditStream::IncomingMessage::ChangesResult;
    using HostNameProvider = std::function<std::optional<std::string>()>;

    // Given to the requests still pending when the stream ended.
    class StreamDisconnectedError : public Error {
    public:
        enum class Case { streamDisconnected };
        Case errorCase() const { return Case::streamDisconnected; }
        std::string description() const override { return "StreamDisconnectedError"; }
    };
    // The service refused an upload; its message when it gave one.
    class ChangesRejectedError : public Error {
    public:
        enum class Case { changesRejected };
        explicit ChangesRejectedError(EditStream::IncomingMessage::ChangesError error) : m_error(std::move(error)) { }
        Case errorCase() const { return Case::changesRejected; }
        const EditStream::IncomingMessage::ChangesError& changesError() const { return m_error; }
        std::string description() const override;

    private:
        EditStream::IncomingMessage::ChangesError m_error;
    };

    // What a request ended with: the service's answer, or the error of a failed send or of the
    // stream's end.
    using ChangeResult = std::variant<ChangesResult, std::exception_ptr>;

    // Builds the address and the socket and starts the monitor; opens nothing. The project
    // identifier becomes one percent-encoded path segment (refused by throwing when it cannot).
    EditorSocketConnection(VorlixClient::Session& session, ClassicProject::ID projectID, std::unique_ptr<NetworkPathMonitor> monitor = {},
        HostNameProvider hostName = {}, Clock& clock = Clock::current());
    ~EditorSocketConnection();
    EditorSocketConnection(const EditorSocketConnection&) = delete;
    EditorSocketConnection& operator=(const EditorSocketConnection&) = delete;

    // wss://<API host>/projects/<id>/stream/edit for the hosted service (the session token
    // travels on it), ws:// only for a service on this machine.
    static QUrl streamURL(const VorlixClientEnvironment& environment, const ClassicProject::ID& projectID);

    // Wants the stream open; the first call starts an attempt at once, later ones change nothing.
    // While a previous attempt still winds down, that attempt starts the next when it ends.
    void connect();
    // Wants the stream closed and cancels the socket; a second call touches nothing.
    void disconnect();
    // Returns once the current connection delivered its first snapshot; throws the service's
    // "An unknown server error occurred" when the attempt ends first.
    Task<> waitForInitialContentLoad(std::stop_token stop = {});

    // Uploads the operations. Returns when the service accepted them; throws ChangesRejectedError
    // when it refused them, the send's error, or StreamDisconnectedError.
    Task<> applyChanges(std::vector<ProjectOperation> operations, std::stop_token stop = {});
    // The same; when the request ends writes "Error applying changes" for a failed send or the
    // stream's end (not for a refusal), then calls the completion.
    void applyChanges(std::vector<ProjectOperation> operations, std::function<void()> completion);

    // The server's content with the pending uploads applied, worked out on every read.
    Content content() const;
    // Newline characters in the effective code.
    std::size_t codeLineCount() const;
    // The effective code after each later change; a slow reader sees only the newest.
    AsyncStream<std::string> codeChanges();
    void setServerAppIcon(std::optional<AppIcon> icon);

    const Observable<ServerConnectionState>& connectionState() const { return m_state->socket->connectionState(); }
    const Observable<Content>& latestServerContent() const { return m_state->latestServerContent; }
    // Bumped on every change of the pending entries.
    const Observable<std::uint64_t>& speculativeChangesChanges() const { return m_state->speculativeChangesCount; }
    const Observable<std::vector<ConnectedParticipant>>& connectedViewers() const { return m_state->connectedViewers; }
    const Observable<std::vector<ConnectedParticipant>>& connectedEditors() const { return m_state->connectedEditors; }
    const Observable<std::optional<std::string>>& connectionID() const { return m_state->connectionID; }
    const Observable<bool>& hasActiveConnectionAttempt() const { return m_state->hasActiveConnectionAttempt; }
    const Observable<bool>& hasAdequateNetworkConnection() const { return m_state->hasAdequateNetworkConnection; }
    const Observable<bool>& shouldBeConnected() const { return m_state->shouldBeConnected; }
    const Observable<bool>& hasReceivedInitialContent() const { return m_state->hasReceivedInitialContent; }
    const ClassicProject::ID& projectID() const { return m_state->projectID; }
    // Requests sent and waiting, for those who watch the uploads.
    std::size_t queuedChangeCount() const { return m_state->changeQueue.size(); }
    bool hasActiveChangeRequest() const { return m_state->activeChangeRequest.has_value(); }

    static constexpr std::int64_t protocolVersion = 3;
    static constexpr std::string_view unknownHostName = "Unknown macOS";
    static constexpr std::chrono::seconds pingInterval { 10 };

private:
    struct ChangeRequest {
        std::string requestID;
        std::vector<ProjectOperation> operations;
        std::function<void(ChangeResult)> completion;
    };
    struct SpeculativeChangesEntry {
        UUID handle;
        std::vector<ProjectOperation> operations;
    };
    struct Waiter {
        Event done;
        std::exception_ptr error;
    };
    // Where the running attempt is: its socket open (handshake or messages), or the wait
    // before the next after one that brought no content.
    enum class AttemptPhase { none, socket, waiting };
    struct State {
        State(VorlixClient::Session& session, ClassicProject::ID projectID) : session(&session), projectID(std::move(projectID)) { }
        VorlixClient::Session* session; // cleared when the connection is dropped
        std::weak_ptr<bool> sessionAlive; // expired once the session went, even if the connection is still held
        ClassicProject::ID projectID;
        QUrl url;
        HostNameProvider hostName;
        Observable<Content> latestServerContent;
        std::vector<ChangeRequest> changeQueue;
        std::vector<SpeculativeChangesEntry> speculativeChanges;
        Observable<std::uint64_t> speculativeChangesCount { 0 };
        std::map<UUID, AsyncStream<std::string>::Continuation> codeChangeContinuations;
        std::optional<ChangeRequest> activeChangeRequest;
        Observable<std::vector<ConnectedParticipant>> connectedViewers;
        Observable<std::vector<ConnectedParticipant>> connectedEditors;
        Observable<std::optional<std::string>> connectionID;
        Observable<bool> hasActiveConnectionAttempt { false };
        Observable<bool> hasAdequateNetworkConnection { false };
        Observable<bool> shouldBeConnected { false };
        Observable<bool> hasReceivedInitialContent { false };
        std::map<UUID, std::shared_ptr<Waiter>> initialContentWaiters;
        std::optional<ReconnectingSocket> socket;
        AttemptPhase phase = AttemptPhase::none;
        std::uint64_t attemptNumber = 0; // tells a disconnect()'s ending of one attempt from the next
        bool gotContent = false; // the running attempt's connection delivered a snapshot
        JSONDecoder decoder = WebsocketClient::makeIncomingDecoder();
    };
    using Weak = std::weak_ptr<State>;

    static ReconnectingSocket::Handlers handlers(Weak weak);
    // The session while it lives and the connection is not dropped.
    static VorlixClient::Session* liveSession(const State& state);
    static void handlePathUpdate(const std::shared_ptr<State>& state, bool satisfied);
    static void connectIfNeeded(const std::shared_ptr<State>& state);
    static void startConnectionAttempt(const std::shared_ptr<State>& state);
    static void openSocket(State& state);
    static Task<> handshake(Weak weak, std::shared_ptr<WebSocketTask> socket, std::stop_token stop);
    static void dispatch(const std::shared_ptr<State>& state, EditStream::IncomingMessage message);
    static void handleLoss(const std::shared_ptr<State>& state, ReconnectingSocket::Loss loss, const std::exception_ptr& error);
    static Task<> endWait(Weak weak, std::stop_token stop);
    static void endOfStream(State& state);
    static void finishAttempt(const std::shared_ptr<State>& state);
    static void attemptEnded(State& state);
    static void markInitialContentReceived(State& state);
    static void failInitialContentWaiters(State& state);
    static Task<> waitOn(std::shared_ptr<State> state, std::stop_token stop);

    static void enqueueChanges(const std::shared_ptr<State>& state, std::vector<ProjectOperation> operations, std::function<void(ChangeResult)> completion);
    static void startUpload(const std::shared_ptr<State>& state, ChangeRequest request);
    static Task<> sendUpload(std::shared_ptr<State> state, std::string requestID, std::vector<ProjectOperation> operations);
    static void handleChangesResult(const std::shared_ptr<State>& state, ChangesResult result);
    static void completeRequest(const std::weak_ptr<State>& weak, const UUID& localHandle,
        const std::optional<VorlixClient::Session::SpeculativeChangesHandle>& sessionHandle, const std::string& requestID,
        const std::function<void(ChangeResult)>& completion, ChangeResult result);
    static void failPendingChangeRequests(State& state);
    static void applyContentSnapshot(State& state, EditStream::IncomingMessage::ContentSnapshot snapshot);
    static void applyContentUpdates(State& state, EditStream::IncomingMessage::ContentUpdates updates);
    static void removeSpeculativeChanges(State& state, const UUID& handle);
    static Content effectiveContent(const State& state);
    static void notifyCodeChange(State& state);

    std::shared_ptr<State> m_state;
    std::unique_ptr<NetworkPathMonitor> m_monitor;
};

} // namespace vorlix
