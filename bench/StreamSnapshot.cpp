// Decoding one edit-stream content snapshot frame (the largest message a live project stream
// receives) against nlohmann's own parse of the same text: the decoder reads through that
// parse, so the parse is the floor it is measured against.
#include "Service/Streams/EditStreamMessages.h"
#include "Service/Streams/WebsocketClient.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace vorlix;

namespace {

// About 5 MB: a project, 2,000 conversation messages of text and code, and the project's code.
const std::string& snapshotFrame()
{
    static const std::string text = [] {
        JSON messages = JSON::array();
        const std::string paragraph(2200, 'x');
        // Identifiers are built by appending: g++ 12 at -O3 takes `"M" + std::to_string(i)` for an
        // overlapping copy (a false -Wrestrict in the inlined insert) and stops the Release build.
        const auto numbered = [](const char* prefix, int i) { return std::string(prefix).append(std::to_string(i)); };
        for (int i = 0; i < 2000; ++i) {
            messages.push_back(JSON {
                { "client_id", numbered("M", i) },
                { "project_id", "P1" },
                { "content_blocks", JSON::array({ JSON { { "type", "text" }, { "text", paragraph + std::to_string(i) } } }) },
                { "role", i % 2 == 0 ? "user" : "assistant" },
                { "code", "let n = " + std::to_string(i) },
                { "request_id", numbered("R", i) },
            });
        }
        const JSON project = JSON::parse(R"({"id":"P1","name":"Demo","kind":"app","icon_symbol":"star","accent_color":"",)"
                                         R"("foreground_color":"","background_color":"","version":"1.0","instructions":"",)"
                                         R"("min_os_version":"17.0","capabilities":{},"created_at":"2025-01-31T08:15:30.250Z",)"
                                         R"("updated_at":"2025-01-31T08:15:30.250Z"})");
        const JSON content = {
            { "project", project },
            { "messages", messages },
            { "commits", JSON::array() },
            { "code", std::string(200'000, 'c') },
            { "name", "Demo" },
            { "icon_symbol", "star" },
            { "accent_color", "red" },
            { "foreground_color", "white" },
            { "background_color", "black" },
            { "instructions", "" },
            { "min_os_version", "17.0" },
            { "capabilities", JSON::object() },
            { "version", "3" },
        };
        return JSON { { "type", "content_snapshot" }, { "content", content } }.dump();
    }();
    return text;
}

void BM_Baseline_NlohmannParse(benchmark::State& state)
{
    const auto& text = snapshotFrame();
    for (auto _ : state)
        benchmark::DoNotOptimize(nlohmann::ordered_json::parse(text));
    state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}
BENCHMARK(BM_Baseline_NlohmannParse)->Name("Baseline_NlohmannParse/snapshot5MB")->Unit(benchmark::kMillisecond);

void BM_DecodeSnapshot(benchmark::State& state)
{
    const auto& text = snapshotFrame();
    const JSONDecoder decoder = WebsocketClient::makeIncomingDecoder();
    for (auto _ : state)
        benchmark::DoNotOptimize(decoder.decode<EditStream::IncomingMessage>(std::string_view(text)));
    state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeSnapshot)->Name("StreamSnapshot/snapshot5MB")->Unit(benchmark::kMillisecond);
// Under 1.5 times the parse alone.
VORLIX_BENCH_RATIO_TARGET("StreamSnapshot/snapshot5MB", "Baseline_NlohmannParse/snapshot5MB", 1 / 1.5);

} // namespace

VORLIX_BENCH_MAIN();
