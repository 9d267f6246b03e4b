// Events to a client on another machine: 100 transcript updates published on a real project
// server, taken from the connection's fair queue, batched out by the bridge as one JSON
// document each over an in-memory transport pair, decoded by the remote client and read from
// its connection; against encoding and decoding the same events alone (the message into its
// payload, the event into its document and back) in the same run. Target: within 1.5x of the
// baseline (ratio at least 0.67).
#include "AppServer/Connection/AppServerBridge.h"
#include "ProjectProtocol/Connection/AppServerConnection.h"
#include "ProjectClient/Connection/RemoteAppClient.h"
#include "AppServer/Connection/AppServerConnections.h"
#include "ProjectProtocol/Protocol/AppServerTranscriptMessage.h"
#include "AppServer/Server/AppServer.h"
#include "AppServer/FanOut/FanOut.h"
#include "Net/HTTP/URLSessionHTTPClient.h"

#include "../Tests/Support/AppServer/InMemoryTransport.h"
#include "BenchAppServer.h"
#include "BenchRatio.h"
#include "BenchWait.h"
#include "Support/AppServer/RegistryAccess.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <stdlib.h>

using namespace vorlix;

namespace {

constexpr int eventsPerIteration = 100;

std::vector<AppServerTranscriptMessage> updates()
{
    std::vector<AppServerTranscriptMessage> messages;
    for (int i = 0; i < eventsPerIteration; ++i) {
        AppServerTranscriptMessage message;
        message.id = "message-" + std::to_string(i);
        message.role = AIMessage::Role::assistant;
        message.isStreaming = true;
        message.content.push_back(AIMessage::ContentBlock::text(
            "Step " + std::to_string(i) + ": the list now shows favourites first, and the detail view keeps its scroll position."));
        messages.push_back(std::move(message));
    }
    return messages;
}

void Baseline_EncodeDecodeEvents(benchmark::State& state)
{
    const auto messages = updates();
    const AppServerSubscriptionID subscription("transcript");
    const JSONEncoder encoder;
    const JSONDecoder decoder;
    for (auto _ : state) {
        for (const auto& message : messages) {
            const AppServerEvent event = AppServerEvent::SubscriptionEvent {
                AppServerWireEvent { subscription, AppServerWireEvent::EventType::message, dataFromString(encoder.encode(message)) }
            };
            const Data document = dataFromString(encoder.encode(event));
            benchmark::DoNotOptimize(decoder.decode<AppServerEvent>(document));
        }
    }
}

using Server = bench::BenchAppServer;

Task<int> readEvents(std::shared_ptr<AppServerConnection> connection, int count)
{
    for (int read = 0; read < count; ++read) {
        auto event = co_await connection->events().next();
        if (!event)
            co_return read;
    }
    co_return count;
}

void AppServerBridge_EventsToARemoteClient(benchmark::State& state)
{
    Server host;
    auto [clientEnd, serverEnd] = test::InMemoryTransport::makePair();
    auto serving = AppServerBridge::serve(serverEnd, host.server->connectionOpener());
    AppServerHello hello;
    hello.deviceType = AppServerDeviceType::iPad;
    hello.deviceName = "Bench iPad";
    hello.connectionSource = AppServerConnectionSource::Remote { AppInfo { "app.vorlix.mobile", "12", "1.2", Platform::iOS } };
    RemoteAppClient client(clientEnd, hello);
    auto connection = bench::wait(client.connect());
    const AppServerSubscriptionID subscription("transcript");
    bench::wait(connection->send(AppServerClientMessage::SubscribeResource { subscription, "transcript", dataFromString(R"({"projectID":"p"})") }));
    // Sent is not yet carried out: wait until the server has recorded the subscription.
    const auto recorded = [&] {
        const auto ids = test::connections(*host.server).connectionIDs();
        return !ids.empty() && !test::connections(*host.server).state(ids.front())->subscriptions.empty();
    };
    while (!recorded())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    const auto messages = updates();
    for (auto _ : state) {
        for (const auto& message : messages)
            host.server->fanOut().publish("transcript", message);
        if (bench::wait(readEvents(connection, eventsPerIteration)) != eventsPerIteration) {
            state.SkipWithError("the connection ended early");
            break;
        }
    }
    bench::wait(connection->disconnect());
    bench::wait(std::move(serving));
}

} // namespace

BENCHMARK(Baseline_EncodeDecodeEvents)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(AppServerBridge_EventsToARemoteClient)->Unit(benchmark::kMicrosecond)->UseRealTime();
VORLIX_BENCH_RATIO_TARGET("AppServerBridge_EventsToARemoteClient", "Baseline_EncodeDecodeEvents", 0.67);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
