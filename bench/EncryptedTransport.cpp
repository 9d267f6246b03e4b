// The relay's end-to-end encryption against the bare framed TCP transport it rides on in the
// same run: icon events as the project server sends them (a 64 KiB chunk Base64-encoded in the
// icon message's JSON, that JSON Base64-encoded in a subscription event's JSON) from one end of
// a loopback connection to the other, through two BonjourTransports and, for the subject,
// through two EncryptedTransports over them (sealing, opening and the 28 bytes of each box).
// Target: at least 0.5x the baseline's throughput.
#include "ProjectProtocol/Protocol/AppServerEvent.h"
#include "ProjectProtocol/Subscriptions/ProjectIconSubscription.h"
#include "Net/LocalNetwork/BonjourTransport.h"
#include "ProjectProtocol/Connection/EncryptedTransport.h"
#include "Base/JSON/JSONCoding.h"

#include "BenchRatio.h"
#include "BenchWait.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <benchmark/benchmark.h>

#include <memory>
#include <utility>

using namespace vorlix;

namespace {

constexpr int eventsPerIteration = 64;
constexpr std::size_t iconChunkSize = 64 * 1024;

// One subscription event carrying a 64 KiB icon chunk, as it goes on the wire.
Data iconChunkEvent()
{
    Data icon(iconChunkSize);
    for (std::size_t i = 0; i < icon.size(); ++i)
        icon[i] = static_cast<std::uint8_t>(i * 131 + 7);
    const JSONEncoder encoder;
    const std::string message = encoder.encode(ProjectIconSubscription::ServerMessage::Value(ProjectIconSubscription::ServerMessage::Chunk { std::move(icon), false }));
    AppServerWireEvent wire { AppServerSubscriptionID("0F6E2B1C-3D4A-4B5C-8D9E-A0B1C2D3E4F5"), AppServerWireEvent::EventType::message,
        Data(message.begin(), message.end()) };
    const std::string event = encoder.encode(AppServerEvent(AppServerEvent::SubscriptionEvent { std::move(wire) }));
    return Data(event.begin(), event.end());
}

// Two framed TCP transports on the ends of one loopback connection.
std::pair<std::shared_ptr<BonjourTransport>, std::shared_ptr<BonjourTransport>> framedPair(QTcpServer& server)
{
    server.listen(QHostAddress::LocalHost, 0);
    auto outgoing = std::make_unique<QTcpSocket>();
    outgoing->connectToHost(QHostAddress::LocalHost, server.serverPort());
    while (!server.hasPendingConnections() || outgoing->state() != QAbstractSocket::ConnectedState)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::unique_ptr<QTcpSocket> accepted(server.nextPendingConnection());
    accepted->setParent(nullptr);
    return { std::make_shared<BonjourTransport>(std::move(outgoing)), std::make_shared<BonjourTransport>(std::move(accepted)) };
}

Task<> sendAll(std::shared_ptr<AppTransport> sender, Data event, int count)
{
    for (int i = 0; i < count; ++i)
        co_await sender->send(event);
}

Task<std::size_t> receiveAll(std::shared_ptr<AppTransport> receiver, int count)
{
    std::size_t total = 0;
    for (int i = 0; i < count; ++i)
        total += (co_await receiver->messages().next())->size();
    co_return total;
}

void stream(benchmark::State& state, const std::shared_ptr<AppTransport>& sender, const std::shared_ptr<AppTransport>& receiver)
{
    const Data event = iconChunkEvent();
    for (auto _ : state) {
        auto sending = sendAll(sender, event, eventsPerIteration);
        benchmark::DoNotOptimize(bench::wait(receiveAll(receiver, eventsPerIteration)));
        bench::wait(std::move(sending));
    }
    state.SetBytesProcessed(state.iterations() * eventsPerIteration * std::int64_t(event.size()));
}

void Baseline_FramedTCP_IconChunks(benchmark::State& state)
{
    QTcpServer server;
    auto [sender, receiver] = framedPair(server);
    stream(state, sender, receiver);
}

void EncryptedTransport_IconChunks(benchmark::State& state)
{
    QTcpServer server;
    auto [senderInner, receiverInner] = framedPair(server);
    auto makingSender = EncryptedTransport::make(senderInner);
    auto makingReceiver = EncryptedTransport::make(receiverInner);
    std::shared_ptr<AppTransport> sender = bench::wait(std::move(makingSender));
    std::shared_ptr<AppTransport> receiver = bench::wait(std::move(makingReceiver));
    stream(state, sender, receiver);
    bench::wait(sender->close());
    bench::wait(receiver->close());
}

} // namespace

BENCHMARK(Baseline_FramedTCP_IconChunks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EncryptedTransport_IconChunks)->Unit(benchmark::kMillisecond)->UseRealTime();
VORLIX_BENCH_RATIO_TARGET("EncryptedTransport_IconChunks", "Baseline_FramedTCP_IconChunks", 0.5);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
