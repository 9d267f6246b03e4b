/*
 * Checks how a cell moves from one content to the next, and how its text is selected and copied.
 * The motion tests set one content, then another, and inspect the animation objects that the cell
 * exposes. An animation moved to its full duration is stopped by Qt itself, so half way and
 * finished are exact states that need no event loop. The selection tests send mouse events at
 * points taken from the cells' static layout functions, which must get the same text, width and
 * font as the cell. Cells that share a row get a common store and row number from rowEnvironment.
 */
#include "Transcript/Cells/AssistantTextItemCell.h"
#include "Transcript/Cells/BashToolLines.h"
#include "Transcript/Cells/ExpandableTranscriptItemCell.h"
#include "Transcript/Cells/FileToolLines.h"
#include "Transcript/Cells/ToolStatusItemCell.h"
#include "Transcript/Cells/TranscriptLinkOpener.h"
#include "Transcript/Cells/TranscriptStyle.h"
#include "Transcript/Cells/UserTextItemCell.h"
#include "TranscriptWidgetTestSupport.h"

#include <QClipboard>
#include <QImage>
#include <QLocale>
#include <QMouseEvent>
#include <QTest>
#include <QVariantAnimation>
#include <gtest/gtest.h>

#include <cmath>

// Animations are stepped by setting their current time, never waited for.
namespace vorlix {
namespace {

using namespace vorlix::test;
using Content = TranscriptCellContent;
using Line = TranscriptCellContent::StatusLine;

using TranscriptCellMotion = TranscriptCellTest;

// The message id is fixed, so the row number alone tells two identities apart. Environments with
// the same store and row address the same item and its stored open state, while another number
// makes the content belong to a different item.
TranscriptCellEnvironment rowEnvironment(const std::shared_ptr<TranscriptItemStore>& store, int row)
{
    auto environment = cellEnvironment();
    environment.cellContext = TranscriptCellContext { store, TranscriptItemID::contentBlock(MessageID::verbatim("m"), row) };
    return environment;
}

// Without a key the title itself serves as the key, so any change of title then counts as a change
// of key.
Line statusLine(std::string title, TextTransition transition, std::optional<std::string> key = std::nullopt)
{
    Line line;
    line.title = std::move(title);
    line.systemImage = "text.document";
    line.textContentTransition = transition;
    line.textAnimationKey = std::move(key);
    return line;
}

// A new QImage holds uninitialised pixels, so it is filled first; otherwise areas that the widget
// leaves unpainted could make two equal cells differ. Image comparison includes the size, so
// compared cells must be resized alike.
QImage rendered(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    widget.render(&image);
    return image;
}

// A paused animation counts as not running, just like a stopped one.
bool isRunning(const QVariantAnimation* animation)
{
    return animation->state() == QAbstractAnimation::Running;
}

// Three things must hold together for a fade: the line has a transition, the row stays the same
// and the key differs. Each case uses a new cell, so no animation is left over from the case
// before.
TEST_F(TranscriptCellMotion, ATitleChangeAnimatesExactlyWhenItsKeyChangesOnTheSameRow)
{
    auto store = std::make_shared<TranscriptItemStore>();
    struct Case {
        const char* name;
        Line before;
        Line after;
        // Zero keeps the row of the first content; 1 gives the second content another identity, as
        // when a list reuses a cell.
        int afterRow;
        bool animates;
    };
    // With the key held at "streaming", going from "Reading a" to "Reading b" stays still, so a
    // title that grows while a tool runs does not flicker. Once the key becomes "fileNames" the
    // title fades.
    const std::vector<Case> cases {
        { "no key: the title is the key", statusLine("Read 1 line", TextTransition::opacity), statusLine("Read 2 lines", TextTransition::opacity), 0, true },
        { "same title", statusLine("Read", TextTransition::opacity), statusLine("Read", TextTransition::opacity), 0, false },
        { "key kept, title changed", statusLine("Reading a", TextTransition::opacity, "streaming"),
            statusLine("Reading b", TextTransition::opacity, "streaming"), 0, false },
        { "key changed", statusLine("Reading code\u2026", TextTransition::opacity, "streaming"),
            statusLine("Read a.swift", TextTransition::opacity, "fileNames"), 0, true },
        { "a recycled cell taking another row", statusLine("Read 1 line", TextTransition::opacity),
            statusLine("Read 2 lines", TextTransition::opacity), 1, false },
        { "a line without a transition", statusLine("a", TextTransition::none), statusLine("b", TextTransition::none), 0, false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ToolStatusItemCell cell;
        cell.resize(400, 24);
        cell.setContent(Content { test.before, false }, rowEnvironment(store, 0));
        EXPECT_FALSE(isRunning(cell.titleAnimation())) << "the first content of a cell is shown as it is";
        cell.setContent(Content { test.after, false }, rowEnvironment(store, test.afterRow));
        EXPECT_EQ(isRunning(cell.titleAnimation()), test.animates);
    }
}

// Both transitions have to share the duration and the end state, so the same steps run for each of
// them.
TEST_F(TranscriptCellMotion, ATitleCrossFadesAndEndsOnTheNewTitleAlone)
{
    for (const auto transition : { TextTransition::opacity, TextTransition::numericCountingUp }) {
        SCOPED_TRACE(int(transition));
        ToolStatusItemCell cell;
        cell.resize(400, 24);
        cell.setContent(Content { statusLine("Edited 9 lines of code", transition), false }, cellEnvironment());
        cell.setContent(Content { statusLine("Edited 10 lines of code", transition), false }, cellEnvironment());
        auto* animation = cell.titleAnimation();
        ASSERT_TRUE(isRunning(animation));
        EXPECT_EQ(animation->duration(), TranscriptStyle::defaultAnimationMilliseconds);

        // This cell gets the new title as its first content and so never fades. It is the
        // reference for what the other cell must look like once its fade is over.
        ToolStatusItemCell settled;
        settled.resize(400, 24);
        settled.setContent(Content { statusLine("Edited 10 lines of code", transition), false }, cellEnvironment());
        // At half time the value must be about 0.5, and the picture must still differ from the
        // settled one, which shows that the animation really reaches the painting.
        animation->setCurrentTime(animation->duration() / 2);
        EXPECT_NEAR(animation->currentValue().toDouble(), 0.5, 0.02);
        EXPECT_NE(rendered(cell), rendered(settled));
        // The final picture must match pixel for pixel, so nothing of the old title may remain
        // after the last step.
        animation->setCurrentTime(animation->duration());
        EXPECT_FALSE(isRunning(animation));
        EXPECT_EQ(rendered(cell), rendered(settled));
    }
}

// The key decides whether a later title fades, and the transition decides how. Lines that name
// files use opacity, and lines that show a count use numericCountingUp.
TEST_F(TranscriptCellMotion, FileLinesFadeNamesAndCountLinesUp)
{
    const EditToolUse named("e", std::string("x"), std::string("y"), std::string("Sources/a.swift"));
    // The old string has three lines and the new one has one, yet the expected key is "lines3":
    // the count is not taken from the new string alone.
    const EditToolUse unnamed("e", std::string("1\n2\n3"), std::string("y"), std::nullopt);
    const ToolResult done { "e", "", false };
    struct Case {
        const char* name;
        Line line;
        std::string key;
        TextTransition transition;
    };
    // The key for names joins its parts with a null character. It is built from a std::string and
    // a char because a plain literal with a null inside would be cut there when converted. Only
    // the last path component enters the key, so "Sources/a.swift" gives "a.swift".
    const std::vector<Case> cases {
        { "running", editToolLine({ named }, {}, true, false), "streaming", TextTransition::opacity },
        { "names", editToolLine({ named }, { done }, false, false), std::string("fileNames") + '\0' + "a.swift", TextTransition::opacity },
        { "lines", editToolLine({ unnamed }, { done }, false, false), "lines3", TextTransition::numericCountingUp },
        { "read lines", readToolLine({ ReadToolUse("r", std::nullopt, std::nullopt, std::nullopt) }, { ToolResult { "r", "a\nb", false } }, false), "lines2",
            TextTransition::numericCountingUp },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(test.line.textAnimationKey, test.key);
        EXPECT_EQ(test.line.textContentTransition, test.transition);
    }
}

// The first attempt is the cell's first content and turns nothing; going from one attempt to two
// starts the turn and the title's count together.
TEST_F(TranscriptCellMotion, EachFurtherFailedAttemptCountsUpAndTurnsTheSymbolOnce)
{
    ToolStatusItemCell cell;
    cell.resize(400, 24);
    cell.setContent(Content { editAttemptLine(1), false }, cellEnvironment());
    EXPECT_FALSE(isRunning(cell.rotateOnceAnimation()));

    cell.setContent(Content { editAttemptLine(2), false }, cellEnvironment());
    auto* turn = cell.rotateOnceAnimation();
    ASSERT_TRUE(isRunning(turn));
    EXPECT_EQ(turn->loopCount(), 1);
    EXPECT_TRUE(isRunning(cell.titleAnimation()));
    // The picture is taken while both the turn and the title are under way, so both have to be
    // brought to their end before the picture at rest is drawn.
    turn->setCurrentTime(turn->duration() / 2);
    EXPECT_NEAR(turn->currentValue().toDouble(), 0.5, 0.02);
    const QImage halfway = rendered(cell);
    turn->setCurrentTime(turn->duration());
    cell.titleAnimation()->setCurrentTime(cell.titleAnimation()->duration());
    EXPECT_FALSE(isRunning(turn));
    EXPECT_NE(rendered(cell), halfway);

    // The same count again (a new font, a rebuilt transcript) turns nothing.
    auto environment = cellEnvironment();
    // Only the font differs from the content before. Both animations have ended by now, so a
    // restart caused by the font would show up as running.
    environment.font.setPointSize(15);
    cell.setContent(Content { editAttemptLine(2), false }, environment);
    EXPECT_FALSE(isRunning(turn));
    EXPECT_FALSE(isRunning(cell.titleAnimation()));
}

// A pending line pulses, and the end of the pending state both stops the pulse and starts the swap
// from the old symbol to the new one.
TEST_F(TranscriptCellMotion, TheSymbolSwapsAnimatedOnlyWithAChangeOfThePendingFlag)
{
    const EditToolUse use("e", std::string("x"), std::string("y"), std::string("a.swift"));
    ToolStatusItemCell cell;
    cell.resize(400, 24);
    cell.setContent(Content { editToolLine({ use }, {}, true, false), false }, cellEnvironment());
    ASSERT_TRUE(isRunning(cell.pulseAnimation()));

    const Line done = editToolLine({ use }, { ToolResult { "e", "", false } }, false, false);
    // Stops the test early if the finished line does not carry the new symbol, because the swap
    // checked below would then have nothing to show.
    ASSERT_EQ(done.systemImage, "checkmark.circle");
    cell.setContent(Content { done, false }, cellEnvironment());
    EXPECT_FALSE(isRunning(cell.pulseAnimation()));
    auto* swap = cell.symbolAnimation();
    ASSERT_TRUE(isRunning(swap));
    swap->setCurrentTime(swap->duration() / 2);
    const QImage halfway = rendered(cell);
    // The swap is run to its end here, which also means that the last check can tell a new swap
    // from one left running.
    swap->setCurrentTime(swap->duration());
    cell.titleAnimation()->setCurrentTime(cell.titleAnimation()->duration());
    EXPECT_NE(rendered(cell), halfway);

    // Another symbol with the pending flag unchanged is put in place at once.
    Line other = done;
    other.systemImage = "hammer";
    cell.setContent(Content { other, false }, cellEnvironment());
    EXPECT_FALSE(isRunning(swap));
}

// The open state lives in the store, so a click in one cell has to turn the chevron in every cell
// on that row. The height, in contrast, takes its final value with the click.
TEST_F(TranscriptCellMotion, TheChevronTurnsOnACriticallyDampedSpringWhileTheDetailOpensAtOnce)
{
    const auto line = bashToolLine(BashToolUse("b", toolInput(JSON { { "command", "ls\npwd" }, { "description", "List" } })), ToolResult { "b", "", false });
    auto store = std::make_shared<TranscriptItemStore>();
    ExpandableTranscriptItemCell cell;
    ExpandableTranscriptItemCell twin;
    // Both cells get the same store and row, and only the first will be clicked. The twin shows
    // that the spring also starts in a cell that merely learns of the change.
    for (auto* each : { &cell, &twin }) {
        each->resize(400, 60);
        each->setContent(Content { line, false }, rowEnvironment(store, 0));
    }
    const int closed = cell.heightForWidth(400);
    EXPECT_EQ(cell.chevronDegrees(), 0);

    QTest::mouseClick(cell.headerButton(), Qt::LeftButton);
    EXPECT_GT(cell.heightForWidth(400), closed) << "the detail is not animated";
    for (auto* each : { &cell, &twin }) {
        auto* spring = each->chevronAnimation();
        ASSERT_TRUE(isRunning(spring));
        EXPECT_EQ(spring->duration(), TranscriptStyle::chevronSpringMilliseconds);
        qreal last = 0;
        // Steps through the whole spring and keeps the last angle, so a swing back between two
        // steps would be caught. The 1e-9 leaves room for rounding only.
        for (int ms = 0; ms < spring->duration(); ms += 5) {
            spring->setCurrentTime(ms);
            const qreal degrees = each->chevronDegrees();
            EXPECT_GE(degrees, last - 1e-9) << "a critically damped spring never swings back, at " << ms << " ms";
            EXPECT_LE(degrees, 90 + 1e-9);
            last = degrees;
        }
        // A response of 0.15 s: ω = 2π / 0.15, and x(t) = 1 - (1 + ωt)·e^(-ωt), half way at 40 ms.
        const double omega = 2 * M_PI / 0.15;
        // With ω about 41.9, the formula gives about 18.4° at 20 ms, 44.9° at 40 ms and 82.9° at
        // 100 ms. The three points pin the shape of the curve, not just its ends.
        for (const double t : { 0.02, 0.04, 0.1 }) {
            spring->setCurrentTime(int(t * 1000));
            EXPECT_NEAR(each->chevronDegrees(), 90 * (1 - (1 + omega * t) * std::exp(-omega * t)), 0.1) << t << " s";
        }
        // The end must be exactly 90, although the formula only approaches it, so the last step
        // has to set the end value outright.
        spring->setCurrentTime(spring->duration());
        EXPECT_FALSE(isRunning(spring));
        EXPECT_EQ(each->chevronDegrees(), 90);
    }

    // Closing halfway through opening turns back from where the chevron is.
    QTest::mouseClick(cell.headerButton(), Qt::LeftButton);
    // The row is now 20 ms into closing. The next click opens it again, so the new spring has to
    // start from the angle reached here; starting from 0 or 90 would make the chevron jump.
    cell.chevronAnimation()->setCurrentTime(20);
    const qreal turning = cell.chevronDegrees();
    QTest::mouseClick(cell.headerButton(), Qt::LeftButton);
    EXPECT_NEAR(cell.chevronAnimation()->startValue().toDouble(), turning, 1e-9);
    EXPECT_EQ(cell.chevronAnimation()->endValue().toDouble(), 90);

    // A recycled cell showing an open row shows its chevron turned, without a spring.
    ExpandableTranscriptItemCell recycled;
    // The third click left the row open in the store, and this cell reads that state with its
    // first content.
    recycled.setContent(Content { line, false }, rowEnvironment(store, 0));
    EXPECT_FALSE(isRunning(recycled.chevronAnimation()));
    EXPECT_EQ(recycled.chevronDegrees(), 90);
}

// A left-button drag from `from` to `to`, in the widget's coordinates.
void drag(QWidget& widget, QPointF from, QPointF to)
{
    // The second button argument holds the buttons that are down after the event: the left one for
    // the press and the move, none for the release. The move itself names no button, as Qt
    // requires, so only that argument tells a drag from a hover.
    QMouseEvent press(QEvent::MouseButtonPress, from, widget.mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    QMouseEvent move(QEvent::MouseMove, to, widget.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, widget.mapToGlobal(to), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &release);
}

// Qt maps ControlModifier to the Command key on macOS, so this is the usual copy shortcut there
// too.
void copyShortcut(QWidget& widget)
{
    QTest::keyClick(&widget, Qt::Key_C, Qt::ControlModifier);
}

// Positions count characters of the parsed text: "Hello" is 0 to 4, "bold" 6 to 9, "site" 11 to 14
// and "end" 16 to 18. The Markdown markers take up no positions.
TEST_F(TranscriptCellMotion, AssistantTextIsSelectedByDragAndWordAndCopiedAsPlainText)
{
    std::vector<QUrl> opened;
    TranscriptLinkOpener::setOpener([&](const QUrl& url) { opened.push_back(url); });
    const Content::AssistantText text { "Hello **bold** [site](https://example.com) end" };
    AssistantTextItemCell cell;
    cell.resize(500, 40);
    cell.setContent(Content { text, false }, cellEnvironment());
    const auto layout = AssistantTextItemCell::layout(text, 500, cellEnvironment().font, cell.palette());
    ASSERT_EQ(layout.markdown.text, "Hello bold site end");
    // Half the first baseline is a height inside the first line, so the points built from it hit
    // the text as long as it stays on one line.
    const qreal middle = layout.text.firstBaseline() / 2;
    const auto at = [&](int position) { return QPointF(layout.text.cursorPoint(position)->x(), middle); };

    // No button is held in this event, so it moves the pointer without selecting and returns the
    // cursor shape the cell chose for that point.
    const auto hover = [&](QPointF point) {
        QMouseEvent move(QEvent::MouseMove, point, cell.mapToGlobal(point), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&cell, &move);
        return cell.cursor().shape();
    };
    EXPECT_EQ(hover(at(2)), Qt::IBeamCursor);
    EXPECT_EQ(hover(at(12)), Qt::PointingHandCursor);
    EXPECT_EQ(hover(at(8)), Qt::IBeamCursor);
    EXPECT_EQ(hover(QPointF(490, 30)), Qt::ArrowCursor);

    // Position 10 lies just after "bold", so the selection runs up to it and leaves out the space.
    drag(cell, at(0) + QPointF(1, 0), at(10));
    EXPECT_EQ(cell.selectedText(), "Hello bold");
    copyShortcut(cell);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Hello bold") << "markers are not copied";

    // A drag across the link selects it and does not open it; a click opens it.
    drag(cell, at(11), at(15));
    EXPECT_EQ(cell.selectedText(), "site");
    EXPECT_TRUE(opened.empty());
    // A plain click also clears the selection made by the drag. Comparing the whole vector proves
    // that the link opened exactly once.
    QTest::mouseClick(&cell, Qt::LeftButton, Qt::NoModifier, at(12).toPoint());
    EXPECT_EQ(cell.selectedText(), "");
    EXPECT_EQ(opened, std::vector<QUrl> { QUrl("https://example.com") });

    QTest::mouseDClick(&cell, Qt::LeftButton, Qt::NoModifier, (at(7) + QPointF(1, 0)).toPoint());
    EXPECT_EQ(cell.selectedText(), "bold");
    QTest::keyClick(&cell, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(cell.selectedText(), "Hello bold site end");

    // The selection belongs to the text it was made in: another text drops it.
    cell.setContent(Content { Content::AssistantText { "Other" }, false }, cellEnvironment());
    EXPECT_EQ(cell.selectedText(), "");
    // The clipboard still holds "Hello bold" from the earlier copy. Clearing it first makes the
    // empty result mean that a copy without a selection writes nothing.
    QGuiApplication::clipboard()->clear();
    copyShortcut(cell);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "");
}

// Each of these cells places its text away from its corner, so the points come from the layout's
// own offsets plus a few pixels to land in the first word.
TEST_F(TranscriptCellMotion, UserBubblesStatusLinesAndShellDetailsAreSelectable)
{
    UserTextItemCell user;
    user.resize(400, 80);
    const Content::UserText typed { "two\nlines **as typed**", false };
    user.setContent(Content { typed, false }, cellEnvironment());
    const auto bubble = UserTextItemCell::layout(typed, 400, cellEnvironment().font);
    QTest::mouseDClick(&user, Qt::LeftButton, Qt::NoModifier, (bubble.textAt + QPointF(2, 4)).toPoint());
    EXPECT_EQ(user.selectedText(), "two");
    // The double click before this matters for more than its own check: it makes the bubble's text
    // the one that the keys act on. The asterisks survive because typed text is not read as
    // Markdown.
    QTest::keyClick(&user, Qt::Key_A, Qt::ControlModifier);
    copyShortcut(user);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "two\nlines **as typed**") << "line breaks copy as line feeds";

    ToolStatusItemCell status;
    status.resize(400, 24);
    // The tag and the "Error: " prefix are not part of the shown message, so its first word is
    // "no".
    const Line tagged = statusLine("<tool_use_error>Error: no such file</tool_use_error>", TextTransition::opacity);
    status.setContent(Content { tagged, false }, cellEnvironment());
    const auto layout = ToolStatusItemCell::layout(tagged, 400, cellEnvironment().font);
    QTest::mouseDClick(&status, Qt::LeftButton, Qt::NoModifier, (layout.messageAt + QPointF(2, 4)).toPoint());
    EXPECT_EQ(status.selectedText(), "no");
    // A click outside every text clears the selection.
    QTest::mouseClick(&status, Qt::LeftButton, Qt::NoModifier, QPoint(399, 4));
    EXPECT_EQ(status.selectedText(), "");

    auto store = std::make_shared<TranscriptItemStore>();
    const auto line = bashToolLine(BashToolUse("b", toolInput(JSON { { "command", "ls\npwd" }, { "description", "List" } })), ToolResult { "b", "", false });
    ExpandableTranscriptItemCell shell;
    shell.resize(400, 80);
    shell.setContent(Content { line, false }, rowEnvironment(store, 0));
    QTest::mouseClick(shell.headerButton(), Qt::LeftButton);
    // The layout reads the open state from the same store as the cell, so it must be computed
    // after the click; before it there would be no detail to aim at.
    const auto open = ExpandableTranscriptItemCell::layout(line, 400, rowEnvironment(store, 0));
    ASSERT_TRUE(open.detail);
    // The cell grows to its open height so that the detail lies inside the widget when it is
    // clicked.
    shell.resize(400, int(open.height));
    QTest::mouseDClick(&shell, Qt::LeftButton, Qt::NoModifier, (open.detailAt + QPointF(2, 4)).toPoint());
    // Select all covers the text that was clicked last. The copy therefore holds the whole command
    // but not the header "List".
    QTest::keyClick(&shell, Qt::Key_A, Qt::ControlModifier);
    copyShortcut(shell);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "ls\npwd");
}

} // namespace
} // namespace vorlix
