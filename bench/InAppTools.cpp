// The in-app agent's code tools against the plain loops they are built on, measured in the
// same run: grep with context over a large code against a bare per-line ICU search,
// replace_all against one linear rebuild of the text, read against a bare formatting loop.
// Each subject reports "ratio", its time per iteration over its baseline's.
#include "AI/InApp/Tools/CodeEditTool.h"
#include "AI/InApp/Tools/CodeGrepTool.h"
#include "AI/InApp/Tools/CodeReadTool.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unicode/uregex.h>
#include <unicode/ustring.h>

#include <chrono>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace vorlix;

namespace {

using Clock = std::chrono::steady_clock;

// Runs baseline and subject one after the other in every iteration, so both see the same
// machine load; the reported time is the subject's, "ratio" its total over the baseline's.
void measureAgainst(benchmark::State& state, const std::function<void()>& baseline, const std::function<void()>& subject)
{
    double baselineTotal = 0;
    double subjectTotal = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        baseline();
        const auto middle = Clock::now();
        subject();
        const auto end = Clock::now();
        baselineTotal += std::chrono::duration<double>(middle - start).count();
        const double subjectSeconds = std::chrono::duration<double>(end - middle).count();
        subjectTotal += subjectSeconds;
        state.SetIterationTime(subjectSeconds);
    }
    state.counters["ratio"] = subjectTotal / baselineTotal;
}

std::string swiftLikeCode(int lines)
{
    std::string code;
    for (int i = 1; i <= lines; ++i) {
        code += i % 100 == 0 ? fmt::format("    // TODO: revisit item {}\n", i)
                             : fmt::format("    let value{} = compute(index: {}, scale: 2.5) // step\n", i, i);
    }
    return code;
}

AISnapshotContent snapshot(std::string code)
{
    AISnapshotContent content;
    content.code = std::move(code);
    return content;
}

void BM_GrepContextOver100kLines(benchmark::State& state)
{
    static const std::string code = swiftLikeCode(100'000);
    const auto baseline = [] {
        // A bare per-line ICU search: convert once, then find in each line.
        std::vector<UChar> text(code.size() + 1);
        int32_t length = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8(text.data(), int32_t(text.size()), &length, code.data(), int32_t(code.size()), &status);
        UParseError parseError {};
        URegularExpression* regex = uregex_open(u"TODO", -1, 0, &parseError, &status);
        std::size_t hits = 0;
        for (int32_t start = 0; start <= length;) {
            int32_t end = start;
            while (end < length && text[std::size_t(end)] != u'\n')
                ++end;
            uregex_setText(regex, text.data() + start, end - start, &status);
            hits += uregex_find(regex, 0, &status) ? 1 : 0;
            start = end + 1;
        }
        uregex_close(regex);
        benchmark::DoNotOptimize(hits);
    };
    const CodeGrepTool tool;
    const AISnapshotContent content = snapshot(code);
    const JSON input = { { "pattern", "TODO" }, { "-C", 3 }, { "-n", true } };
    measureAgainst(state, baseline, [&] { benchmark::DoNotOptimize(tool.run("id", input, content)); });
}
BENCHMARK(BM_GrepContextOver100kLines)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ReplaceAll10kOccurrencesIn1MB(benchmark::State& state)
{
    static const std::string code = [] {
        std::string text;
        // 10,000 lines of 100 bytes, each with one occurrence.
        for (int i = 0; i < 10'000; ++i)
            text += fmt::format(
                "let oldName{:05} = {:05} // filler text that brings each line to one hundred bytes ................\n", i, i);
        return text;
    }();
    const auto baseline = [] {
        std::string rebuilt;
        rebuilt.reserve(code.size());
        std::size_t from = 0;
        for (auto at = code.find("oldName"); at != std::string::npos; at = code.find("oldName", from)) {
            rebuilt.append(code, from, at - from);
            rebuilt.append("newName");
            from = at + 7;
        }
        rebuilt.append(code, from);
        benchmark::DoNotOptimize(rebuilt);
    };
    const CodeEditTool tool;
    const AISnapshotContent content = snapshot(code);
    const JSON input = { { "old_string", "oldName" }, { "new_string", "newName" }, { "replace_all", true } };
    measureAgainst(state, baseline, [&] { benchmark::DoNotOptimize(tool.run("id", input, content)); });
}
BENCHMARK(BM_ReplaceAll10kOccurrencesIn1MB)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_Read100kLines(benchmark::State& state)
{
    static const std::string code = swiftLikeCode(100'000);
    const auto baseline = [] {
        std::string text;
        std::size_t number = 1;
        for (std::size_t start = 0; start < code.size();) {
            auto end = code.find('\n', start);
            if (end == std::string::npos)
                end = code.size();
            fmt::format_to(std::back_inserter(text), "{:>6}\t{}\n", number++, std::string_view(code).substr(start, end - start));
            start = end + 1;
        }
        benchmark::DoNotOptimize(text);
    };
    const CodeReadTool tool;
    const AISnapshotContent content = snapshot(code);
    const JSON input = { { "limit", 100'000 } };
    measureAgainst(state, baseline, [&] { benchmark::DoNotOptimize(tool.run("id", input, content)); });
}
BENCHMARK(BM_Read100kLines)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
