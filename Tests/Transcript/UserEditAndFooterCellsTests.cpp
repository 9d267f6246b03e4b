/*
 * Feeds hand-built rows to the edit cell and the response footer cell, presses their buttons and
 * reads back the actions, names, sizes and opacities. A row item becomes cell content through
 * makeCellContent, and the cell receives that content together with an environment whose context
 * can carry a callback. SentActions supplies that callback and turns each action into a short
 * line, so a test compares a plain list of strings. The recorder is declared before the cell
 * wherever both are used, so it outlives the cell that calls it.
 */
#include "Transcript/Cells/RollbackCommitView.h"
#include "Transcript/Cells/TranscriptStyle.h"
#include "Transcript/Cells/UserEditCell.h"
#include "Transcript/Model/ConversationItems.h"
#include "TranscriptWidgetTestSupport.h"

#include <QTest>
#include <gtest/gtest.h>

namespace vorlix {
namespace {

using namespace vorlix::test;
using Content = TranscriptCellContent;
using Footer = ResponseFooterTranscriptItem;
using UserEditAndFooterCells = TranscriptCellTest;

// Every action a cell sent, in order, as a short line.
struct SentActions {
    std::vector<std::string> lines;
    // The callback captures this object by its address: the recorder must not be moved or
    // destroyed while a cell still holds the context.
    TranscriptContext context()
    {
        return { true, [this](TranscriptAction action) {
                    std::visit(
                        [this](const auto& sent) {
                            using Case = std::decay_t<decltype(sent)>;
                            // Each branch is chosen at compile time, so it can read fields that
                            // only its own action has. The last branch still adds a line, which
                            // makes an unexpected action fail the comparison instead of going
                            // unnoticed.
                            if constexpr (std::is_same_v<Case, TranscriptAction::Rollback>)
                                lines.push_back("rollback " + sent.commitID.base);
                            else if constexpr (std::is_same_v<Case, TranscriptAction::ShowRollbackOptions>)
                                lines.push_back("options " + sent.commitID.base);
                            else if constexpr (std::is_same_v<Case, TranscriptAction::ShowResponseFeedback>)
                                lines.push_back(std::string(rawValue(sent.sentiment)) + " " + sent.messageID.base);
                            else
                                lines.push_back("other");
                        },
                        action.value);
                } };
    }
};

Commit editCommit(const std::string& id, std::set<Commit::ChangedProperty> changes)
{
    Commit commit = transcriptCommit(id, Commit::Kind::userEdit);
    commit.changes = std::move(changes);
    return commit;
}

std::vector<std::string> names(const std::vector<QAbstractButton*>& buttons)
{
    std::vector<std::string> shown;
    for (const auto* button : buttons)
        shown.push_back(button->accessibleName().toStdString());
    return shown;
}

TEST_F(UserEditAndFooterCells, TheSummaryListsTheChangedPropertiesByTheirStoredNames)
{
    using P = Commit::ChangedProperty;
    // A set sorts by enumerator and drops duplicates, so the order written in a case never reaches
    // the cell. The expected text is in alphabetical order of the stored names: version and code
    // come out as "code, version", and an empty set gives "Edited project".
    const std::vector<std::pair<std::set<P>, std::string>> cases {
        { {}, "Edited project" },
        { { P::version, P::code }, "Edited code, version" },
        { { P::projectName, P::capabilities, P::accentColor }, "Edited accent_color, capabilities, project_name" },
        { { P::minOSVersion }, "Edited min_os_version" },
    };
    for (const auto& [changes, summary] : cases) {
        const auto content = makeCellContent(AnyTranscriptItem(UserEditItem { editCommit("e", changes), false, false }), false);
        ASSERT_TRUE(content.as<Content::UserEdit>());
        EXPECT_EQ(content.as<Content::UserEdit>()->summary, summary);
    }
}

TEST_F(UserEditAndFooterCells, TheControlFollowsTheCommitsState)
{
    struct Case {
        bool isCurrent;
        bool isObsolete;
        QString title;
        std::string symbol;
        qreal rowOpacity;
        qreal controlOpacity;
        bool enabled;
    };
    // All four combinations of the two flags. Obsolete decides the row opacity, current decides
    // the control's opacity and whether it is enabled, so with both set the row is at 0.5 and the
    // control at 0.
    const std::vector<Case> cases {
        { false, false, "Restore", "arrow.uturn.backward", 1, 1, true },
        { false, true, "Reapply", "arrow.uturn.forward", 0.5, 1, true },
        { true, false, "Current version", "arrow.forward.circle", 1, 0, false },
        // The current-version rule wins over obsolete.
        { true, true, "Current version", "arrow.forward.circle", 0.5, 0, false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.title.toStdString() + (test.isObsolete ? " obsolete" : ""));
        SentActions sent;
        UserEditCell cell;
        cell.resize(400, 80);
        cell.setContent(makeCellContent(AnyTranscriptItem(UserEditItem { editCommit("e1", {}), test.isCurrent, test.isObsolete }), true),
            cellEnvironment(sent.context()));
        auto* control = cell.rollbackControl();
        EXPECT_EQ(control->accessibleName(), test.title);
        EXPECT_EQ(control->systemImage(), test.symbol);
        EXPECT_EQ(cell.summaryOpacity(), test.rowOpacity);
        EXPECT_EQ(control->drawOpacity(), test.controlOpacity);
        EXPECT_EQ(control->isEnabled(), test.enabled);
        // The control keeps its place in the layout either way.
        EXPECT_GT(control->width(), 0);
        EXPECT_EQ(cell.heightForWidth(400), int(TranscriptCell::measure(cell.content(), 400, cellEnvironment())));
        // The click is sent in the disabled cases too, where a disabled button ignores it and the
        // list must stay empty.
        QTest::mouseClick(control, Qt::LeftButton);
        EXPECT_EQ(sent.lines, test.enabled ? std::vector<std::string> { "rollback e1" } : std::vector<std::string> {});
    }
}

TEST_F(UserEditAndFooterCells, RollbackIsAskedForOncePerRowHoweverOftenItIsPressed)
{
    SentActions sent;
    UserEditCell cell;
    cell.resize(400, 80);
    const auto show = [&](const std::string& commit, bool isObsolete) {
        cell.setContent(makeCellContent(AnyTranscriptItem(UserEditItem { editCommit(commit, {}), false, isObsolete }), true), cellEnvironment(sent.context()));
    };
    show("e1", false);
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(cell.rollbackControl(), Qt::LeftButton);
    EXPECT_EQ(sent.lines, std::vector<std::string> { "rollback e1" });

    // The same row shown again changes nothing; the row turned obsolete is ready to reapply.
    show("e1", false);
    QTest::mouseClick(cell.rollbackControl(), Qt::LeftButton);
    show("e1", true);
    QTest::mouseClick(cell.rollbackControl(), Qt::LeftButton);
    // A recycled cell showing another commit sends for that commit.
    show("e2", false);
    QTest::mouseClick(cell.rollbackControl(), Qt::LeftButton);
    // Six presses in all give three lines: one from the first three, none after the unchanged row,
    // one after e1 turns obsolete and one for e2.
    EXPECT_EQ(sent.lines, (std::vector<std::string> { "rollback e1", "rollback e1", "rollback e2" }));
}

TEST_F(UserEditAndFooterCells, AHeldPressAsksForTheOptionsInsteadOfRollingBack)
{
    SentActions sent;
    UserEditCell cell;
    cell.resize(400, 80);
    cell.setContent(makeCellContent(AnyTranscriptItem(UserEditItem { editCommit("e1", {}), false, false }), true), cellEnvironment(sent.context()));
    auto* control = cell.rollbackControl();
    QTest::mousePress(control, Qt::LeftButton);
    // qWait keeps the event loop running, so a timer can fire while the button is held; the extra
    // 200 milliseconds leave room for a late one.
    QTest::qWait(RollbackCommitView::longPressMilliseconds + 200);
    QTest::mouseRelease(control, Qt::LeftButton);
    EXPECT_EQ(sent.lines, std::vector<std::string> { "options e1" });

    // A press that wanders off before the half second is an ordinary press.
    QTest::mousePress(control, Qt::LeftButton, {}, QPoint(2, 2));
    QMouseEvent move(QEvent::MouseMove, QPointF(2, 14), control->mapToGlobal(QPointF(2, 14)), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(control, &move);
    // As long a wait as before, yet no second options line may appear, so the move has to end the
    // long press without ending the press itself.
    QTest::qWait(RollbackCommitView::longPressMilliseconds + 200);
    QTest::mouseRelease(control, Qt::LeftButton, {}, QPoint(2, 14));
    EXPECT_EQ(sent.lines, (std::vector<std::string> { "options e1", "rollback e1" }));
}

TEST_F(UserEditAndFooterCells, TheFooterShowsItsEntriesInOrder)
{
    const auto thumbs = std::vector<std::string> { "Thumbs Up", "Thumbs Down" };
    struct Case {
        std::vector<Footer::Item> items;
        std::vector<std::string> buttons;
    };
    const std::vector<Case> cases {
        { { Footer::Item::feedback() }, thumbs },
        { { Footer::Item::rollback(CommitID("c2"), false) }, { "Restore" } },
        { { Footer::Item::feedback(), Footer::Item::rollback(CommitID("c2"), false) }, { "Thumbs Up", "Thumbs Down", "Restore" } },
    };
    // One cell takes all the cases in turn, going from two buttons to one to three, so each new
    // content must replace the buttons of the last.
    ResponseFooterCell cell;
    cell.resize(400, 40);
    for (const auto& test : cases) {
        cell.setContent(makeCellContent(AnyTranscriptItem(Footer { CommitID("c1"), MessageID::verbatim("m"), false, test.items }), true), cellEnvironment());
        EXPECT_EQ(names(cell.buttons()), test.buttons);
        // Side by side, left to right, the first 8 points to the leading side of the cell.
        qreal x = -FeedbackStyleButton::horizontalPadding;
        for (auto* button : cell.buttons()) {
            EXPECT_EQ(button->x(), x);
            // QRect::right() is the last pixel inside, one less than x plus width: a button at 0
            // that is 30 wide has right() 29, and the next starts at 30 plus the spacing.
            x = button->geometry().right() + 1 + ResponseFooterCell::buttonSpacing;
        }
    }
}

TEST_F(UserEditAndFooterCells, FooterButtonsSendTheirActionsForTheBaseMessage)
{
    SentActions sent;
    ResponseFooterCell cell;
    cell.resize(400, 40);
    // An obsolete turn: only the rollback control changes; the thumbs act as ever.
    cell.setContent(makeCellContent(AnyTranscriptItem(Footer { CommitID("c1"), MessageID::verbatim("base"), true,
                                        { Footer::Item::feedback(), Footer::Item::rollback(CommitID("c3"), false) } }),
                        true),
        cellEnvironment(sent.context()));
    const auto buttons = cell.buttons();
    // Indexing below needs all three: 0 is thumbs up, 1 thumbs down, 2 the rollback control.
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(cell.rollbackControl()->accessibleName(), QStringLiteral("Reapply"));
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    QTest::mouseClick(buttons[2], Qt::LeftButton);
    // The rollback names c3 from the footer's own entry, not the commit c1 the footer was made
    // with.
    EXPECT_EQ(sent.lines, (std::vector<std::string> { "negative base", "positive base", "rollback c3" }));

    // The current snapshot's control is there, invisible and inert.
    cell.setContent(
        makeCellContent(AnyTranscriptItem(Footer { CommitID("c1"), MessageID::verbatim("base"), false, { Footer::Item::rollback(CommitID("c3"), true) } }), true),
        cellEnvironment(sent.context()));
    EXPECT_EQ(cell.rollbackControl()->drawOpacity(), 0);
    QTest::mouseClick(cell.rollbackControl(), Qt::LeftButton);
    EXPECT_EQ(sent.lines.size(), 3u);
}

TEST_F(UserEditAndFooterCells, AFeedbackButtonDimsWhileHeldAndTakesClicksOnItsPadding)
{
    SentActions sent;
    ResponseFooterCell cell;
    cell.resize(400, 40);
    cell.setContent(makeCellContent(AnyTranscriptItem(Footer { CommitID("c1"), MessageID::verbatim("m"), false, { Footer::Item::feedback() } }), true),
        cellEnvironment(sent.context()));
    // The cast is unchecked and rests on the feedback entry being the only one, which puts thumbs
    // up first.
    auto* up = static_cast<FeedbackStyleButton*>(cell.buttons().front());
    EXPECT_EQ(up->drawOpacity(), 1);
    QTest::mousePress(up, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(up->drawOpacity(), FeedbackStyleButton::pressedOpacity);
    QTest::mouseRelease(up, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(up->drawOpacity(), 1);
    // The padding is part of the button: 8 points either side of the icon, 4 above and below.
    const QSizeF slot = TranscriptStyle::symbolSlot(cellEnvironment().font);
    // Padding adds 2 x 8 to the width and 2 x 4 to the height, rounded up to whole pixels: a slot
    // 17.2 wide would give 33.2, so 34.
    EXPECT_EQ(up->size(), QSize(int(std::ceil(slot.width() + 16)), int(std::ceil(slot.height() + 8))));
    EXPECT_EQ(sent.lines, std::vector<std::string> { "positive m" });
    EXPECT_EQ(cell.heightForWidth(400), int(TranscriptCell::measure(cell.content(), 400, cellEnvironment())));
}

} // namespace
} // namespace vorlix
