// The local-network transport against the same bytes on bare sockets: 1 MiB messages from one
// end of a loopback connection to the other, through two BonjourTransports (framing, a copy
// into each message, the message stream) and, as the baseline, written on one raw QTcpSocket
// and read whole on the other in the same run. Target: at least 0.8x the baseline's throughput.
#include "AppServer/Transport/BonjourTransport.h"

#include "BenchRatio.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <utility>

using namespace vorlix;

namespace {

constexpr std::size_t messageSize = 1024 * 1024;
constexpr int messagesPerIteration = 16;

void spin(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// A connected pair of sockets on 127.0.0.1.
std::pair<std::unique_ptr<QTcpSocket>, std::unique_ptr<QTcpSocket>> socketPair(QTcpServer& server)
{
    auto outgoing = std::make_unique<QTcpSocket>();
    outgoing->connectToHost(QHostAddress::LocalHost, server.serverPort());
    spin([&] { return server.hasPendingConnections() && outgoing->state() == QAbstractSocket::ConnectedState; });
    std::unique_ptr<QTcpSocket> accepted(server.nextPendingConnection());
    accepted->setParent(nullptr);
    return { std::move(outgoing), std::move(accepted) };
}

void Baseline_RawSockets(benchmark::State& state)
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    auto [writer, reader] = socketPair(server);
    const QByteArray payload(messageSize, 'x');
    for (auto _ : state) {
        for (int i = 0; i < messagesPerIteration; ++i) {
            writer->write(payload);
            spin([&] { return reader->bytesAvailable() >= qint64(messageSize); });
            benchmark::DoNotOptimize(reader->read(qint64(messageSize)));
            spin([&] { return writer->bytesToWrite() == 0; });
        }
    }
    state.SetBytesProcessed(state.iterations() * messagesPerIteration * qint64(messageSize));
}

Task<> sendAll(std::shared_ptr<BonjourTransport> sender, int count)
{
    const Data payload(messageSize, 'x');
    for (int i = 0; i < count; ++i)
        co_await sender->send(payload);
}

Task<int> receiveAll(std::shared_ptr<BonjourTransport> receiver, int count)
{
    std::size_t total = 0;
    for (int i = 0; i < count; ++i)
        total += (co_await receiver->messages().next())->size();
    co_return int(total / messageSize);
}

void BonjourTransport_OneMiBMessages(benchmark::State& state)
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    auto [writer, reader] = socketPair(server);
    auto sender = std::make_shared<BonjourTransport>(std::move(writer));
    auto receiver = std::make_shared<BonjourTransport>(std::move(reader));
    for (auto _ : state) {
        auto sending = sendAll(sender, messagesPerIteration);
        benchmark::DoNotOptimize(QCoro::waitFor(receiveAll(receiver, messagesPerIteration)));
        QCoro::waitFor(std::move(sending));
    }
    state.SetBytesProcessed(state.iterations() * messagesPerIteration * qint64(messageSize));
}

} // namespace

BENCHMARK(Baseline_RawSockets)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BonjourTransport_OneMiBMessages)->Unit(benchmark::kMillisecond)->UseRealTime();
VORLIX_BENCH_RATIO_TARGET("BonjourTransport_OneMiBMessages", "Baseline_RawSockets", 0.8);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
