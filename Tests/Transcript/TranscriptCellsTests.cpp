/*
 * Checks the way from transcript data to a working cell. Messages or single items first become a
 * TranscriptCellContent, through makeCellContent or bashToolLine, and the tests compare its
 * titles, symbols and flags. The content then goes to a cell through setContent, together with an
 * environment that carries the font, the action callback and, for expandable rows, the shared
 * store. Clicks are sent synchronously, so their effects on actions, stored state, height or
 * picture can be checked on the next line. Tables of cases hold the rules for parsing and wording,
 * one rule to an entry.
 */
#include "Transcript/Cells/AssistantTextItemCell.h"
#include "Transcript/Cells/BashToolLines.h"
#include "Transcript/Cells/ExpandableTranscriptItemCell.h"
#include "Transcript/Cells/InlineMarkdown.h"
#include "Transcript/Cells/LoadMoreHistoryItemCell.h"
#include "Transcript/Cells/TaggedTitle.h"
#include "Transcript/Cells/ToolStatusItemCell.h"
#include "Transcript/Cells/TranscriptLinkOpener.h"
#include "Transcript/Cells/UserTextItemCell.h"
#include "Transcript/Model/BasicTranscriptItems.h"
#include "Transcript/Model/ConversationItems.h"
#include "Support/Widgets/GoldenImages.h"
#include "TranscriptWidgetTestSupport.h"

#include <QLocale>
#include <QTest>
#include <QVariantAnimation>
#include <gtest/gtest.h>

namespace vorlix {
namespace {

using namespace vorlix::test;
using Content = TranscriptCellContent;

using TranscriptCells = TranscriptCellTest;

// A title becomes a badge only if one tag encloses all of it, apart from white space outside the
// tag. The original string has to be kept unchanged in either case.
TEST_F(TranscriptCells, TaggedTitlesBecomeBadgesWithTheirMessage)
{
    struct Case {
        std::string title;
        std::optional<std::string> badge;
        std::string message;
        bool isError;
    };
    // The message is trimmed only for error tags, which also lose a leading "Error:" in any letter
    // case: "\tERROR:   boom  " gives "boom", while the note keeps "  spaced  ". In the nested
    // case the outer tag closes at the end of the title, so the inner pair stays in the message. A
    // name with a space, a name with a letter outside ASCII and an empty name all leave the title
    // plain.
    const std::vector<Case> cases {
        { "<tool_use_error>Error: the file was not read</tool_use_error>", "Tool Use Error", "the file was not read", true },
        { "  <note>hello</note>\n", "Note", "hello", false },
        { "<note>  spaced  </note>", "Note", "  spaced  ", false },
        { "<Build_Error>\tERROR:   boom  </Build_Error>", "Build Error", "boom", true },
        { "<ERROR_Report>x</ERROR_Report>", "Error Report", "x", true },
        { "<x></x>", "X", "", false },
        { "<__x__>y</__x__>", "X", "y", false },
        { "<rate-limit>slow</rate-limit>", "Rate Limit", "slow", false },
        { "<a><a>x</a></a>", "A", "<a>x</a>", false },
        // Plain titles.
        { "<a>x</a> and more", std::nullopt, "", false },
        { "<a>x</b>", std::nullopt, "", false },
        { "<a b>x</a b>", std::nullopt, "", false },
        { "<é>x</é>", std::nullopt, "", false },
        { "<>x</>", std::nullopt, "", false },
        { "", std::nullopt, "", false },
        { "Read 3 lines", std::nullopt, "", false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.title);
        const auto parsed = ParsedTitle::parse(test.title);
        // Stops the test when the presence of a tag is not as expected, since the lines below read
        // both optionals without a further check.
        ASSERT_EQ(parsed.tag.has_value(), test.badge.has_value());
        EXPECT_EQ(parsed.original, test.title);
        EXPECT_EQ(parsed.isErrorTagged(), test.isError);
        if (parsed.tag) {
            EXPECT_EQ(tagDisplayName(parsed.tag->name), *test.badge);
            EXPECT_EQ(tagMessage(*parsed.tag), test.message);
        }
    }
}

// The button needs both an error tag and a message to give feedback on. Either one alone leaves it
// hidden.
TEST_F(TranscriptCells, OnlyAnErrorTagWithFeedbackShowsTheFeedbackButtonWhichAsksForNegativeFeedbackOnce)
{
    std::vector<TranscriptAction> actions;
    TranscriptContext context { false, [&](TranscriptAction action) { actions.push_back(std::move(action)); } };
    struct Case {
        std::string title;
        std::optional<MessageID> feedback;
        bool shown;
    };
    const MessageID message = MessageID::verbatim("m1");
    const std::vector<Case> cases {
        { "<tool_use_error>Error: no</tool_use_error>", message, true },
        { "<tool_use_error>Error: no</tool_use_error>", std::nullopt, false },
        { "<note>hello</note>", message, false },
        { "plain", message, false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.title);
        ToolStatusItemCell cell;
        cell.resize(400, 30);
        // Only the title and the feedback message vary between the cases, so nothing else can
        // account for the button being shown.
        cell.setContent(Content { Content::StatusLine { test.title, "hammer", SymbolTint::secondary, false, true, test.feedback, false, TextTransition::none, {}, {} }, false },
            cellEnvironment(context));
        auto* button = cell.findChild<QAbstractButton*>();
        ASSERT_NE(button, nullptr);
        // The button exists in each case and is merely hidden, so the search above always has to
        // find one. The check uses isHidden because isVisible would also depend on whether the
        // cell itself is on screen.
        EXPECT_EQ(!button->isHidden(), test.shown);
        EXPECT_EQ(button->accessibleName(), QStringLiteral("Send Feedback"));
        if (test.shown) {
            QTest::mouseClick(button, Qt::LeftButton);
            // Exactly one action may arrive for a click; the test stops here otherwise, because
            // front() needs an element.
            ASSERT_EQ(actions.size(), 1u);
            const auto* feedback = std::get_if<TranscriptAction::ShowResponseFeedback>(&actions.front().value);
            ASSERT_NE(feedback, nullptr);
            EXPECT_EQ(feedback->sentiment, ResponseFeedbackSentiment::negative);
            EXPECT_EQ(feedback->messageID, message);
            // Emptied so that a later case would start counting from zero again.
            actions.clear();
        }
    }
}

// A run of calls to the same tool gives a single row whose title sums up all of them. The symbol
// depends on the tool and, for edits, also on the kind of project.
TEST_F(TranscriptCells, FileToolRunsAreOneLine)
{
    // This file and the next share their last path component but not their folder. The expected
    // title names View.swift once, so names are merged after the folder has been dropped.
    const JSON viewA { { "file_path", "Sources/A/View.swift" }, { "old_string", "a" }, { "new_string", "b" } };
    const JSON viewB { { "file_path", "Sources/B/View.swift" }, { "old_string", "a" }, { "new_string", "b" } };
    const JSON model { { "file_path", "Model.swift" }, { "old_string", "a\nb\nc" }, { "new_string", "a\nb\nc\nd\ne" } };
    // Without a path the title falls back to a line count. The old string has three lines and the
    // new one five, and five is expected.
    const JSON noPath { { "old_string", "a\nb\nc" }, { "new_string", "a\nb\nc\nd\ne" } };
    auto messages = toolExchange("e1", "Edit", viewA);
    for (auto&& message : toolExchange("e2", "Edit", viewB))
        messages.push_back(message);
    for (auto&& message : toolExchange("e3", "Edit", model))
        messages.push_back(message);

    struct Case {
        std::string name;
        std::vector<JSON> messages;
        bool isAgentProject;
        std::string title;
        std::string symbol;
    };
    // Lines are counted as one more than the line breaks: an empty string is 1 line, and 1233
    // breaks give "1,234", with a thousands separator. A slash at the end of a path is ignored, so
    // "Sources/" is named "Sources".
    const std::vector<Case> cases {
        { "three edits", messages, false, "Edited View.swift and Model.swift", "checkmark.circle" },
        { "agent project", messages, true, "Edited View.swift and Model.swift", "hammer" },
        { "no path", toolExchange("e1", "Edit", noPath), false, "Edited 5 lines of code", "checkmark.circle" },
        { "one line", toolExchange("e1", "Edit", JSON { { "new_string", "" } }), false, "Edited 1 line of code", "checkmark.circle" },
        { "read", toolExchange("r1", "Read", JSON::object(), std::string(1233, '\n')), false, "Read 1,234 lines of code", "text.document" },
        { "write", toolExchange("w1", "Write", JSON { { "file_path", "Sources/" } }), false, "Wrote Sources", "hammer" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The run is expected in row 1, and onlyItem takes it from there.
        const auto rows = rowsOf(test.messages);
        const auto content = makeCellContent(onlyItem(rows, 1), test.isAgentProject);
        const auto* line = content.as<Content::StatusLine>();
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->title, test.title);
        EXPECT_EQ(line->systemImage, test.symbol);
        EXPECT_FALSE(line->isPending);
    }
}

// Failed edits do not join the line of the successful ones. They share a second row that counts
// them, so one more failure changes a title and not the number of rows.
TEST_F(TranscriptCells, ASuccessThenTwoFailedEditsGiveALineAndAnAttemptLineThatCounts)
{
    auto messages = toolExchange("e1", "Edit", JSON { { "file_path", "a.swift" } });
    for (auto&& message : toolExchange("e2", "Edit", JSON { { "file_path", "a.swift" } }, "no", true))
        messages.push_back(message);
    auto once = rowsOf(messages);
    // Guards the read of row 2 below, as does the same check after the next failure.
    ASSERT_EQ(once.ids.size(), 3u);
    EXPECT_EQ(makeCellContent(onlyItem(once, 2), false).as<Content::StatusLine>()->title, "Attempted code edit. Trying again");
    for (auto&& message : toolExchange("e3", "Edit", JSON { { "file_path", "a.swift" } }, "no", true))
        messages.push_back(message);
    const auto rows = rowsOf(messages);
    // Still three rows after the second failure: it was counted into the attempt row that was
    // already there.
    ASSERT_EQ(rows.ids.size(), 3u);
    EXPECT_EQ(makeCellContent(onlyItem(rows, 1), false).as<Content::StatusLine>()->title, "Edited a.swift");
    const auto attempt = makeCellContent(onlyItem(rows, 2), false);
    EXPECT_EQ(attempt.as<Content::StatusLine>()->title, "Attempted 2 code edits. Trying again.");
    EXPECT_EQ(attempt.as<Content::StatusLine>()->systemImage, "arrow.trianglehead.2.clockwise.rotate.90");
}

// One missing result keeps the whole run pending. The title already names both files, but the
// symbol stays "hammer" until the run is done, instead of the check mark that a finished edit
// shows.
TEST_F(TranscriptCells, ARunWithAMemberStillRunningKeepsThePulse)
{
    // Two edits in one message, only the first answered, and the turn still running.
    const std::vector<JSON> messages {
        { { "id", "a" }, { "role", "assistant" }, { "endTurn", false },
            { "blocks", { toolUseBlock("e1", "Edit", { { "file_path", "a.swift" } }), toolUseBlock("e2", "Edit", { { "file_path", "b.swift" } }) } } },
        { { "id", "r" }, { "endTurn", false }, { "blocks", { toolResultBlock("e1", "Edit") } } },
    };
    const auto rows = rowsOf(messages, true);
    const auto content = makeCellContent(onlyItem(rows, 1), false);
    const auto* line = content.as<Content::StatusLine>();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->title, "Edited a.swift and b.swift");
    EXPECT_TRUE(line->isPending);
    EXPECT_EQ(line->systemImage, "hammer");

    ToolStatusItemCell cell;
    cell.resize(400, 30);
    cell.setContent(content, cellEnvironment());
    ASSERT_NE(cell.pulseAnimation(), nullptr);
    EXPECT_EQ(cell.pulseAnimation()->state(), QAbstractAnimation::Running);
    // The animation is placed at 500 ms by hand, where the pulse is expected to have fallen to
    // about 0.3.
    cell.pulseAnimation()->setCurrentTime(500);
    EXPECT_NEAR(cell.pulseAnimation()->currentValue().toDouble(), 0.3, 0.01);
    // A copy with only the pending flag cleared is given to the same cell, so the stop of the
    // pulse can have no other cause.
    auto finished = content;
    std::get<Content::StatusLine>(finished.value).isPending = false;
    cell.setContent(finished, cellEnvironment());
    EXPECT_NE(cell.pulseAnimation()->state(), QAbstractAnimation::Running);
}

// The header is the description if there is one, otherwise the first line of the command. The
// detail is what the header does not show yet: the whole command below a description, but only the
// remaining lines below a first line.
TEST_F(TranscriptCells, ShellLinesShowTheDescriptionOrFirstLineAndOpenToTheRest)
{
    struct Case {
        JSON input;
        std::optional<ToolResult> result;
        std::string header;
        bool monospaced;
        std::optional<std::string> detail;
    };
    // The output text "out" appears in none of the expected values: a line shows the command and
    // not what it printed.
    const ToolResult done { "b", "out", false };
    // An ellipsis marks a command without a result, so "ls" reads "ls…" until it is answered. The
    // command "\nb" has an empty first line, which leaves the ellipsis alone as the header and "b"
    // as the detail. A description that is not a string, such as 3, is treated as absent. A failed
    // command keeps its usual header.
    const std::vector<Case> cases {
        { { { "command", "ls\npwd" }, { "description", "List" } }, done, "List", false, "ls\npwd" },
        { { { "command", "ls" } }, std::nullopt, "ls\u2026", true, std::nullopt },
        { { { "command", "a\nb\nc" } }, done, "a", true, "b\nc" },
        { { { "command", "\nb" } }, std::nullopt, "\u2026", true, "b" },
        { { { "command", "ls" }, { "description", 3 } }, done, "ls", true, std::nullopt },
        { JSON::object(), std::nullopt, "Running command\u2026", false, std::nullopt },
        { JSON::object(), done, "Ran command", false, std::nullopt },
        { { { "command", "rm x" } }, ToolResult { "b", "failed", true }, "rm x", true, std::nullopt },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.input.dump());
        const auto line = bashToolLine(BashToolUse("b", toolInput(test.input)), test.result);
        EXPECT_EQ(line.header, test.header);
        EXPECT_EQ(line.headerIsMonospaced, test.monospaced);
        EXPECT_EQ(line.detail, test.detail);
        // Nothing else makes a line expandable: without a detail there is nothing to open.
        EXPECT_EQ(line.isExpandable, test.detail.has_value());
        // A result ends the pulse even if it reports an error.
        EXPECT_EQ(line.isPulsing, !test.result);
    }
}

// A denial needs both the error flag and the phrase about the user anywhere in the result. It then
// gives a status line in place of an expandable one.
TEST_F(TranscriptCells, DeniedCommandsGetTheirOwnLine)
{
    struct Case {
        JSON input;
        ToolResult result;
        std::optional<std::string> denied;
    };
    // The title names the description first, then the command, and neither if both are missing.
    // The last two cases each meet only one of the two conditions, so they stay ordinary shell
    // lines.
    const std::vector<Case> cases {
        { { { "command", "rm -rf x" }, { "description", "Remove" } }, { "b", "Error: User denied the request.", true }, "Permission denied for Remove" },
        { { { "command", "rm -rf x" } }, { "b", "x User denied the request", true }, "Permission denied for rm -rf x" },
        { JSON::object(), { "b", "User denied the request", true }, "Permission denied" },
        { { { "command", "ls" } }, { "b", "User denied the request", false }, std::nullopt },
        { { { "command", "ls" } }, { "b", "boom", true }, std::nullopt },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.input.dump());
        const BashToolItem item { MessageID::verbatim("m"), 0, BashToolUse("b", toolInput(test.input)), test.result, false };
        const auto content = makeCellContent(AnyTranscriptItem(item), false);
        if (test.denied) {
            ASSERT_NE(content.as<Content::StatusLine>(), nullptr);
            EXPECT_EQ(content.as<Content::StatusLine>()->title, *test.denied);
            EXPECT_EQ(content.as<Content::StatusLine>()->systemImage, "xmark.shield");
        } else {
            EXPECT_NE(content.as<Content::Expandable>(), nullptr);
        }
    }
}

// With a store, the cells of a row hold no state of their own and follow it together. Without one,
// the cell remembers for itself whether it is open.
TEST_F(TranscriptCells, AnExpandableCellWithAStoreKeepsItsStateThereAndOneWithoutKeepsItsOwn)
{
    const auto line = bashToolLine(BashToolUse("b", toolInput(JSON { { "command", "ls\npwd" }, { "description", "List" } })), ToolResult { "b", "", false });
    const Content content { line, false };
    auto store = std::make_shared<TranscriptItemStore>();
    int changes = 0;
    // Counts the notifications, so that a click that changed the state twice, or not at all, would
    // be noticed.
    store->setOnExpansionChanged([&](const TranscriptItemID&) { ++changes; });
    const auto id = TranscriptItemID::contentBlock(MessageID::verbatim("m"), 0);
    auto environment = cellEnvironment();
    environment.cellContext = TranscriptCellContext { store, id };

    ExpandableTranscriptItemCell first;
    ExpandableTranscriptItemCell second;
    // Both cells get the same environment and so stand for the same row, as when two views show
    // one transcript.
    for (auto* cell : { &first, &second }) {
        cell->resize(400, 60);
        cell->setContent(content, environment);
    }
    const int closed = first.heightForWidth(400);
    ASSERT_EQ(first.headerButton()->accessibleName(), QStringLiteral("Show command"));
    // One click has to reach the store, the other cell, this button's accessible name and the
    // height.
    QTest::mouseClick(first.headerButton(), Qt::LeftButton);
    EXPECT_TRUE(store->isExpanded(id));
    EXPECT_TRUE(second.isExpanded());
    EXPECT_EQ(first.headerButton()->accessibleName(), QStringLiteral("Hide command"));
    EXPECT_GT(first.heightForWidth(400), closed);
    // The second cell was never clicked, yet its click closes the row: it toggles the stored state
    // and not one of its own. That makes two changes in all.
    QTest::mouseClick(second.headerButton(), Qt::LeftButton);
    EXPECT_FALSE(first.isExpanded());
    EXPECT_EQ(changes, 2);

    // This environment carries no store, so the click can only change the cell itself.
    ExpandableTranscriptItemCell alone;
    alone.resize(400, 60);
    alone.setContent(content, cellEnvironment());
    EXPECT_FALSE(alone.isExpanded());
    QTest::mouseClick(alone.headerButton(), Qt::LeftButton);
    EXPECT_TRUE(alone.isExpanded());

    // A line that does not open has no button, whatever the store says.
    const Content inert { bashToolLine(BashToolUse("b", toolInput(JSON { { "command", "ls" } })), std::nullopt), false };
    // The row is marked as open before the cell exists, which would show if the cell trusted the
    // store alone.
    store->setExpanded(true, id);
    ExpandableTranscriptItemCell plain;
    plain.setContent(inert, environment);
    EXPECT_TRUE(plain.headerButton()->isHidden());
    // The expected height comes from an environment without a store, where nothing is open. Equal
    // heights mean that the stored state adds no empty space.
    EXPECT_EQ(plain.heightForWidth(400), ExpandableTranscriptItemCell::layout(std::get<Content::Expandable>(inert.value), 400, cellEnvironment()).height);
}

// Only inline marks are taken out and turned into styles. Block syntax such as headings, lists and
// fences stays in the text as typed, and so do line breaks and repeated spaces.
TEST_F(TranscriptCells, AssistantTextReadsInlineMarkdownOnly)
{
    struct Case {
        std::string markdown;
        QString text;
        std::vector<std::pair<QString, unsigned>> styled;
    };
    // A fence does not protect what it encloses, so *a* inside it still turns italic. Underscores
    // inside a word and asterisks with spaces around them are not emphasis. The escaped asterisks
    // arrive as plain ones, without the backslashes.
    const std::vector<Case> cases {
        { "use `ls -la` here", "use ls -la here", { { "ls -la", InlineMarkdown::code } } },
        { "```swift\nlet *a* = 1\n```", "```swift\nlet a = 1\n```", { { "a", InlineMarkdown::italic } } },
        { "# Title\n- item\n1. one", "# Title\n- item\n1. one", {} },
        { "a  **bold**  and _it_\n\nend", "a  bold  and it\n\nend", { { "bold", InlineMarkdown::bold }, { "it", InlineMarkdown::italic } } },
        { "snake_case_name and 2 * 3 * 4", "snake_case_name and 2 * 3 * 4", {} },
        { "\\*not\\*", "*not*", {} },
        // Markup is text: nothing reaches an HTML parser.
        { "<b>not html</b> &amp; <img src=x>", "<b>not html</b> &amp; <img src=x>", {} },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.markdown);
        const auto parsed = InlineMarkdown::parse(test.markdown);
        EXPECT_EQ(parsed.text, test.text);
        std::vector<std::pair<QString, unsigned>> styled;
        // Spans index into the parsed text, not into the Markdown source, so the words can be cut
        // out of it directly. Plain spans are left out to keep the table to what is styled.
        for (const auto& span : parsed.spans) {
            if (span.style != InlineMarkdown::plain)
                styled.emplace_back(parsed.text.mid(span.start, span.length), span.style);
        }
        EXPECT_EQ(styled, test.styled);
    }
}

// The parser accepts a link with any target, and the decision falls only when it is opened. That
// is why the file link is counted here although it will never open.
TEST_F(TranscriptCells, LinksOpenOnlyForWebAndMail)
{
    const auto parsed = InlineMarkdown::parse("see [the docs](https://example.com/a) or [x](file:///etc/passwd)");
    ASSERT_EQ(parsed.links.size(), 2u);
    EXPECT_EQ(parsed.text.mid(parsed.links[0].start, parsed.links[0].length), QStringLiteral("the docs"));

    std::vector<QUrl> opened;
    TranscriptLinkOpener::setOpener([&](const QUrl& url) { opened.push_back(url); });
    const std::vector<std::pair<QString, bool>> cases {
        { "https://example.com/a", true },
        { "http://example.com", true },
        { "mailto:someone@example.com", true },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "vorlix://open", false },
        { "https://", false },
        { "relative/path", false },
    };
    for (const auto& [url, allowed] : cases) {
        SCOPED_TRACE(url.toStdString());
        EXPECT_EQ(TranscriptLinkOpener::open(QUrl(url)), allowed);
    }
    // Three of the addresses are allowed, so a refused one must not have reached the opener before
    // open returned false.
    EXPECT_EQ(opened.size(), 3u);

    // A click on the link text of the cell goes through the same opener.
    opened.clear();
    AssistantTextItemCell cell;
    cell.resize(600, 40);
    cell.setContent(Content { Content::AssistantText { "[docs](https://example.com/d) [bad](file:///x)" }, false }, cellEnvironment());
    // The shown text is "docs bad", so a point near the left edge falls on the first link.
    QTest::mouseClick(&cell, Qt::LeftButton, {}, QPoint(5, 8));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl("https://example.com/d"));
    // The width of "docs " plus 3 pixels lands just inside "bad". This check proves that a link is
    // there; without it, a click that missed the text would pass the last check too.
    const auto bad = cell.linkAt(QPointF(QFontMetricsF(cellEnvironment().font).horizontalAdvance("docs ") + 3, 8));
    ASSERT_TRUE(bad.has_value());
    QTest::mouseClick(&cell, Qt::LeftButton, {}, QPoint(int(QFontMetricsF(cellEnvironment().font).horizontalAdvance("docs ")) + 3, 8));
    // The count stays at one from the click before, so the click on the refused link opened
    // nothing.
    EXPECT_EQ(opened.size(), 1u);
}

// Two cells take different ways to the same state: one shows something else first, the other
// starts there. Any difference between their pictures means that the first cell drew from an
// outdated one.
TEST_F(TranscriptCells, ATextCellDrawnAgainAfterAChangeLooksLikeAFreshCellInTheSameState)
{
    // A text cell keeps a picture of what it drew again; whatever changed since, it must draw
    // what a cell that never showed anything else draws.
    struct State {
        Content content;
        int width = 400;
        bool dark = false;
        // A double click here selects the word under it.
        std::optional<QPoint> selectAt;
    };
    const auto assistant = [](std::string text, bool obsolete = false) {
        return Content { Content::AssistantText { std::move(text) }, obsolete };
    };
    const auto user = [](std::string text, bool hasError = false) {
        return Content { Content::UserText { std::move(text), hasError }, false };
    };
    const std::string words = "The list keeps its row heights cached and streams the newest answer as it comes";
    struct Case {
        std::string name;
        State before;
        State after;
    };
    const auto at = [](Content content, int width = 400, bool dark = false, std::optional<QPoint> selectAt = std::nullopt) {
        return State { std::move(content), width, dark, selectAt };
    };
    // Each entry changes one thing that affects the drawing: text, width, the obsolete or error
    // flag, palette or selection. Both states of an entry are of the same kind, so one cell can
    // show them in turn.
    const Case cases[] = {
        { "the agent's text changes", at(assistant(words)), at(assistant(words + " and more")) },
        { "the agent's text is narrower", at(assistant(words)), at(assistant(words), 180) },
        { "the agent's text turns obsolete", at(assistant(words)), at(assistant(words, true)) },
        { "the agent's text in the dark scheme", at(assistant(words)), at(assistant(words), 400, true) },
        { "a word of the agent's text is selected", at(assistant(words)), at(assistant(words), 400, false, QPoint(12, 8)) },
        { "the user's text changes", at(user("Make it blue")), at(user("Make it a darker blue, please")) },
        { "the user's text is wider", at(user(words)), at(user(words), 520) },
        { "the user's message failed", at(user("Make it blue")), at(user("Make it blue", true)) },
        { "the user's text in the dark scheme", at(user("Make it blue")), at(user("Make it blue"), 400, true) },
    };
    // Starts from the light palette and replaces three colours, so all the other roles stay equal
    // in both schemes.
    QPalette dark = goldenLightPalette();
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Text, Qt::white);
    // The double click has to come last, because it needs the laid out text at its final size, and
    // new text would drop the selection. Both cells go through these same steps.
    const auto show = [&](TranscriptCell& cell, const State& state) {
        cell.setPalette(state.dark ? dark : goldenLightPalette());
        // The height is measured for the state's own width, so the narrower text gets room for its
        // additional lines.
        cell.resize(state.width, int(TranscriptCell::measure(state.content, state.width, cellEnvironment())));
        cell.setContent(state.content, cellEnvironment());
        if (state.selectAt)
            QTest::mouseDClick(&cell, Qt::LeftButton, Qt::NoModifier, *state.selectAt);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto kind = c.after.content.kind();
        // Drawn twice, the second time from its picture.
        auto kept = TranscriptCell::make(kind);
        show(*kept, c.before);
        const QImage first = widgetPicture(*kept);
        // The second drawing must equal the first. It also makes sure that the cell has a picture
        // to go stale before the state changes.
        ASSERT_EQ(widgetPicture(*kept), first);
        show(*kept, c.after);
        auto fresh = TranscriptCell::make(kind);
        show(*fresh, c.after);
        // Ensures that the double click hit a word; two cells without any selection would look
        // alike and prove nothing.
        if (c.after.selectAt) {
            EXPECT_FALSE(kept->selectedText().isEmpty());
        }
        const QImage expected = widgetPicture(*fresh);
        // Guards against a case whose change cannot be seen, in which an outdated picture would
        // pass unnoticed.
        EXPECT_NE(first, expected) << "the change shows";
        // Checked twice, since the first drawing after the change and a repeated one may take
        // different ways through the cell.
        EXPECT_EQ(widgetPicture(*kept), expected);
        EXPECT_EQ(widgetPicture(*kept), expected) << "from the picture";
    }
}

// Items without a tool or typed text become either one of the common contents or a kind of their
// own. The flag set on the first two items has to come through as isObsolete.
TEST_F(TranscriptCells, MarkersAndUnknownKinds)
{
    const auto reflection = makeCellContent(AnyTranscriptItem(ReflectionLimitItem { MessageID::verbatim("m"), true }), false);
    EXPECT_EQ(reflection.as<Content::AssistantText>()->text, "Paused after 50 responses.");
    EXPECT_TRUE(reflection.isObsolete);
    const auto marker = makeCellContent(AnyTranscriptItem(NewConversationItem { CommitID("c"), true }), false);
    EXPECT_EQ(marker.kind(), Content::Kind::newConversation);
    EXPECT_TRUE(marker.isObsolete);
    EXPECT_EQ(makeCellContent(AnyTranscriptItem(PlaceholderItem {}), false).as<Content::StatusLine>()->title, "Vorlixing up\u2026");
    EXPECT_EQ(makeCellContent(AnyTranscriptItem(InterruptedItem { MessageID::verbatim("m") }), false).as<Content::StatusLine>()->title, "Interrupted");
    const auto edit = makeCellContent(AnyTranscriptItem(UserEditItem { transcriptCommit("c", Commit::Kind::userEdit), false, false }), false);
    EXPECT_EQ(edit.kind(), Content::Kind::userEdit);
    // Measuring goes through the code for this kind of content, and a height above 1 shows that it
    // has a real size.
    EXPECT_GT(TranscriptCell::measure(edit, 400, cellEnvironment()), 1);
}

// The click has two receivers: the transcript's action callback and the function set on the cell
// itself. Both record into one vector, so that their order can be checked and not only their
// number.
TEST_F(TranscriptCells, LoadMoreSendsItsActionThenRunsTheListsOnce)
{
    std::vector<std::string> calls;
    TranscriptContext context { false, [&](TranscriptAction action) {
                                   if (std::holds_alternative<TranscriptAction::LoadMoreHistory>(action.value))
                                       calls.push_back("action");
                               } };
    LoadMoreHistoryItemCell cell;
    cell.resize(400, 40);
    cell.setContent(Content { Content::LoadMore {}, false }, cellEnvironment(context));
    // Set after the content, so the cell must look the function up at the time of the click.
    cell.setAction([&] { calls.push_back("list"); });
    ASSERT_EQ(cell.button()->accessibleName(), QStringLiteral("Load More"));
    QTest::mouseClick(cell.button(), Qt::LeftButton);
    // Comparing the whole vector fails on a repeated call, a missing one or the wrong order.
    EXPECT_EQ(calls, (std::vector<std::string> { "action", "list" }));
}

} // namespace
} // namespace vorlix
