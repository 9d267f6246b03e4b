// A keystroke in a 10,000-line Swift file in the source editor against the same keystroke in a
// bare QPlainTextEdit holding the same text (within 2x): the highlighter edits its syntax tree,
// reparses incrementally and recolours only the lines whose syntax changed. Each iteration
// types a character in the middle of the file and deletes it again, and lets the event loop
// run what the two keys queued (the repaints).
#include "BenchRatio.h"

#include "SourceEditor/Editor/SourceTextView.h"
#include "SourceEditor/Highlighting/TreeSitterHighlighter.h"
#include "SourceEditor/VorlixSourceEditor.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextBlock>

namespace vorlix {
namespace {

QString swiftSource(int lines)
{
    QString text;
    text.reserve(lines * 40);
    // Four lines an item.
    for (int i = 0; i * 4 < lines; ++i) {
        text += QStringLiteral("struct Item%1: View {\n").arg(i);
        text += QStringLiteral("    let count = %1 // items\n").arg(i);
        text += QStringLiteral("    var body: some View { Text(\"row %1\").padding(4) }\n").arg(i);
        text += QStringLiteral("}\n");
    }
    return text;
}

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

// The highlighter recolours once the worker's parse of the last edits is in; what it queried
// then tells whether it recoloured only the edited lines.
int linesQueriedOnceParsed(const TreeSitterHighlighter& highlighter)
{
    while (highlighter.isParsing())
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return highlighter.lastQueriedBlockCount();
}

void placeInTheMiddle(QPlainTextEdit& editor)
{
    QTextCursor cursor(editor.document()->findBlockByNumber(editor.document()->blockCount() / 2 + 1));
    cursor.movePosition(QTextCursor::EndOfBlock);
    editor.setTextCursor(cursor);
    editor.ensureCursorVisible();
}

void BM_Baseline_BarePlainTextEditKeystroke10000Lines(benchmark::State& state)
{
    QPlainTextEdit editor;
    editor.resize(800, 600);
    editor.setPlainText(swiftSource(10000));
    editor.show();
    placeInTheMiddle(editor);
    editor.setFocus();
    QApplication::processEvents();
    for (auto _ : state)
        typeAndDelete(&editor);
}

void BM_SourceEditorKeystroke10000Lines(benchmark::State& state)
{
    auto text = std::make_shared<Observable<std::string>>(swiftSource(10000).toStdString());
    VorlixSourceEditor editor(Binding<std::string>::of(text), VorlixSourceEditor::Language::swift, true, true);
    editor.resize(800, 600);
    editor.show();
    placeInTheMiddle(*editor.textView());
    editor.textView()->setFocus();
    QApplication::processEvents();
    const int fullParses = editor.highlighter()->fullParseCount();
    for (auto _ : state)
        typeAndDelete(editor.textView());
    state.counters["full_parses"] = editor.highlighter()->fullParseCount() - fullParses;
    state.counters["queried_lines"] = linesQueriedOnceParsed(*editor.highlighter());
}

// The text view and its highlighter alone, without the binding's copies of the whole text.
void BM_HighlightedTextViewKeystroke10000Lines(benchmark::State& state)
{
    SourceTextView editor;
    editor.resize(800, 600);
    editor.setPlainText(swiftSource(10000));
    TreeSitterHighlighter highlighter(editor.document(), TreeSitterGrammar::of(TreeSitterGrammar::Name::swift));
    editor.show();
    placeInTheMiddle(editor);
    editor.setFocus();
    QApplication::processEvents();
    for (auto _ : state)
        typeAndDelete(&editor);
    state.counters["queried_lines"] = linesQueriedOnceParsed(highlighter);
}

BENCHMARK(BM_Baseline_BarePlainTextEditKeystroke10000Lines)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HighlightedTextViewKeystroke10000Lines)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SourceEditorKeystroke10000Lines)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vorlix

VORLIX_BENCH_RATIO("BM_HighlightedTextViewKeystroke10000Lines", "BM_Baseline_BarePlainTextEditKeystroke10000Lines");
VORLIX_BENCH_RATIO_TARGET("BM_SourceEditorKeystroke10000Lines", "BM_Baseline_BarePlainTextEditKeystroke10000Lines", 1.0 / 2.0);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
