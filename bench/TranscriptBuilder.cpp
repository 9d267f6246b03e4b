// One streamed update of the newest turn's text, with a long history (1,000 turns of 50 tool
// calls each) against a short one (15 turns, the first page): the builder keeps the rows of
// the turns that did not change, so the update should cost the newest turn, not the history
// (within 3x). The whole rebuild of the long history is shown for scale.
#include "BenchRatio.h"
#include "BenchTranscript.h"

#include "Transcript/Model/MakeTranscriptItems.h"

#include <memory>
#include <string>
#include <vector>

namespace vorlix {
namespace {

constexpr int toolCallsPerTurn = 50;

using bench::transcriptAnswer;
using bench::transcriptMessage;

JSONObject input(std::initializer_list<std::pair<const std::string, JSONObject::Value>> members)
{
    return JSONObject { members };
}

// A prompt, 50 tool calls (reads, edits, shell commands and searches) each answered, then the
// agent's text; the newest turn's text is still streaming.
std::shared_ptr<const HistoryEntry> makeTurn(int number, const std::string& finalText, bool streaming)
{
    const std::string turn = "turn-" + std::to_string(number);
    HistoryEntry::Messages messages { transcriptMessage(turn, Message::Role::user, { Message::ContentBlock::Text { "Make the list scroll faster" } }),
        std::nullopt, {} };
    static const char* names[] = { "Read", "Edit", "Read", "Bash", "Grep" };
    for (int call = 0; call < toolCallsPerTurn; ++call) {
        const std::string id = turn + "-call-" + std::to_string(call);
        const std::string name = names[call % 5];
        JSONObject toolInput = input({ { "file_path", { std::string("/project/Sources/ListView.swift") } }, { "old_string", { std::string("let a = 1") } },
            { "new_string", { std::string("let a = 2") } }, { "command", { std::string("swift build") } }, { "pattern", { std::string("List") } } });
        messages.subsequentMessages.push_back(
            transcriptMessage("a-" + id, Message::Role::assistant, { Message::ContentBlock::ToolUse { id, name, std::move(toolInput) } }));
        messages.subsequentMessages.push_back(transcriptMessage("r-" + id, Message::Role::user,
            { Message::ContentBlock::ToolResult { id, name, std::string(400, 'x'), call % 7 == 0 } }));
    }
    messages.subsequentMessages.push_back(transcriptAnswer(turn + "-answer", finalText, streaming));
    return std::make_shared<const HistoryEntry>(HistoryEntry { false, {}, std::move(messages) });
}

struct History {
    explicit History(int turns)
    {
        for (int i = 0; i + 1 < turns; ++i)
            entries.push_back(makeTurn(i, "Done.", false));
        // Two states of the newest turn's streaming text, one chunk apart.
        newest[0] = makeTurn(turns - 1, std::string(300, 'w'), true);
        newest[1] = makeTurn(turns - 1, std::string(320, 'w'), true);
        entries.push_back(newest[0]);
    }
    TranscriptBuilder::Entries entries;
    std::shared_ptr<const HistoryEntry> newest[2];
};

void streamedUpdate(benchmark::State& state, int turns)
{
    History history(turns);
    const TranscriptProjectContext context(ProjectSource::agent);
    TranscriptBuilder builder;
    builder.update(history.entries, context, true, std::nullopt, std::nullopt);
    std::size_t step = 0;
    for (auto _ : state) {
        history.entries.back() = history.newest[++step % 2];
        const auto& transcript = builder.update(history.entries, context, true, std::nullopt, std::nullopt);
        benchmark::DoNotOptimize(transcript.ids.data());
    }
    state.counters["rows"] = static_cast<double>(builder.result().ids.size());
}

void BM_Baseline_StreamedUpdate15Turns(benchmark::State& state)
{
    streamedUpdate(state, 15);
}

void BM_StreamedUpdate1000Turns(benchmark::State& state)
{
    streamedUpdate(state, 1000);
}

// What every update would cost without the kept rows.
void BM_WholeRebuild1000Turns(benchmark::State& state)
{
    History history(1000);
    std::vector<HistoryEntry> entries;
    for (const auto& entry : history.entries)
        entries.push_back(*entry);
    const TranscriptProjectContext context(ProjectSource::agent);
    for (auto _ : state) {
        auto transcript = makeTranscriptItems(entries, context, true, std::nullopt, std::nullopt);
        benchmark::DoNotOptimize(transcript.ids.data());
    }
}

BENCHMARK(BM_Baseline_StreamedUpdate15Turns)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamedUpdate1000Turns)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeRebuild1000Turns)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace vorlix

VORLIX_BENCH_RATIO_TARGET("BM_StreamedUpdate1000Turns", "BM_Baseline_StreamedUpdate15Turns", 1.0 / 3.0);
VORLIX_BENCH_RATIO("BM_WholeRebuild1000Turns", "BM_Baseline_StreamedUpdate15Turns");
VORLIX_BENCH_MAIN();
