// The agent's question as the live form the user answers, and the record of an answered call.
#include "Transcript/Cells/AskToolItemCell.h"
#include "Transcript/Cells/QuestionPromptItemCell.h"
#include "Transcript/Cells/ToolStatusItemCell.h"
#include "Transcript/Cells/UserTextItemCell.h"
#include "Transcript/Model/ConversationItems.h"
#include "Transcript/Model/ToolItems.h"
#include "TranscriptWidgetTestSupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace vorlix {
namespace {

using namespace vorlix::test;
using Content = TranscriptCellContent;
using Answers = std::map<std::string, std::string>;

AskQuestion question(std::string text, std::vector<std::pair<std::string, std::string>> options, bool multiSelect = false)
{
    AskQuestion made { std::move(text), "Header", {}, multiSelect };
    for (auto& [label, description] : options)
        made.options.push_back({ label, description });
    return made;
}

// A form as the transcript shows it, with every submit it sends.
struct Form {
    std::vector<Answers> sent;
    std::vector<std::string> sentIDs;
    QuestionPromptItemCell cell;

    explicit Form(std::vector<AskQuestion> questions)
    {
        TranscriptContext context { true, [this](TranscriptAction action) {
                                       const auto& respond = std::get<TranscriptAction::RespondToQuestion>(action.value);
                                       sentIDs.push_back(respond.requestId);
                                       sent.push_back(respond.answers);
                                   } };
        cell.setContent(Content { Content::QuestionPrompt { "req-1", std::move(questions) }, false }, cellEnvironment(std::move(context)));
        cell.resize(480, cell.heightForWidth(480));
        cell.show();
    }
    bool canSubmit() const { return cell.submitButton()->isEnabled(); }
    void submit() { cell.submitButton()->click(); }
};

TEST(QuestionPromptCell, EachKindOfQuestionAnswersAndSubmitsAsTheFormReads)
{
    struct Case {
        const char* name;
        std::vector<AskQuestion> questions;
        std::function<void(Form&)> act;
        bool canSubmit;
        std::optional<Answers> sent;
    };
    const auto colour = question("Which colour?", { { "Blue", "Calm" }, { "Red", "Loud" } });
    const auto name = question("What name?", {});
    const auto extras = question("Which extras?", { { "Widget", "" }, { "Watch", "" }, { "Siri", "" } }, true);
    const std::vector<Case> cases {
        { "no questions", {}, [](Form&) { }, true, Answers {} },
        { "a single choice starts on its first option", { colour }, [](Form&) { }, true, Answers { { "Which colour?", "Blue" } } },
        { "another option", { colour }, [](Form& f) { f.cell.optionButtons(0)[1]->click(); }, true, Answers { { "Which colour?", "Red" } } },
        { "no options: unanswered until Other… has text", { name }, [](Form&) { }, false, std::nullopt },
        { "Other… without text", { name }, [](Form& f) { f.cell.otherButton(0)->click(); }, false, std::nullopt },
        { "Other… sends the typed text, not the word", { name },
            [](Form& f) {
                f.cell.otherButton(0)->click();
                QTest::keyClicks(f.cell.otherField(0), "Ada");
            },
            true, Answers { { "What name?", "Ada" } } },
        { "spaces alone are an answer, sent as typed", { name },
            [](Form& f) {
                f.cell.otherButton(0)->click();
                QTest::keyClicks(f.cell.otherField(0), "  ");
            },
            true, Answers { { "What name?", "  " } } },
        { "a multiple choice with nothing chosen", { extras }, [](Form&) { }, false, std::nullopt },
        { "labels in option order, then the text", { extras },
            [](Form& f) {
                f.cell.optionButtons(0)[2]->click();
                f.cell.optionButtons(0)[0]->click();
                f.cell.otherButton(0)->click();
                QTest::keyClicks(f.cell.otherField(0), "Maps");
            },
            true, Answers { { "Which extras?", "Widget, Siri, Maps" } } },
        { "an option switched off again", { extras },
            [](Form& f) {
                f.cell.optionButtons(0)[1]->click();
                f.cell.optionButtons(0)[0]->click();
                f.cell.optionButtons(0)[1]->click();
            },
            true, Answers { { "Which extras?", "Widget" } } },
        { "every question must be answered", { colour, name }, [](Form&) { }, false, std::nullopt },
        { "moving from Other… to an option drops the text", { colour },
            [](Form& f) {
                f.cell.otherButton(0)->click();
                QTest::keyClicks(f.cell.otherField(0), "Green");
                f.cell.optionButtons(0)[0]->click();
                f.cell.otherButton(0)->click();
            },
            false, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Form form(c.questions);
        c.act(form);
        EXPECT_EQ(form.canSubmit(), c.canSubmit);
        form.submit();
        if (c.sent) {
            ASSERT_EQ(form.sent.size(), 1u);
            EXPECT_EQ(form.sent[0], *c.sent);
            EXPECT_EQ(form.sentIDs[0], "req-1");
        } else {
            EXPECT_TRUE(form.sent.empty());
        }
    }
}

TEST(QuestionPromptCell, TheMultipleChoiceSummaryReadsChooseOtherAndTheChosenLabels)
{
    Form form({ question("Which extras?", { { "Widget", "" }, { "Watch", "" } }, true) });
    QLabel* summary = form.cell.summaryLabel(0);
    EXPECT_EQ(summary->text(), QString("Choose\u2026"));
    form.cell.otherButton(0)->click();
    EXPECT_EQ(summary->text(), QString("Other"));
    EXPECT_FALSE(form.canSubmit());
    form.cell.optionButtons(0)[1]->click();
    form.cell.optionButtons(0)[0]->click();
    QTest::keyClicks(form.cell.otherField(0), "Maps");
    EXPECT_EQ(summary->text(), QString("Widget, Watch, Maps"));
    form.cell.otherButton(0)->click();
    EXPECT_EQ(summary->text(), QString("Widget, Watch"));
    EXPECT_TRUE(form.cell.otherField(0)->isHidden());
}

TEST(QuestionPromptCell, TheFieldShowsOnlyForOtherAndAChosenOptionShowsItsDescription)
{
    Form form({ question("Which colour?", { { "Blue", "Calm" }, { "Red", "" } }),
        question("Which extras?", { { "Widget", "On the home screen" }, { "Watch", "On the wrist" } }, true) });
    EXPECT_TRUE(form.cell.otherField(0)->isHidden());
    EXPECT_TRUE(form.cell.descriptionLabel(0)->isVisible());
    EXPECT_EQ(form.cell.descriptionLabel(0)->text(), QString("Calm"));
    // An option without a description shows none.
    form.cell.optionButtons(0)[1]->click();
    EXPECT_TRUE(form.cell.descriptionLabel(0)->isHidden());
    form.cell.otherButton(0)->click();
    EXPECT_TRUE(form.cell.otherField(0)->isVisible());
    EXPECT_TRUE(form.cell.descriptionLabel(0)->isHidden());

    // One of several chosen shows its description, two show none.
    form.cell.optionButtons(1)[1]->click();
    EXPECT_EQ(form.cell.descriptionLabel(1)->text(), QString("On the wrist"));
    EXPECT_TRUE(form.cell.descriptionLabel(1)->isVisible());
    form.cell.optionButtons(1)[0]->click();
    EXPECT_TRUE(form.cell.descriptionLabel(1)->isHidden());
}

TEST(QuestionPromptCell, ReturnInTheFieldSubmitsOnlyOnceEveryQuestionIsAnswered)
{
    Form form({ question("What name?", {}), question("Which extras?", { { "Widget", "" } }, true) });
    form.cell.otherButton(0)->click();
    QTest::keyClicks(form.cell.otherField(0), "Ada");
    QTest::keyClick(form.cell.otherField(0), Qt::Key_Return);
    EXPECT_TRUE(form.sent.empty()) << "the second question is unanswered";
    form.cell.optionButtons(1)[0]->click();
    QTest::keyClick(form.cell.otherField(0), Qt::Key_Return);
    form.submit();
    ASSERT_EQ(form.sent.size(), 2u);
    EXPECT_EQ(form.sent[0], (Answers { { "What name?", "Ada" }, { "Which extras?", "Widget" } }));
    EXPECT_EQ(form.sent[1], form.sent[0]);
}

TEST(QuestionPromptCell, TwoQuestionsWithOneTextShareTheirChoiceAndTheFormMeasuresAsItIsPlaced)
{
    const auto twice = question("Which colour?", { { "Blue", "" }, { "Red", "" } });
    Form form({ twice, twice });
    form.cell.optionButtons(1)[1]->click();
    EXPECT_TRUE(form.cell.optionButtons(0)[1]->isChecked());
    form.submit();
    ASSERT_EQ(form.sent.size(), 1u);
    EXPECT_EQ(form.sent[0], (Answers { { "Which colour?", "Red" } }));

    // The measured height holds every control, and choosing changes no height.
    const int height = form.cell.heightForWidth(480);
    form.cell.otherButton(0)->click();
    EXPECT_EQ(form.cell.heightForWidth(480), height);
    EXPECT_LE(form.cell.submitButton()->geometry().bottom(), height);
    EXPECT_EQ(form.cell.questionLine(0)->content().as<Content::StatusLine>()->title, "Which colour?");
    EXPECT_TRUE(form.cell.questionLine(0)->content().as<Content::StatusLine>()->isPending);
}

TEST(QuestionPromptCell, ASameRequestKeepsItsChoicesAndAnotherStartsAfresh)
{
    Form form({ question("What name?", {}) });
    form.cell.otherButton(0)->click();
    QTest::keyClicks(form.cell.otherField(0), "Ada");
    const auto environment = form.cell.environment();
    form.cell.setContent(Content { Content::QuestionPrompt { "req-1", { question("What name?", {}) } }, false }, environment);
    EXPECT_TRUE(form.canSubmit());
    form.cell.setContent(Content { Content::QuestionPrompt { "req-2", { question("What name?", {}) } }, false }, environment);
    EXPECT_FALSE(form.canSubmit());
    EXPECT_TRUE(form.cell.otherField(0)->text().isEmpty());
}

TEST(AskToolItem, AnswersComeOnlyFromExactQuotedPairsOfTheResult)
{
    struct Case {
        const char* name;
        std::string result;
        Answers answers;
    };
    const std::vector<Case> cases {
        { "one pair per line, indented and wrapped in other text",
            "User has answered your questions:\n  \"Which colour?\"=\"Blue\". You can now continue.\n\t\"What name?\"=\"Ada\"\n",
            { { "Which colour?", "Blue" }, { "What name?", "Ada" } } },
        { "two pairs on a line are one greedy pair", "\"A?\"=\"1\" \"B?\"=\"2\"", { { "A?\"=\"1\" \"B?", "2" } } },
        { "a later line for the same question wins", "\"A?\"=\"1\"\n\"A?\"=\"2\"", { { "A?", "2" } } },
        { "text in another form", "The user said blue.", {} },
        { "empty quotes match nothing", "\"\"=\"\"", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(askAnswers(c.result), c.answers);
    }
}

TEST(AskToolItem, TheRecordListsEveryQuestionAndTheAnswersItsResultGave)
{
    AskToolUse use("toolu_1", JSONObject {});
    use.questions = { question("Which colour?", {}), question("which colour?", {}), question("What name?", {}), question("Which colour?", {}) };
    // Waiting: one pulsing line.
    const auto waiting = askToolContent(use, std::nullopt);
    const auto* line = std::get_if<Content::StatusLine>(&waiting);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->title, "Asking a question\u2026");
    EXPECT_EQ(line->systemImage, "questionmark.bubble");
    EXPECT_TRUE(line->isPending);

    // An error result is read like any other; letter case must match exactly, and a question
    // asked twice shows the one answer twice.
    const auto answered = askToolContent(use, ToolResult { "toolu_1", "\"Which colour?\"=\"Blue\"", true });
    const auto* record = std::get_if<Content::AskRecord>(&answered);
    ASSERT_TRUE(record);
    const std::vector<Content::AskRecord::Row> rows { { "Which colour?", "Blue" }, { "which colour?", std::nullopt }, { "What name?", std::nullopt },
        { "Which colour?", "Blue" } };
    EXPECT_EQ(record->rows, rows);

    AskToolItemCell cell;
    cell.setContent(Content { *record, true }, cellEnvironment());
    cell.resize(420, cell.heightForWidth(420));
    ASSERT_EQ(cell.questionLines().size(), 4u);
    EXPECT_FALSE(cell.answerBubbles()[0]->isHidden());
    EXPECT_TRUE(cell.answerBubbles()[1]->isHidden());
    EXPECT_EQ(cell.answerBubbles()[3]->content().as<Content::UserText>()->text, "Blue");
    EXPECT_TRUE(cell.questionLines()[0]->content().isObsolete);
    EXPECT_LE(cell.answerBubbles()[3]->geometry().bottom(), cell.height());
}

TEST(AskToolItem, TheBuilderShowsTheFormInPlaceOfTheOpenCallAndTheRecordOnceAnswered)
{
    const JSON input { { "questions", JSON::array({ { { "question", "Which colour?" }, { "header", "Colour" } }, { { "question", "No header" } } }) } };
    // Answered: the record, with the question that had a header.
    auto answered = rowsOf(toolExchange("toolu_q", "AskUserQuestion", input, "\"Which colour?\"=\"Blue\""), false, ProjectSource::agent);
    const auto answeredContent = makeCellContent(onlyItem(answered, 1), true);
    const auto* record = answeredContent.as<Content::AskRecord>();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->rows, (std::vector<Content::AskRecord::Row> { { "Which colour?", "Blue" } }));

    // A "questions" that is not an array: once answered, an empty record.
    auto empty = rowsOf(toolExchange("toolu_q", "AskUserQuestion", { { "questions", "Which colour?" } }, "x"), false, ProjectSource::agent);
    const auto emptyContent = makeCellContent(onlyItem(empty, 1), true);
    ASSERT_TRUE(emptyContent.as<Content::AskRecord>());
    EXPECT_TRUE(emptyContent.as<Content::AskRecord>()->rows.empty());

    // The prompt item is the form.
    const PermissionPromptItem prompt { "req", "AskUserQuestion", { question("Which colour?", { { "Blue", "" } }) } };
    const auto form = makeCellContent(AnyTranscriptItem(prompt), true);
    ASSERT_TRUE(form.as<Content::QuestionPrompt>());
    EXPECT_EQ(form.as<Content::QuestionPrompt>()->requestId, "req");
    EXPECT_EQ(form.kind(), Content::Kind::questionPrompt);
}

} // namespace
} // namespace vorlix
