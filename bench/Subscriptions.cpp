// Client-side subscription apply steps on large states, against what they cannot beat:
// - 2,000 upserts of one streaming message at the end of a 5,000-message transcript, against
//   appending the same 2,000 messages to a plain vector (target within 3x);
// - one file-tree message removing 10,000 of 50,000 entries, against filtering the vector once
//   with the same set of paths (target within 2x).
#include "ProjectProtocol/Subscriptions/ProjectContentSubscription.h"
#include "ProjectProtocol/Subscriptions/Subscription.h"
#include "ProjectProtocol/Subscriptions/TranscriptSubscription.h"

#include "BenchRatio.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <unordered_set>

using namespace vorlix;

namespace {

constexpr int upsertCount = 2000;

AppServerTranscriptMessage transcriptMessage(std::string id, int words)
{
    AppServerTranscriptMessage message;
    message.id = std::move(id);
    message.role = AIMessage::Role::assistant;
    std::string text;
    for (int i = 0; i < words; ++i)
        text += "word ";
    message.content.push_back(AIMessage::ContentBlock::text(std::move(text)));
    message.isStreaming = true;
    return message;
}

void Baseline_AppendMessages(benchmark::State& state)
{
    const auto message = transcriptMessage("msg_streaming", 40);
    for (auto _ : state) {
        std::vector<AppServerTranscriptMessage> messages;
        for (int i = 0; i < upsertCount; ++i)
            messages.push_back(message);
        benchmark::DoNotOptimize(messages.data());
    }
}

void Subscriptions_StreamingUpserts(benchmark::State& state)
{
    using Message = TranscriptSubscription::ServerMessage;
    Subscription<TranscriptSubscription> subscription(TranscriptSubscription { AgentProjectID("p") }, SubscriptionID());
    std::vector<AppServerTranscriptMessage> history;
    for (int i = 0; i < 5000; ++i)
        history.push_back(transcriptMessage("msg_" + std::to_string(i), 5));
    subscription.receive(Message(Message::Snapshot { {}, {}, std::move(history), {}, false }));
    subscription.receive(Message(Message::MessageUpsert { transcriptMessage("msg_streaming", 1) }));
    const Message upsert(Message::MessageUpsert { transcriptMessage("msg_streaming", 40) });
    for (auto _ : state) {
        for (int i = 0; i < upsertCount; ++i)
            subscription.receive(upsert);
        benchmark::DoNotOptimize(subscription.state().messages.size());
    }
}

std::vector<AppServerFileEntry> fileEntries()
{
    std::vector<AppServerFileEntry> entries;
    for (int i = 0; i < 50000; ++i)
        entries.push_back(
            AppServerFileEntry { ProjectFilePath("Sources/Module" + std::to_string(i % 97) + "/File" + std::to_string(i) + ".swift"), false,
                i, Date { 7.5e8 } });
    return entries;
}

void Baseline_FilterOnce(benchmark::State& state)
{
    const auto entries = fileEntries();
    std::unordered_set<ProjectFilePath> removed;
    for (std::size_t i = 0; i < entries.size(); i += 5)
        removed.insert(entries[i].path);
    for (auto _ : state) {
        auto copy = entries;
        std::erase_if(copy, [&](const AppServerFileEntry& e) { return removed.contains(e.path); });
        benchmark::DoNotOptimize(copy.data());
    }
}

void Subscriptions_FileTreeRemovals(benchmark::State& state)
{
    using Traits = SubscriptionTraits<ProjectContentSubscription>;
    const auto entries = fileEntries();
    ProjectContentSubscription::ServerMessage::FileTree message;
    for (std::size_t i = 0; i < entries.size(); i += 5)
        message.value.push_back(AppServerFileTreeDelta::Removed { entries[i].path });
    const ProjectContentSubscription::ServerMessage wrapped(message);
    for (auto _ : state) {
        ProjectContentSubscription::State content;
        content.fileEntries = entries;
        SubscriptionContext<ProjectContentSubscription> context;
        Traits::apply(wrapped, content, context);
        benchmark::DoNotOptimize(content.fileEntries.data());
    }
}

} // namespace

BENCHMARK(Baseline_AppendMessages)->Unit(benchmark::kMillisecond);
BENCHMARK(Subscriptions_StreamingUpserts)->Unit(benchmark::kMillisecond);
BENCHMARK(Baseline_FilterOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(Subscriptions_FileTreeRemovals)->Unit(benchmark::kMillisecond);
VORLIX_BENCH_RATIO_TARGET("Subscriptions_StreamingUpserts", "Baseline_AppendMessages", 1.0 / 3);
VORLIX_BENCH_RATIO_TARGET("Subscriptions_FileTreeRemovals", "Baseline_FilterOnce", 0.5);

// Observable state belongs to the thread that made it; a Qt application names that thread.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
