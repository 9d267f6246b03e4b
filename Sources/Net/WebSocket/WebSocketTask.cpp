/*
 * Turns a QWebSocket's signals into awaitable calls. A task goes from suspended through connecting
 * to open and ends in closed: resume() starts the opening, opened() writes the sends held until
 * then, and finish() is the one way into closed, be the cause an error, a disconnect, the timeout
 * or cancel(). Frames go from the signals into a stream that receive() reads, while sends and
 * pings wait on Pending records. The end error sits in a shared block, so calls made after the end
 * still report its cause.
 */
#include "Net/WebSocket/WebSocketTask.h"

#include "Base/Async/PostTo.h"
#include "Net/LocalService/LocalServiceLease.h"

#include <QNetworkRequest>
#include <QWebSocket>

#include <algorithm>

namespace vorlix {

namespace {
// An endpoint reports 1006 itself when the connection went away without a close frame; it does not
// travel on the wire.
constexpr int abnormalClosure = 1006;
constexpr int messageTooBig = 1009;

void deleteSocketLater(QWebSocket* socket)
{
    // The socket may be the sender of the signal whose handler drops the last reference.
    if (socket)
        socket->deleteLater();
}

std::exception_ptr errorOf(WebSocketTaskError::Case errorCase, std::string detail = {}, std::optional<int> code = std::nullopt)
{
    return std::make_exception_ptr(WebSocketTaskError(errorCase, std::move(detail), code));
}
} // namespace

// A cancelled task hands the base class a CancelledError as its cause; the other cases hand it
// none.
WebSocketTaskError::WebSocketTaskError(Case errorCase, std::string detail, std::optional<int> closeCode)
    : Error(errorCase == Case::cancelled ? std::make_exception_ptr(CancelledError()) : nullptr)
    , m_case(errorCase)
    , m_detail(std::move(detail))
    , m_closeCode(closeCode)
{ }

std::string WebSocketTaskError::description() const
{
    // A close with code 1001 and detail "bye" reads "Socket is not connected (closed with code
    // 1001): bye"; without code and detail both additions vanish.
    const std::string suffix = m_detail.empty() ? std::string() : ": " + m_detail;
    switch (m_case) {
    case Case::cancelled: return "cancelled";
    case Case::timedOut: return "The request timed out.";
    case Case::upgradeFailed: return "The websocket could not be opened" + suffix;
    case Case::closed:
        return "Socket is not connected" + (m_closeCode ? " (closed with code " + std::to_string(*m_closeCode) + ")" : std::string()) + suffix;
    case Case::messageTooLarge: return "Message too long" + suffix;
    }
    return "websocket failure";
}

std::shared_ptr<WebSocketTask> WebSocketTask::make(Request request, Clock& clock)
{
    // Signals are connected in a second step because weak_from_this() yields an empty pointer
    // until a shared_ptr owns the object, so the constructor could not do it.
    std::shared_ptr<WebSocketTask> task(new WebSocketTask(std::move(request), clock));
    task->connectSignals();
    return task;
}

// m_socket must be declared before m_maximumMessageSize, whose starting value is read from it:
// members are initialised in order of declaration.
WebSocketTask::WebSocketTask(Request request, Clock& clock)
    : m_request(std::move(request))
    , m_clock(&clock)
    , m_socket(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest), &deleteSocketLater)
    , m_maximumMessageSize(static_cast<std::int64_t>(m_socket->maxAllowedIncomingMessageSize()))
    , m_incoming(AsyncStream<Message>::makeStream())
{ }

WebSocketTask::~WebSocketTask()
{
    m_openingAlarm.reset();
    // Disconnected before the abort, which would otherwise emit signals into handlers of an object
    // being destroyed.
    QObject::disconnect(m_socket.get(), nullptr, nullptr, nullptr);
    if (m_state == State::connecting || m_state == State::open)
        m_socket->abort();
    // Ends the stream for a reader still waiting; if no end error was stored, its receive() throws
    // cancelled.
    m_incoming.second.finish();
}

void WebSocketTask::setMaximumMessageSize(std::int64_t bytes)
{
    // A negative size counts as 0, and the stored value is the one after that clamping.
    const auto limit = static_cast<quint64>(std::max<std::int64_t>(bytes, 0));
    m_maximumMessageSize = static_cast<std::int64_t>(limit);
    m_socket->setMaxAllowedIncomingMessageSize(limit);
    // A single frame may be as large as a whole message, but not above the largest frame
    // QWebSocket accepts.
    m_socket->setMaxAllowedIncomingFrameSize(std::min(limit, QWebSocket::maxIncomingFrameSize()));
}

void WebSocketTask::connectSignals()
{
    // The handlers belong to a socket this task owns, so a strong reference in them would keep the
    // task alive for good. Each locks it for one call, which also protects it when an observer
    // drops the last other reference.
    std::weak_ptr<WebSocketTask> weak = weak_from_this();
    QWebSocket* socket = m_socket.get();
    QObject::connect(socket, &QWebSocket::connected, socket, [weak] {
        if (auto self = weak.lock())
            callGuarded("the websocket's opening", [&] { self->opened(); });
    });
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [weak](const QString& text) {
        if (auto self = weak.lock())
            static_cast<void>(self->m_incoming.second.yield(Message(text.toStdString())));
    });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, [weak](const QByteArray& bytes) {
        if (auto self = weak.lock())
            static_cast<void>(self->m_incoming.second.yield(Message(Data(bytes.begin(), bytes.end()))));
    });
    // Pongs are matched by order, not payload: with pings A and B waiting, the first pong
    // completes A. A ping whose waiter gave up stays queued, so its late pong is not taken for the
    // next one's. A pong with nothing waiting is ignored.
    QObject::connect(socket, &QWebSocket::pong, socket, [weak](quint64, const QByteArray&) {
        auto self = weak.lock();
        if (!self || self->m_pings.empty())
            return;
        auto ping = self->m_pings.front();
        self->m_pings.pop_front();
        ping->done->set();
    });
    // Acts only while connecting; an error on an open socket is left to the disconnected signal,
    // which has the close code.
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket, [weak](QAbstractSocket::SocketError) {
        auto self = weak.lock();
        if (!self || self->m_state != State::connecting)
            return;
        // A refused upgrade or an unreachable host: the connection never opened.
        const std::string detail = self->m_socket->errorString().toStdString();
        callGuarded("the websocket's failure", [&] { self->finish(errorOf(WebSocketTaskError::Case::upgradeFailed, detail), false); });
    });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [weak] {
        auto self = weak.lock();
        if (!self || self->m_state == State::closed)
            return;
        const int code = static_cast<int>(self->m_socket->closeCode());
        const std::string reason = self->m_socket->closeReason().toStdString();
        std::exception_ptr error;
        bool byPeer = false;
        // The state is tested before the code, since a socket that never opened has no meaningful
        // close code. A close with 1000 counts as the peer's and gives closedByPeer(1000), then
        // completed(nullptr); codes 1006 and 1009 complete with an error and no closedByPeer.
        if (self->m_state == State::connecting)
            error = errorOf(WebSocketTaskError::Case::upgradeFailed, self->m_socket->errorString().toStdString());
        else if (code == messageTooBig)
            error = errorOf(WebSocketTaskError::Case::messageTooLarge, reason, code);
        else if (code == abnormalClosure)
            error = errorOf(WebSocketTaskError::Case::closed, "the connection was lost");
        else {
            error = errorOf(WebSocketTaskError::Case::closed, reason, code);
            byPeer = true;
        }
        callGuarded("the websocket's ending", [&] { self->finish(error, byPeer); });
    });
}

void WebSocketTask::resume()
{
    // A second resume(), or one after the end, changes nothing.
    if (m_state != State::suspended)
        return;
    m_state = State::connecting;
    QNetworkRequest request(m_request.url);
    for (const auto& [name, value] : m_request.headers)
        request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    request.setTransferTimeout(static_cast<int>(m_request.timeout.count()));
    // QWebSocket keeps no time limit on its opening; the request's timeout is kept here, on the
    // injectable clock.
    std::weak_ptr<WebSocketTask> weak = weak_from_this();
    QObject* context = m_socket.get();
    m_openingAlarm = m_clock->scheduleAlarm(m_clock->continuousNow() + m_request.timeout, [weak, context] {
        postTo(context, [weak] {
            // Checked when the posted call runs, as the socket may have opened or ended since the
            // alarm fired.
            auto self = weak.lock();
            if (!self || self->m_state != State::connecting)
                return;
            // Ended first, so that the abort's own signals find the task over.
            self->finish(errorOf(WebSocketTaskError::Case::timedOut), false);
            self->m_socket->abort();
        });
    });
    // The local service this process holds is opened only once it has proved itself; until
    // then the opening waits, within its timeout.
    // It may listen elsewhere by then than where the address says (proved again at another port).
    if (LocalServiceLease* lease = LocalServiceLease::covering(m_request.url); lease && !lease->isProven()) {
        lease->whenProven(m_socket.get(), [weak, request]() mutable {
            auto self = weak.lock();
            // A task cancelled or timed out during the wait must not be opened afterwards.
            if (!self || self->m_state != State::connecting)
                return;
            request.setUrl(LocalServiceLease::resolved(request.url()));
            self->m_socket->open(request);
        });
        return;
    }
    request.setUrl(LocalServiceLease::resolved(request.url()));
    m_socket->open(request);
}

void WebSocketTask::opened()
{
    if (m_state != State::connecting)
        return;
    m_state = State::open;
    // The alarm limits the opening alone; an open socket has no time limit here.
    m_openingAlarm.reset();
    if (m_observer.opened)
        m_observer.opened(m_socket->subprotocol().toStdString());
    // Written in the order they were sent; a task ended by an observer fails the rest instead.
    while (!m_heldSends.empty() && m_state == State::open) {
        auto pending = m_heldSends.front();
        // Taken off the queue before writing, so a finish() that comes in between fails the
        // remaining sends and leaves this one alone.
        m_heldSends.pop_front();
        if (!write(*pending->message))
            pending->error = m_shared->endError ? m_shared->endError : errorOf(WebSocketTaskError::Case::closed);
        pending->done->set();
    }
    if (m_state == State::open) {
        // Pings asked for before the opening were merely queued; a ping frame goes out here for
        // each queued record.
        for (std::size_t i = 0; i < m_pings.size(); ++i)
            m_socket->ping();
    }
}

void WebSocketTask::finish(std::exception_ptr error, bool notifyPeerClose)
{
    // The first cause wins: after a timeout, the signals of the abort that follows end here.
    if (m_state == State::closed)
        return;
    m_state = State::closed;
    m_openingAlarm.reset();
    // Stored before the stream finishes, because a reader woken by that looks here for the reason.
    m_shared->endError = error;
    m_incoming.second.finish();
    // Moved into locals before any event is set, so a waiter that calls back into the task cannot
    // disturb these loops.
    auto held = std::move(m_heldSends);
    auto pings = std::move(m_pings);
    for (auto& pending : held) {
        pending->error = error;
        pending->done->set();
    }
    for (auto& pending : pings) {
        pending->error = error;
        pending->done->set();
    }
    // Moved out, so the observer hears of the end once and what it captured is released when this
    // function returns.
    auto observer = std::move(m_observer);
    if (notifyPeerClose && observer.closedByPeer) {
        const auto* closed = exceptionIn(error);
        const auto* taskError = dynamic_cast<const WebSocketTaskError*>(closed);
        observer.closedByPeer(taskError && taskError->closeCode() ? *taskError->closeCode() : 0);
    }
    // For the observer a close by the peer is a completion without error, yet receive() still
    // throws the stored closed error with its code.
    if (observer.completed)
        observer.completed(notifyPeerClose ? nullptr : error);
}

bool WebSocketTask::write(const Message& message)
{
    if (!m_socket->isValid())
        return false;
    if (const auto* text = std::get_if<std::string>(&message)) {
        m_socket->sendTextMessage(QString::fromStdString(*text));
    } else {
        const Data& bytes = std::get<Data>(message);
        m_socket->sendBinaryMessage(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    }
    // True means the message was handed to QWebSocket, not that the peer has it.
    return true;
}

Task<> WebSocketTask::send(Message message, std::stop_token stop)
{
    // A null record makes awaitPending() throw CancelledError, so a call already stopped writes
    // nothing.
    if (stop.stop_requested())
        return awaitPending(nullptr, stop);
    // A record without an event is not waited on: its error is thrown at once.
    if (m_state == State::closed)
        return awaitPending(std::make_shared<Pending>(Pending { std::nullopt, nullptr, m_shared->endError }), stop);
    auto pending = std::make_shared<Pending>(Pending { std::nullopt, std::make_shared<Event>(), nullptr });
    if (m_state == State::open) {
        // The write happens in the call itself, not when the returned task is awaited, so messages
        // on an open socket leave in the order of the calls.
        if (!write(message))
            pending->error = errorOf(WebSocketTaskError::Case::closed);
        pending->done->set();
    } else {
        pending->message = std::move(message);
        // Stopping the wait does not withdraw a held message: it stays queued and is written at
        // the opening.
        m_heldSends.push_back(pending);
    }
    return awaitPending(pending, stop);
}

Task<> WebSocketTask::sendPing(std::stop_token stop)
{
    if (stop.stop_requested())
        return awaitPending(nullptr, stop);
    if (m_state == State::closed)
        return awaitPending(std::make_shared<Pending>(Pending { std::nullopt, nullptr, m_shared->endError }), stop);
    auto pending = std::make_shared<Pending>(Pending { std::nullopt, std::make_shared<Event>(), nullptr });
    // Queued before the ping goes out, so the pong is sure to find its record.
    m_pings.push_back(pending);
    if (m_state == State::open)
        m_socket->ping();
    return awaitPending(pending, stop);
}

Task<> WebSocketTask::awaitPending(std::shared_ptr<Pending> pending, std::stop_token stop)
{
    if (stop.stop_requested() || !pending)
        throw CancelledError();
    if (pending->done)
        co_await pending->done->wait(stop);
    // Read after the wait, since finish() and opened() fill in the error just before they set the
    // event.
    if (pending->error)
        std::rethrow_exception(pending->error);
}

Task<WebSocketTask::Message> WebSocketTask::receive(std::stop_token stop)
{
    // The reading coroutine gets the stream's next item and the shared block, so it can still find
    // the end error without touching this object.
    return receiveFrom(m_incoming.first.next(std::move(stop)), m_shared);
}

Task<WebSocketTask::Message> WebSocketTask::receiveFrom(Task<std::optional<Message>> next, std::shared_ptr<Shared> shared)
{
    auto message = co_await std::move(next);
    if (message)
        co_return std::move(*message);
    if (shared->endError)
        std::rethrow_exception(shared->endError);
    throw WebSocketTaskError(WebSocketTaskError::Case::cancelled);
}

void WebSocketTask::cancel()
{
    // The peer sees "going away", the code the platform's plain cancel leaves it with.
    cancel(QWebSocketProtocol::CloseCodeGoingAway);
}

void WebSocketTask::cancel(std::uint16_t closeCode, std::string reason)
{
    if (m_state == State::closed)
        return;
    // Ended first: closing and aborting emit their signals at once, and those must find the
    // task over rather than report a close of the peer.
    const State was = m_state;
    finish(errorOf(WebSocketTaskError::Case::cancelled), false);
    // An open socket sends the close code and reason; one still connecting is aborted without
    // them, and a suspended one has nothing to close.
    if (was == State::open)
        m_socket->close(static_cast<QWebSocketProtocol::CloseCode>(closeCode), QString::fromStdString(reason));
    else if (was == State::connecting)
        m_socket->abort();
}

} // namespace vorlix
