// One filter keystroke in the project's file list over a tree of 20,000 files against
// QString::contains over their paths alone (within 3x): the keystroke filters the tree by
// name (ignoring case and accents), opens every folder of the result and shows it.
#include "BenchRatio.h"

#include "App/ProjectEditor/ProjectFileNodeLabel.h"
#include "ProjectClient/Records/ProjectFileNode.h"
#include "UIShared/Files/FileList.h"

#include <QApplication>

#include <string>
#include <vector>

namespace vorlix {
namespace {

AppServerFileEntry entry(const std::string& path, bool isDirectory)
{
    AppServerFileEntry made;
    made.path = ProjectFilePath(path);
    made.isDirectory = isDirectory;
    return made;
}

// 20 folders of 20 folders of 50 files.
std::vector<AppServerFileEntry> entries()
{
    // Parents go in before their children: 20 top folders, 400 inner folders and 20,000 files make
    // 20,420 entries.
    std::vector<AppServerFileEntry> listed;
    for (int a = 0; a < 20; ++a) {
        const std::string top = "Module" + std::to_string(a);
        listed.push_back(entry(top, true));
        for (int b = 0; b < 20; ++b) {
            const std::string middle = top + "/Feature" + std::to_string(b);
            listed.push_back(entry(middle, true));
            // c % 7 == 0 holds for 0, 7, up to 49, so 8 of the 50 files are "Row" files, 3,200 in
            // the whole tree.
            for (int c = 0; c < 50; ++c)
                listed.push_back(entry(middle + "/View" + std::to_string(c) + (c % 7 == 0 ? "Row.swift" : "Model.swift"), false));
        }
    }
    return listed;
}

// Both benchmarks cycle through these in order, so each query differs from the one before, and the
// step from "row" back to "r" widens the result again.
const QStringList queries { QStringLiteral("r"), QStringLiteral("ro"), QStringLiteral("row") };

// The paths become QStrings before the timed loop, which leaves just the matching to measure.
// Folder paths are searched too, so "r" hits everything below a "Feature" folder, while "ro" and
// "row" hit the 3,200 "Row" files.
void BM_Baseline_ContainsOverPaths(benchmark::State& state)
{
    QStringList paths;
    for (const auto& listed : entries())
        paths.append(QString::fromStdString(listed.path.rawValue()));
    std::size_t at = 0;
    for (auto _ : state) {
        const QString& query = queries[static_cast<int>(at++ % queries.size())];
        int found = 0;
        for (const QString& path : paths)
            found += path.contains(query, Qt::CaseInsensitive) ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
}

void BM_FileListFilterKeystroke20000Files(benchmark::State& state)
{
    // Declared before the list, so both sets outlive the widget bound to them.
    Observable<std::set<ProjectFilePath>> selected;
    Observable<std::set<ProjectFilePath>> expanded;
    FileList<ProjectFileNode, QUrl> list(Binding<std::set<ProjectFilePath>>::of(selected), Binding<std::set<ProjectFilePath>>::of(expanded),
        [](const std::vector<ProjectFileNode>& nodes, const std::string& query) { return ProjectFileNode::filtered(nodes, query); },
        [](const ProjectFileNode& node, const std::string& query) { return ProjectFileNodeLabel { node, query }.label(); });
    list.resize(300, 800);
    list.setRootFiles(ProjectFileNode::tree(entries()));
    list.show();
    // Handles the events of the first showing here, so that the first timed keystroke does not pay
    // for them.
    QApplication::processEvents();
    std::size_t at = 0;
    for (auto _ : state) {
        list.setQuery(queries[static_cast<int>(at++ % queries.size())].toStdString());
        // Kept inside the timing so that work the new query leaves to the event loop, such as
        // repainting, counts towards the keystroke.
        QApplication::processEvents();
    }
    state.counters["files"] = 20000;
}

BENCHMARK(BM_Baseline_ContainsOverPaths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileListFilterKeystroke20000Files)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vorlix

VORLIX_BENCH_RATIO_TARGET("BM_FileListFilterKeystroke20000Files", "BM_Baseline_ContainsOverPaths", 1.0 / 3.0);

int main(int argc, char** argv)
{
    // Must come before the QApplication, which picks its platform plugin when constructed;
    // "offscreen" needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
