#pragma once

// What the cell and list tests share: the widget application, one font everywhere, and the
// rows of small histories.
#include "Transcript/Cells/TranscriptCell.h"
#include "Transcript/Cells/TranscriptLinkOpener.h"
#include "Transcript/Model/MakeTranscriptItems.h"
#include "TranscriptTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QLocale>
#include <gtest/gtest.h>

#include <memory>

namespace vorlix::test {

inline QFont transcriptTestFont(int points = 13)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(points);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Cell tests count and list in English and leave no link opener or copied text behind.
class TranscriptCellTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override
    {
        QLocale::setDefault(QLocale::c());
        TranscriptLinkOpener::setOpener(nullptr);
        QGuiApplication::clipboard()->clear();
    }
};

inline JSONObject toolInput(const JSON& json)
{
    return JSONDecoder().decode<JSONObject>(json.dump());
}

inline TranscriptCellEnvironment cellEnvironment(TranscriptContext context = {})
{
    return { transcriptTestFont(), std::move(context), std::nullopt };
}

// The row at `at`.
inline AnyTranscriptItem onlyItem(const TranscriptItems& items, std::size_t at = 0)
{
    return items.items.at(items.ids.at(at));
}

// The turn as the agent works on it (a call without its result yet is running), or, with
// `isAgentActive` false, as it was left.
inline TranscriptItems rowsOf(const std::vector<JSON>& messages, bool isAgentActive = true, ProjectSource source = ProjectSource::classic)
{
    // The user's message the turn answers comes first.
    std::vector<JSON> turn { { { "id", "u" }, { "blocks", { textBlock("go") } } } };
    turn.insert(turn.end(), messages.begin(), messages.end());
    std::vector<HistoryEntry> history { agentEntry(transcriptMessages(turn)) };
    return makeTranscriptItems(history, TranscriptProjectContext(source), isAgentActive, std::nullopt, std::nullopt);
}

} // namespace vorlix::test
