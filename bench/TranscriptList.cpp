// The collection transcript list with a long history (1,000 turns) against the first page
// (15 turns): a streamed update of the newest turn's text should cost that turn (within 2x),
// painting the viewport while scrolling should cost the screen (within 1.5x), and measuring
// every row again after a width change should cost about what laying out the rows' texts with
// QTextLayout alone does (within 2x).
#include "BenchRatio.h"
#include "BenchTranscriptList.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTextLayout>
#include <QVariantAnimation>

#include <memory>
#include <string>
#include <vector>

namespace vorlix {
namespace {

using bench::transcriptAnswer;
using bench::transcriptMessage;

// A prompt, a read, an edit and a shell command, each answered, then the agent's answer.
std::shared_ptr<const HistoryEntry> makeTurn(int number, const std::string& answerText, bool streaming)
{
    const std::string turn = "turn-" + std::to_string(number);
    HistoryEntry::Messages messages {
        transcriptMessage(turn, Message::Role::user, { Message::ContentBlock::Text { "Make the list scroll faster, and keep the **header** in view" } }),
        std::nullopt, {}
    };
    const char* names[] = { "Read", "Edit", "Bash" };
    for (int call = 0; call < 3; ++call) {
        const std::string id = turn + "-call-" + std::to_string(call);
        JSONObject input { { { "file_path", { std::string("/project/Sources/ListView.swift") } }, { "old_string", { std::string("let a = 1") } },
            { "new_string", { std::string("let a = 2\nlet b = 3") } }, { "command", { std::string("swift build\nswift test") } } } };
        messages.subsequentMessages.push_back(
            transcriptMessage("a-" + id, Message::Role::assistant, { Message::ContentBlock::ToolUse { id, names[call], std::move(input) } }));
        messages.subsequentMessages.push_back(
            transcriptMessage("r-" + id, Message::Role::user, { Message::ContentBlock::ToolResult { id, names[call], std::string("line\nline\nline"), false } }));
    }
    messages.subsequentMessages.push_back(transcriptAnswer(turn + "-answer", answerText, streaming));
    return std::make_shared<const HistoryEntry>(HistoryEntry { false, {}, std::move(messages) });
}

struct ShownList : bench::ShownTranscriptList {
    explicit ShownList(int turns) : ShownTranscriptList(turns, makeTurn) { }
};

void BM_Baseline_ListStreamedUpdate15Turns(benchmark::State& state)
{
    bench::streamedTranscriptUpdate(state, 15, makeTurn);
}

void BM_ListStreamedUpdate1000Turns(benchmark::State& state)
{
    bench::streamedTranscriptUpdate(state, 1000, makeTurn);
}

void scrollPaint(benchmark::State& state, int turns)
{
    ShownList list(turns);
    QImage image(list.view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = list.view->verticalScrollBar();
    int offset = 0;
    for (auto _ : state) {
        offset = (offset + 97) % std::max(1, bar->maximum());
        bar->setValue(offset);
        image.fill(Qt::white);
        list.view->viewport()->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_Baseline_ScrollPaint15Turns(benchmark::State& state)
{
    scrollPaint(state, 15);
}

void BM_ScrollPaint1000Turns(benchmark::State& state)
{
    scrollPaint(state, 1000);
}

void BM_RemeasureAfterWidthChange1000Turns(benchmark::State& state)
{
    ShownList list(1000);
    int step = 0;
    for (auto _ : state)
        list.view->resize(++step % 2 ? 500 : 520, 700);
    state.counters["rows"] = static_cast<double>(list.view->rows().size());
}

// The same rows' texts laid out with QTextLayout alone at the width.
void BM_Baseline_LayoutTexts1000Turns(benchmark::State& state)
{
    ShownList list(1000);
    std::vector<QString> texts;
    for (const auto& id : list.view->store()->transcriptItemIDs().value()) {
        const auto content = makeCellContent(*list.view->store()->item(id), false);
        if (const auto* status = content.as<TranscriptCellContent::StatusLine>())
            texts.push_back(QString::fromStdString(status->title));
        else if (const auto* expandable = content.as<TranscriptCellContent::Expandable>())
            texts.push_back(QString::fromStdString(expandable->header));
        else if (const auto* assistant = content.as<TranscriptCellContent::AssistantText>())
            texts.push_back(QString::fromStdString(assistant->text));
        else if (const auto* user = content.as<TranscriptCellContent::UserText>())
            texts.push_back(QString::fromStdString(user->text));
    }
    const QFont font = list.view->font();
    int step = 0;
    for (auto _ : state) {
        const qreal width = ++step % 2 ? 476 : 496;
        qreal height = 0;
        for (const QString& text : texts) {
            QTextLayout layout(text, font);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                height += line.height();
            }
            layout.endLayout();
        }
        benchmark::DoNotOptimize(height);
    }
    state.counters["rows"] = static_cast<double>(texts.size());
}

BENCHMARK(BM_Baseline_ListStreamedUpdate15Turns)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListStreamedUpdate1000Turns)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Baseline_ScrollPaint15Turns)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollPaint1000Turns)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Baseline_LayoutTexts1000Turns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemeasureAfterWidthChange1000Turns)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vorlix

VORLIX_BENCH_RATIO_TARGET("BM_ListStreamedUpdate1000Turns", "BM_Baseline_ListStreamedUpdate15Turns", 1.0 / 2.0);
VORLIX_BENCH_RATIO_TARGET("BM_ScrollPaint1000Turns", "BM_Baseline_ScrollPaint15Turns", 1.0 / 1.5);
VORLIX_BENCH_RATIO_TARGET("BM_RemeasureAfterWidthChange1000Turns", "BM_Baseline_LayoutTexts1000Turns", 1.0 / 2.0);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
