#pragma once

#include "Base/Async/Clock.h"
#include "Base/Async/Task.h"

#include <QObject>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

namespace vorlix {

// The application's hold on this user's local service, the one its launcher proved or started
// (LocalServiceRuntime): one connection to the service's lease address, opened with a fresh
// challenge and answered with the proof of the secret that the service's runtime file names.
// While it stays open the service knows an app uses it. Once it ends (the service stopped or
// was killed, and any program, another user's too, may take the port next), nothing of this
// process goes to the port until a service there proves itself again under the runtime file:
// the process's HTTP requests and websockets to the port wait for the proof, and fail unsent
// when none comes. The programs this process starts with the service's address and a credential
// (the agents, git) ask the same, through ProvenService, which the lease serves while it lives.
// The service proved again need not listen where the lost one did: a later start of the app may
// have started one at another port (the runtime file says where), and what this process sends
// to the service's address then goes there. Main thread only; one lease per process at a time.
class LocalServiceLease {
public:
    // How long a request waits for a proof before it fails unsent.
    static constexpr std::chrono::seconds proofWait { 15 };

    // Starts proving at once; retries with a growing pause while no service proves itself.
    explicit LocalServiceLease(quint16 port, Clock& clock = Clock::current());
    ~LocalServiceLease();
    LocalServiceLease(const LocalServiceLease&) = delete;
    LocalServiceLease& operator=(const LocalServiceLease&) = delete;

    // The port the application was started with, which its addresses of the service name.
    quint16 port() const;
    // Where the service that proved itself last listens: port() until one at another port did.
    quint16 currentPort() const;
    bool isProven() const;
    // How many times a service has proved itself to this lease: 1 after the first proof, one
    // more after each loss that a service at the port mended.
    int proofCount() const;

    // The lease that covers the URL: one whose port (or current port) it names on a loopback host.
    static LocalServiceLease* covering(const QUrl& url);
    // The URL at the current port when a lease covers it; as it is otherwise.
    static QUrl resolved(QUrl url);
    // Returns at once when no lease covers the URL or its service is proven; else waits for
    // the proof, up to proofWait. Throws TransportError (cannotConnectToHost) when none comes,
    // CancelledError on a stop.
    static Task<> untilProven(QUrl url, std::stop_token stop = {});
    // Runs `then` on this thread once the service is proven (at once when it is), unless
    // `context` goes first.
    void whenProven(QObject* context, std::function<void()> then);
    // Runs `then` on this thread each time a proven service is lost, until `context` goes.
    void whenLost(QObject* context, std::function<void()> then);
    // The process's lease, if it holds one.
    static LocalServiceLease* current();

private:
    class Holder;
    std::unique_ptr<Holder> m_holder;
};

} // namespace vorlix
