/*
 * Drives the feedback sheet through its own buttons against a fake service that records each call
 * as a line of text. A submit goes out first; for negative feedback an eligibility check follows,
 * which either turns the sheet into a refund offer or closes it. The calls are coroutines, so the
 * tests run the event loop until the sheet reports a new state and only then compare the recorded
 * calls, the alert and the visibility. The fake belongs to the fixture and the sheet to the test
 * body, so the sheet is gone before the fake it calls into.
 */
#include "Base/Async/Event.h"
#include "Base/Core/Error.h"
#include "Base/Logging/Console.h"
#include "Transcript/Feedback/ResponseFeedbackSheet.h"
#include "UIShared/Controls/TextEditorField.h"

#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace vorlix {
namespace {

using Sentiment = ResponseFeedbackSentiment;

// The description holds markup on purpose: shown as rich text it would lose its tags, so a test
// can tell whether the alert treats service errors as plain text.
struct ServiceFailure final : Error {
    std::string description() const override { return "<b>service</b> unavailable"; }
};

// The online service as the sheet sees it: each call is recorded, may wait for a gate, and
// answers as the test says.
struct FakeFeedbackService {
    std::vector<std::string> calls;
    bool submitFails = false;
    // While this is empty, a submit runs through without waiting. When filled, the submit is held
    // until the test sets the event, which gives time to look at the sheet in the middle of a
    // call.
    std::optional<Event> submitGate;
    // Absent: the eligibility check fails.
    std::optional<std::pair<bool, std::optional<std::string>>> eligibility = std::pair { true, std::nullopt };
    bool refunds = true;

    // The three functions capture this, so the fake must outlive each sheet made from it.
    // Assigning a new value to the fake keeps its address, so that does not break the link.
    ResponseFeedbackService service()
    {
        return {
            [this](MessageID id, Sentiment sentiment, std::string text, std::stop_token stop) -> Task<> {
                // Recorded before the gate, so a call that is still waiting already counts. The
                // brackets make leading and trailing spaces visible, as in "[  slow  ]".
                calls.push_back("submit " + id.base + " " + std::string(rawValue(sentiment)) + " [" + text + "]");
                // The co_await makes this function a coroutine even when the branch is not taken,
                // so a failure without a gate is still thrown inside the task and not at the
                // caller.
                if (submitGate)
                    co_await submitGate->wait(stop);
                if (submitFails)
                    throw ServiceFailure();
            },
            [this](MessageID id, std::stop_token) -> Task<std::pair<bool, std::optional<std::string>>> {
                calls.push_back("canRefund " + id.base);
                if (!eligibility)
                    throw ServiceFailure();
                auto answer = *eligibility;
                co_return answer;
            },
            [this](MessageID id, std::stop_token) -> Task<bool> {
                calls.push_back("refund " + id.base);
                const bool answer = refunds;
                co_return answer;
            },
        };
    }
};

class ResponseFeedbackSheetTest : public ::testing::Test {
protected:
    std::unique_ptr<ResponseFeedbackSheet> open(Sentiment sentiment)
    {
        auto sheet = std::make_unique<ResponseFeedbackSheet>(MessageID::verbatim("m1"), sentiment, fake.service());
        sheet->show();
        return sheet;
    }
    // Replaces the whole text at once, so typing "" clears the editor.
    static void type(ResponseFeedbackSheet& sheet, const QString& text) { sheet.editor()->editor()->setPlainText(text); }
    // Keeps processing events while it waits, which lets the sheet's tasks go on. It returns as
    // soon as the condition holds and gives false after five seconds.
    static bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 5000); }

    FakeFeedbackService fake;
};

TEST_F(ResponseFeedbackSheetTest, ThePlaceholderShowsOnlyWhileTheTextIsEmpty)
{
    for (const auto sentiment : { Sentiment::positive, Sentiment::negative }) {
        auto sheet = open(sentiment);
        auto* prompt = sheet->editor()->promptLabel();
        EXPECT_EQ(prompt->text(),
            sentiment == Sentiment::negative ? QStringLiteral("What was disappointing about this response?") : QStringLiteral("What did you like about this response?"));
        EXPECT_TRUE(prompt->isVisible());
        // Spaces count as text, so the placeholder goes away: the check is for an empty text, not
        // a blank one.
        type(*sheet, "   ");
        EXPECT_FALSE(prompt->isVisible());
        type(*sheet, "");
        EXPECT_TRUE(prompt->isVisible());
    }
}

TEST_F(ResponseFeedbackSheetTest, SubmittingSendsTheTextAsTypedAndEndsByItsSentiment)
{
    struct Case {
        std::string name;
        Sentiment sentiment;
        std::optional<std::pair<bool, std::optional<std::string>>> eligibility;
        QString text;
        std::vector<std::string> calls;
        bool closes;
        // What reaches standard output: the reason alone, never the feedback.
        std::vector<std::string> printed;
    };
    // Positive feedback closes without asking about a refund. Negative feedback asks, and stays
    // open only when the answer is yes. A refusal prints its reason, while a failed check closes
    // the sheet with neither an alert nor a printed line.
    const std::vector<Case> cases {
        { "empty positive", Sentiment::positive, std::pair { true, std::nullopt }, "", { "submit m1 positive []" }, true, {} },
        { "negative, refundable", Sentiment::negative, std::pair { true, std::nullopt }, "  slow  ",
            { "submit m1 negative [  slow  ]", "canRefund m1" }, false, {} },
        { "negative, not refundable", Sentiment::negative, std::pair { false, std::string("used") }, "x",
            { "submit m1 negative [x]", "canRefund m1" }, true, { "Refund not available: used" } },
        { "negative, check fails", Sentiment::negative, std::nullopt, "x", { "submit m1 negative [x]", "canRefund m1" }, true, {} },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Clears the calls of the previous case, which would otherwise be compared again. The
        // previous sheet is already destroyed at this point.
        fake = {};
        fake.eligibility = test.eligibility;
        // Stands before the sheet, so it is in place for everything the sheet does and is
        // destroyed after it.
        const Console::Capture console;
        auto sheet = open(test.sentiment);
        type(*sheet, test.text);
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        // The calls are compared right after this, so isSubmitting has to stay true through the
        // eligibility check as well and not just through the submit.
        ASSERT_TRUE(waitFor([&] { return !sheet->isSubmitting(); }));
        EXPECT_EQ(fake.calls, test.calls);
        EXPECT_EQ(sheet->isVisible(), !test.closes);
        EXPECT_EQ(sheet->isRefundPresented(), !test.closes);
        EXPECT_EQ(sheet->alert(), nullptr);
        EXPECT_EQ(console.lines(), test.printed);
    }
}

TEST_F(ResponseFeedbackSheetTest, AFailedSubmitKeepsTheTextAndSaysWhyInPlainText)
{
    fake.submitFails = true;
    // Without the gate the failure could arrive before the checks on the locked editor have run.
    fake.submitGate.emplace();
    auto sheet = open(Sentiment::negative);
    type(*sheet, "it broke");
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    // While the call runs the editor is locked, the buttons are not.
    EXPECT_TRUE(sheet->isSubmitting());
    EXPECT_FALSE(sheet->editor()->editor()->isEnabled());
    EXPECT_TRUE(sheet->submitButton()->isEnabled());
    EXPECT_TRUE(sheet->cancelButton()->isEnabled());
    fake.submitGate->set();
    ASSERT_TRUE(waitFor([&] { return sheet->alert() != nullptr; }));
    EXPECT_EQ(sheet->alert()->text(), QStringLiteral("Failed to submit feedback"));
    EXPECT_EQ(sheet->alert()->informativeText(), QStringLiteral("<b>service</b> unavailable"));
    // Looks at every label in the message box and not just the two texts above, because one label
    // left to detect its format would render the tags.
    for (const auto* label : sheet->alert()->findChildren<QLabel*>())
        EXPECT_TRUE(label->text().isEmpty() || label->textFormat() == Qt::PlainText) << label->text().toStdString();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->editor()->editor()->isEnabled());
    EXPECT_EQ(sheet->editor()->editor()->toPlainText(), QStringLiteral("it broke"));
    // No "canRefund m1" follows: a failed submit ends the sequence there, with the text kept for
    // another try.
    EXPECT_EQ(fake.calls, std::vector<std::string> { "submit m1 negative [it broke]" });
}

TEST_F(ResponseFeedbackSheetTest, TheRefundIsAskedForOnceAndItsAnswerShown)
{
    for (const bool refunds : { true, false }) {
        SCOPED_TRACE(refunds ? "refunded" : "refused");
        fake = {};
        fake.refunds = refunds;
        auto sheet = open(Sentiment::negative);
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return sheet->isRefundPresented(); }));
        // Two requests with no event processing between them, so the second comes before the first
        // can have been answered. It has to be ignored at once, or the count below would be 2.
        sheet->requestRefund();
        sheet->requestRefund();
        EXPECT_FALSE(sheet->refundButton()->isEnabled());
        ASSERT_TRUE(waitFor([&] { return sheet->isShowingRefundSuccess() || sheet->alert() != nullptr; }));
        EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "refund m1"), 1);
        EXPECT_EQ(sheet->isShowingRefundSuccess(), refunds);
        if (refunds) {
            EXPECT_EQ(sheet->refundButton()->text(), QStringLiteral("Close"));
            // After a refund the same button closes the sheet, so pressing it must not ask for
            // another one.
            QTest::mouseClick(sheet->refundButton(), Qt::LeftButton);
            EXPECT_FALSE(sheet->isVisible());
        } else {
            EXPECT_EQ(sheet->alert()->text(), QStringLiteral("Message Refund Failed"));
            // Pressed again after the failure, it still asks for nothing more.
            sheet->requestRefund();
            // There is no state to wait for when nothing should happen, so a short fixed wait
            // gives a stray request time to show up in the calls.
            QTest::qWait(50);
            EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "refund m1"), 1);
        }
    }
}

} // namespace
} // namespace vorlix
