// The local-network transport against the same bytes on bare sockets: 1 MiB messages from one
// end of a loopback connection to the other, through two BonjourTransports (framing, a copy
// into each message, the message stream) and, as the baseline, written on one raw QTcpSocket
// and read whole on the other in the same run. Both move one message at a time: the next is
// written once the last has been read whole and its write has finished. Target: at least 0.8x
// the baseline's throughput.
//
// The machine is shared, so compare within one run and over several repetitions, interleaved:
//     BonjourTransport_bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
#include "Net/LocalNetwork/BonjourTransport.h"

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

// One message at a time, as the baseline moves them: each is sent, received whole, and its send
// has returned before the next starts. The message that arrives is the one sent next, so each
// send is handed bytes it owns without a copy made just for the benchmark, as the baseline
// writes bytes it already has.
Task<Data> exchange(std::shared_ptr<BonjourTransport> sender, std::shared_ptr<BonjourTransport> receiver, Data message, int count)
{
    for (int i = 0; i < count; ++i) {
        auto sending = sender->send(std::move(message));
        auto received = co_await receiver->messages().next();
        co_await std::move(sending);
        if (!received)
            co_return Data {};
        message = std::move(*received);
    }
    co_return message;
}

void BonjourTransport_OneMiBMessages(benchmark::State& state)
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    auto [writer, reader] = socketPair(server);
    auto sender = std::make_shared<BonjourTransport>(std::move(writer));
    auto receiver = std::make_shared<BonjourTransport>(std::move(reader));
    Data message(messageSize, 'x');
    for (auto _ : state) {
        message = QCoro::waitFor(exchange(sender, receiver, std::move(message), messagesPerIteration));
        benchmark::DoNotOptimize(message.data());
    }
    if (message.size() != messageSize)
        state.SkipWithError("a message was lost or cut");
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
