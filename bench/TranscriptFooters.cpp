// The collection transcript list with 1,000 finished turns, each ending in its footer (the two
// thumbs and the rollback control of the turn's commit), against the same turns without commits
// and so without footers: a streamed update of the newest turn should cost no more with the
// footers (within 1.1x), as a footer is measured when it is made, not on every update.
#include "BenchRatio.h"
#include "BenchTranscriptList.h"

#include <QApplication>

#include <memory>
#include <string>

namespace vorlix {
namespace {

using bench::transcriptAnswer;
using bench::transcriptMessage;

// A prompt and its answer, in a commit of its own when `withCommit`.
std::shared_ptr<const HistoryEntry> makeTurn(int number, const std::string& answerText, bool streaming, bool withCommit)
{
    const std::string turn = "turn-" + std::to_string(number);
    HistoryEntry::Messages messages {
        transcriptMessage(turn, Message::Role::user, { Message::ContentBlock::Text { "Make the list scroll faster, and keep the **header** in view" } }),
        std::nullopt, {}
    };
    messages.subsequentMessages.push_back(transcriptAnswer(turn + "-answer", answerText, streaming));
    std::vector<Commit> commits;
    if (withCommit) {
        Commit commit;
        commit.id = Commit::ID("commit-" + std::to_string(number));
        commit.messageID = messages.baseMessage.id;
        messages.baseCommit = commit;
        commits.push_back(std::move(commit));
    }
    return std::make_shared<const HistoryEntry>(HistoryEntry { false, std::move(commits), std::move(messages) });
}

void BM_Baseline_StreamedUpdate1000TurnsWithoutFooters(benchmark::State& state)
{
    bench::streamedTranscriptUpdate(state, 1000, [](int number, const std::string& answer, bool streaming) {
        return makeTurn(number, answer, streaming, false);
    });
}

void BM_StreamedUpdate1000TurnsWithFooters(benchmark::State& state)
{
    bench::streamedTranscriptUpdate(state, 1000, [](int number, const std::string& answer, bool streaming) {
        return makeTurn(number, answer, streaming, true);
    });
}

BENCHMARK(BM_Baseline_StreamedUpdate1000TurnsWithoutFooters)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamedUpdate1000TurnsWithFooters)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vorlix

VORLIX_BENCH_RATIO_TARGET("BM_StreamedUpdate1000TurnsWithFooters", "BM_Baseline_StreamedUpdate1000TurnsWithoutFooters", 1.0 / 1.1);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
