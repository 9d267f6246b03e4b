// Record decoding against nlohmann's own parse of the same bytes into a value tree: the codec
// reads through that parse, so the parse is the floor it is measured against.
#include "Base/JSON/JSONCoding.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

using namespace vorlix;

namespace {

// Times JSONDecoder on two generated JSON texts, a list of project records and a single object
// with 100,000 members, each beside nlohmann parsing the same text. The record types describe
// themselves through codingFields, which pairs JSON keys with members. Each text is built on first
// use, kept in a function-local static and shared by its baseline and its subject. The ratio lines
// name benchmarks by their registered strings, so a rename has to be made in both places.
enum class Visibility { open, unlisted, closed };
// The unnamed parameter carries no value; its type alone selects this overload for the enum.
constexpr auto rawTexts(Visibility)
{
    return std::to_array<RawText<Visibility>>(
        { { Visibility::open, "open" }, { Visibility::unlisted, "unlisted" }, { Visibility::closed, "closed" } });
}

struct Owner {
    std::string login;
    std::int64_t id = 0;
    static constexpr auto codingFields() { return std::tuple { jsonField("login", &Owner::login), jsonField("id", &Owner::id) }; }
};

// Shaped like the service's project records: identifiers, texts, numbers, an enum, a date, a
// nested record, a list and optionals, some present and some not.
struct Project {
    UUID id;
    std::string name;
    std::optional<std::string> summary;
    Visibility visibility = Visibility::open;
    std::int64_t stars = 0;
    double score = 0;
    bool archived = false;
    std::optional<Date> createdAt;
    Owner owner;
    std::vector<std::string> tags;
    std::optional<std::string> homepage;

    static constexpr auto codingFields()
    {
        // The keys must match those makeRecordList writes; created_at is the one whose spelling
        // differs from its member.
        return std::tuple {
            jsonField("id", &Project::id),
            jsonField("name", &Project::name),
            jsonField("summary", &Project::summary),
            jsonField("visibility", &Project::visibility),
            jsonField("stars", &Project::stars),
            jsonField("score", &Project::score),
            jsonField("archived", &Project::archived),
            jsonField("created_at", &Project::createdAt),
            jsonField("owner", &Project::owner),
            jsonField("tags", &Project::tags),
            jsonField("homepage", &Project::homepage),
        };
    }
};

struct ProjectList {
    std::vector<Project> projects;
    static constexpr auto codingFields() { return std::tuple { jsonField("projects", &ProjectList::projects) }; }
};

// Size is checked before each record, so the text ends somewhat past the requested bytes and stays
// valid JSON; zero bytes gives an empty projects list.
std::string makeRecordList(std::size_t bytes)
{
    std::string text = R"({"projects":[)";
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        if (i)
            text += ',';
        char id[40];
        // Eight hex digits of the index start an otherwise fixed UUID, so index 255 gives
        // 000000FF-C36C-... and ids stay distinct. The 36 characters and terminator fit the
        // buffer.
        std::snprintf(id, sizeof id, "%08zX-C36C-495A-93FC-0C247A3E6E5F", i);
        text += R"({"id":")" + std::string(id) + R"(","name":"Project number )" + std::to_string(i) + '"';
        // Records 0, 3, 6 and so on have no summary, which exercises the absent optional. In the
        // raw string the backslashes reach the JSON, so the parser has escapes to resolve.
        if (i % 3)
            text += R"(,"summary":"A small app that keeps track of things, with \"quotes\" and a \u00e9")";
        text += R"(,"visibility":")" + std::string(i % 2 ? "open" : "unlisted") + '"';
        text += R"(,"stars":)" + std::to_string(i * 7 % 1000) + R"(,"score":)" + std::to_string(double(i) / 7);
        text += R"(,"archived":)" + std::string(i % 5 ? "false" : "true");
        text += R"(,"created_at":)" + std::to_string(700000000 + i);
        text += R"(,"owner":{"login":"user)" + std::to_string(i % 100) + R"(","id":)" + std::to_string(i % 100) + '}';
        // No field of Project claims "extra", and homepage is never written, so each record has an
        // unknown nested value and a missing optional.
        text += R"(,"tags":["swift","ios",")" + std::to_string(i % 10) + R"("],"extra":{"ignored":[1,2,3]}})";
    }
    text += "]}";
    return text;
}

const std::string& records10MB()
{
    static const std::string text = makeRecordList(10u << 20);
    return text;
}

void BM_Baseline_NlohmannOrderedParse(benchmark::State& state)
{
    // Fetched before the loop, so generating the text on first use is not timed.
    const auto& text = records10MB();
    // The parsed tree is a temporary, so freeing it counts in the iteration, as freeing the
    // decoded records does in BM_DecodeRecordList.
    for (auto _ : state)
        benchmark::DoNotOptimize(nlohmann::ordered_json::parse(text));
    state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}
BENCHMARK(BM_Baseline_NlohmannOrderedParse)->Name("Baseline_NlohmannOrderedParse/records10MB")->Unit(benchmark::kMillisecond);

void BM_DecodeRecordList(benchmark::State& state)
{
    const auto& text = records10MB();
    const JSONDecoder decoder;
    for (auto _ : state)
        benchmark::DoNotOptimize(decoder.decode<ProjectList>(std::string_view(text)));
    state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeRecordList)->Name("JSONDecode/records10MB")->Unit(benchmark::kMillisecond);
VORLIX_BENCH_RATIO_TARGET("JSONDecode/records10MB", "Baseline_NlohmannOrderedParse/records10MB", 0.9);

// One object with many members: must stay O(n log n). The baseline is nlohmann's parse into its
// sorted (std::map) objects, which is O(n log n) itself.
const std::string& wideObject()
{
    static const std::string text = [] {
        std::string t = "{";
        for (int i = 0; i < 100'000; ++i)
            t += (i ? ",\"key" : "\"key") + std::to_string(i) + "\":" + std::to_string(i);
        return t + "}";
    }();
    return text;
}

// Uses nlohmann::json because ordered_json searches its members linearly on insertion, which would
// make this many distinct keys quadratic.
void BM_Baseline_NlohmannMapParse(benchmark::State& state)
{
    const auto& text = wideObject();
    for (auto _ : state)
        benchmark::DoNotOptimize(nlohmann::json::parse(text));
    state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}
BENCHMARK(BM_Baseline_NlohmannMapParse)->Name("Baseline_NlohmannMapParse/wideObject100k")->Unit(benchmark::kMillisecond);

void BM_DecodeWideObject(benchmark::State& state)
{
    const auto& text = wideObject();
    const JSONDecoder decoder;
    for (auto _ : state)
        benchmark::DoNotOptimize(decoder.decode<std::map<std::string, int>>(std::string_view(text)));
    state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeWideObject)->Name("JSONDecode/wideObject100k")->Unit(benchmark::kMillisecond);
VORLIX_BENCH_RATIO("JSONDecode/wideObject100k", "Baseline_NlohmannMapParse/wideObject100k");

} // namespace

VORLIX_BENCH_MAIN();
