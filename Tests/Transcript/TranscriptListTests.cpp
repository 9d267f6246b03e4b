/*
 * Drives the two transcript list widgets with real Qt windows, events and scroll bars. Helpers
 * turn numbers into history entries whose message ids follow the number, so a test can name a row
 * it expects. The collection list measures row heights, keeps them and holds cells for the rows
 * near the view, which the tests follow through measureCount, contentOffset and cellForRow. The
 * declarative list holds cells for all rows and is checked through its scroll bar, and a setting
 * chooses between the two. Tests that read a layout show the widget first and wait until it is
 * exposed.
 */
#include "Transcript/Cells/ExpandableTranscriptItemCell.h"
#include "Transcript/Cells/LoadMoreHistoryItemCell.h"
#include "Transcript/Cells/ToolStatusItemCell.h"
#include "Transcript/List/DeclarativeTranscriptList.h"
#include "Transcript/List/TranscriptCollectionView.h"
#include "Transcript/List/TranscriptList.h"
#include "Support/AwaitTask.h"
#include "TranscriptWidgetTestSupport.h"

#include <QAccessible>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace vorlix {
namespace {

using namespace vorlix::test;

// A turn: the user's question and the agent's answer, or its shell command.
std::shared_ptr<const HistoryEntry> turn(int n, const std::string& answer = "", bool withShell = false)
{
    // Turn 5 has the messages u5, a5 and, with a command, r5. The answer's text is block 0 and the
    // command block 1, under the tool use id b5 that its result refers back to.
    std::vector<JSON> blocks { textBlock(answer.empty() ? "Answer " + std::to_string(n) + " with a few words to wrap." : answer) };
    if (withShell)
        blocks.push_back(toolUseBlock("b" + std::to_string(n), "Bash", { { "command", "ls\npwd\nwhoami" }, { "description", "Look around" } }));
    std::vector<JSON> messages {
        { { "id", "u" + std::to_string(n) }, { "blocks", { textBlock("Question " + std::to_string(n)) } } },
        { { "id", "a" + std::to_string(n) }, { "role", "assistant" }, { "blocks", blocks } },
    };
    // A finished turn: its command came back.
    if (withShell)
        messages.push_back({ { "id", "r" + std::to_string(n) }, { "blocks", { toolResultBlock("b" + std::to_string(n), "Bash", "done") } } });
    return std::make_shared<const HistoryEntry>(agentEntry(transcriptMessages(messages)));
}

// The upper bound is left out: contentOf(0, 30) holds turns 0 to 29, which the list shows as 60
// rows, a question and an answer for each.
TranscriptListContent contentOf(int from, int to, bool hasMore = false)
{
    TranscriptListContent content;
    for (int n = from; n < to; ++n)
        content.history.push_back(turn(n));
    content.hasMoreHistoryToLoad = hasMore;
    return content;
}

// Depends on the "a" prefix that turn gives to answers and on their text being block 0.
TranscriptItemID answerID(int n)
{
    return TranscriptItemID::contentBlock(MessageID::verbatim("a" + std::to_string(n)), 0);
}

class TranscriptCollectionList : public ::testing::Test {
protected:
    // Font and size are set before show, so the first layout already measures with them. EXPECT is
    // used because ASSERT returns without a value and can't stand in a function that returns one.
    std::unique_ptr<TranscriptCollectionView> makeShown(const TranscriptListContent& content)
    {
        auto view = std::make_unique<TranscriptCollectionView>(content);
        view->setFont(transcriptTestFont());
        view->resize(500, 400);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }

    // Presses or releases on the middle of the scroll bar's handle. The style is asked where that
    // is, from an option filled by hand because QScrollBar's initStyleOption is protected. The
    // handle is found again for the release, since it may have moved.
    static void pressSlider(QScrollBar* bar, bool press)
    {
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.pageStep = bar->pageStep();
        option.singleStep = bar->singleStep();
        option.subControls = QStyle::SC_All;
        const QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
        if (press)
            QTest::mousePress(bar, Qt::LeftButton, {}, handle.center());
        else
            QTest::mouseRelease(bar, Qt::LeftButton, {}, handle.center());
    }
};

TEST_F(TranscriptCollectionList, WithoutASizeNothingIsMeasuredAndTheFirstSizedUpdateLandsAtTheBottom)
{
    auto content = contentOf(0, 30);
    TranscriptCollectionView view(content);
    view.setFont(transcriptTestFont());
    view.resize(0, 0);
    // With an empty size the update builds the rows and fills the store, 30 turns to 60 rows, but
    // text can't be wrapped without a width, so measuring waits.
    view.update(content);
    EXPECT_EQ(view.measureCount(), 0u);
    EXPECT_EQ(view.rows().size(), 60u);
    EXPECT_EQ(view.store()->transcriptItemIDs().value().size(), 60u);

    view.resize(500, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The first layout with a width measures every row once.
    EXPECT_EQ(view.measureCount(), 60u);
    // Showing alone does not settle the scroll; the flag stays up until an update comes with a
    // size.
    EXPECT_TRUE(view.needsInitialScrollToBottom());
    view.update(content);
    EXPECT_EQ(view.measureCount(), 60u);
    EXPECT_FALSE(view.needsInitialScrollToBottom());
    EXPECT_EQ(view.scrollAnimation()->state(), QAbstractAnimation::Stopped);
    // Without something to scroll, the next check would hold as 0 equals 0.
    EXPECT_GT(view.maxContentOffset(), 0);
    EXPECT_EQ(view.contentOffset(), view.maxContentOffset());
}

TEST_F(TranscriptCollectionList, AStreamedLastItemIsMeasuredAloneAndFollowedOnlyNearTheBottom)
{
    auto content = contentOf(0, 30);
    auto view = makeShown(content);
    view->update(content);
    ASSERT_EQ(view->contentOffset(), view->maxContentOffset());

    const auto measured = view->measureCount();
    std::string answer = "Answer 29";
    for (int i = 0; i < 12; ++i)
        answer += " and it goes on streaming with more words";
    // Same message ids, so the last row keeps its identifier and gets new content and a new
    // height.
    content.history.back() = turn(29, answer);
    view->update(content);
    // The other 59 heights come from the cache.
    EXPECT_EQ(view->measureCount(), measured + 1);
    EXPECT_EQ(view->contentOffset(), view->maxContentOffset());
    EXPECT_TRUE(view->isScrollerSuppressed());

    // Scrolled up by more than 100 points, the reader keeps the place.
    view->verticalScrollBar()->setValue(int(view->maxContentOffset()) - 300);
    // 300 points up is beyond the 100 within which the list follows, so the growth below must
    // leave the offset alone.
    const qreal place = view->contentOffset();
    content.history.back() = turn(29, answer + " still more words that make the row taller than before it was");
    view->update(content);
    EXPECT_EQ(view->measureCount(), measured + 2);
    EXPECT_EQ(view->contentOffset(), place);
    EXPECT_FALSE(view->isScrollerSuppressed());

    // Within 100 points an update that changed no height follows with the animation.
    view->verticalScrollBar()->setValue(int(view->maxContentOffset()) - 50);
    view->update(content);
    EXPECT_EQ(view->scrollAnimation()->state(), QAbstractAnimation::Running);
    // Moves the animation to its end at once, so the test doesn't wait for real time.
    view->scrollAnimation()->setCurrentTime(view->scrollAnimation()->duration());
    EXPECT_EQ(view->contentOffset(), view->maxContentOffset());
}

TEST_F(TranscriptCollectionList, ANewLastItemScrollsDownUnlessTheUserIsScrolling)
{
    auto content = contentOf(0, 30);
    auto view = makeShown(content);
    view->update(content);
    view->verticalScrollBar()->setValue(0);

    content.history.push_back(turn(30));
    view->update(content);
    // A new last item is followed even from the very top, where a last item that merely grew would
    // not be.
    EXPECT_EQ(view->contentOffset(), view->maxContentOffset());

    // Dragging the scroller: nothing follows the bottom.
    view->verticalScrollBar()->setValue(0);
    // Pressing the handle is enough to count as scrolling; the mouse needn't move.
    pressSlider(view->verticalScrollBar(), true);
    ASSERT_TRUE(view->isUserScrolling());
    content.history.push_back(turn(31));
    view->update(content);
    EXPECT_EQ(view->contentOffset(), 0);
    pressSlider(view->verticalScrollBar(), false);
    EXPECT_FALSE(view->isUserScrolling());

    // A touchpad's scroll is live from its first event to its last.
    const QPointF at(100, 100);
    // The phase marks the start of the gesture, and the pixel delta of -10 moves the content a
    // little. The place is read afterwards, so the test doesn't depend on how far.
    QWheelEvent begin(at, view->viewport()->mapToGlobal(at), {}, { 0, -10 }, Qt::NoButton, {}, Qt::ScrollBegin, false);
    QApplication::sendEvent(view->viewport(), &begin);
    EXPECT_TRUE(view->isUserScrolling());
    const qreal place = view->contentOffset();
    content.history.push_back(turn(32));
    view->update(content);
    EXPECT_EQ(view->contentOffset(), place);
    QWheelEvent end(at, view->viewport()->mapToGlobal(at), {}, {}, Qt::NoButton, {}, Qt::ScrollEnd, false);
    QApplication::sendEvent(view->viewport(), &end);
    EXPECT_FALSE(view->isUserScrolling());
}

TEST_F(TranscriptCollectionList, LoadingMorePinsTheOldFirstItemTwelvePointsBelowTheTop)
{
    std::vector<TranscriptAction> actions;
    auto content = contentOf(15, 30, true);
    content.context.actionHandler = [&](TranscriptAction action) { actions.push_back(std::move(action)); };
    auto view = makeShown(content);
    view->update(content);
    ASSERT_TRUE(view->rows().front() == TranscriptRow::loadMore());
    // Cells exist for rows near the view, so the load-more row has to be scrolled to before it has
    // a cell to click.
    view->verticalScrollBar()->setValue(0);
    auto* loadMore = dynamic_cast<LoadMoreHistoryItemCell*>(view->cellForRow(0));
    ASSERT_NE(loadMore, nullptr);
    QTest::mouseClick(loadMore->button(), Qt::LeftButton);
    ASSERT_EQ(actions.size(), 1u);
    const auto firstShown = TranscriptItemID::contentBlock(MessageID::verbatim("u15"), 0);
    // The click remembers the first real item, u15, the row below the button, as the one to hold
    // still.
    ASSERT_EQ(view->pinAnchorID(), firstShown);

    // The same rows again: the anchor waits.
    view->update(content);
    EXPECT_EQ(view->pinAnchorID(), firstShown);

    auto older = contentOf(0, 30, false);
    older.context = content.context;
    view->update(older);
    EXPECT_FALSE(view->pinAnchorID());
    EXPECT_FALSE(view->loadMoreHeight());
    // With the older turns in front and the load-more row gone, u15 moves from row 1 to row 30: 15
    // turns of two rows come before it.
    const auto row = std::size_t(std::find(view->rows().begin(), view->rows().end(), TranscriptRow::item(firstShown)) - view->rows().begin());
    // The offset is a whole number because a scroll bar's values are; a row top of 1000.4 would
    // give 988.
    EXPECT_EQ(view->contentOffset(), std::round(view->rowFrame(row).top() - 12));
}

TEST_F(TranscriptCollectionList, WidthAndFontChangesMeasureEveryRowAgain)
{
    auto content = contentOf(0, 20);
    auto view = makeShown(content);
    view->update(content);
    const auto before = view->measureCount();
    const auto narrow = view->cachedHeight(answerID(3));

    // 20 turns are 40 rows. The resize measures them without an update, since wrapping depends on
    // the width.
    view->resize(300, 400);
    EXPECT_EQ(view->measureCount(), before + 40);
    EXPECT_GT(*view->cachedHeight(answerID(3)), *narrow);

    content.transcriptFontSize = 18;
    // The font size changes the height of the same text, so the 40 cached heights are measured
    // once more, for 80 in all.
    view->update(content);
    EXPECT_EQ(view->measureCount(), before + 80);
    // Nothing changed: nothing is measured.
    view->update(content);
    EXPECT_EQ(view->measureCount(), before + 80);
}

TEST_F(TranscriptCollectionList, AThousandTurnsHoldAScreenOfWidgets)
{
    auto content = contentOf(0, 1000);
    auto view = makeShown(content);
    view->update(content);
    const int max = int(view->maxContentOffset());
    for (int offset = max; offset >= 0; offset -= 157)
        view->verticalScrollBar()->setValue(offset);
    view->verticalScrollBar()->setValue(0);
    // 1000 turns are 2000 rows; fewer than 40 widgets after the sweep means cells were reused
    // rather than added.
    EXPECT_LT(view->cellWidgetCount(), 40u);
    ASSERT_NE(view->cellForRow(0), nullptr);
    EXPECT_EQ(view->cellForRow(0)->kind(), TranscriptCellContent::Kind::userText);
}

TEST_F(TranscriptCollectionList, ReusedCellsReachAScreenReaderInTheOrderOfTheirRows)
{
    auto content = contentOf(0, 200);
    auto view = makeShown(content);
    view->update(content);
    // Upwards from the end: each screen takes the cells the one below gave back.
    const int max = int(view->maxContentOffset());
    for (int offset = max; offset >= max / 2; offset -= 157)
        view->verticalScrollBar()->setValue(offset);
    std::vector<QObject*> rows;
    // 1000 lies beyond the 400 rows of 200 turns; a row without a cell gives null and is skipped,
    // so the list ends up in row order.
    for (std::size_t row = 0; row < 1000; ++row) {
        if (auto* cell = view->cellForRow(row))
            rows.push_back(cell);
    }
    ASSERT_GT(rows.size(), 2u);
    QAccessibleInterface* viewport = QAccessible::queryAccessibleInterface(view->viewport());
    ASSERT_NE(viewport, nullptr);
    std::vector<QObject*> read;
    for (int i = 0; i < viewport->childCount(); ++i) {
        QAccessibleInterface* child = viewport->child(i);
        // Invisible children are left out, as are children of the viewport that are not cells,
        // before the order is compared.
        if (child && !child->state().invisible && dynamic_cast<TranscriptCell*>(child->object()))
            read.push_back(child->object());
    }
    EXPECT_EQ(read, rows);
}

TEST_F(TranscriptCollectionList, ARowChangedInPlaceAnimatesItsTitleAndLeavesAnotherRowsSelectionAlone)
{
    // The agent's text, then an edit whose result comes in the next update.
    const auto editTurn = [](bool answered) {
        // endTurn false keeps the turn open in both versions, so the two differ by the edit's
        // result alone.
        std::vector<JSON> messages {
            { { "id", "u0" }, { "blocks", { textBlock("Question") } } },
            { { "id", "a0" }, { "role", "assistant" }, { "endTurn", false },
                { "blocks", { textBlock("Changing the view now."), toolUseBlock("e", "Edit", { { "file_path", "View.swift" } }) } } },
        };
        if (answered)
            messages.push_back({ { "id", "r0" }, { "endTurn", false }, { "blocks", { toolResultBlock("e", "Edit") } } });
        TranscriptListContent content;
        content.history.push_back(std::make_shared<const HistoryEntry>(agentEntry(transcriptMessages(messages))));
        content.isAgentActive = true;
        return content;
    };
    auto view = makeShown(editTurn(false));
    const auto editID = TranscriptItemID::contentBlock(MessageID::verbatim("a0"), 1);
    auto* edit = dynamic_cast<ToolStatusItemCell*>(view->cellForItem(editID));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->titleAnimation()->state(), QAbstractAnimation::Stopped);
    auto* answer = view->cellForItem(answerID(0));
    ASSERT_NE(answer, nullptr);
    QTest::mouseDClick(answer, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(answer->selectedText(), "Changing");

    view->update(editTurn(true));
    // Same cell pointer, so the title changed in a live widget; with a fresh cell there would be
    // no earlier title to animate from.
    ASSERT_EQ(view->cellForItem(editID), edit) << "the row keeps its cell";
    EXPECT_EQ(edit->titleAnimation()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(view->cellForItem(answerID(0)), answer);
    EXPECT_EQ(answer->selectedText(), "Changing");
}

TEST_F(TranscriptCollectionList, AnOpenedShellLineIsMeasuredAloneAndStaysOpenAcrossRecycling)
{
    TranscriptListContent content;
    for (int n = 0; n < 40; ++n)
        content.history.push_back(turn(n, "", n == 5));
    auto view = makeShown(content);
    view->update(content);
    const auto shell = TranscriptItemID::contentBlock(MessageID::verbatim("a5"), 1);
    const auto row = std::size_t(std::find(view->rows().begin(), view->rows().end(), TranscriptRow::item(shell)) - view->rows().begin());
    // Brings the row 100 points below the top, where it has a cell and its header can be clicked.
    view->verticalScrollBar()->setValue(int(view->rowFrame(row).top()) - 100);
    auto* cell = dynamic_cast<ExpandableTranscriptItemCell*>(view->cellForItem(shell));
    ASSERT_NE(cell, nullptr);
    const auto measured = view->measureCount();
    const qreal closed = *view->cachedHeight(shell);
    const qreal place = view->contentOffset();
    QTest::mouseClick(cell->headerButton(), Qt::LeftButton);
    EXPECT_EQ(view->measureCount(), measured + 1);
    EXPECT_GT(*view->cachedHeight(shell), closed);
    EXPECT_EQ(view->contentOffset(), place);

    view->verticalScrollBar()->setValue(int(view->maxContentOffset()));
    // Far from the view the row has given its cell back, so the open state can't live in the
    // widget; it has to come back by the item's identifier.
    EXPECT_EQ(view->cellForItem(shell), nullptr);
    view->verticalScrollBar()->setValue(int(place));
    auto* again = dynamic_cast<ExpandableTranscriptItemCell*>(view->cellForItem(shell));
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isExpanded());
    EXPECT_EQ(again->headerButton()->accessibleName(), QStringLiteral("Hide command"));
}

TEST(TranscriptListSetting, ChoosesTheListFromTheSettingWithTheCollectionListByDefault)
{
    const auto defaults = UserDefaults::makeInMemory();
    const auto content = contentOf(0, 3);
    struct Case {
        std::optional<std::string> stored;
        TranscriptImplementationKind shown;
    };
    // The match is exact: "SwiftUI" picks the declarative list, while "swiftui", an unknown name
    // and no value fall back to the collection list.
    const std::vector<Case> cases {
        { std::nullopt, TranscriptImplementationKind::appKit },
        { "AppKit", TranscriptImplementationKind::appKit },
        { "SwiftUI", TranscriptImplementationKind::declarativeUI },
        { "swiftui", TranscriptImplementationKind::appKit },
        { "Other", TranscriptImplementationKind::appKit },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.stored.value_or("none"));
        if (test.stored)
            defaults->set(transcriptImplementationKey, UserDefaults::Value(*test.stored));
        else
            defaults->remove(transcriptImplementationKey);
        TranscriptList list(content, defaults);
        EXPECT_EQ(list.implementation(), test.shown);
        EXPECT_EQ(list.collectionView() != nullptr, test.shown == TranscriptImplementationKind::appKit);
        EXPECT_EQ(list.declarativeList() != nullptr, test.shown == TranscriptImplementationKind::declarativeUI);
    }

    // A change of the setting replaces the list.
    defaults->remove(transcriptImplementationKey);
    TranscriptList list(content, defaults);
    defaults->set(transcriptImplementationKey, UserDefaults::Value(std::string("SwiftUI")));
    // Pending events run first, so the check doesn't require the swap to happen inside set.
    drainEvents();
    EXPECT_NE(list.declarativeList(), nullptr);
    EXPECT_NE(list.declarativeList()->cellForItem(answerID(2)), nullptr);
}

TEST(DeclarativeTranscriptListBehaviour, ANewLastRowBringsTheEndIntoViewAndTheEndIsFollowedOnlyWhileTheReaderIsThere)
{
    DeclarativeTranscriptList list(contentOf(0, 20));
    list.setFont(transcriptTestFont());
    list.resize(500, 400);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    auto* bar = list.verticalScrollBar();
    const auto words = [](const std::string& word) {
        std::string text;
        for (int n = 0; n < 300; ++n)
            text += word + " ";
        return text;
    };
    list.update(contentOf(0, 21));
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum()) << "the new answer is in view";

    // Scrolled up, the reader stays where they are as a row above grows.
    bar->setValue(0);
    auto longer = contentOf(0, 21);
    longer.history.front() = turn(0, words("grow"));
    list.update(longer);
    // Lets the layout that follows a changed row finish before the scroll bar is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);

    // Back at the end, growth is followed.
    bar->setValue(bar->maximum());
    auto longest = longer;
    longest.history[1] = turn(1, words("more"));
    const int before = bar->maximum();
    list.update(longest);
    QCoreApplication::processEvents();
    // The range has to have grown, or standing at the maximum would prove nothing about following.
    ASSERT_GT(bar->maximum(), before);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(DeclarativeTranscriptListBehaviour, ShowsEveryRowAndKeepsThePlaceWhenOlderRowsArrive)
{
    auto content = contentOf(15, 30, true);
    DeclarativeTranscriptList list(content);
    list.setFont(transcriptTestFont());
    list.resize(500, 400);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    ASSERT_NE(list.loadMoreCell(), nullptr);
    // No scrolling is done, yet all 15 answers have a cell: this list doesn't recycle rows outside
    // the view.
    for (int n = 15; n < 30; ++n)
        EXPECT_NE(list.cellForItem(answerID(n)), nullptr);
    QTest::mouseClick(static_cast<LoadMoreHistoryItemCell*>(list.loadMoreCell())->button(), Qt::LeftButton);
    const auto anchor = TranscriptItemID::contentBlock(MessageID::verbatim("u15"), 0);
    EXPECT_EQ(list.pinAnchorID(), anchor);
    list.update(contentOf(0, 30));
    EXPECT_EQ(list.loadMoreCell(), nullptr);
    EXPECT_FALSE(list.pinAnchorID());
    // The anchor's top meets the top of the view, without the 12 points that the collection list
    // leaves.
    EXPECT_EQ(list.verticalScrollBar()->value(), list.cellForItem(anchor)->y());
}

} // namespace
} // namespace vorlix
