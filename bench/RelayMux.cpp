// Mux round trips through the relay host connection over loopback (frame built, sent, echoed by
// a relay on 127.0.0.1, parsed and handed to a consumer as an event) against the bare websocket
// task echoing the same bytes on the same kind of server: the connection's own cost on top of
// the socket.
#include "Service/Relay/RelayHostConnection.h"
#include "Net/WebSocket/WebSocketTask.h"

#include "BenchRatio.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QWebSocket>
#include <QWebSocketServer>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

using namespace vorlix;

namespace {

const std::string client = "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";

// Runs the event loop until the task is done; rethrows its failure.
template<class T>
T run(Task<T> task)
{
    struct Slot {
        QEventLoop loop;
        bool done = false;
        std::exception_ptr error;
        std::optional<T> value;
    };
    auto slot = std::make_shared<Slot>();
    auto driver = [](std::shared_ptr<Slot> s, Task<T> t) -> Task<> {
        try {
            s->value.emplace(co_await std::move(t));
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
        s->loop.quit();
    };
    auto driving = driver(slot, std::move(task));
    if (!slot->done)
        slot->loop.exec();
    if (slot->error)
        std::rethrow_exception(slot->error);
    return std::move(*slot->value);
}

Task<bool> done(Task<> task)
{
    co_await std::move(task);
    co_return true;
}

// Echoes every binary message; answers a host's registration.
class EchoRelay {
public:
    EchoRelay() : m_server(QStringLiteral("bench"), QWebSocketServer::NonSecureMode)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QWebSocketServer::newConnection, [this] {
            while (QWebSocket* socket = m_server.nextPendingConnection()) {
                socket->setMaxAllowedIncomingMessageSize(8u << 20);
                QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, [socket](const QByteArray& bytes) { socket->sendBinaryMessage(bytes); });
                QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [socket](const QString&) {
                    socket->sendTextMessage(QStringLiteral(R"({"type":"registered","host_id":"bench"})"));
                });
                QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QWebSocketServer m_server;
};

void BM_Baseline_BareTaskEcho(benchmark::State& state)
{
    EchoRelay relay;
    auto task = WebSocketTask::make({ QUrl(QStringLiteral("ws://127.0.0.1:%1/echo").arg(relay.port())), {} });
    task->setMaximumMessageSize(8 << 20);
    task->resume();
    const Data payload(static_cast<std::size_t>(state.range(0)), 0x5a);
    for (auto _ : state) {
        run(done(task->send(payload)));
        benchmark::DoNotOptimize(run(task->receive()));
    }
    task->cancel();
    state.SetBytesProcessed(std::int64_t(state.iterations() * state.range(0)));
}
BENCHMARK(BM_Baseline_BareTaskEcho)->Name("Baseline_BareTaskEcho")->Arg(16 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

void BM_RelayHostRoundTrip(benchmark::State& state)
{
    EchoRelay relay;
    RelayHostConnection host(VorlixClientEnvironment::makeLocal(relay.port()), "token");
    auto events = host.events();
    run(done(host.connect("bench", 28, std::nullopt)));
    const Data payload(static_cast<std::size_t>(state.range(0)), 0x5a);
    for (auto _ : state) {
        run(done(host.send(RelayClientID { client }, payload)));
        benchmark::DoNotOptimize(run(events.next()));
    }
    host.disconnect();
    state.SetBytesProcessed(std::int64_t(state.iterations() * state.range(0)));
}
BENCHMARK(BM_RelayHostRoundTrip)->Name("RelayHostRoundTrip")->Arg(16 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
// Under 1.2 times the bare socket's round trip.
VORLIX_BENCH_RATIO_TARGET("RelayHostRoundTrip/16384", "Baseline_BareTaskEcho/16384", 1 / 1.2);
VORLIX_BENCH_RATIO_TARGET("RelayHostRoundTrip/1048576", "Baseline_BareTaskEcho/1048576", 1 / 1.2);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
