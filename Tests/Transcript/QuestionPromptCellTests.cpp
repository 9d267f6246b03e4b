// The agent's question as the live form the user answers, and the record of an answered call.
#include "Transcript/Cells/AskToolItemCell.h"
#include "Transcript/Cells/QuestionPromptItemCell.h"
#include "Transcript/Cells/ToolStatusItemCell.h"
#include "Transcript/Cells/UserTextItemCell.h"
#include "Transcript/Model/ConversationItems.h"
#include "Transcript/Model/ToolItems.h"
#include "TranscriptWidgetTestSupport.h"
#include "Support/Widgets/PopUpChoices.h"

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace vorlix {
namespace {

using namespace vorlix::test;
using Content = TranscriptCellContent;
using Answers = std::map<std::string, std::string>;

// Builds one question for the forms below. Every question gets the same header, "Header", which a
// later test reads back as the picker's accessible name. An empty option list leaves "Other…" as
// the only way to answer.
AskQuestion question(std::string text, std::vector<std::pair<std::string, std::string>> options, bool multiSelect = false)
{
    AskQuestion made { std::move(text), "Header", {}, multiSelect };
    for (auto& [label, description] : options)
        made.options.push_back({ label, description });
    return made;
}

// A form as the transcript shows it, with every submit it sends.
struct Form {
    // One entry per submit, at the same index as its request id in sentIDs. Both lists stand
    // before the cell, so they are destroyed after it and outlive the callback that writes to
    // them.
    std::vector<Answers> sent;
    std::vector<std::string> sentIDs;
    QuestionPromptItemCell cell;

    explicit Form(std::vector<AskQuestion> questions)
    {
        // The callback holds this, so a Form has to stay where it was built. std::get throws on
        // any other kind of action, so a form that sent something else would not go unnoticed.
        TranscriptContext context { true, [this](TranscriptAction action) {
                                       const auto& respond = std::get<TranscriptAction::RespondToQuestion>(action.value);
                                       sentIDs.push_back(respond.requestId);
                                       sent.push_back(respond.answers);
                                   } };
        cell.setContent(Content { Content::QuestionPrompt { "req-1", std::move(questions) }, false }, cellEnvironment(std::move(context)));
        // The cell gets exactly the height it measures for 480, so the geometry checks below
        // compare positions in a layout of the size the form asked for.
        cell.resize(480, cell.heightForWidth(480));
        // Needed for the isVisible checks: a child widget counts as visible only once its window
        // is shown.
        cell.show();
    }
    bool canSubmit() const { return cell.submitButton()->isEnabled(); }
    // QPushButton::click does nothing on a disabled button, so calling this on an unanswered form
    // leaves sent empty.
    void submit() { cell.submitButton()->click(); }
};

TEST(QuestionPromptCell, EachKindOfQuestionAnswersAndSubmitsAsTheFormReads)
{
    // One row of the table: act works on a fresh form, then the submit button is checked and
    // pressed. A sent of nullopt means that no submit may arrive, while an empty Answers means
    // that one arrives and carries no answers, as for a form with no questions.
    struct Case {
        const char* name;
        std::vector<AskQuestion> questions;
        std::function<void(Form&)> act;
        bool canSubmit;
        std::optional<Answers> sent;
    };
    // Three shapes that start differently: colour is answered at once by its first option, name
    // has no options and starts unanswered, and extras is a multiple choice that starts with
    // nothing chosen. That is why colour together with name cannot be submitted untouched.
    const auto colour = question("Which colour?", { { "Blue", "Calm" }, { "Red", "Loud" } });
    const auto name = question("What name?", {});
    const auto extras = question("Which extras?", { { "Widget", "" }, { "Watch", "" }, { "Siri", "" } }, true);
    const std::vector<Case> cases {
        { "no questions", {}, [](Form&) { }, true, Answers {} },
        { "a single choice starts on its first option", { colour }, [](Form&) { }, true, Answers { { "Which colour?", "Blue" } } },
        { "another option", { colour }, [](Form& f) { pickChoice(f.cell, 0, 1); }, true, Answers { { "Which colour?", "Red" } } },
        { "no options: unanswered until Other… has text", { name }, [](Form&) { }, false, std::nullopt },
        { "Other… without text", { name }, [](Form& f) { pickChoice(f.cell, 0, otherChoice); }, false, std::nullopt },
        { "Other… sends the typed text, not the word", { name },
            [](Form& f) {
                pickChoice(f.cell, 0, otherChoice);
                QTest::keyClicks(f.cell.otherField(0), "Ada");
            },
            true, Answers { { "What name?", "Ada" } } },
        { "spaces alone are an answer, sent as typed", { name },
            [](Form& f) {
                pickChoice(f.cell, 0, otherChoice);
                QTest::keyClicks(f.cell.otherField(0), "  ");
            },
            true, Answers { { "What name?", "  " } } },
        { "a multiple choice with nothing chosen", { extras }, [](Form&) { }, false, std::nullopt },
        { "labels in option order, then the text", { extras },
            [](Form& f) {
                // Picked as Siri, then Widget, yet sent as "Widget, Siri, Maps": the joined answer
                // follows the order of the options and not that of the clicks, and the typed text
                // comes last.
                pickChoice(f.cell, 0, 2);
                pickChoice(f.cell, 0, 0);
                pickChoice(f.cell, 0, otherChoice);
                QTest::keyClicks(f.cell.otherField(0), "Maps");
            },
            true, Answers { { "Which extras?", "Widget, Siri, Maps" } } },
        { "an option switched off again", { extras },
            [](Form& f) {
                // In a multiple choice, picking is a toggle. Watch goes on, Widget goes on, Watch
                // goes off, which leaves "Widget".
                pickChoice(f.cell, 0, 1);
                pickChoice(f.cell, 0, 0);
                pickChoice(f.cell, 0, 1);
            },
            true, Answers { { "Which extras?", "Widget" } } },
        { "every question must be answered", { colour, name }, [](Form&) { }, false, std::nullopt },
        { "moving from Other… to an option drops the text", { colour },
            [](Form& f) {
                // "Green" is typed, then Blue is chosen, then "Other…" again. Had the text
                // survived the detour, the form would be answered; it cannot be submitted, so the
                // field came back empty.
                pickChoice(f.cell, 0, otherChoice);
                QTest::keyClicks(f.cell.otherField(0), "Green");
                pickChoice(f.cell, 0, 0);
                pickChoice(f.cell, 0, otherChoice);
            },
            false, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Form form(c.questions);
        c.act(form);
        EXPECT_EQ(form.canSubmit(), c.canSubmit);
        // Pressed even when the button should be disabled, so that the nullopt cases prove nothing
        // is sent and not merely that the button looks inactive.
        form.submit();
        if (c.sent) {
            // Stops before sent[0] is read from an empty list. A failed ASSERT leaves the whole
            // test, so the remaining cases do not run.
            ASSERT_EQ(form.sent.size(), 1u);
            EXPECT_EQ(form.sent[0], *c.sent);
            EXPECT_EQ(form.sentIDs[0], "req-1");
        } else {
            EXPECT_TRUE(form.sent.empty());
        }
    }
}

TEST(QuestionPromptCell, EachQuestionChoosesInOneRowFromAPopUpMenuOrAMenuOfToggles)
{
    Form form({ question("Which colour?", { { "Blue", "Calm" }, { "Red", "" } }),
        question("Which extras?", { { "Widget", "" }, { "Watch", "" } }, true) });
    // A single choice: a pop-up menu named by the question's header, with the options, a divider
    // and "Other…".
    QComboBox* picker = form.cell.picker(0);
    // A question has either a picker or a menu button, and the accessor for the other control
    // returns null. The pointer is used from here on, so a null has to end the test.
    ASSERT_TRUE(picker);
    EXPECT_FALSE(form.cell.menuButton(0));
    EXPECT_EQ(picker->accessibleName(), QString("Header"));
    // Two options, the divider and "Other…" make four. The divider takes an index of its own, so
    // "Other…" sits at 3 and not at 2.
    ASSERT_EQ(picker->count(), 4);
    EXPECT_EQ(picker->itemText(0), QString("Blue"));
    EXPECT_EQ(picker->itemText(1), QString("Red"));
    // QComboBox marks a separator row by this accessible description, which is how it can be told
    // from an ordinary item with no text.
    EXPECT_EQ(picker->itemData(2, Qt::AccessibleDescriptionRole).toString(), QString("separator"));
    EXPECT_EQ(picker->itemText(3), QString("Other\u2026"));
    EXPECT_EQ(picker->currentText(), QString("Blue"));
    // A multiple choice: a menu button whose menu holds a toggle per option, a divider and "Other…".
    QToolButton* button = form.cell.menuButton(1);
    ASSERT_TRUE(button && button->menu());
    EXPECT_FALSE(form.cell.picker(1));
    const auto entries = button->menu()->actions();
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0]->text(), QString("Widget"));
    EXPECT_EQ(entries[1]->text(), QString("Watch"));
    EXPECT_TRUE(entries[2]->isSeparator());
    EXPECT_EQ(entries[3]->text(), QString("Other\u2026"));
    EXPECT_TRUE(std::all_of(entries.begin(), entries.end(), [](QAction* entry) { return entry->isSeparator() || entry->isCheckable(); }));

    // The field and the description stand beside the choice, in its row.
    EXPECT_EQ(form.cell.descriptionLabel(0)->geometry().top(), picker->geometry().top());
    // geometry() is relative to the parent widget, so these comparisons mean something only while
    // the label or field shares a parent with the control it is compared to.
    EXPECT_GT(form.cell.descriptionLabel(0)->geometry().left(), picker->geometry().right());
    pickChoice(form.cell, 1, otherChoice);
    // Centres are compared here and not tops, so the field and the button may differ in height and
    // still count as one row.
    EXPECT_EQ(form.cell.otherField(1)->geometry().center().y(), button->geometry().center().y());
    EXPECT_GT(form.cell.otherField(1)->geometry().left(), button->geometry().right());
    // The window's focusWidget is asked instead of hasFocus, because it names the widget chosen
    // for focus even when the window is not the active one.
    EXPECT_EQ(form.cell.window()->focusWidget(), form.cell.otherField(1)) << "choosing Other… moves the keyboard to its field";

    // Scrolling the transcript past the form never changes an answer.
    QWheelEvent wheel(QPointF(picker->rect().center()), picker->mapToGlobal(QPointF(picker->rect().center())), {}, QPoint(0, -120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    // Sent straight to the picker, as if the pointer were over it. One notch down would move a
    // plain QComboBox that reacts to the wheel from Blue to Red.
    QApplication::sendEvent(picker, &wheel);
    EXPECT_EQ(picker->currentText(), QString("Blue"));
}

TEST(QuestionPromptCell, TheMultipleChoiceSummaryReadsChooseOtherAndTheChosenLabels)
{
    Form form({ question("Which extras?", { { "Widget", "" }, { "Watch", "" } }, true) });
    QToolButton* summary = form.cell.menuButton(0);
    // The summary has three stages: "Choose…" with nothing chosen, "Other" while only the empty
    // text field is chosen, and after that the labels and the typed text joined by commas. "Other"
    // by itself is not an answer, so the form stays closed to submitting.
    EXPECT_EQ(summary->text(), QString("Choose\u2026"));
    pickChoice(form.cell, 0, otherChoice);
    EXPECT_EQ(summary->text(), QString("Other"));
    EXPECT_FALSE(form.canSubmit());
    // Watch is picked before Widget, and the summary still lists Widget first, in the same order
    // as the answer that is sent.
    pickChoice(form.cell, 0, 1);
    pickChoice(form.cell, 0, 0);
    QTest::keyClicks(form.cell.otherField(0), "Maps");
    EXPECT_EQ(summary->text(), QString("Widget, Watch, Maps"));
    // A second pick switches "Other…" off, which takes "Maps" out of the summary and hides the
    // field while both options stay chosen.
    pickChoice(form.cell, 0, otherChoice);
    EXPECT_EQ(summary->text(), QString("Widget, Watch"));
    EXPECT_TRUE(form.cell.otherField(0)->isHidden());
}

TEST(QuestionPromptCell, TheFieldShowsOnlyForOtherAndAChosenOptionShowsItsDescription)
{
    Form form({ question("Which colour?", { { "Blue", "Calm" }, { "Red", "" } }),
        question("Which extras?", { { "Widget", "On the home screen" }, { "Watch", "On the wrist" } }, true) });
    // isHidden reports the widget's own state, whereas isVisible also depends on its parents being
    // shown. The field is hidden because the form starts on Blue and not on "Other…".
    EXPECT_TRUE(form.cell.otherField(0)->isHidden());
    EXPECT_TRUE(form.cell.descriptionLabel(0)->isVisible());
    EXPECT_EQ(form.cell.descriptionLabel(0)->text(), QString("Calm"));
    // An option without a description shows none.
    pickChoice(form.cell, 0, 1);
    EXPECT_TRUE(form.cell.descriptionLabel(0)->isHidden());
    pickChoice(form.cell, 0, otherChoice);
    EXPECT_TRUE(form.cell.otherField(0)->isVisible());
    EXPECT_TRUE(form.cell.descriptionLabel(0)->isHidden());

    // One of several chosen shows its description, two show none.
    pickChoice(form.cell, 1, 1);
    EXPECT_EQ(form.cell.descriptionLabel(1)->text(), QString("On the wrist"));
    EXPECT_TRUE(form.cell.descriptionLabel(1)->isVisible());
    // With Widget added to Watch there are two descriptions and room for one, so the label
    // disappears instead of showing either.
    pickChoice(form.cell, 1, 0);
    EXPECT_TRUE(form.cell.descriptionLabel(1)->isHidden());
}

TEST(QuestionPromptCell, ReturnInTheFieldSubmitsOnlyOnceEveryQuestionIsAnswered)
{
    // Both questions start unanswered, so after the name is typed the second one alone holds the
    // form back.
    Form form({ question("What name?", {}), question("Which extras?", { { "Widget", "" } }, true) });
    pickChoice(form.cell, 0, otherChoice);
    QTest::keyClicks(form.cell.otherField(0), "Ada");
    QTest::keyClick(form.cell.otherField(0), Qt::Key_Return);
    EXPECT_TRUE(form.sent.empty()) << "the second question is unanswered";
    pickChoice(form.cell, 1, 0);
    // Return and then the button give two submits with equal answers. The form does not lock
    // itself after sending, so whoever handles the action has to cope with a repeat.
    QTest::keyClick(form.cell.otherField(0), Qt::Key_Return);
    form.submit();
    ASSERT_EQ(form.sent.size(), 2u);
    EXPECT_EQ(form.sent[0], (Answers { { "What name?", "Ada" }, { "Which extras?", "Widget" } }));
    EXPECT_EQ(form.sent[1], form.sent[0]);
}

TEST(QuestionPromptCell, TwoQuestionsWithOneTextShareTheirChoiceAndTheFormMeasuresAsItIsPlaced)
{
    // Answers are a map keyed by the question's text, so two questions with the same text can hold
    // only one entry. Choosing Red in the second therefore moves the first picker to Red, and a
    // single pair is sent.
    const auto twice = question("Which colour?", { { "Blue", "" }, { "Red", "" } });
    Form form({ twice, twice });
    pickChoice(form.cell, 1, 1);
    EXPECT_EQ(form.cell.picker(0)->currentText(), QString("Red"));
    form.submit();
    ASSERT_EQ(form.sent.size(), 1u);
    EXPECT_EQ(form.sent[0], (Answers { { "Which colour?", "Red" } }));

    // The measured height holds every control, and choosing changes no height.
    const int height = form.cell.heightForWidth(480);
    pickChoice(form.cell, 0, otherChoice);
    EXPECT_EQ(form.cell.heightForWidth(480), height);
    EXPECT_LE(form.cell.submitButton()->geometry().bottom(), height);
    EXPECT_EQ(form.cell.questionLine(0)->content().as<Content::StatusLine>()->title, "Which colour?");
    EXPECT_TRUE(form.cell.questionLine(0)->content().as<Content::StatusLine>()->isPending);
}

TEST(QuestionPromptCell, ASameRequestKeepsItsChoicesAndAnotherStartsAfresh)
{
    Form form({ question("What name?", {}) });
    pickChoice(form.cell, 0, otherChoice);
    QTest::keyClicks(form.cell.otherField(0), "Ada");
    // Passing the cell's own environment back keeps everything but the content the same between
    // the two updates.
    const auto environment = form.cell.environment();
    // The question is built anew but equal, under the same request id, so "Ada" must survive a
    // refresh of the transcript.
    form.cell.setContent(Content { Content::QuestionPrompt { "req-1", { question("What name?", {}) } }, false }, environment);
    EXPECT_TRUE(form.canSubmit());
    // The question is the same and only the id differs, so the id alone decides that the typed
    // text is dropped.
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
    // Each line gives at most one pair, and text around it is ignored, such as ". You can now
    // continue." in the first case. The match is greedy: in "A?"="1" "B?"="2" the question runs to
    // the last "=" between quotes, so the key is A?"="1" "B? and the value is 2.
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
    // The questions are set directly, without parsing any input. The list holds one text twice and
    // once more with a small first letter, so matching by exact text and repeating an answer are
    // both covered.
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
    // A row per question, in the order asked and with duplicates kept. nullopt marks a question
    // for which the result had no pair.
    const std::vector<Content::AskRecord::Row> rows { { "Which colour?", "Blue" }, { "which colour?", std::nullopt }, { "What name?", std::nullopt },
        { "Which colour?", "Blue" } };
    EXPECT_EQ(record->rows, rows);

    AskToolItemCell cell;
    // The true marks the content as obsolete, and the cell has to hand that on to the question
    // lines it contains, which is checked below.
    cell.setContent(Content { *record, true }, cellEnvironment());
    cell.resize(420, cell.heightForWidth(420));
    ASSERT_EQ(cell.questionLines().size(), 4u);
    // There is a bubble for every row, also for unanswered ones, so an index means the same row in
    // both lists. An unanswered row hides its bubble instead of leaving it out.
    EXPECT_FALSE(cell.answerBubbles()[0]->isHidden());
    EXPECT_TRUE(cell.answerBubbles()[1]->isHidden());
    EXPECT_EQ(cell.answerBubbles()[3]->content().as<Content::UserText>()->text, "Blue");
    EXPECT_TRUE(cell.questionLines()[0]->content().isObsolete);
    EXPECT_LE(cell.answerBubbles()[3]->geometry().bottom(), cell.height());
}

TEST(AskToolItem, TheBuilderShowsTheFormInPlaceOfTheOpenCallAndTheRecordOnceAnswered)
{
    // Neither entry has options and the first is still kept, so it is the missing header that
    // drops the second one from the record.
    const JSON input { { "questions", JSON::array({ { { "question", "Which colour?" }, { "header", "Colour" } }, { { "question", "No header" } } }) } };
    // Answered: the record, with the question that had a header.
    auto answered = rowsOf(toolExchange("toolu_q", "AskUserQuestion", input, "\"Which colour?\"=\"Blue\""), false, ProjectSource::agent);
    const auto answeredContent = makeCellContent(onlyItem(answered, 1), true);
    const auto* record = answeredContent.as<Content::AskRecord>();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->rows, (std::vector<Content::AskRecord::Row> { { "Which colour?", "Blue" } }));

    // A "questions" that is not an array: once answered, an empty record.
    auto empty = rowsOf(toolExchange("toolu_q", "AskUserQuestion", { { "questions", "Which colour?" } }, "x"), false, ProjectSource::agent);
    // Input of the wrong shape still gives a record, only without rows, so a malformed call
    // neither throws nor falls back to another kind of content.
    const auto emptyContent = makeCellContent(onlyItem(empty, 1), true);
    ASSERT_TRUE(emptyContent.as<Content::AskRecord>());
    EXPECT_TRUE(emptyContent.as<Content::AskRecord>()->rows.empty());

    // The prompt item is the form.
    const PermissionPromptItem prompt { "req", "AskUserQuestion", { question("Which colour?", { { "Blue", "" } }) } };
    // The item is made by hand here, and its questions and request id go into the form's content.
    // That id is what a submit later sends back.
    const auto form = makeCellContent(AnyTranscriptItem(prompt), true);
    ASSERT_TRUE(form.as<Content::QuestionPrompt>());
    EXPECT_EQ(form.as<Content::QuestionPrompt>()->requestId, "req");
    EXPECT_EQ(form.kind(), Content::Kind::questionPrompt);
}

} // namespace
} // namespace vorlix
