// A documentation search as the search tool makes it (attribute completion, the listing of
// every topic record, section content merged into its document) over a 100,000-record index,
// against the stand-in's bare vector search of the same query on the same index. The listing
// is made anew for every search, as the client does; the target is under 1.5x the bare search.
#include "BenchRatio.h"
#include "BenchWait.h"

#include "Base/Async/Task.h"
#include "Docs/Bridge/PrivateObjectActor.h"
#include "Docs/Bridge/TextEmbeddingModel.h"
#include "Docs/Bridge/VectorIndexStore.h"
#include "Docs/Bridge/VectorSearch.h"
#include "Docs/VectorSearch/VectorSearchClient.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

using namespace vorlix;

namespace {

// Each document contributes its own record and three sections: 25,000 * (1 + 3) = 100,000 records,
// the number in the benchmark names.
constexpr std::size_t kDocuments = 25'000;
constexpr std::size_t kSectionsPerDocument = 3;
constexpr int kLimit = 10;

using bench::wait;

// Everything the two benchmarks share: one index on disk, a client for each way of searching it,
// and the same query for both.
struct Index {
    std::filesystem::path folder;
    std::shared_ptr<const VectorSearchClient> client;
    // Optional so that an Index can exist before the object is made on the private object actor.
    std::optional<VSKClientObject> bare;
    std::vector<VSKAttributeObject> attributes;
    // The query vector's floats as raw bytes in the machine's own representation.
    Data query;
};

// 25,000 documents (articles and symbols of 20 frameworks), each with three sections whose
// vectors lie near their document's; the query is a document's own vector, so its sections
// are among the hits and get merged.
const Index& index()
{
    static const Index made = [] {
        Index i;
        // The process id keeps runs at the same time from sharing a folder. The path also goes
        // into the environment, where main finds it again to delete the tree.
        const auto root = std::filesystem::temp_directory_path() / ("vorlix-bench-docs-" + std::to_string(::getpid()));
        ::setenv("VORLIX_SYSTEM_ROOT", root.c_str(), 1);
        for (const char* framework : { kMediaAnalysisFrameworkPath, kVectorSearchFrameworkPath }) {
            // relative_path drops the leading slash; joining an absolute path would discard root
            // and point at the real system location. The file written below is named after the
            // framework folder without its extension.
            const auto folder = root / std::filesystem::path(framework).relative_path();
            std::filesystem::create_directories(folder);
            std::ofstream(folder / std::filesystem::path(framework).stem()) << "stand-in";
        }
        i.folder = root / "documentation-db";
        std::filesystem::create_directories(i.folder);
        // The vector length comes from an actual embedding, so the records match the size the text
        // model yields.
        const std::size_t dimensions = textEmbedding("dimensions").size();
        // A fixed seed makes the same index on every run with the same library, so results can be
        // compared.
        std::mt19937 random(11);
        std::normal_distribution<float> normal;
        std::vector<VectorIndexWriter::Record> records;
        records.reserve(kDocuments * (1 + kSectionsPerDocument));
        std::vector<float> queryVector;
        for (std::size_t d = 0; d < kDocuments; ++d) {
            std::vector<float> vector(dimensions);
            for (auto& v : vector)
                v = normal(random);
            const std::string framework = "Framework" + std::to_string(d % 20);
            // Page 25 gets the id "/documentation/Framework5/Page25", as 25 % 20 = 5, and its
            // sections add "#section1" to "#section3".
            const std::string id = "/documentation/" + framework + "/Page" + std::to_string(d);
            records.push_back({ id, vector,
                { { "framework", framework }, { "type", d % 2 ? "symbol" : "article" }, { "title", "Page " + std::to_string(d) },
                    { "content", "The page's own text, about as long as a short paragraph of documentation." } } });
            for (std::size_t s = 1; s <= kSectionsPerDocument; ++s) {
                std::vector<float> near = vector;
                // Components have a spread of 1 and the noise a spread of 0.1, so a section's
                // cosine with its page is about 1 / sqrt(1.01), or 0.995, while unrelated pages
                // lie near 0.
                for (auto& v : near)
                    v += 0.1f * normal(random);
                records.push_back({ id + "#section" + std::to_string(s), near,
                    { { "framework", framework }, { "type", "topic" }, { "title", "Section " + std::to_string(s) },
                        { "content", "A section's text, which the search appends to its page." } } });
            }
            // The query is the vector of document 12,500, an article because its number is even.
            if (d == kDocuments / 2)
                queryVector = vector;
        }
        // The index has to be written before either client opens the folder.
        VectorIndexWriter::write(i.folder / "index.sql", records);
        i.query = Data(queryVector.size() * sizeof(float));
        std::memcpy(i.query.data(), queryVector.data(), i.query.size());
        i.client = wait(VectorSearchClient::open(i.folder, true));
        // A local copy lets the task capture the path alone, not the Index still being filled.
        const auto folder = i.folder;
        // The search objects are created on the same actor that later runs the bare search.
        std::tie(i.bare, i.attributes) = wait(PrivateObjectActor::shared().run([folder] {
            std::vector<VSKAttributeObject> attributes;
            for (const char* name : { "framework", "type", "title", "content" })
                attributes.push_back(VSKAttributeObject::make(name));
            return std::pair { std::optional(VSKClientObject::make(VSKConfigObject::make(folder, 8, true))), attributes };
        }));
        return i;
    }();
    return made;
}

void BM_BareVectorSearch(benchmark::State& state)
{
    const auto& i = index();
    for (auto _ : state) {
        // The task captures its own copies of these, so it does not refer to the loop's locals.
        const auto client = *i.bare;
        const auto attributes = i.attributes;
        const auto query = i.query;
        auto hits = wait(PrivateObjectActor::shared().run([client, attributes, query] {
            std::vector<std::pair<std::string, std::map<std::string, std::string>>> found;
            // Results are turned into plain strings and maps inside the task, so only ordinary
            // values leave the actor.
            for (const auto& result : client.search(query, std::nullopt, {}, attributes, kLimit, true, 8, 64, 2))
                found.emplace_back(result.identifier().value_or(""), result.attributes());
            return found;
        }));
        benchmark::DoNotOptimize(hits);
    }
}

void BM_ClientSearchWithSections(benchmark::State& state)
{
    const auto& i = index();
    std::size_t merged = 0;
    for (auto _ : state) {
        auto hits = wait(i.client->search(i.query, {}, {}, kLimit, false));
        // Reset on every pass, so after the loop it holds the count of the last search alone.
        merged = 0;
        // A hit adds one at most, and a hit without content adds nothing.
        for (const auto& hit : hits)
            merged += hit.content() && hit.content()->find("appends") != std::string::npos;
        benchmark::DoNotOptimize(hits);
    }
    // Without any merged section the client would have skipped work this benchmark is meant to
    // include, so the result is reported as an error.
    if (merged == 0)
        state.SkipWithError("no section was merged into a hit");
}

BENCHMARK(BM_BareVectorSearch)->Name("DocsSearch/bareVectorSearch_100000")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientSearchWithSections)->Name("DocsSearch/clientSearchWithSections_100000")->Unit(benchmark::kMillisecond);
// The target is a speed ratio: 1 / 1.5 is about 0.667, which allows 1.5 times the bare search's
// time. Both strings must match the names registered above.
VORLIX_BENCH_RATIO_TARGET("DocsSearch/clientSearchWithSections_100000", "DocsSearch/bareVectorSearch_100000", 1 / 1.5);

} // namespace

int main(int argc, char** argv)
{
    // The application object has to exist before any benchmark waits on asynchronous work.
    QCoreApplication app(argc, argv);
    const int status = bench::runBenchmarks(argc, argv);
    // With an error code, a failed removal does not throw, and the benchmarks' status is still
    // returned.
    std::error_code ignored;
    if (const char* root = std::getenv("VORLIX_SYSTEM_ROOT"))
        std::filesystem::remove_all(root, ignored);
    return status;
}
