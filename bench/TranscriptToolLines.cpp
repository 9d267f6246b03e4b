// The search and application tool lines. Counting the matches of a 5 MB grep result of 200,000
// lines should cost about what counting its line feeds with memchr does (within 2x); a streamed
// update of the newest turn at 1,000 turns of searches, fetches, MCP calls, documentation reads,
// build-log reads and thinking should cost what it does at 15 (within 2x).
#include "BenchRatio.h"
#include "BenchTranscriptList.h"

#include "Transcript/Cells/SearchToolLines.h"

#include <QApplication>

#include <cstring>
#include <memory>
#include <string>

namespace vorlix {
namespace {

using bench::transcriptAnswer;
using bench::transcriptMessage;

// 200,000 content lines of a grep, 25 bytes each on average: 5 MB.
const std::string& grepResult()
{
    static const std::string result = [] {
        std::string text;
        text.reserve(5'200'000);
        for (int i = 0; i < 200000; ++i)
            text += "Sources/V" + std::to_string(i % 10) + ".swift:" + std::to_string(100 + i % 900) + ":x = 1\n";
        return text;
    }();
    return result;
}

void BM_Baseline_MemchrLineFeeds(benchmark::State& state)
{
    const std::string& text = grepResult();
    for (auto _ : state) {
        std::int64_t lines = 0;
        const char* at = text.data();
        const char* const end = text.data() + text.size();
        while (const auto* found = static_cast<const char*>(std::memchr(at, '\n', std::size_t(end - at)))) {
            ++lines;
            at = found + 1;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

void BM_GrepMatchCount(benchmark::State& state)
{
    const std::string& text = grepResult();
    const std::optional<std::string> mode("content");
    for (auto _ : state)
        benchmark::DoNotOptimize(grepMatchCount(text, mode));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

JSONObject input(std::initializer_list<std::pair<const std::string, JSONObject::Value>> members)
{
    return JSONObject { std::map<std::string, JSONObject::Value>(members) };
}

// A prompt, thinking, two documentation reads, a build-log read, a glob, a grep, a fetch, a web
// search and an MCP call, each answered, then the agent's answer.
std::shared_ptr<const HistoryEntry> makeTurn(int number, const std::string& answerText, bool streaming)
{
    const std::string turn = "turn-" + std::to_string(number);
    HistoryEntry::Messages messages { transcriptMessage(turn, Message::Role::user, { Message::ContentBlock::Text { "Find where the list scrolls" } }),
        std::nullopt, {} };
    messages.subsequentMessages.push_back(transcriptMessage(turn + "-thinking", Message::Role::assistant,
        { Message::ContentBlock::Thinking { "sig", "The list scrolls *twice*; look for `scrollTo` first.", Date { 0 }, Date { 12.4 } } }));
    const std::pair<const char*, JSONObject> calls[] = {
        { "mcp__vorlix__read_docs", input({ { "identifier", { std::string("/documentation/SwiftUI/ScrollView") } } }) },
        { "mcp__vorlix__read_docs", input({ { "identifier", { std::string("/documentation/SwiftUI/List") } } }) },
        { "mcp__vorlix__get_build_log", input({}) },
        { "Glob", input({ { "pattern", { std::string("**/*.swift") } } }) },
        { "Grep", input({ { "pattern", { std::string("scrollTo") } }, { "output_mode", { std::string("content") } } }) },
        { "WebFetch", input({ { "url", { std::string("https://developer.example.com/scrolling?lang=swift") } } }) },
        { "WebSearch", input({ { "query", { std::string("swiftui scroll position") } } }) },
        { "mcp__github__search_code", input({ { "query", { std::string("scrollTo") } } }) },
    };
    int call = 0;
    for (const auto& [name, arguments] : calls) {
        const std::string id = turn + "-call-" + std::to_string(call++);
        messages.subsequentMessages.push_back(
            transcriptMessage("a-" + id, Message::Role::assistant, { Message::ContentBlock::ToolUse { id, name, arguments } }));
        messages.subsequentMessages.push_back(transcriptMessage(
            "r-" + id, Message::Role::user, { Message::ContentBlock::ToolResult { id, name, std::string("Sources/List.swift:12:scrollTo(id)\nSources/B.swift:3:x"), false } }));
    }
    messages.subsequentMessages.push_back(transcriptAnswer(turn + "-answer", answerText, streaming));
    return std::make_shared<const HistoryEntry>(HistoryEntry { false, {}, std::move(messages) });
}

void BM_Baseline_ToolLinesStreamedUpdate15Turns(benchmark::State& state)
{
    bench::streamedTranscriptUpdate(state, 15, makeTurn);
}

void BM_ToolLinesStreamedUpdate1000Turns(benchmark::State& state)
{
    bench::streamedTranscriptUpdate(state, 1000, makeTurn);
}

BENCHMARK(BM_Baseline_MemchrLineFeeds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrepMatchCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_ToolLinesStreamedUpdate15Turns)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ToolLinesStreamedUpdate1000Turns)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vorlix

VORLIX_BENCH_RATIO_TARGET("BM_GrepMatchCount", "BM_Baseline_MemchrLineFeeds", 1.0 / 2.0);
VORLIX_BENCH_RATIO_TARGET("BM_ToolLinesStreamedUpdate1000Turns", "BM_Baseline_ToolLinesStreamedUpdate15Turns", 1.0 / 2.0);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
