// A keystroke in the composer with its control bar (the model picker and the context control),
// a drawer of two notices and the window's hover host around it, against a keystroke in the
// bare composer of a classic project in a plain window (within 1.1x): the bar, the drawer and
// the host must add nothing to what a key costs. Each iteration types a character at the end of
// a begun draft, deletes it again and lets the event loop run what the keys queued.
#include "BenchRatio.h"

#include "App/Composer/AgentModelPickerControl.h"
#include "App/Composer/InputField.h"
#include "App/State/AppStateManager.h"
#include "App/State/ProjectStateManager.h"
#include "Base/Settings/UserDefaults.h"
#include "UIShared/Views/HoverPopover.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <memory>

namespace vorlix {
namespace {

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

struct ComposerWindow {
    enum class Controls { bare, full };

    explicit ComposerWindow(Controls controls)
        : project(controls == Controls::full ? OpenProject::makeNew(ProjectSource::agent) : OpenProject::existing(ProjectReference(ClassicProjectID("c1"))))
    {
        window.resize(520, 400);
        auto* column = new QVBoxLayout(&window);
        column->addStretch(1);
        composer = new InputField(Binding<OpenProject>::of(project), InputField::Services { manager, &app, nullptr }, InputField::Style::standard,
            InputField::Size::regular, &window);
        column->addWidget(composer);
        if (controls == Controls::full) {
            composer->setDrawers({
                InputField::DrawerContent { "build", "exclamationmark.triangle", QStringLiteral("The build failed"),
                    QStringLiteral("ContentView.swift:12: cannot find 'tint' in scope"), { { QStringLiteral("Fix"), false, [] { } } } },
                InputField::DrawerContent { "sync", "doc", QStringLiteral("Synced with GitHub"), std::nullopt, {} },
            });
            HoverPopoverHost::install(&window);
        }
        window.show();
        QApplication::processEvents();
        manager->state(project.value())->message.set(begunDraft.toStdString());
        QApplication::processEvents();
        composer->editor()->setFocus();
        composer->editor()->moveCursor(QTextCursor::End);
        QApplication::processEvents();
    }

    AppStateManager app { UserDefaults::makeInMemory() };
    std::shared_ptr<ProjectStateManager> manager = ProjectStateManager::make(nullptr);
    Observable<OpenProject> project;
    QWidget window;
    InputField* composer;
};

void BM_Baseline_BareComposerKeystroke(benchmark::State& state)
{
    ComposerWindow window(ComposerWindow::Controls::bare);
    for (auto _ : state)
        typeAndDelete(window.composer->editor());
    state.counters["modelPicker"] = window.composer->modelPicker()->isVisible() ? 1 : 0;
}

void BM_ComposerKeystrokeWithBarDrawerAndHoverHost(benchmark::State& state)
{
    ComposerWindow window(ComposerWindow::Controls::full);
    for (auto _ : state)
        typeAndDelete(window.composer->editor());
    state.counters["modelPicker"] = window.composer->modelPicker()->isVisible() ? 1 : 0;
    state.counters["drawer"] = window.composer->drawer()->isVisible() ? 1 : 0;
}

BENCHMARK(BM_Baseline_BareComposerKeystroke)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComposerKeystrokeWithBarDrawerAndHoverHost)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vorlix

VORLIX_BENCH_RATIO_TARGET("BM_ComposerKeystrokeWithBarDrawerAndHoverHost", "BM_Baseline_BareComposerKeystroke", 1.0 / 1.1);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
