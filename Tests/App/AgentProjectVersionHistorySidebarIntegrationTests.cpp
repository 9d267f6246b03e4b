// The version-history sidebar offscreen over the real controller and in-process server: what
// it lists and offers for each state the server reports, and what its picks and buttons send.
#include "App/State/ProjectStateManager.h"
#include "App/Transcript/AgentProjectVersionHistorySidebar.h"
#include "AppServer/VersionHistoryRig.h"

#include <QDateTime>
#include <QListView>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::historyProjectID;
using test::settle;
using test::spinUntil;
using test::threeVersions;
using test::timelineEntry;
using Sidebar = AgentProjectVersionHistorySidebar;

// The state in which the server previews the given commit. A default-made state, written {} in the
// tests, means nothing is previewed.
AppServerRestoreState previewing(const char* commit)
{
    return AppServerRestoreState::Previewing { GitCommit::ID(commit) };
}

// The base rig is built first, so its controller exists when the manager is made from it. The
// sidebar comes last because it binds to isApplying and its callbacks write to the members above
// it.
struct SidebarRig : test::VersionRig {
    std::shared_ptr<ProjectStateManager> manager = ProjectStateManager::make(controller);
    // Shared with the sidebar through a binding: a test can set it to imitate an apply in
    // progress, or observe the sidebar changing it.
    Observable<bool> isApplying { false };
    // Gets one entry per call of the sidebar's apply callback; nullopt is a call without a title.
    std::vector<std::optional<std::string>> appliedTitles;
    int cancels = 0;
    std::unique_ptr<Sidebar> sidebar;

    SidebarRig()
    {
        sidebar = std::make_unique<Sidebar>(
            historyProjectID, Binding<bool>::of(isApplying), [this](std::optional<std::string> title) { appliedTitles.push_back(std::move(title)); },
            [this] { ++cancels; }, manager);
        // Sized and shown so that the rows are laid out: the click test needs real row rectangles,
        // and the Escape test needs a window it can activate.
        sidebar->resize(450, 700);
        sidebar->show();
    }
    ~SidebarRig() { sidebar.reset(); }

    // Reads the model from the top down, so the result also proves the order in which the versions
    // are listed.
    std::vector<std::string> rowTitles() const
    {
        std::vector<std::string> titles;
        auto* model = sidebar->list()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            titles.push_back(model->index(row, 0).data().toString().toStdString());
        return titles;
    }
    // Gives the first selected row, or nullopt when nothing is selected, which keeps "no
    // selection" apart from row 0.
    std::optional<int> selectedRow() const
    {
        const auto rows = sidebar->list()->selectionModel()->selectedRows();
        return rows.isEmpty() ? std::nullopt : std::optional(rows.front().row());
    }
};

TEST(AgentProjectVersionHistorySidebarIntegrationTests, ShowsANoticeASpinnerNoCommitsOrTheVersionsNewestFirst)
{
    SidebarRig rig;
    // A timeline that has not arrived means loading, while the empty one set next means there are
    // no commits. The two must not be confused.
    EXPECT_EQ(rig.sidebar->content(), Sidebar::Content::loading) << "no timeline yet";
    rig.setContent({});
    rig.setTimeline(AppServerRestoreTimelineContent {});
    EXPECT_TRUE(spinUntil([&] { return rig.sidebar->content() == Sidebar::Content::noCommits; }));
    rig.setTimeline(threeVersions);
    ASSERT_TRUE(spinUntil([&] { return rig.sidebar->content() == Sidebar::Content::list; }));
    EXPECT_EQ(rig.rowTitles(), (std::vector<std::string> { "Commit c3", "Commit c2", "Commit c1" }));
    auto* model = rig.sidebar->list()->model();
    // c3 is newer than the current version c2 and is drawn faded, while c2 keeps full opacity.
    EXPECT_DOUBLE_EQ(model->index(0, 0).data(Sidebar::opacityRole).toDouble(), 0.55);
    EXPECT_DOUBLE_EQ(model->index(1, 0).data(Sidebar::opacityRole).toDouble(), 1.0);
    EXPECT_EQ(rig.selectedRow(), std::optional(1)) << "the current version";

    // A turn hides the list; its end brings it back with the pick it had.
    rig.controller->versionHistory().selectVersion(historyProjectID, GitCommit::ID("c1"));
    // c1 is the oldest of the three, so it sits in row 2. Waiting for it here ensures the pick is
    // in place before the turn hides the list.
    ASSERT_TRUE(spinUntil([&] { return rig.selectedRow() == std::optional(2); }));
    rig.setContent({}, AppServerSendState::sending);
    EXPECT_TRUE(spinUntil([&] { return rig.sidebar->content() == Sidebar::Content::turnInProgress; }));
    EXPECT_FALSE(rig.sidebar->restoreButton()->isEnabled());
    rig.setContent({});
    EXPECT_TRUE(spinUntil([&] { return rig.sidebar->content() == Sidebar::Content::list; }));
    EXPECT_EQ(rig.selectedRow(), std::optional(2));
}

TEST(AgentProjectVersionHistorySidebarIntegrationTests, ARowsTooltipIsTheShortMonthDateAndTheTimeToTheSecondWithoutAZone)
{
    const QLocale before;
    // The tooltip follows the default locale, so it is pinned to US English while the tooltip is
    // made, then put back.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    SidebarRig rig;
    rig.setContent({});
    auto entry = timelineEntry("c1");
    entry.date = *Date::parseISO8601("2025-03-04T15:07:09Z", Date::FractionalSeconds::Without);
    // A timeline with a single version, c1, which is also the current one, so the tooltip is read
    // from row 0.
    rig.setTimeline(AppServerRestoreTimelineContent { { entry }, GitCommit::ID("c1"), false });
    ASSERT_TRUE(spinUntil([&] { return rig.sidebar->content() == Sidebar::Content::list; }));
    const QString tooltip = rig.sidebar->list()->model()->index(0, 0).data(Qt::ToolTipRole).toString();
    QLocale::setDefault(before);

    // In the zone the test runs in: the same instant, written as that locale writes it.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(qint64(entry.date.unixTime())).toLocalTime();
    // Turns the 24-hour clock into 12 hours: 15 gives 3, while 0 and 12 both give 12. It is done
    // by hand because Qt's h counts to 23 unless the format also has AM/PM. In UTC the expected
    // start is "Mar 4, 2025, 3:07:09".
    const int hour = local.time().hour() % 12 == 0 ? 12 : local.time().hour() % 12;
    const QString expected = local.toString(QStringLiteral("MMM d, yyyy, ")) + QString::number(hour) + local.toString(QStringLiteral(":mm:ss"));
    ASSERT_TRUE(tooltip.startsWith(expected)) << tooltip.toStdString() << " / " << expected.toStdString();
    const QString rest = tooltip.mid(expected.size());
    // One separator and two letters make 3 characters, so a zone name would make the rest longer.
    // The separator is only tested for being a space, since locale data may use a narrow no-break
    // one.
    EXPECT_EQ(rest.size(), 3) << tooltip.toStdString() << ": the day half, and no zone";
    EXPECT_TRUE(rest.endsWith(local.time().hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"))) << tooltip.toStdString();
    EXPECT_TRUE(rest.front().isSpace()) << tooltip.toStdString();
}

TEST(AgentProjectVersionHistorySidebarIntegrationTests, RestoreIsOfferedOnlyForAPreviewOfAnotherVersionWhileNothingRuns)
{
    // The first row is the one that allows a restore, and the next five each take away one
    // condition. In the last row no version is current, so a previewed future version can be
    // restored.
    const struct {
        const char* name;
        AppServerRestoreState restore;
        AppServerSendState send;
        std::optional<AppServerRestoreTimelineContent> timeline;
        bool applying;
        bool enabled;
    } cases[] = {
        { "an earlier version previewed", previewing("c1"), AppServerSendState::idle, threeVersions, false, true },
        { "nothing previewed", {}, AppServerSendState::idle, threeVersions, false, false },
        { "the current version previewed", previewing("c2"), AppServerSendState::idle, threeVersions, false, false },
        { "a turn running", previewing("c1"), AppServerSendState::sending, threeVersions, false, false },
        { "an apply running", previewing("c1"), AppServerSendState::idle, threeVersions, true, false },
        { "no timeline yet", previewing("c1"), AppServerSendState::idle, std::nullopt, false, false },
        { "only future versions", previewing("c3"), AppServerSendState::idle,
            AppServerRestoreTimelineContent { { timelineEntry("c4", true), timelineEntry("c3", true) }, std::nullopt, true }, false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SidebarRig rig;
        rig.isApplying.set(c.applying);
        rig.setContent(c.restore, c.send);
        rig.setTimeline(c.timeline);
        // Settles instead of polling for the expected value: most rows expect a disabled button,
        // and a poll could succeed before the new state had reached the sidebar.
        settle();
        EXPECT_EQ(rig.sidebar->canRestore(), c.enabled);
        EXPECT_EQ(rig.sidebar->restoreButton()->isEnabled(), c.enabled);
        // Only an apply locks the list; a running turn or a missing timeline leaves it enabled.
        EXPECT_EQ(rig.sidebar->list()->isEnabled(), !c.applying);
    }
}

TEST(AgentProjectVersionHistorySidebarIntegrationTests, TheRestoreTitleIsThePickedVersionsMessageAndNoneForTheNewest)
{
    // For a pick missing from the timeline, the title falls back to the previewed commit, "commit
    // c0" with a small c, and without a preview to "selected commit". Every row has a pick, as the
    // loop dereferences it.
    const struct {
        const char* name;
        std::optional<std::string> pick;
        AppServerRestoreState restore;
        std::optional<std::string> title;
    } cases[] = {
        { "the newest", "c3", {}, std::nullopt },
        { "an earlier version", "c1", previewing("c1"), "Commit c1" },
        { "not in the timeline, previewed", "dead", previewing("c0"), "commit c0" },
        { "not in the timeline, nothing previewed", "dead", {}, "selected commit" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SidebarRig rig;
        rig.setContent(c.restore);
        rig.setTimeline(threeVersions);
        // The pick is written straight into the project's state because "dead" has no row that
        // could be clicked.
        rig.projectState().versionHistorySelectedCommitID.set(GitCommit::ID(*c.pick));
        EXPECT_EQ(rig.sidebar->restoreTitle(), c.title);
    }
}

TEST(AgentProjectVersionHistorySidebarIntegrationTests, APickedRowPreviewsAndRestoreAppliesItThenClearsTheApplyingFlag)
{
    SidebarRig rig;
    rig.setContent({});
    rig.setTimeline(threeVersions);
    ASSERT_TRUE(spinUntil([&] { return rig.sidebar->content() == Sidebar::Content::list; }));
    auto* list = rig.sidebar->list();
    // A list view takes mouse events on its viewport, and visualRect uses the same coordinates.
    // Row 2 is c1, the oldest version.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(2, 0)).center());
    // The whole traffic is compared, so a second preview request for the same click would fail the
    // test.
    ASSERT_TRUE(spinUntil([&] { return rig.restoreTraffic() == std::vector<std::string> { "preview c1" }; }));

    // The server's preview arrives; the apply goes out with the pick's title handed over first.
    rig.setContent(previewing("c1"));
    // The click alone does not enable Restore; that waits for the server to report the preview.
    ASSERT_TRUE(spinUntil([&] { return rig.sidebar->restoreButton()->isEnabled(); }));
    std::vector<bool> applyingSeen;
    // Observed before the click so that the change to true is not missed. Only changes are
    // recorded, as the expected list has no leading false.
    auto watch = rig.isApplying.observe([&](bool applying) { applyingSeen.push_back(applying); });
    rig.sidebar->restoreButton()->click();
    // Checked without waiting: the title must be handed over during the click itself.
    EXPECT_EQ(rig.appliedTitles, (std::vector<std::optional<std::string>> { std::string("Commit c1") }));
    // Waits for the sidebar to clear the flag. Had the flag never been raised, this would pass at
    // once, and the recorded changes below would show it.
    ASSERT_TRUE(spinUntil([&] { return !rig.isApplying.value(); }));
    EXPECT_EQ(applyingSeen, (std::vector<bool> { true, false }));
    EXPECT_EQ(rig.restoreTraffic(), (std::vector<std::string> { "preview c1", "apply" }));
}

TEST(AgentProjectVersionHistorySidebarIntegrationTests, CancelAndCommandEscapeLeave)
{
    SidebarRig rig;
    rig.sidebar->cancelButton()->click();
    EXPECT_EQ(rig.cancels, 1);
    // Qt runs a window's shortcuts only while that window is active, so without this the key
    // presses below could go unheard.
    rig.sidebar->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(rig.sidebar.get()));
    // A button's shortcut clicks it a moment later, as a click shows.
    QTest::keyClick(rig.sidebar.get(), Qt::Key_Escape, Qt::ControlModifier);
    // On macOS Qt reports Command as ControlModifier, so the key just sent is Command-Escape. It
    // brings the count from 1 to 2.
    EXPECT_TRUE(spinUntil([&] { return rig.cancels == 2; }));
    QTest::keyClick(rig.sidebar.get(), Qt::Key_Escape);
    settle();
    // A shortcut's click arrives late, so the test waits before it claims that plain Escape caused
    // none.
    QTest::qWait(300);
    EXPECT_EQ(rig.cancels, 2) << "Escape alone is the window's";
    // Leaving sends the server neither a preview nor an apply.
    EXPECT_TRUE(rig.restoreTraffic().empty());
}

} // namespace
} // namespace vorlix
