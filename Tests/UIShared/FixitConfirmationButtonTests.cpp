/*
 * Takes one button through four rounds of pressing and answering to show that its action runs once
 * for each "Send message" and not for "Cancel". The run counter carries over between rounds, so
 * the expected values are running totals. Each round waits for the prompt to close before the next
 * press.
 */
#include "Support/AwaitTask.h"
#include "UIShared/Controls/FixitConfirmationButton.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

// Returns straight after the click, as the prompt may already be closing. FAIL ends only this
// helper, so the caller continues.
void answer(QMessageBox* prompt, const QString& title)
{
    for (QAbstractButton* button : prompt->buttons()) {
        if (button->text() == title) {
            button->click();
            return;
        }
    }
    FAIL() << "no button " << title.toStdString();
}

TEST(FixitConfirmationButton, RunsTheActionOnlyOncePerSendMessage)
{
    test::DrainEventsAtEnd drain;
    int runs = 0;
    FixitConfirmationButton button(QStringLiteral("Fix Build Error"), [&] { ++runs; });
    button.show();
    EXPECT_EQ(button.text(), QStringLiteral("Attempt to fix"));
    EXPECT_FALSE(button.isShowingFixitPrompt());

    struct Round {
        const char* answer;
        int runsAfter;
    };
    for (const Round& round : { Round { "Cancel", 0 }, Round { "Send message", 1 }, Round { "Send message", 2 }, Round { "Cancel", 2 } }) {
        QTest::mouseClick(&button, Qt::LeftButton);
        ASSERT_TRUE(button.isShowingFixitPrompt()) << round.answer;
        QMessageBox* prompt = button.prompt();
        EXPECT_EQ(prompt->text(), QStringLiteral("Fix Build Error"));
        EXPECT_EQ(prompt->informativeText(),
            QStringLiteral(
                "Vorlix will send a message describing the error to the AI to attempt a fix. This message will not cost any credits."));
        QStringList titles;
        for (QAbstractButton* choice : prompt->buttons())
            titles << choice->text();
        EXPECT_TRUE(titles.contains("Cancel") && titles.contains("Send message")) << titles.join(",").toStdString();
        // The table holds totals after the answer, so one is taken off for a sending round: the
        // second one expects 2 - 1 = 1 here.
        EXPECT_EQ(runs, round.runsAfter - (QString(round.answer) == "Send message" ? 1 : 0)) << "nothing runs before the answer";
        // A second press while it is up asks nothing more.
        QTest::mouseClick(&button, Qt::LeftButton);
        EXPECT_EQ(button.prompt(), prompt);
        answer(prompt, QString::fromUtf8(round.answer));
        // Closing may need further turns of the event loop, so the total is read only once the
        // prompt has gone.
        ASSERT_TRUE(test::spinUntil([&] { return !button.isShowingFixitPrompt(); })) << round.answer;
        EXPECT_EQ(runs, round.runsAfter) << round.answer;
    }
}

} // namespace
} // namespace vorlix
