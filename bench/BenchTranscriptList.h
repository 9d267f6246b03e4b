#pragma once

// A collection transcript list shown with a history of whole turns, the newest still streaming:
// what the list benchmarks update, scroll and measure. The turns come from a maker, so each
// benchmark chooses the kinds of rows its turns hold.
#include "BenchTranscript.h"

#include "Transcript/List/TranscriptCollectionView.h"

#include <QApplication>
#include <QVariantAnimation>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

namespace vorlix::bench {

// Turn `number`, its answer `answer`, still arriving when `streaming`.
using TurnMaker = std::function<std::shared_ptr<const HistoryEntry>(int number, const std::string& answer, bool streaming)>;

inline std::string transcriptAnswerOf(std::size_t words)
{
    std::string text = "The list now keeps `rowHeight` cached and";
    for (std::size_t i = 0; i < words; ++i)
        text += " streams";
    return text + ".";
}

struct ShownTranscriptList {
    ShownTranscriptList(int turns, const TurnMaker& makeTurn)
    {
        for (int i = 0; i + 1 < turns; ++i)
            content.history.push_back(makeTurn(i, transcriptAnswerOf(40), false));
        newest[0] = makeTurn(turns - 1, transcriptAnswerOf(30), true);
        newest[1] = makeTurn(turns - 1, transcriptAnswerOf(31), true);
        content.history.push_back(newest[0]);
        content.isAgentActive = true;
        view = std::make_unique<TranscriptCollectionView>(content);
        view->resize(520, 700);
        view->show();
        QApplication::processEvents();
        view->update(content);
    }
    TranscriptListContent content;
    std::shared_ptr<const HistoryEntry> newest[2];
    std::unique_ptr<TranscriptCollectionView> view;
};

// Each iteration streams a word more (or less) into the newest turn's answer.
inline void streamedTranscriptUpdate(benchmark::State& state, int turns, const TurnMaker& makeTurn)
{
    ShownTranscriptList list(turns, makeTurn);
    std::size_t step = 0;
    for (auto _ : state) {
        list.content.history.back() = list.newest[++step % 2];
        list.view->update(list.content);
        if (auto* animation = list.view->scrollAnimation())
            animation->stop();
    }
    state.counters["rows"] = static_cast<double>(list.view->rows().size());
}

} // namespace vorlix::bench
