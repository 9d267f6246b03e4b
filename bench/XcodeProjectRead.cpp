// Reading a large project.pbxproj (50,000 objects) with our OpenStep reader and its object
// index, against the house JSON parser reading the same objects written as JSON of the same
// shape: the JSON parse is the floor a text-format reader of this kind is held to.
#include "Base/JSON/JSONParser.h"
#include "XcodeProject/ProjectFile/PBXProjectFile.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <string>

using namespace vorlix;

namespace {

// Sets the number of files, not the exact total: (50,000 - 10) / 2 = 24,995 files make 49,990
// objects with their build files, and 250 groups and 4 fixed objects bring the total to 50,244.
constexpr int objectCount = 50'000;

// Pads to the 24 hex digits of an Xcode object identifier: n = 10 becomes
// 00000000000000A00000000A.
std::string identifier(int n)
{
    return fmt::format("{:024X}", 0xA000000000ull + static_cast<unsigned long long>(n));
}

// Files in groups of 100, each with a build file in one sources phase: the shape of a big app.
PropertyList generatedProject()
{
    PropertyList::Dictionary objects;
    PropertyList::Array groups;
    PropertyList::Array phaseFiles;
    PropertyList::Array children;
    // Numbers 1 to 4 belong to the main group, the sources phase, the target and the project, so
    // the counter starts above them.
    int next = 10;
    const int files = (objectCount - 10) / 2;
    for (int i = 0; i < files; ++i) {
        const auto file = identifier(next++);
        const auto build = identifier(next++);
        objects.emplace_back(file, PropertyList::Dictionary{
            {"isa", "PBXFileReference"}, {"lastKnownFileType", "sourcecode.swift"},
            {"path", fmt::format("Feature{}View.swift", i)}, {"sourceTree", "<group>"}});
        objects.emplace_back(build, PropertyList::Dictionary{{"isa", "PBXBuildFile"}, {"fileRef", file}});
        phaseFiles.emplace_back(build);
        children.emplace_back(file);
        // The second condition closes the last, shorter group: 24,995 files fill 249 groups of 100
        // and leave 95. Without it those 95 files would belong to no group. The module number is
        // the count of groups so far, so names run from Module0 to Module249.
        if (children.size() == 100 || i + 1 == files) {
            const auto group = identifier(next++);
            objects.emplace_back(group, PropertyList::Dictionary{
                {"isa", "PBXGroup"}, {"children", children}, {"path", fmt::format("Module{}", groups.size())},
                {"sourceTree", "<group>"}});
            groups.emplace_back(group);
            children.clear();
        }
    }
    objects.emplace_back(identifier(1), PropertyList::Dictionary{{"isa", "PBXGroup"}, {"children", groups}, {"sourceTree", "<group>"}});
    objects.emplace_back(identifier(2), PropertyList::Dictionary{{"isa", "PBXSourcesBuildPhase"}, {"buildActionMask", "2147483647"},
                                                                 {"files", phaseFiles}, {"runOnlyForDeploymentPostprocessing", "0"}});
    objects.emplace_back(identifier(3), PropertyList::Dictionary{{"isa", "PBXNativeTarget"}, {"name", "App"},
                                                                 {"buildPhases", PropertyList::Array{identifier(2)}},
                                                                 {"productType", "com.apple.product-type.application"}});
    objects.emplace_back(identifier(4), PropertyList::Dictionary{{"isa", "PBXProject"}, {"mainGroup", identifier(1)},
                                                                 {"targets", PropertyList::Array{identifier(3)}}});
    return PropertyList::Dictionary{{"archiveVersion", "1"}, {"classes", PropertyList::Dictionary{}}, {"objectVersion", "77"},
                                    {"objects", std::move(objects)}, {"rootObject", identifier(4)}};
}

// Walks the value recursively and keeps its shape. Each leaf stays a string, so "1" does not
// become a number. A value that is neither text nor array is taken to be a dictionary and
// dereferenced without a test, so a further kind of value would need its own branch before that.
JSON asJSON(const PropertyList& value)
{
    if (const auto* text = value.text())
        return *text;
    if (const auto* array = value.array()) {
        auto out = JSON::array();
        for (const auto& item : *array)
            out.push_back(asJSON(item));
        return out;
    }
    auto out = JSON::object();
    for (const auto& [key, item] : *value.dictionary())
        out[key] = asJSON(item);
    return out;
}

const std::string& pbxprojText()
{
    // Both texts come from separate calls to the same generator, which has no random or outside
    // input, so they describe the same objects. Each is built once and held in memory, which keeps
    // file access out of both measurements.
    static const std::string text = PBXProjectFile(generatedProject()).write("App");
    return text;
}

const std::string& jsonText()
{
    static const std::string text = asJSON(generatedProject()).dump();
    return text;
}

void BM_Baseline_JSONParse(benchmark::State& state)
{
    const auto& text = jsonText();
    for (auto _ : state)
        benchmark::DoNotOptimize(parseJSONText<JSON>(text, 512));
}

void BM_ReadProject(benchmark::State& state)
{
    // The first call generates and writes the whole project, so it has to stay ahead of the loop.
    const auto& text = pbxprojText();
    for (auto _ : state)
        benchmark::DoNotOptimize(PBXProjectFile::parse(text));
}

} // namespace

BENCHMARK(BM_Baseline_JSONParse)->Name("Baseline_JSONParse/objects50k")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadProject)->Name("XcodeProjectRead/objects50k")->Unit(benchmark::kMillisecond);
// A target of 0.5 allows the project reader twice the JSON parser's time, for example 200 ms
// against 100 ms.
VORLIX_BENCH_RATIO_TARGET("XcodeProjectRead/objects50k", "Baseline_JSONParse/objects50k", 0.5);

VORLIX_BENCH_MAIN();
