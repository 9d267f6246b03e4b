// The console's log under load, each against a baseline in the same run:
// - one filter keystroke over a failed build's 100,000 lines of output, through the panel (the
//   sources listed again, the text filtered, shown and highlighted), against QString::contains
//   over the lines alone (within 2x); the filter narrows to the one line in a hundred that holds
//   a diagnostic, as typing "error" does;
// - 1,000 lines appended in one batch to a log of 10,000 while it follows the end, against
//   appending them to a bare QPlainTextEdit (within 1.5x).
#include "BenchRatio.h"

#include "App/Console/ConsolePanel.h"
#include "App/Console/ConsolePanelContentView.h"
#include "App/State/ProjectWindowEnvironment.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <string>

namespace vorlix {
namespace {

constexpr int filterLines = 100'000;
constexpr int baseLines = 10'000;
constexpr int batchLines = 1'000;

// Every hundredth line is a diagnostic: n = 200 gives ".../Feature6/View200.swift:200:5: error:
// cannot find 'value200' in scope". The other lines must not contain "err" anywhere, or the filter
// would keep more than one line in a hundred.
std::string buildLine(int n)
{
    const std::string file = "/Users/me/Projects/App/Sources/Feature" + std::to_string(n % 97) + "/View" + std::to_string(n) + ".swift";
    if (n % 100 == 0)
        return file + ":" + std::to_string(n % 400) + ":5: error: cannot find 'value" + std::to_string(n) + "' in scope";
    return "SwiftCompile normal arm64 Compiling\\ View" + std::to_string(n) + ".swift " + file + " (in target 'App' from project 'App')";
}

// Joins lines from up to from + count - 1 with newlines between them and none at the end, so a
// caller that joins two outputs has to add the newline itself.
std::string buildOutput(int from, int count)
{
    std::string text;
    for (int n = from; n < from + count; ++n) {
        if (n > from)
            text.push_back('\n');
        text += buildLine(n);
    }
    return text;
}

// Each query extends the one before, and all three match the same 1,000 of the 100,000 lines.
// Taking them in turn gives each iteration a different text from the last.
const QStringList queries { QStringLiteral("err"), QStringLiteral("erro"), QStringLiteral("error") };

void BM_Baseline_ContainsOverConsoleLines(benchmark::State& state)
{
    // The lines are converted to QString ahead of the loop, so the timing covers the search alone.
    QStringList lines;
    for (int n = 0; n < filterLines; ++n)
        lines.append(QString::fromStdString(buildLine(n)));
    std::size_t at = 0;
    for (auto _ : state) {
        const QString& query = queries[static_cast<int>(at++ % queries.size())];
        int found = 0;
        for (const QString& line : lines)
            found += line.contains(query, Qt::CaseInsensitive) ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
}

void BM_ConsoleFilterKeystroke100000Lines(benchmark::State& state)
{
    auto environment = std::make_shared<ProjectWindowEnvironment>();
    auto mac = std::make_shared<MacPreviewController>(nullptr, MacRunDestination {});
    environment->macPreviewController.set(mac);
    // The output and the failed status are emitted before the panel exists, which keeps the
    // building of the log out of the timing.
    mac->emitEvent({ PreviewGroupEvent::BuildOutputChanged { buildOutput(0, filterLines) } });
    mac->emitEvent({ PreviewGroupEvent::StatusChanged { RunStatus::error("Build failed.", RunStatus::ErrorKind::build) } });
    // Declared before the panel bound to them, so they are destroyed after it.
    Observable<bool> expanded { true };
    Observable<double> height { 400 };
    ConsolePanel panel(new QWidget, nullptr, Binding<bool>::of(expanded), Binding<double>::of(height), {}, environment);
    panel.resize(900, 700);
    panel.show();
    QApplication::processEvents();
    std::size_t at = 0;
    for (auto _ : state) {
        panel.filter().set(queries[static_cast<int>(at++ % queries.size())].toStdString());
        // Runs what the new filter text queued, so that work counts towards the keystroke.
        QApplication::processEvents();
    }
    state.counters["lines"] = filterLines;
}

void BM_Baseline_AppendToPlainTextEdit(benchmark::State& state)
{
    const QString base = QString::fromStdString(buildOutput(0, baseLines));
    const QString batch = QString::fromStdString(buildOutput(baseLines, batchLines));
    QPlainTextEdit edit;
    edit.resize(900, 400);
    edit.show();
    for (auto _ : state) {
        // Each iteration starts again from 10,000 lines; otherwise the log would grow by 1,000
        // every time. The scroll bar goes to its maximum because the editor follows appended text
        // only when it is already at the end.
        state.PauseTiming();
        edit.setPlainText(base);
        edit.verticalScrollBar()->setValue(edit.verticalScrollBar()->maximum());
        QApplication::processEvents();
        state.ResumeTiming();
        edit.appendPlainText(batch);
        QApplication::processEvents();
    }
}

void BM_ConsoleAppendBatchFollowingTheEnd(benchmark::State& state)
{
    const std::string base = buildOutput(0, baseLines);
    // Numbering continues at 10,000, and the explicit newline keeps the batch's first line apart
    // from the base's last.
    const std::string grown = base + "\n" + buildOutput(baseLines, batchLines);
    ConsolePanelContentView view;
    view.resize(900, 400);
    view.show();
    for (auto _ : state) {
        state.PauseTiming();
        // The view still holds the grown text from the previous iteration, so it is emptied before
        // the base is set.
        view.setContent(std::nullopt, {});
        view.setContent(base, {});
        QApplication::processEvents();
        state.ResumeTiming();
        // The view receives the whole 11,000 lines, not just the batch, so finding what is new is
        // part of the measured time.
        view.setContent(grown, {});
        QApplication::processEvents();
    }
}

BENCHMARK(BM_Baseline_ContainsOverConsoleLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsoleFilterKeystroke100000Lines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_AppendToPlainTextEdit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsoleAppendBatchFollowingTheEnd)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vorlix

// The target is a share of the baseline's speed: at 0.5, a 10 ms baseline allows 20 ms. The
// strings must match the registered function names.
VORLIX_BENCH_RATIO_TARGET("BM_ConsoleFilterKeystroke100000Lines", "BM_Baseline_ContainsOverConsoleLines", 1.0 / 2.0);
VORLIX_BENCH_RATIO_TARGET("BM_ConsoleAppendBatchFollowingTheEnd", "BM_Baseline_AppendToPlainTextEdit", 1.0 / 1.5);

int main(int argc, char** argv)
{
    // Has to be set before QApplication is constructed, since that is when Qt chooses its platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
