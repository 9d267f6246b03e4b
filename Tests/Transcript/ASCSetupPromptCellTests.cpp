/*
 * Follows a set-up call that waits for the user, in the collection view and in the declarative
 * list. SetUpTurn supplies a turn with a running call and collects what the prompt's buttons send.
 * A test changes the pending request in the content, passes the content to the view's update, and
 * then reads the status line and the prompt. Both must follow the pending request and not the tool
 * call alone.
 */
#include "Transcript/Cells/ASCSetupPromptItemCell.h"
#include "Transcript/List/DeclarativeTranscriptList.h"
#include "Transcript/List/TranscriptCollectionView.h"
#include "TranscriptWidgetTestSupport.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace vorlix {
namespace {

using namespace vorlix::test;

using ASCSetupPrompt = TranscriptCellTest;

// The generated comparison lets whole lists be compared, so order and repeated answers count as
// well.
struct Answer {
    std::string requestId;
    bool approved;
    bool operator==(const Answer&) const = default;
};

// A turn whose agent waits in the set-up call, and the answers its prompt sends.
struct SetUpTurn {
    std::vector<Answer> answers;
    TranscriptListContent content;

    SetUpTurn()
    {
        // The reply has not ended its turn and its tool call has no result yet, which together
        // with the active agent below makes the call a running one.
        const std::vector<JSON> messages {
            { { "id", "u" }, { "blocks", { textBlock("Ship it") } } },
            { { "id", "a" }, { "role", "assistant" }, { "endTurn", false }, { "blocks", { toolUseBlock("t", "mcp__vorlix__get_asc_auth") } } },
        };
        content.history.push_back(std::make_shared<const HistoryEntry>(agentEntry(transcriptMessages(messages))));
        content.isAgentActive = true;
        // The callback holds the address of this object, so a copied or moved SetUpTurn would
        // still report to the original. It must also outlive the view that uses the content, which
        // is why the tests declare it first.
        content.context = TranscriptContext { true, [this](TranscriptAction action) {
                                                 if (const auto* answer = std::get_if<TranscriptAction::RespondToASCSetup>(&action.value))
                                                     answers.push_back({ answer->requestId, answer->approved });
                                             } };
    }
};

// Index 0 is the tool call, the only block in message "a".
const TranscriptItemID callID = TranscriptItemID::contentBlock(MessageID::verbatim("a"), 0);

std::string lineTitle(const TranscriptCollectionView& view)
{
    const auto* cell = view.cellForItem(callID);
    // A missing cell and a cell of another kind both end in "(no line)", so a failed comparison
    // prints something readable instead of crashing on a null pointer.
    const auto* line = cell ? cell->content().as<TranscriptCellContent::StatusLine>() : nullptr;
    return line ? line->title : "(no line)";
}

ASCSetupPromptItemCell* prompt(const TranscriptCollectionView& view)
{
    // Gives null when the row is absent. The tests ask again after each update instead of keeping
    // the pointer, since an update may remove the cell.
    return dynamic_cast<ASCSetupPromptItemCell*>(view.cellForItem(TranscriptItemID::ascSetupPrompt()));
}

TEST_F(ASCSetupPrompt, ThePromptFollowsThePendingRequestAndEveryPressAnswersIt)
{
    SetUpTurn turn;
    TranscriptCollectionView view(turn.content);
    view.setFont(transcriptTestFont());
    view.resize(460, 300);
    view.show();
    // The mouse clicks and the button positions below need a window that is really on screen and
    // laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.update(turn.content);
    // With no pending request the running call alone gives this line, and there is no prompt.
    EXPECT_EQ(lineTitle(view), "Setting up App Store Connect\u2026");
    EXPECT_EQ(prompt(view), nullptr);

    turn.content.pendingASCSetupRequestID = "r1";
    view.update(turn.content);
    EXPECT_EQ(lineTitle(view), "App Store Connect is not set up");
    auto* cell = prompt(view);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->setUpButton()->accessibleName(), QStringLiteral("Set Up"));
    EXPECT_EQ(cell->cancelButton()->accessibleName(), QStringLiteral("Cancel"));
    // geometry is relative to the parent widget, so the two edges can be compared because the
    // buttons sit in the same row.
    EXPECT_GE(cell->cancelButton()->geometry().left(), cell->setUpButton()->geometry().right());
    QTest::mouseClick(cell->setUpButton(), Qt::LeftButton);
    // The first press does not disable the button or remove the prompt. Both presses arrive, which
    // gives the two equal "r1" answers expected below.
    QTest::mouseClick(cell->setUpButton(), Qt::LeftButton);

    // A new request takes the old prompt's place: one prompt, answering the new identifier.
    turn.content.pendingASCSetupRequestID = "r2";
    view.update(turn.content);
    // The row's identifier does not contain the request's, so "r2" has to reuse the row; a count
    // of two would mean the one for "r1" was left behind.
    EXPECT_EQ(std::count(view.store()->transcriptItemIDs().value().begin(), view.store()->transcriptItemIDs().value().end(), TranscriptItemID::ascSetupPrompt()), 1);
    ASSERT_NE(prompt(view), nullptr);
    QTest::mouseClick(prompt(view)->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(turn.answers, (std::vector<Answer> { { "r1", true }, { "r1", true }, { "r2", false } }));

    // Clearing the request removes the prompt and gives the line its earlier wording back,
    // although the tool call itself has not changed.
    turn.content.pendingASCSetupRequestID.reset();
    view.update(turn.content);
    EXPECT_EQ(prompt(view), nullptr);
    EXPECT_EQ(lineTitle(view), "Setting up App Store Connect\u2026");
}

TEST_F(ASCSetupPrompt, TheDeclarativeListShowsTheWaitingLineAndThePromptToo)
{
    SetUpTurn turn;
    turn.content.pendingASCSetupRequestID = "r1";
    DeclarativeTranscriptList list(turn.content);
    list.resize(460, 300);
    list.update(turn.content);
    // This list is not put on screen, so the button is looked up among the child widgets by its
    // accessible name and pressed with click(), which needs no visible window.
    const auto buttons = list.findChildren<QPushButton*>();
    const auto setUp = std::find_if(buttons.begin(), buttons.end(), [](auto* button) { return button->accessibleName() == QStringLiteral("Set Up"); });
    ASSERT_NE(setUp, buttons.end());
    (*setUp)->click();
    EXPECT_EQ(turn.answers, (std::vector<Answer> { { "r1", true } }));
    bool waiting = false;
    for (auto* widget : list.findChildren<QWidget*>()) {
        // The cast is null for ordinary child widgets, and those are passed over.
        const auto* cell = dynamic_cast<TranscriptCell*>(widget);
        if (const auto* line = cell ? cell->content().as<TranscriptCellContent::StatusLine>() : nullptr)
            waiting = waiting || line->title == "App Store Connect is not set up";
    }
    EXPECT_TRUE(waiting);
}

} // namespace
} // namespace vorlix
