// Fan-out of one streaming transcript update: the project server hands one assistant message to
// 20 connections that each hold two transcript subscriptions of the project, against the least
// that can be done for 40 subscribers: writing the message once and copying its bytes 40 times,
// in the same run (target within 2x). Connections share one encoder, so the server writes the
// message once too; what it adds is finding the subscribers and replacing each one's pending
// version of the message. The updates are taken from the queues, as the windows take them.
#include "AppServer/Connection/AppServerConnectionState.h"
#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Connection/FairEventStream.h"
#include "AppServer/Server/AppServer.h"
#include "AppServer/Registry/ProjectRegistry.h"

#include "BenchAppServer.h"
#include "BenchRatio.h"
#include "BenchWait.h"
#include "Support/AppServer/RegistryAccess.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace vorlix;

namespace {

constexpr int connectionCount = 20;
constexpr int subscriptionsPerConnection = 2;

const AgentProject::ID project("project-1");
const Conversation::ID conversation("conversation-1");

AIMessage streamingMessage()
{
    AIMessage message;
    message.id = "msg_streaming";
    message.role = AIMessage::Role::assistant;
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "word ";
    message.content.push_back(AIMessage::ContentBlock::text(std::move(text)));
    message.isStreaming = true;
    return message;
}

void Baseline_EncodeOnceCopyForEachSubscriber(benchmark::State& state)
{
    const AIMessage message = streamingMessage();
    const JSONEncoder encoder;
    std::vector<Data> copies(connectionCount * subscriptionsPerConnection);
    for (auto _ : state) {
        const TranscriptServerMessage upsert(TranscriptServerMessage::MessageUpsert { AppServerTranscriptMessage(message) });
        const Data payload = dataFromString(encoder.encode(upsert));
        for (auto& copy : copies)
            copy = payload;
        benchmark::DoNotOptimize(copies.data());
    }
}

void TranscriptFanOut_UpsertToFortySubscribers(benchmark::State& state)
{
    bench::BenchAppServer host;
    AppServerProjectRecord record;
    record.conversationID = conversation;
    host.server->projectRegistry().registerProject(project, record);
    for (int c = 0; c < connectionCount; ++c) {
        const auto before = test::connections(*host.server).connectionIDs();
        bench::wait(test::connections(*host.server).openConnection(AppServerConnectionSource::Local {}));
        for (const auto& id : test::connections(*host.server).connectionIDs()) {
            if (std::find(before.begin(), before.end(), id) != before.end())
                continue;
            for (int s = 0; s < subscriptionsPerConnection; ++s) {
                bench::wait(host.server->requestRouter().handle(
                    AppServerClientMessage::SubscribeResource { AppServerSubscriptionID("transcript-" + std::to_string(s)), "transcript",
                        dataFromString(R"({"projectID":"project-1"})") },
                    id));
            }
        }
    }
    // Each connection's queue hands its updates out, as its window takes them: the message is
    // written when first taken.
    std::vector<std::shared_ptr<FairEventStream>> streams;
    for (const auto& id : test::connections(*host.server).connectionIDs())
        streams.push_back(test::connections(*host.server).state(id)->stream);
    const AIMessage message = streamingMessage();
    for (auto _ : state) {
        AppServerTestAccess::fanOut(*host.server).enqueueTranscriptEvent(project, conversation, message);
        for (const auto& stream : streams)
            while (auto event = stream->dequeueNext())
                benchmark::DoNotOptimize(event->wireEvent().payload.data());
    }
    for (const auto& id : test::connections(*host.server).connectionIDs())
        bench::wait(host.server->connections().closeConnection(id));
}

} // namespace

BENCHMARK(Baseline_EncodeOnceCopyForEachSubscriber)->Unit(benchmark::kMicrosecond);
BENCHMARK(TranscriptFanOut_UpsertToFortySubscribers)->Unit(benchmark::kMicrosecond);
VORLIX_BENCH_RATIO_TARGET("TranscriptFanOut_UpsertToFortySubscribers", "Baseline_EncodeOnceCopyForEachSubscriber", 0.5);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
