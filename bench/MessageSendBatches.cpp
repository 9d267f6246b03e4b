// The message send's handling of the agent's output: 2,000 streamed yields (500 messages, each
// yielded three times while it is written and once finished, ten yields to a batch as the
// 16 ms coalescing hands them over) going into a store that already holds a long history,
// against writing the same records straight into the store. The send also compares with what
// is stored, keeps the operations of finished messages and remembers what it overwrote; none
// of that may grow with the history, so both run at two history sizes.
#include "Service/Conversion/AgentMessageConversion.h"
#include "Service/Records/ServiceCoders.h"
#include "Service/Session/MessageSendTurn.h"
#include "Service/Session/Session.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

using namespace vorlix;

namespace {

using Storage = VorlixClient::Session::Storage;

constexpr int answerMessages = 500;
constexpr int yieldsPerMessage = 4;
constexpr std::size_t yieldsPerBatch = 10;
const ClassicProject::ID projectID("p1");

// A store with a history of `size` messages, each under its commit, the project at the newest.
Storage& storeWithHistory(std::int64_t size)
{
    static std::map<std::int64_t, std::unique_ptr<Storage>> stores;
    auto& store = stores[size];
    if (store)
        return *store;
    store = std::make_unique<Storage>();
    VorlixClient::Session::MessageMap messages;
    VorlixClient::Session::CommitMap commits;
    std::optional<Commit::ID> previous;
    for (std::int64_t i = 0; i < size; ++i) {
        Message message { MessageID::verbatim("h" + std::to_string(i)), ProjectReference(projectID) };
        message.contentBlocks.push_back(MessageContentBlock::Text { "message of the history number " + std::to_string(i) });
        message.code = "let value = " + std::to_string(i);
        Commit commit;
        commit.id = Commit::ID("hc" + std::to_string(i));
        commit.projectID = projectID;
        commit.previousCommitID = previous;
        commit.messageID = message.id;
        previous = commit.id;
        messages.emplace(message.id, std::move(message));
        commits.emplace(commit.id, std::move(commit));
    }
    const auto project = makeServiceResponseDecoder().decodeFromJSON<ClassicProject>(JSON { { "id", "p1" }, { "name", "Demo" }, { "kind", "app" },
        { "icon_symbol", "star" }, { "accent_color", "red" }, { "foreground_color", "white" }, { "background_color", "black" }, { "version", "1" },
        { "instructions", "" }, { "min_os_version", "26.0" }, { "capabilities", JSON::object() }, { "created_at", "2025-03-01T10:00:00Z" },
        { "updated_at", "2025-03-01T10:00:00Z" } });
    VorlixClient::Session::ProjectMap projects { { projectID, project } };
    projects.at(projectID).currentCommitID = previous;
    store->setMessages(std::move(messages));
    store->setCommits(std::move(commits));
    store->setProjects(std::move(projects));
    return *store;
}

// The agent's output in the batches the send receives: each answer grows while it streams and
// finishes with its usage; every fourth answer's tools changed the code.
const std::vector<std::vector<AICoder::Output>>& agentBatches()
{
    static const auto batches = [] {
        std::vector<AICoder::Output> yields;
        AISnapshotContent snapshot;
        snapshot.name = "Demo";
        snapshot.code = std::string(4000, 'c');
        for (int m = 0; m < answerMessages; ++m) {
            if (m % 4 == 3)
                snapshot.code = snapshot.code.substr(0, 3990) + std::to_string(m);
            std::string text;
            for (int y = 0; y < yieldsPerMessage; ++y) {
                text.append(60, 'w').push_back(' ');
                AIMessage message;
                message.id = "answer-" + std::to_string(m);
                message.role = AIMessage::Role::assistant;
                message.content.push_back(AIMessage::ContentBlock::text(text));
                message.isStreaming = y + 1 < yieldsPerMessage;
                message.requestID = "req_" + std::to_string(m);
                message.usage = AIUsage { 120, 40 * (y + 1), 0, 2000, std::nullopt };
                yields.emplace_back(std::move(message), snapshot);
            }
        }
        std::vector<std::vector<AICoder::Output>> grouped;
        for (std::size_t i = 0; i < yields.size(); i += yieldsPerBatch)
            grouped.emplace_back(yields.begin() + std::ptrdiff_t(i), yields.begin() + std::ptrdiff_t(std::min(i + yieldsPerBatch, yields.size())));
        return grouped;
    }();
    return batches;
}

MessageSendTurn::Start turnStart(const Storage& storage)
{
    AISnapshotContent snapshot;
    snapshot.name = "Demo";
    snapshot.code = std::string(4000, 'c');
    return { projectID, MessageID("user"), Commit::ID("user-commit"), false, std::nullopt,
        storage.projects().value().at(projectID).currentCommitID, std::nullopt, snapshot };
}

void BM_Baseline_DirectWrites(benchmark::State& state)
{
    Storage& storage = storeWithHistory(state.range(0));
    const auto& batches = agentBatches();
    const std::optional<Commit::ID> head = storage.projects().value().at(projectID).currentCommitID;
    for (auto _ : state) {
        std::unordered_map<std::string, Commit::ID> commitIDs;
        for (const auto& batch : batches) {
            for (const auto& [aiMessage, snapshot] : batch) {
                Message message = makeMessage(aiMessage, ProjectReference(projectID), snapshot.code);
                auto [entry, added] = commitIDs.try_emplace(aiMessage.id, Commit::ID(aiMessage.id + "-commit"));
                Commit commit;
                commit.id = entry->second;
                commit.projectID = projectID;
                commit.messageID = message.id;
                const Commit::ID id = commit.id;
                storage.putMessage(std::move(message));
                storage.putCommit(std::move(commit));
                storage.modifyProject(projectID, [&](ClassicProject& project) { project.currentCommitID = id; });
            }
        }
        state.PauseTiming();
        for (const auto& [messageID, commitID] : commitIDs) {
            storage.eraseMessage(MessageID(messageID));
            storage.eraseCommit(commitID);
        }
        storage.modifyProject(projectID, [&](ClassicProject& project) { project.currentCommitID = head; });
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * answerMessages * yieldsPerMessage);
}

void BM_SendTurnBatches(benchmark::State& state)
{
    Storage& storage = storeWithHistory(state.range(0));
    const auto& batches = agentBatches();
    const std::size_t sizeBefore = storage.messages().value().size();
    for (auto _ : state) {
        MessageSendTurn turn(turnStart(storage));
        for (const auto& batch : batches) {
            if (turn.handleBatch(storage, batch))
                state.SkipWithError("a batch carried an error");
        }
        benchmark::DoNotOptimize(turn.operations().size());
        state.PauseTiming();
        turn.undo(storage);
        state.ResumeTiming();
    }
    if (storage.messages().value().size() != sizeBefore)
        state.SkipWithError("the store did not go back to its history");
    state.SetItemsProcessed(state.iterations() * answerMessages * yieldsPerMessage);
}

} // namespace

BENCHMARK(BM_Baseline_DirectWrites)->Arg(2'000)->Arg(20'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendTurnBatches)->Arg(2'000)->Arg(20'000)->Unit(benchmark::kMillisecond);
// At most 1.5 times the direct writes, at both history sizes: the direct writes themselves slow
// a little as the tables grow (the processor's caches), and the send must not slow more.
VORLIX_BENCH_RATIO_TARGET("BM_SendTurnBatches/20000", "BM_Baseline_DirectWrites/20000", 1.0 / 1.5);
VORLIX_BENCH_RATIO_TARGET("BM_SendTurnBatches/2000", "BM_Baseline_DirectWrites/2000", 1.0 / 1.5);

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
