/*
 * Runs one websocket at a time with coroutines that hold the shared Core weakly and lock it for
 * the moments they need it, so they end once the owner is gone. open() makes the socket and starts
 * the receive loop, which runs the handshake first and then hands over frames. A failed handshake,
 * receive or ping goes to the owner's loss handler, from where the owner can tear down and
 * schedule a reopening. Teardown requests the stop before it closes the socket, which is how the
 * loop tells our own closing from a loss.
 */
#include "Net/Socket/ReconnectingSocket.h"

#include "Base/Async/Detach.h"
#include "Base/Async/Race.h"
#include "Base/Async/Sleep.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Logging/Logger.h"
#include "Platform/Host/WakeNotifications.h"

namespace vorlix {

// The state behind the public object, kept in a shared_ptr so that a task can hold a weak_ptr and
// learn after a suspension whether the socket still exists.
struct ReconnectingSocket::Core {
    Configuration configuration;
    Handlers handlers;
    Clock* clock = nullptr;
    std::shared_ptr<WebSocketTask> task;
    TaskHandle receiveLoopTask;
    TaskHandle reconnectTask;
    TaskHandle pingTask;
    TaskHandle wakeTask;
    ReconnectBackoff backoff;
    bool shouldReconnect = false;
    Observable<ServerConnectionState> connectionState { ServerConnectionState::disconnected };

    const Logger& logger() const
    {
        // A function-local static, so the returned reference does not depend on this Core's
        // lifetime. A configured logger is not owned here.
        static const Logger fallback("VorlixNet", "ReconnectingSocket");
        return configuration.logger ? *configuration.logger : fallback;
    }
};

namespace {

// A callback for the loops below that runs `body` with its owner while the owner lives and
// otherwise tells the loop to end.
template<class Owner, class Body>
std::function<bool()> whileAlive(std::weak_ptr<Owner> weak, Body body)
{
    // The weak reference matters: Core stores the task that runs this callback, so a strong one
    // would be a cycle keeping both alive.
    return [weak = std::move(weak), body = std::move(body)] {
        auto owner = weak.lock();
        if (!owner)
            return false;
        // `owner` is a strong reference for the length of the call, so a body that drops the last
        // outside reference does not lose the object under itself.
        body(owner);
        return true;
    };
}

// Calls `tick` each `interval` until stopped, or until `tick` says to end.
Task<> everyInterval(Clock::Duration interval, Clock* clock, std::function<bool()> tick, std::stop_token stop)
{
    // The sleep comes before the tick: with a 10-second interval the first tick falls about 10
    // seconds after the start, not at once.
    for (;;) {
        try {
            co_await sleep(interval, stop, *clock);
        } catch (const std::exception& error) {
            // A stop ends the sleep by an exception, which is the normal way out here; other
            // failures pass on to the task.
            if (!isCancellation(error))
                throw;
            co_return;
        }
        // A stop can arrive after the sleep has ended but before this line runs, so it is checked
        // again before ticking.
        if (stop.stop_requested() || !tick())
            co_return;
    }
}

// Calls `onWake` each time the machine wakes until stopped, or until `onWake` says to end.
Task<> everyWake(std::string busAddress, std::function<bool()> onWake, std::stop_token stop)
{
    // Lives in the coroutine's frame, so the source of the wakes lasts as long as the loop reading
    // them.
    WakeNotifications notifications(busAddress);
    auto wakes = notifications.wakes();
    while (co_await wakes.next(stop)) {
        if (stop.stop_requested() || !onWake())
            co_return;
    }
}

// How a ping went: its failure, or none when the pong came. (A task's result cannot be an
// exception_ptr itself: QCoro keeps its own failure in one.)
struct PingOutcome {
    std::exception_ptr failure;
};

// Pings and waits at most `timeout` for the pong: QWebSocket reports no failed ping, so a pong
// missing for that long is the failure.
Task<PingOutcome> pingWithin(std::shared_ptr<WebSocketTask> socket, Clock::Duration timeout, Clock* clock)
{
    try {
        // The lambda holds its own reference to the socket, which therefore outlives a teardown
        // for as long as the ping needs it.
        auto sending = [socket](std::stop_token pingStop) { return socket->sendPing(pingStop); };
        // The empty stop token means no caller ends this wait: the pong, the timeout or the end of
        // the socket does. awaitPong() then sorts out results that came too late to matter.
        auto bounded = withTimeout(timeout, std::move(sending), std::stop_token {}, *clock);
        co_await std::move(bounded);
    } catch (...) {
        co_return PingOutcome { std::current_exception() };
    }
    co_return PingOutcome {};
}

// Waits a back-off delay; false when stopped first.
Task<bool> waitSeconds(double seconds, Clock* clock, std::stop_token stop)
{
    try {
        // The fractional seconds are cut to whole ticks of the clock, rounding toward zero.
        co_await sleep(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)), stop, *clock);
    } catch (const std::exception& error) {
        if (!isCancellation(error))
            throw;
        co_return false;
    }
    co_return !stop.stop_requested();
}

} // namespace

ReconnectingSocket::ReconnectingSocket(Configuration configuration, Handlers handlers, Clock& clock)
    : m_core(std::make_shared<Core>())
{
    m_core->configuration = std::move(configuration);
    m_core->handlers = std::move(handlers);
    // Kept as a pointer and also copied into the tasks, so the clock must outlive them as well as
    // this object.
    m_core->clock = &clock;
}

ReconnectingSocket::~ReconnectingSocket()
{
    stop();
}

const Observable<ServerConnectionState>& ReconnectingSocket::connectionState() const
{
    return m_core->connectionState;
}

void ReconnectingSocket::setConnectionState(ServerConnectionState state)
{
    m_core->connectionState.set(state);
}

ReconnectBackoff& ReconnectingSocket::backoff()
{
    return m_core->backoff;
}

const ReconnectBackoff& ReconnectingSocket::backoff() const
{
    return m_core->backoff;
}

bool ReconnectingSocket::shouldReconnect() const
{
    return m_core->shouldReconnect;
}

void ReconnectingSocket::setShouldReconnect(bool value)
{
    m_core->shouldReconnect = value;
}

const std::shared_ptr<WebSocketTask>& ReconnectingSocket::current() const
{
    return m_core->task;
}

Clock& ReconnectingSocket::clock() const
{
    return *m_core->clock;
}

std::shared_ptr<WebSocketTask> ReconnectingSocket::open(ServerConnectionState target)
{
    Core& core = *m_core;
    // Two sockets at once would both feed the owner, and the older one's loss would look current.
    tearDownCore(core);
    // current() is null at this point, so whoever reacts to the new state at once finds no socket
    // yet.
    core.connectionState.set(target);
    auto socket = WebSocketTask::make(core.configuration.request(), *core.clock);
    // Limit, observer and `task` are set before resume(), so nothing the opening causes can come
    // before them.
    socket->setMaximumMessageSize(core.configuration.maximumMessageSize);
    socket->setObserver(core.handlers.observer);
    core.task = socket;
    socket->resume();
    // The loop stays bound to the socket it was started for, even after `task` has moved on to a
    // newer one.
    core.receiveLoopTask = TaskHandle([weak = Weak(m_core), socket](std::stop_token stop) { return receiveLoop(weak, socket, stop); });
    return socket;
}

Task<bool> ReconnectingSocket::handshakeOn(Weak weak, std::shared_ptr<WebSocketTask> socket, std::stop_token stop)
{
    std::function<Task<>(std::shared_ptr<WebSocketTask>, std::stop_token)> handshake;
    // The handler is copied out so that Core is not held during the exchange. The copy stays in
    // this frame until the exchange ends, which a coroutine lambda needs because its captures live
    // in the function object.
    if (auto core = weak.lock())
        handshake = core->handlers.handshake;
    if (!handshake)
        co_return true;
    try {
        auto exchange = handshake(socket, stop);
        co_await std::move(exchange);
    } catch (...) {
        if (stop.stop_requested())
            co_return false;
        if (auto core = weak.lock(); core && core->handlers.loss)
            core->handlers.loss(Loss::handshakeFailed, std::current_exception());
        co_return false;
    }
    // False tells receiveLoop() to end without reading a frame; an exchange that finished just as
    // the stop came counts as stopped.
    co_return !stop.stop_requested();
}

Task<> ReconnectingSocket::receiveLoop(Weak weak, std::shared_ptr<WebSocketTask> socket, std::stop_token stop)
{
    auto handshake = handshakeOn(weak, socket, stop);
    if (!co_await std::move(handshake))
        co_return;
    for (;;) {
        WebSocketTask::Message frame;
        try {
            frame = co_await socket->receive(stop);
        } catch (...) {
            // Our own tearDown stops the loop first: that is no loss to handle.
            if (stop.stop_requested())
                co_return;
            if (auto core = weak.lock(); core && core->handlers.loss)
                core->handlers.loss(Loss::receiveEnded, std::current_exception());
            co_return;
        }
        auto core = weak.lock();
        // A frame that arrives together with a stop is dropped, since its socket has been given
        // up.
        if (!core || stop.stop_requested())
            co_return;
        if (core->handlers.message)
            core->handlers.message(frame);
    }
}

void ReconnectingSocket::startPings()
{
    Core& core = *m_core;
    auto tick = whileAlive(Weak(m_core), [](const std::shared_ptr<Core>& current) { pingOn(current); });
    // Interval and clock are copied in, so the loop needs Core only inside the tick.
    core.pingTask = TaskHandle([tick, interval = core.configuration.pingInterval, clock = core.clock](std::stop_token stop) {
        return everyInterval(interval, clock, tick, stop);
    });
}

void ReconnectingSocket::tearDown()
{
    tearDownCore(*m_core);
}

void ReconnectingSocket::tearDownCore(Core& core)
{
    // Both loops are stopped before the socket is closed: closing fails the pending receive, and
    // an unstopped loop would report that as a loss.
    core.pingTask.cancel();
    core.receiveLoopTask.cancel();
    // `task` is emptied before the cancel, which calls the observer at once; a teardown made from
    // there finds nothing left to close.
    if (auto socket = std::exchange(core.task, nullptr))
        socket->cancel(core.configuration.closeCode);
}

void ReconnectingSocket::ping()
{
    pingOn(m_core);
}

void ReconnectingSocket::pingOn(const std::shared_ptr<Core>& core)
{
    if (!core->task || core->connectionState.value() != ServerConnectionState::connected)
        return;
    // Detached, so a slow pong does not hold up the next tick. The interval doubles as the
    // timeout: with 10 seconds, a ping sent at 10 and left unanswered fails at 20.
    detach(awaitPong(core, core->task, core->configuration.pingInterval, core->clock), core->logger());
}

Task<> ReconnectingSocket::awaitPong(Weak weak, std::shared_ptr<WebSocketTask> socket, Clock::Duration timeout, Clock* clock)
{
    const auto failure = (co_await pingWithin(socket, timeout, clock)).failure;
    auto core = weak.lock();
    // A ping of an earlier socket says nothing about the current one.
    if (!failure || !core || core->task != socket || core->connectionState.value() != ServerConnectionState::connected)
        co_return;
    if (core->handlers.loss)
        core->handlers.loss(Loss::pingFailed, failure);
}

void ReconnectingSocket::checkHealth()
{
    checkHealthOf(m_core);
}

void ReconnectingSocket::checkHealthOf(const std::shared_ptr<Core>& core)
{
    // While connecting or reconnecting the check does nothing. An owner that waits for its
    // reopening as disconnected can be revived during that wait.
    const auto current = core->connectionState.value();
    if (current == ServerConnectionState::connected)
        pingOn(core);
    else if (core->shouldReconnect && current == ServerConnectionState::disconnected && core->handlers.revive)
        core->handlers.revive();
}

void ReconnectingSocket::scheduleReconnect(ServerConnectionState waiting)
{
    Core& core = *m_core;
    // From a reset back-off the delays before jitter are 0.5, 0.75, 1.125 seconds and so on up to
    // 5; the first one, with jitter, lies between 0.375 and 0.625.
    const double delay = core.backoff.nextDelay();
    core.connectionState.set(waiting);
    if (core.handlers.reconnecting)
        core.handlers.reconnecting(delay);
    core.reconnectTask = TaskHandle(
        [weak = Weak(m_core), delay, clock = core.clock](std::stop_token stop) { return reconnectAfter(weak, delay, clock, stop); });
}

Task<> ReconnectingSocket::reconnectAfter(Weak weak, double seconds, Clock* clock, std::stop_token stop)
{
    if (!co_await waitSeconds(seconds, clock, stop))
        co_return;
    auto core = weak.lock();
    if (!core || !core->handlers.reopen)
        co_return;
    auto reopening = core->handlers.reopen(stop);
    // Dropped before the await, so a long reopening does not keep Core alive through this frame.
    core.reset();
    co_await std::move(reopening);
}

void ReconnectingSocket::cancelReconnect()
{
    // The same stop token was passed to the owner's reopening, so this reaches one already running
    // too. The back-off keeps its grown delay.
    m_core->reconnectTask.cancel();
}

void ReconnectingSocket::startWakeChecks()
{
    Core& core = *m_core;
    // A stopped check may not have noticed yet: a start right after a stop needs a new one.
    if (!core.wakeTask.isFinished() && !core.wakeTask.isCancelled())
        return;
    auto onWake = whileAlive(Weak(m_core), [](const std::shared_ptr<Core>& current) {
        // The owner's handler runs first, so a state it sets there is the one the check sees.
        if (current->handlers.wake)
            current->handlers.wake();
        checkHealthOf(current);
    });
    core.wakeTask = TaskHandle([onWake, address = core.configuration.wakeBusAddress](std::stop_token stop) {
        return everyWake(address, onWake, stop);
    });
}

void ReconnectingSocket::stopWakeChecks()
{
    m_core->wakeTask.cancel();
}

void ReconnectingSocket::stop()
{
    Core& core = *m_core;
    // Disarmed first, because the teardown below can call the observer at once, and it must
    // already read that no reopening is wanted.
    core.shouldReconnect = false;
    core.reconnectTask.cancel();
    core.wakeTask.cancel();
    core.backoff.delay = 0;
    tearDownCore(core);
}

} // namespace vorlix
