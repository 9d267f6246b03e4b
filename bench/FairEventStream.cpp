// A connection's fair event queue under a client that reads slowly:
// - a transcript message's update with 1, 100 and 1,000 other updates pending before it: the
//   update must find its pending place without looking at the others (target: 1,000 within 2x
//   of 1);
// - one event each for 50 subscriptions queued and taken round robin, against one std::deque
//   of the same events (target: within 2x).
#include "AppServer/Connection/FairEventStream.h"
#include "ProjectProtocol/Protocol/AppServerTranscriptMessage.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

using namespace vorlix;

namespace {

AppServerTranscriptMessage streamingMessage(const std::string& id, int step)
{
    AppServerTranscriptMessage message;
    message.id = id;
    message.role = AIMessage::Role::assistant;
    message.isStreaming = true;
    message.content.push_back(AIMessage::ContentBlock::text("Working on step " + std::to_string(step) + " of the change."));
    return message;
}

// An update as the fan-out queues it: written by the stream's encoder when it is taken.
std::shared_ptr<DeferredPayload> deferredUpdate(const FairEventStream& stream, const std::string& id, int step)
{
    const auto message = streamingMessage(id, step);
    return std::make_shared<DeferredPayload>(
        [&stream, message] { return dataFromString(stream.encoder().encode(message)); }, 200, id);
}

void TranscriptUpsert(benchmark::State& state)
{
    const auto backlog = static_cast<int>(state.range(0));
    const AppServerSubscriptionID transcript("transcript");
    FairEventStream stream;
    stream.addSubscription(transcript);
    // The streamed message waits at the back, behind the other messages' updates.
    for (int i = 1; i < backlog; ++i)
        stream.enqueueDeferredTranscriptUpsert(deferredUpdate(stream, "other-" + std::to_string(i), i), "other-" + std::to_string(i), transcript);
    const auto update = deferredUpdate(stream, "streamed", 0);
    stream.enqueueDeferredTranscriptUpsert(update, "streamed", transcript);
    for (auto _ : state)
        stream.enqueueDeferredTranscriptUpsert(update, "streamed", transcript);
    benchmark::DoNotOptimize(stream.pendingEventCount());
}

std::vector<AppServerWireEvent> eventsFor(const std::vector<AppServerSubscriptionID>& subscriptions)
{
    std::vector<AppServerWireEvent> events;
    for (const auto& id : subscriptions)
        events.push_back(AppServerWireEvent { id, AppServerWireEvent::EventType::message, dataFromString("{\"snapshot\":{}}") });
    return events;
}

std::vector<AppServerSubscriptionID> fiftySubscriptions()
{
    std::vector<AppServerSubscriptionID> ids;
    for (int i = 0; i < 50; ++i)
        ids.emplace_back("subscription-" + std::to_string(i));
    return ids;
}

void Baseline_OneDeque(benchmark::State& state)
{
    const auto events = eventsFor(fiftySubscriptions());
    std::deque<AppServerWireEvent> queue;
    for (auto _ : state) {
        for (const auto& event : events)
            queue.push_back(event);
        while (!queue.empty()) {
            benchmark::DoNotOptimize(AppServerEvent(AppServerEvent::SubscriptionEvent { std::move(queue.front()) }));
            queue.pop_front();
        }
    }
}

void FairEventStream_RoundRobin50(benchmark::State& state)
{
    const auto ids = fiftySubscriptions();
    const auto events = eventsFor(ids);
    FairEventStream stream;
    for (const auto& id : ids)
        stream.addSubscription(id);
    for (auto _ : state) {
        for (const auto& event : events)
            stream.enqueue(event, event.subscriptionID);
        while (auto taken = stream.dequeueNext())
            benchmark::DoNotOptimize(taken);
    }
}

} // namespace

BENCHMARK(TranscriptUpsert)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Baseline_OneDeque)->Unit(benchmark::kMicrosecond);
BENCHMARK(FairEventStream_RoundRobin50)->Unit(benchmark::kMicrosecond);
VORLIX_BENCH_RATIO_TARGET("TranscriptUpsert/1000", "TranscriptUpsert/1", 0.5);
VORLIX_BENCH_RATIO_TARGET("FairEventStream_RoundRobin50", "Baseline_OneDeque", 0.5);

VORLIX_BENCH_MAIN();
