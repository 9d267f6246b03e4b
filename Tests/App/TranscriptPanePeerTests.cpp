// The transcript pane over whole turns of the pinned Claude Code: the controller, the in-process
// project server and the fake Messages API of the controller's own peer tests. The user types
// and sends in the composer, the turn streams into the list, the agent's question is answered
// in its form, and the agent's next request carries the answer.
#include "App/State/AppStateManager.h"
#include "App/TranscriptPaneSupport.h"
#include "App/State/ProjectStateManager.h"
#include "App/Transcript/TranscriptView.h"
#include "AppServer/ControllerPeerFixture.h"
#include "Service/Session/Session.h"
#include "Transcript/Cells/AskToolItemCell.h"
#include "Transcript/Cells/QuestionPromptItemCell.h"
#include "Transcript/Cells/TranscriptCellContent.h"
#include "Transcript/List/TranscriptCollectionView.h"
#include "Transcript/List/TranscriptList.h"
#include "Transcript/Model/BasicTranscriptItems.h"
#include "Support/Widgets/PopUpChoices.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::awaitTask;
using test::spinUntil;
using test::turnDeadline;
using Fake = test::FakeMessagesServer;

class TranscriptPanePeer : public test::ControllerPeerFixture, protected test::TranscriptPaneHost {
protected:
    TranscriptPanePeer() : TranscriptPaneHost(ProjectReference(projectID)) { }

    void TearDown() override
    {
        closePane();
        ControllerPeerFixture::TearDown();
    }

    void openPane() { TranscriptPaneHost::openPane(controller, QSize(520, 700)); }

    // What the list shows now, as the contents of its rows' cells.
    std::vector<TranscriptCellContent> shownCells()
    {
        std::vector<TranscriptCellContent> cells;
        auto& list = *view->list()->collectionView();
        for (const auto& row : list.rows()) {
            if (const auto* item = std::get_if<TranscriptRow::Item>(&row.value)) {
                if (const auto* shown = list.store()->item(item->id))
                    cells.push_back(makeCellContent(*shown, true));
            }
        }
        return cells;
    }
    bool showsAssistantText(std::string_view text)
    {
        const auto cells = shownCells();
        return std::any_of(cells.begin(), cells.end(), [&](const TranscriptCellContent& cell) {
            const auto* assistant = cell.as<TranscriptCellContent::AssistantText>();
            return assistant && assistant->text.find(text) != std::string::npos;
        });
    }
};

TEST_F(TranscriptPanePeer, ATurnStreamsIntoTheListAndTheAnswerInTheFormReachesTheAgent)
{
    const JSON questions = { { "questions",
        JSON::array({ JSON { { "question", "Which colour?" }, { "header", "Colour" },
            { "options", JSON::array({ JSON { { "label", "Blue" }, { "description", "Calm" } }, JSON { { "label", "Red" }, { "description", "Loud" } } }) },
            { "multiSelect", false } } }) } };
    messages.enqueue(Fake::message({ Fake::textBlockEvents(0, "Let me look at the project first.", 4),
                                       Fake::toolUseBlockEvents(1, "toolu_sh", "Bash", { R"({"command":"echo ready",)", R"("description":"Say ready"})" }) },
        "tool_use"));
    messages.enqueue(Fake::toolUse("toolu_ask", "AskUserQuestion", questions));
    messages.enqueue(Fake::text("Red it is, the button is red now."));
    messages.enqueue(Fake::text("<commit_title>Make the button red</commit_title>"), std::string(test::titleMarker));
    createAndObserve();
    openPane();
    EXPECT_TRUE(view->listContent().history.empty());

    QPlainTextEdit* editor = view->composer()->editor();
    QTest::keyClicks(editor, "Make the button a colour I pick");
    QTest::keyClick(editor, Qt::Key_Return);
    // The message shows while the agent has not answered yet, and the button turns into Stop.
    ASSERT_TRUE(spinUntil([&] { return !view->listContent().history.empty(); }, std::chrono::seconds(10)));
    const auto* firstTurn = view->listContent().history.back()->messages();
    ASSERT_TRUE(firstTurn);
    EXPECT_EQ(firstTurn->baseMessage.role, Message::Role::user);
    EXPECT_TRUE(editor->toPlainText().isEmpty());

    // The text streams in, the command runs, and then the agent asks.
    bool sawStop = false;
    bool sawRunningTurn = false;
    ASSERT_TRUE(spinUntil(
        [&] {
            sawStop = sawStop || view->composer()->sendButton()->accessibleName() == QStringLiteral("Stop");
            sawRunningTurn = sawRunningTurn || (view->listContent().isAgentActive && showsAssistantText("Let me look"));
            return view->list()->collectionView()->cellForItem(TranscriptItemID::permissionPrompt()) != nullptr;
        },
        turnDeadline))
        << "the question never came";
    EXPECT_TRUE(sawStop);
    EXPECT_TRUE(sawRunningTurn);
    EXPECT_TRUE(view->composer()->sendButton()->isEnabled());
    const auto cells = shownCells();
    EXPECT_TRUE(std::any_of(cells.begin(), cells.end(), [](const TranscriptCellContent& cell) {
        const auto* command = cell.as<TranscriptCellContent::Expandable>();
        return command && command->header.starts_with("Say ready") && command->detail == "echo ready";
    })) << "the command's line";
    // The open call itself stands behind the form.
    EXPECT_TRUE(std::none_of(cells.begin(), cells.end(), [](const TranscriptCellContent& cell) {
        const auto* line = cell.as<TranscriptCellContent::StatusLine>();
        return line && line->title == "Asking a question\u2026";
    }));

    auto* form = dynamic_cast<QuestionPromptItemCell*>(view->list()->collectionView()->cellForItem(TranscriptItemID::permissionPrompt()));
    ASSERT_TRUE(form);
    test::pickChoice(*form, 0, 1);
    form->submitButton()->click();
    EXPECT_TRUE(spinUntil([&] { return !view->list()->collectionView()->cellForItem(TranscriptItemID::permissionPrompt()); }))
        << "the form goes once answered";

    ASSERT_TRUE(spinUntil([&] { return controller->conversation().messageSendState(projectID) == MessageSendState::idle && usageRefreshes > 0; }, turnDeadline))
        << "the turn did not end";
    // The agent's next request carried the answer as the question's result.
    const auto sent = messages.streamedRequests();
    EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const JSON& body) { return body.dump().find(R"(\"Which colour?\"=\"Red\")") != std::string::npos; }));
    ASSERT_TRUE(spinUntil([&] { return showsAssistantText("Red it is"); }));
    // The answered question is its record, the answer read back from the result.
    const auto after = shownCells();
    EXPECT_TRUE(std::any_of(after.begin(), after.end(), [](const TranscriptCellContent& cell) {
        const auto* record = cell.as<TranscriptCellContent::AskRecord>();
        return record && record->rows == std::vector<TranscriptCellContent::AskRecord::Row> { { "Which colour?", "Red" } };
    }));
    // The pane follows the controller from the event loop: the end of the turn reaches it there.
    EXPECT_TRUE(spinUntil([&] { return !view->listContent().isAgentActive; })) << "the list still shows the agent at work";
    EXPECT_TRUE(spinUntil([&] { return view->composer()->sendButton()->accessibleName() == QStringLiteral("Send"); }))
        << "the composer still offers " << view->composer()->sendButton()->accessibleName().toStdString();
}

} // namespace
} // namespace vorlix
