/*
 * Draws transcript cells, and one whole list view, from fixed content and compares each picture
 * with a named golden image. Plain cells go through cellPicture, with content written by hand or
 * made from model items by makeCellContent. Tests that need user input, an expanded state or a
 * full list set up their widgets themselves. Palettes and sizes are fixed, and the pulses of
 * status and question lines are held still, because a picture must not depend on the theme or the
 * moment it is taken.
 */
#include "Transcript/Cells/ExpandableTranscriptItemCell.h"
#include "Transcript/Cells/QuestionPromptItemCell.h"
#include "Transcript/Cells/ToolStatusItemCell.h"
#include "Transcript/List/TranscriptCollectionView.h"
#include "Transcript/Model/ConversationItems.h"
#include "Transcript/Model/ToolItems.h"
#include "TranscriptWidgetTestSupport.h"
#include "Support/Widgets/GoldenImages.h"
#include "Support/Widgets/PopUpChoices.h"

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QVariantAnimation>
#include <gtest/gtest.h>

namespace vorlix {
namespace {

using namespace vorlix::test;
using Content = TranscriptCellContent;

// Pictures of cells compared with the ones checked in (Support/Widgets/GoldenImages.h).
class TranscriptGoldenImages : public ::testing::Test {
protected:
    static QPalette lightPalette() { return goldenLightPalette(); }
    static QImage picture(QWidget& widget) { return widgetPicture(widget); }

    static QImage cellPicture(const Content& content, int width = 420)
    {
        auto cell = TranscriptCell::make(content.kind());
        cell->setPalette(lightPalette());
        cell->setContent(content, cellEnvironment());
        // The height depends on the content, so it is asked for only after setContent.
        cell->resize(width, cell->heightForWidth(width));
        // A running pulse would give a different frame at each run. Pausing it and going back to
        // time 0 fixes the frame; cells without a pulse return null here.
        if (auto* pulse = cell->pulseAnimation()) {
            pulse->pause();
            pulse->setCurrentTime(0);
        }
        return picture(*cell);
    }
};

TEST_F(TranscriptGoldenImages, TheStatusLineInItsFourStates)
{
    const Content::StatusLine pending { "Editing code\u2026", "hammer", SymbolTint::secondary, true, true, std::nullopt, false, TextTransition::none, {}, {} };
    const Content::StatusLine done { "Edited View.swift and Model.swift", "checkmark.circle", SymbolTint::green, false, true, std::nullopt, false, TextTransition::none, {}, {} };
    Content::StatusLine failed { "Attempted 2 code edits. Trying again.", "arrow.trianglehead.2.clockwise.rotate.90", SymbolTint::secondary,
        false, false, std::nullopt, false, TextTransition::none, {}, {} };
    expectMatchesGolden(cellPicture({ pending, false }), "status-pending");
    expectMatchesGolden(cellPicture({ done, false }), "status-done");
    expectMatchesGolden(cellPicture({ failed, false }), "status-failed");
    // This reuses the finished line and changes only the row's obsolete flag, so any difference
    // from "status-done" comes from that flag.
    expectMatchesGolden(cellPicture({ done, true }), "status-obsolete");
}

TEST_F(TranscriptGoldenImages, ATaggedErrorBadgeWithItsFeedbackButton)
{
    // The error tag is left in the text on purpose, so the picture records what the cell makes of
    // it. Unlike the lines in the four-state test, this one also carries a message identifier.
    const Content::StatusLine line { "<tool_use_error>Error: the file was not read</tool_use_error>", "text.document", SymbolTint::secondary,
        false, true, MessageID::verbatim("m"), false, TextTransition::none, {}, {} };
    expectMatchesGolden(cellPicture({ line, false }), "status-error-badge");
}

TEST_F(TranscriptGoldenImages, TheUserBubbleAndAnObsoleteRow)
{
    // The asterisks and backticks are part of the test: if user text began to be rendered as
    // Markdown, this picture would change.
    const Content::UserText text { "Make the *colour* blue, exactly as `typed`", false };
    expectMatchesGolden(cellPicture({ text, false }), "user-bubble");
    expectMatchesGolden(cellPicture({ Content::UserText { "An older question", true }, true }), "user-bubble-obsolete");
}

TEST_F(TranscriptGoldenImages, AWholeTurnAsTheStoredTurnBuildsIt)
{
    // The turn of the stored-session fixture: a read, a failed and a good edit, a shell command,
    // the answer.
    const std::string file = "/tmp/rows/Colour.swift";
    std::vector<JSON> messages { { { "id", "u" }, { "blocks", { textBlock("Make the colour blue") } } } };
    for (auto&& message : toolExchange("toolu_r1", "Read", { { "file_path", file } }, "let colour = \"red\"\n"))
        messages.push_back(message);
    for (auto&& message : toolExchange("toolu_e1", "Edit", { { "file_path", file }, { "old_string", "let colour = \"green\"" }, { "new_string", "x" } },
             "<tool_use_error>String to replace not found in file.</tool_use_error>", true))
        messages.push_back(message);
    for (auto&& message : toolExchange("toolu_e2", "Edit", { { "file_path", file }, { "old_string", "\"red\"" }, { "new_string", "\"blue\"" } }))
        messages.push_back(message);
    for (auto&& message : toolExchange("toolu_b1", "Bash", { { "command", "cat Colour.swift" }, { "description", "Show it" } }, "let colour = \"blue\""))
        messages.push_back(message);
    // The answer leaves endTurn out, and the expected kinds below contain no interrupted row, so
    // the turn counts as finished without it.
    messages.push_back({ { "id", "answer" }, { "role", "assistant" }, { "blocks", { textBlock("The colour is **blue** now, in `Colour.swift`.") } } });

    TranscriptListContent content;
    content.history.push_back(std::make_shared<const HistoryEntry>(agentEntry(transcriptMessages(messages))));
    content.context.isAgentProject = true;
    TranscriptCollectionView view(content);
    view.setPalette(lightPalette());
    view.setFont(transcriptTestFont());
    view.resize(460, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Palette, font and size were set after the constructor had received the content, so the same
    // content is applied again once the window is exposed.
    view.update(content);

    std::vector<std::string> kinds;
    // Both dereferences rely on each row of this turn having an identifier and a stored item.
    for (const auto& row : view.rows())
        kinds.push_back(kindName(*view.store()->item(*row.itemID())));
    // The kinds are asserted before the picture is drawn, so a change in how the turn is split
    // into rows stops the test here instead of showing up as a pixel difference. The failed and
    // the good edit are expected as two separate rows.
    ASSERT_EQ(kinds,
        (std::vector<std::string> { "UserTextItem", "AggregateReadToolItem", "AggregateEditToolItem", "AggregateEditToolItem", "BashToolItem",
            "AssistantTextItem" }));
    for (std::size_t row = 0; row < view.rows().size(); ++row) {
        // A row may have no cell at the moment, and a cell may have no pulse, so both are checked.
        if (auto* pulse = view.cellForRow(row) ? view.cellForRow(row)->pulseAnimation() : nullptr)
            pulse->stop();
    }
    expectMatchesGolden(picture(*view.viewport()), "whole-turn");
}

TEST_F(TranscriptGoldenImages, TheQuestionFormWithAChoiceMadeAndAFreeAnswer)
{
    const Content::QuestionPrompt prompt { "req",
        { AskQuestion { "Which colour should the button be?", "Colour", { { "Blue", "Calm and quiet" }, { "Red", "" } }, false },
            AskQuestion { "Which extras?", "Extras", { { "Widget", "" }, { "Watch", "" } }, true } } };
    // cellPicture creates its cell and returns only the image, leaving no chance to pick choices
    // or type, so this test builds the cell itself.
    QuestionPromptItemCell cell;
    cell.setPalette(lightPalette());
    cell.setContent(Content { prompt, false }, cellEnvironment());
    cell.resize(420, cell.heightForWidth(420));
    // Both picks go to the same question, whose last value is true, so a listed choice and the
    // free answer are selected together. The free answer is picked before any text is typed into
    // its field.
    pickChoice(cell, 1, 1);
    pickChoice(cell, 1, otherChoice);
    QTest::keyClicks(cell.otherField(1), QStringLiteral("Maps"));
    // A focused line edit draws a blinking cursor, which would make the picture depend on timing.
    cell.otherField(1)->clearFocus();
    // Each question line has its own pulse, so all of them must be stopped at time 0, not just one
    // for the whole cell.
    for (std::size_t i = 0; i < prompt.questions.size(); ++i) {
        cell.questionLine(i)->pulseAnimation()->pause();
        cell.questionLine(i)->pulseAnimation()->setCurrentTime(0);
    }
    expectMatchesGolden(picture(cell), "question-form");
}

TEST_F(TranscriptGoldenImages, SearchWebAndMCPLinesRunningFinishedAndFailed)
{
    // The tool result decides the state: none means still running, one with false means finished,
    // and one with true means failed.
    const GrepToolItem running { MessageID::verbatim("m"), 0, GrepToolUse("g", toolInput({ { "pattern", "TODO" } })) };
    const WebFetchToolItem finished { MessageID::verbatim("m"), 1, WebFetchToolUse("f", toolInput({ { "url", "https://developer.example.com/a?b=c" } })),
        ToolResult { "f", "page", false } };
    const MCPToolItem failed { MessageID::verbatim("m"), 2, MCPToolUse { "t", "mcp__github__search_repositories" },
        ToolResult { "t", "<tool_use_error>Error: rate limited</tool_use_error>", true } };
    expectMatchesGolden(cellPicture(makeCellContent(AnyTranscriptItem(running), true)), "search-running");
    expectMatchesGolden(cellPicture(makeCellContent(AnyTranscriptItem(finished), true)), "web-fetch-finished");
    expectMatchesGolden(cellPicture(makeCellContent(AnyTranscriptItem(failed), true)), "mcp-failed");
}

TEST_F(TranscriptGoldenImages, AnExpandedThinkingCell)
{
    const ThinkingItem item { MessageID::verbatim("m"), 0, false, false,
        "The list scrolls *twice*: once for the new row and once for `scrollToBottom`.\n```swift\nlist.scrollTo(id)\n```", 12.4 };
    auto store = std::make_shared<TranscriptItemStore>();
    // The expanded state lives in the store under the item's identifier, not in the content. It is
    // set before the cell receives its content, so the height asked for afterwards is that of the
    // expanded cell.
    store->setExpanded(true, item.id());
    auto environment = cellEnvironment();
    // The cell finds its expanded state through this store and identifier, which is why the plain
    // environment used by cellPicture is not enough here.
    environment.cellContext = TranscriptCellContext { store, item.id() };
    ExpandableTranscriptItemCell cell;
    cell.setPalette(lightPalette());
    cell.setContent(makeCellContent(AnyTranscriptItem(item), false), environment);
    cell.resize(420, cell.heightForWidth(420));
    // Stops the test if the cell did not take up the stored state, before a collapsed cell is
    // compared with the expanded picture.
    ASSERT_TRUE(cell.isExpanded());
    expectMatchesGolden(picture(cell), "thinking-expanded");
}

} // namespace
} // namespace vorlix
