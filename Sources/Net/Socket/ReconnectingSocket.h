#pragma once

#include "Base/Async/Clock.h"
#include "Base/Async/Task.h"
#include "Base/Observation/Observable.h"
#include "Net/Socket/ReconnectBackoff.h"
#include "Net/Socket/ServerConnectionState.h"
#include "Net/WebSocket/WebSocketTask.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

namespace vorlix {

class Logger;

// One long-lived websocket to the service that keeps itself healthy: a receive loop handing
// each frame to its owner, pings with a bounded wait for the pong, a health check each time
// the machine wakes, and a reopening after a growing delay with jitter.
//
// The owner decides what the socket means: which frame confirms it (it then sets the state to
// connected and resets the back-off), what a loss does (usually tearDown() and
// scheduleReconnect()), and what a reopening performs. A protocol that greets before it
// streams runs its exchange as the handshake, ahead of the receive loop. Everything an owner logs stays in its
// own words and category; the socket itself logs only failures of its detached pings. Main
// thread only; its work holds it weakly, so dropping it ends everything.
class ReconnectingSocket {
public:
    enum class Loss { receiveEnded, pingFailed, handshakeFailed };

    struct Configuration {
        // Built anew for each opening.
        std::function<WebSocketTask::Request()> request;
        std::int64_t maximumMessageSize = 1024 * 1024;
        // Between pings, and the longest wait for a pong.
        Clock::Duration pingInterval = std::chrono::seconds(10);
        // What the peer is told when we close the socket ourselves (going away).
        std::uint16_t closeCode = 1001;
        // logind's bus for wake checks; the system bus when empty.
        std::string wakeBusAddress;
        // Where the failures of detached pings are reported; Net's own category when null.
        const Logger* logger = nullptr;
    };

    // Each is called on the main thread; an empty one is skipped.
    struct Handlers {
        // A frame of the current socket.
        std::function<void(const WebSocketTask::Message&)> message;
        // The current socket's receive or handshake failed, or its ping got no pong while
        // connected. A tearDown() of our own is no loss and is not reported.
        std::function<void(Loss, const std::exception_ptr&)> loss;
        // Runs on each socket just opened, before the receive loop takes a frame: the owner's
        // own exchange (a greeting and its reply), which sends and receives on the socket
        // itself. Frames after it are the loop's. The stop ends it with the socket.
        std::function<Task<>(std::shared_ptr<WebSocketTask>, std::stop_token)> handshake;
        // Given to each socket before it opens, for the owner's notes of what befalls it.
        WebSocketTask::Observer observer;
        // The machine woke; the health check follows.
        std::function<void()> wake;
        // A reopening is scheduled after this many seconds.
        std::function<void(double seconds)> reconnecting;
        // The reopening itself, once the delay has passed; the stop ends it with the socket.
        std::function<Task<>(std::stop_token)> reopen;
        // A health check found the socket disconnected while reopening is wanted.
        std::function<void()> revive;
    };

    // Opens nothing. The clock times pings, pongs and back-off waits.
    ReconnectingSocket(Configuration configuration, Handlers handlers, Clock& clock = Clock::current());
    // Ends everything, as stop() does.
    ~ReconnectingSocket();
    ReconnectingSocket(const ReconnectingSocket&) = delete;
    ReconnectingSocket& operator=(const ReconnectingSocket&) = delete;

    const Observable<ServerConnectionState>& connectionState() const;
    void setConnectionState(ServerConnectionState state);
    ReconnectBackoff& backoff();
    const ReconnectBackoff& backoff() const;
    // Whether a loss should lead to a reopening; the owner arms it, stop() disarms it.
    bool shouldReconnect() const;
    void setShouldReconnect(bool value);
    // The socket opened last, until tearDown().
    const std::shared_ptr<WebSocketTask>& current() const;
    Clock& clock() const;

    // Sets the state to `target`, opens a new socket and starts receiving on it. The socket
    // before it, if any, is torn down first.
    std::shared_ptr<WebSocketTask> open(ServerConnectionState target);
    // Pings every interval from now on, while connected.
    void startPings();
    // Stops the pings and the receive loop and closes the socket with the configured code.
    void tearDown();

    // Pings the current socket when connected; a missing pong is a loss.
    void ping();
    // Pings when connected; asks the owner to revive it when disconnected and armed.
    void checkHealth();

    // Waits the next back-off delay, then runs the owner's reopening. The state meanwhile is
    // `waiting`: reconnecting, or disconnected for an owner whose state tells only whether a
    // socket is open.
    void scheduleReconnect(ServerConnectionState waiting = ServerConnectionState::reconnecting);
    void cancelReconnect();

    // Checks health after each wake until stopWakeChecks(); a second start changes nothing.
    void startWakeChecks();
    void stopWakeChecks();

    // Disarms reopening, cancels a pending one and the wake checks, resets the back-off and
    // tears the socket down: no work of the socket is left. The state is the owner's to set.
    void stop();

private:
    struct Core;
    using Weak = std::weak_ptr<Core>;

    static Task<> receiveLoop(Weak weak, std::shared_ptr<WebSocketTask> socket, std::stop_token stop);
    static Task<bool> handshakeOn(Weak weak, std::shared_ptr<WebSocketTask> socket, std::stop_token stop);
    static Task<> awaitPong(Weak weak, std::shared_ptr<WebSocketTask> socket, Clock::Duration timeout, Clock* clock);
    static Task<> reconnectAfter(Weak weak, double seconds, Clock* clock, std::stop_token stop);
    static void tearDownCore(Core& core);
    static void pingOn(const std::shared_ptr<Core>& core);
    static void checkHealthOf(const std::shared_ptr<Core>& core);

    std::shared_ptr<Core> m_core;
};

} // namespace vorlix
