// A keystroke in the composer of a transcript pane showing 1,000 turns against a keystroke in a
// bare QPlainTextEdit of the same size (within 1.5x): typing edits the project's draft and the
// composer's own controls, and must neither rebuild nor re-measure the transcript. Each
// iteration types a character at the end of a draft already begun and deletes it again, and
// lets the event loop run what the two keys queued (the composer's refresh, the repaints).
#include "BenchRatio.h"
#include "BenchTranscriptPane.h"
#include "BenchTranscript.h"

#include "App/State/AppStateManager.h"
#include "App/State/ProjectStateManager.h"
#include "App/Transcript/TranscriptView.h"
#include "Service/Session/Session.h"
#include "Transcript/List/TranscriptCollectionView.h"
#include "Transcript/List/TranscriptList.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>

#include <memory>
#include <string>
#include <vector>

namespace vorlix {
namespace {

const ClassicProjectID projectID("bench-project");
const QString begunDraft = QStringLiteral("Make the header stay in view while the list scrolls, and ");

void press(QWidget* target, int key, const QString& text)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &up);
}

void typeAndDelete(QWidget* editor)
{
    press(editor, Qt::Key_A, QStringLiteral("a"));
    QApplication::processEvents();
    press(editor, Qt::Key_Backspace, QString());
    QApplication::processEvents();
}

// A classic project whose line holds `turns` prompts, each answered.
struct PaneWindow {
    explicit PaneWindow(int turns)
    {
        User user;
        user.id = User::ID("u1");
        user.email = "ada@example.com";
        session = std::make_unique<VorlixClient::Session>(client, "token", user);
        bench::storeClassicTurns(*session, projectID, turns);

        manager = ProjectStateManager::make(nullptr);
        view = bench::showTranscriptPane(shown, restoreTitle, InputField::Services { manager, &app, session.get() }, turns);
        manager->state(shown.value())->message.set(begunDraft.toStdString());
        QApplication::processEvents();
        view->composer()->editor()->setFocus();
        view->composer()->editor()->moveCursor(QTextCursor::End);
        QApplication::processEvents();
    }

    VorlixClient client { VorlixClientEnvironment::local, AnalyticsProduct::vorlix };
    std::unique_ptr<VorlixClient::Session> session;
    AppStateManager app { UserDefaults::makeInMemory() };
    std::shared_ptr<ProjectStateManager> manager;
    Observable<OpenProject> shown { OpenProject::existing(ProjectReference(projectID)) };
    Observable<std::optional<std::string>> restoreTitle;
    std::unique_ptr<TranscriptView> view;
};

void BM_Baseline_BarePlainTextEditKeystroke(benchmark::State& state)
{
    QPlainTextEdit editor;
    // The size of the composer's editor in the pane, so both lay out and paint the same lines.
    editor.resize(488, 100);
    editor.setPlainText(begunDraft);
    editor.show();
    editor.setFocus();
    editor.moveCursor(QTextCursor::End);
    QApplication::processEvents();
    for (auto _ : state)
        typeAndDelete(&editor);
}

void BM_ComposerKeystroke1000Turns(benchmark::State& state)
{
    PaneWindow window(1000);
    auto* list = window.view->list()->collectionView();
    const auto measuredBefore = list->measureCount();
    for (auto _ : state)
        typeAndDelete(window.view->composer()->editor());
    state.counters["turns"] = static_cast<double>(window.view->listContent().history.size());
    // Rows measured while typing: 0 when typing leaves the transcript alone.
    state.counters["remeasured"] = static_cast<double>(list->measureCount() - measuredBefore);
}

BENCHMARK(BM_Baseline_BarePlainTextEditKeystroke)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComposerKeystroke1000Turns)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vorlix

VORLIX_BENCH_RATIO_TARGET("BM_ComposerKeystroke1000Turns", "BM_Baseline_BarePlainTextEditKeystroke", 1.0 / 1.5);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
