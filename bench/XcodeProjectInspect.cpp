// Inspecting a workspace of 20 projects with 50 application targets each, against reading the
// same projects with the project reader alone (at least a third of its speed): finding the
// schemes and resolving each target's settings must not dominate the reading.
#include "XcodeProject/ProjectFile/PBXProjectFile.h"
#include "XcodeProject/XcodeProjectImport/XcodeProjectInspector.h"

#include "BenchRatio.h"
#include "BenchScratch.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <QDir>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace vorlix;

namespace {

namespace fs = std::filesystem;

// One pass covers 20 x 50 = 1,000 targets, the count BM_InspectWorkspace insists on. The "20x50"
// in the benchmark names below is plain text, so a change to either number has to be repeated
// there by hand.
constexpr int projectCount = 20;
constexpr int targetsPerProject = 50;
constexpr int filesPerTarget = 20;

// The project number sits in the first 8 hex digits and the running number in the other 16, giving
// 24 in all: project 3 with n = 10 becomes B0000003000000000000000A. Two projects can therefore
// count from the same start without sharing an identifier.
std::string identifier(int project, int n)
{
    return fmt::format("{:08X}{:016X}", 0xB0000000u + static_cast<unsigned>(project), static_cast<unsigned long long>(n));
}

// Two configurations over settings that refer to each other, as a generated project's do.
PropertyList::Dictionary configurationList(int project, int& next, PropertyList::Dictionary& objects,
                                           const PropertyList::Dictionary& debug, const PropertyList::Dictionary& release)
{
    // Takes two numbers from the caller's counter and appends both configurations to the caller's
    // objects. The list that names them is merely returned, and the caller stores it under an
    // identifier of its own.
    const auto debugID = identifier(project, next++);
    const auto releaseID = identifier(project, next++);
    objects.emplace_back(debugID, PropertyList::Dictionary{{"isa", "XCBuildConfiguration"}, {"buildSettings", debug}, {"name", "Debug"}});
    objects.emplace_back(releaseID, PropertyList::Dictionary{{"isa", "XCBuildConfiguration"}, {"buildSettings", release}, {"name", "Release"}});
    return PropertyList::Dictionary{{"isa", "XCConfigurationList"},
                                    {"buildConfigurations", PropertyList::Array{debugID, releaseID}},
                                    {"defaultConfigurationIsVisible", "0"},
                                    {"defaultConfigurationName", "Release"}};
}

// Builds one project as a flat list of objects that refer to each other by identifier. A target
// adds 47 objects: 40 for its 20 files and their build files, then group, phase, product,
// configuration list, two configurations and the target itself. With the 6 objects for the whole
// project that makes 50 x 47 + 6 = 2,356.
PropertyList generatedProject(int project)
{
    PropertyList::Dictionary objects;
    // Starting at 10 leaves the low numbers free for objects with fixed ones: 1 is the main group,
    // 2 the project's configuration list, 3 the project. The counter must move on with each use,
    // as a repeated number would give two objects the same identifier.
    int next = 10;
    PropertyList::Array targets;
    PropertyList::Array mainChildren;
    PropertyList::Array products;
    for (int t = 0; t < targetsPerProject; ++t) {
        // The same name serves as target name, group path and product base name. It also ends up
        // in the bundle identifier through TARGET_NAME, so it has to differ between targets.
        const auto name = fmt::format("App{}x{}", project, t);
        PropertyList::Array groupChildren;
        PropertyList::Array phaseFiles;
        for (int f = 0; f < filesPerTarget; ++f) {
            const auto file = identifier(project, next++);
            const auto build = identifier(project, next++);
            // The path is relative to the group, so Screen0.swift can recur in each target, told
            // apart by the group's own path. These sources are entries in the project and are not
            // created on disk.
            objects.emplace_back(file, PropertyList::Dictionary{{"isa", "PBXFileReference"}, {"lastKnownFileType", "sourcecode.swift"},
                                                                {"path", fmt::format("Screen{}.swift", f)}, {"sourceTree", "<group>"}});
            objects.emplace_back(build, PropertyList::Dictionary{{"isa", "PBXBuildFile"}, {"fileRef", file}});
            groupChildren.emplace_back(file);
            phaseFiles.emplace_back(build);
        }
        const auto group = identifier(project, next++);
        objects.emplace_back(group, PropertyList::Dictionary{{"isa", "PBXGroup"}, {"children", groupChildren}, {"path", name},
                                                             {"sourceTree", "<group>"}});
        mainChildren.emplace_back(group);
        const auto phase = identifier(project, next++);
        objects.emplace_back(phase, PropertyList::Dictionary{{"isa", "PBXSourcesBuildPhase"}, {"buildActionMask", "2147483647"},
                                                             {"files", phaseFiles}, {"runOnlyForDeploymentPostprocessing", "0"}});
        const auto product = identifier(project, next++);
        objects.emplace_back(product, PropertyList::Dictionary{{"isa", "PBXFileReference"}, {"explicitFileType", "wrapper.application"},
                                                               {"includeInIndex", "0"}, {"path", name + ".app"},
                                                               {"sourceTree", "BUILT_PRODUCTS_DIR"}});
        products.emplace_back(product);
        // Resolving the bundle identifier takes several steps: PRODUCT_NAME leads to TARGET_NAME,
        // which no settings here define, and BUNDLE_PREFIX is found among the project's settings.
        // For target App3x7 the outcome is com.example.suite3.App3x7.
        const PropertyList::Dictionary settings{
            {"CODE_SIGN_STYLE", "Automatic"},
            {"CURRENT_PROJECT_VERSION", "1"},
            {"GENERATE_INFOPLIST_FILE", "YES"},
            {"INFOPLIST_KEY_CFBundleDisplayName", "$(PRODUCT_NAME)"},
            {"LD_RUNPATH_SEARCH_PATHS", PropertyList::Array{"$(inherited)", "@executable_path/Frameworks"}},
            {"MARKETING_VERSION", "1.0"},
            {"PRODUCT_BUNDLE_IDENTIFIER", "$(BUNDLE_PREFIX).$(PRODUCT_NAME:rfc1034identifier)"},
            {"PRODUCT_NAME", "$(TARGET_NAME)"},
            {"SWIFT_VERSION", "5.0"},
            {"TARGETED_DEVICE_FAMILY", "1,2"},
        };
        const auto list = identifier(project, next++);
        // The inner call appends to the same objects, but it finishes before the outer
        // emplace_back starts, so the two configurations stand ahead of their list. In the first
        // target the list has number 53, the configurations 54 and 55, and the target 56.
        objects.emplace_back(list, configurationList(project, next, objects, settings, settings));
        const auto target = identifier(project, next++);
        objects.emplace_back(target, PropertyList::Dictionary{{"isa", "PBXNativeTarget"}, {"buildConfigurationList", list},
                                                              {"buildPhases", PropertyList::Array{phase}}, {"name", name},
                                                              {"productName", name}, {"productReference", product},
                                                              {"productType", "com.apple.product-type.application"}});
        targets.emplace_back(target);
    }
    const auto productsGroup = identifier(project, next++);
    objects.emplace_back(productsGroup, PropertyList::Dictionary{{"isa", "PBXGroup"}, {"children", products}, {"name", "Products"},
                                                                 {"sourceTree", "<group>"}});
    mainChildren.emplace_back(productsGroup);
    objects.emplace_back(identifier(project, 1), PropertyList::Dictionary{{"isa", "PBXGroup"}, {"children", mainChildren},
                                                                          {"sourceTree", "<group>"}});
    // BUNDLE_PREFIX is set at project level alone, so a reader that looked no further than a
    // target's own settings could not complete its bundle identifier.
    const PropertyList::Dictionary projectSettings{
        {"BUNDLE_PREFIX", fmt::format("com.example.suite{}", project)},
        {"CLANG_ENABLE_MODULES", "YES"},
        {"IPHONEOS_DEPLOYMENT_TARGET", "17.0"},
        {"SDKROOT", "iphoneos"},
        {"SWIFT_OPTIMIZATION_LEVEL", "-Onone"},
    };
    objects.emplace_back(identifier(project, 2), configurationList(project, next, objects, projectSettings, projectSettings));
    objects.emplace_back(identifier(project, 3), PropertyList::Dictionary{
        {"isa", "PBXProject"}, {"buildConfigurationList", identifier(project, 2)}, {"compatibilityVersion", "Xcode 14.0"},
        {"mainGroup", identifier(project, 1)}, {"productRefGroup", productsGroup}, {"projectDirPath", ""},
        {"projectRoot", ""}, {"targets", targets}});
    // The objects are moved out here, so anything that adds to them has to come earlier. The root
    // object refers to the project by its fixed number 3.
    return PropertyList::Dictionary{{"archiveVersion", "1"}, {"classes", PropertyList::Dictionary{}}, {"objectVersion", "77"},
                                    {"objects", std::move(objects)}, {"rootObject", identifier(project, 3)}};
}

// The writer, the workspace's references and the baseline all build the folder name from this, so
// they agree on Suite0.xcodeproj to Suite19.xcodeproj.
std::string projectName(int project)
{
    return fmt::format("Suite{}", project);
}

// The parent folders come first because an ofstream does not create them. Binary mode writes the
// text byte for byte.
void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The workspace and its projects on disk, written once; no shared schemes, so every target
// gets a scheme of its own as Xcode makes them up.
const fs::path& workspaceFolder()
{
    // The folder is generated on the first call and kept in a static, so later calls return the
    // same path and the reference stays valid. The process ID in its name keeps runs at the same
    // time apart.
    static const bench::ScratchPath scratch = [] {
        const fs::path folder = fs::path(QDir::tempPath().toStdString()) / fmt::format("vorlix-bench-inspect-{}", ::getpid());
        std::string contents = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Workspace\n   version = \"1.0\">\n";
        for (int project = 0; project < projectCount; ++project) {
            const auto name = projectName(project);
            writeFile(folder / (name + ".xcodeproj") / "project.pbxproj", PBXProjectFile(generatedProject(project)).write(name));
            // A group: location is relative to the folder that holds the workspace, which is why
            // the projects are written right beside Suite.xcworkspace.
            contents += fmt::format("   <FileRef\n      location = \"group:{}.xcodeproj\">\n   </FileRef>\n", name);
        }
        contents += "</Workspace>\n";
        writeFile(folder / "Suite.xcworkspace" / "contents.xcworkspacedata", contents);
        return bench::ScratchPath(folder);
    }();
    return scratch.path();
}

void BM_Baseline_ReadProjects(benchmark::State& state)
{
    // Fetching the folder ahead of the loop keeps generating the projects out of the measured
    // time. One iteration then opens all 20 projects, the same set that one inspection of the
    // workspace covers.
    const auto& folder = workspaceFolder();
    for (auto _ : state) {
        for (int project = 0; project < projectCount; ++project)
            benchmark::DoNotOptimize(PBXProjectFile::open(folder / (projectName(project) + ".xcodeproj")));
    }
}

void BM_InspectWorkspace(benchmark::State& state)
{
    // The container and the inspector are made once, before timing starts, so what is measured is
    // the lookup and the two cheap checks on its result.
    const auto container = ImportedXcodeProject::Container::xcworkspace(workspaceFolder() / "Suite.xcworkspace");
    const XcodeProjProjectInspector inspector;
    for (auto _ : state) {
        const auto targets = inspector.runnableTargetsNow(container);
        // An inspector that missed targets would do less work and look fast, so a wrong count
        // fails the benchmark instead of giving a time. SkipWithError does not leave the loop by
        // itself, hence the break.
        if (targets.size() != static_cast<std::size_t>(projectCount * targetsPerProject)) {
            state.SkipWithError("the inspector did not find every application target");
            break;
        }
        // Comparing rfind at position 0 with 0 tests for a prefix. An identifier still starting
        // with $(BUNDLE_PREFIX) fails it. The count check above has already ruled out an empty
        // list, so front() has an element to return.
        if (targets.front().bundleIdentifier.rfind("com.example.suite", 0) != 0) {
            state.SkipWithError("the bundle identifier was not resolved");
            break;
        }
    }
}

} // namespace

// Name() replaces the function's name, and the ratio line looks the benchmarks up by these
// strings, so both places must match to the letter. A target of 1/3 lets inspection take three
// times the baseline: 300 ms of reading allows 900 ms.
BENCHMARK(BM_Baseline_ReadProjects)->Name("Baseline_ReadProjects/projects20x50")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InspectWorkspace)->Name("XcodeProjectInspect/projects20x50")->Unit(benchmark::kMillisecond);
VORLIX_BENCH_RATIO_TARGET("XcodeProjectInspect/projects20x50", "Baseline_ReadProjects/projects20x50", 1.0 / 3);

VORLIX_BENCH_MAIN();
