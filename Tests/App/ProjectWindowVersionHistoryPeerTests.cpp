// A project window's version history over real commits: two whole turns of the pinned Claude
// Code through the in-process server commit two versions, which the sidebar lists, previews on
// the server and restores; a window closed meanwhile ends the preview and the timeline.
#include "SignedInPeerFixture.h"

#include "App/Composer/InputField.h"
#include "App/ProjectWindow/LoggedInView.h"
#include "App/Transcript/TranscriptView.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::awaitTask;
using test::spinUntil;
using test::turnDeadline;
using Fake = test::FakeMessagesServer;
using Mode = LoggedInView::SidebarContentMode;

class ProjectWindowVersionHistoryPeer : public test::SignedInPeerFixture {
protected:
    void TearDown() override
    {
        // The window was built with pointers to the fixture's app and session, so it is destroyed
        // before the base fixture tears anything down.
        view.reset();
        SignedInPeerFixture::TearDown();
    }

    // Two turns, each writing a file and committed under the title the model gives it.
    void twoTurns()
    {
        int turn = 0;
        for (const std::string title : { "Add the forecast screen", "Show the temperature" }) {
            // The increment also numbers the tool use: the first pass writes Turn1.swift under the
            // id toolu_turn1, the second Turn2.swift under toolu_turn2.
            const auto file = folder(projectID.rawValue()) / ("Turn" + std::to_string(++turn) + ".swift");
            messages.enqueue(Fake::toolUse("toolu_turn" + std::to_string(turn), "Write", JSON { { "file_path", file.string() }, { "content", "// " + title + "\n" } }));
            messages.enqueue(Fake::text("Done: " + title));
            messages.enqueue(Fake::text("<commit_title>" + title + "</commit_title>"), std::string(test::titleMarker));
        }
        // The replies for both turns are queued before a message is sent, so an answer is ready
        // whenever a turn asks. There are three per turn: the file write, the closing text and the
        // commit title.
        createAndObserve();
        for (const std::string title : { "Add the forecast screen", "Show the temperature" }) {
            awaitTask(controller->conversation().sendMessage(projectID, { ContentPart::text(title) }));
            // A finished send does not prove that the commit is made. The next message goes out
            // once HEAD carries this title and the agent is idle, which keeps the two turns in
            // separate commits.
            ASSERT_TRUE(spinUntil(
                [&] { return git(folder(projectID.rawValue()), { "log", "-1", "--format=%s" }, true) == title && !controller->conversation().isAgentBusy(projectID); },
                turnDeadline))
                << title;
        }
    }

    void openWindow()
    {
        signIn();
        auto& observed = static_cast<test::ObservedAppServer&>(server());
        // The handler notes the request's name and then hands it to the usual routing, so
        // recording does not change the answers. It is installed before the window is made, to
        // catch the window's first requests too. The name has to be read before the message is
        // moved away.
        observed.scriptedHandler = [this, &observed](AppServerClientMessage message, AppServer::ConnectionID connectionID) {
            handled.push_back(message.handlerName());
            return observed.routeRequest(std::move(message), connectionID);
        };
        view = std::make_unique<LoggedInView>(Binding<OpenProject>::of(project), LoggedInView::Services { manager, &app, session.get(), UserDefaults::makeInMemory() });
        view->resize(1200, 720);
        // pick() clicks inside a row's rectangle and a test asks isVisible(), so the window needs
        // a size and has to be shown.
        view->show();
    }

    std::vector<std::string> rowTitles()
    {
        std::vector<std::string> titles;
        auto* model = view->versionHistory()->list()->model();
        // Reads no more than two rows, so a result of size 2 means at least two rows, and a longer
        // history gives the same answer.
        for (int row = 0; row < model->rowCount() && row < 2; ++row)
            titles.push_back(model->index(row, 0).data().toString().toStdString());
        return titles;
    }
    void pick(int row)
    {
        auto* list = view->versionHistory()->list();
        // A list view takes mouse events on its viewport, and visualRect() is given in the
        // viewport's coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
    }
    std::optional<GitCommit::ID> previewed()
    {
        const auto restore = controller->versionHistory().restoreState(projectID);
        const auto* commit = restore.previewedCommit();
        // The commit is copied out because the pointer comes from the local restore state, which
        // ends with this function.
        return commit ? std::optional(*commit) : std::nullopt;
    }

    std::vector<std::string> handled;
    std::unique_ptr<LoggedInView> view;
};

TEST_F(ProjectWindowVersionHistoryPeer, TheSidebarListsBothTurnsPreviewsTheOlderAndRestoresIt)
{
    twoTurns();
    openWindow();
    ASSERT_TRUE(view->versionHistory());
    view->setVersionHistoryVisible(true);
    auto* sidebar = view->versionHistory();
    ASSERT_TRUE(spinUntil([&] { return sidebar->content() == AgentProjectVersionHistorySidebar::Content::list; }));
    EXPECT_EQ(rowTitles(), (std::vector<std::string> { "Show the temperature", "Add the forecast screen" }));
    EXPECT_FALSE(sidebar->restoreButton()->isEnabled()) << "the head is not restored onto itself";
    // HEAD is the second turn's commit, so HEAD~1 is the first turn's. The list runs newest first,
    // which makes this commit row 1 in the pick below.
    const auto older = GitCommit::ID(git(folder(projectID.rawValue()), { "rev-parse", "HEAD~1" }, true));

    pick(1);
    ASSERT_TRUE(spinUntil([&] { return previewed() == older; }, std::chrono::seconds(30))) << "previewed on the server";
    ASSERT_TRUE(spinUntil([&] { return sidebar->restoreButton()->isEnabled(); }));

    sidebar->restoreButton()->click();
    // The mode and the title are checked without waiting: the click changes both at once, while
    // the restore itself goes on and is awaited further down.
    EXPECT_EQ(view->sidebarContentMode(), Mode::conversation);
    EXPECT_EQ(view->restoreCommitTitle(), std::optional<std::string>("Add the forecast screen"));
    // The conversation says what it went back to, the version's title in bold, above the composer.
    auto* drawer = view->transcript()->composer()->drawer();
    QWidget* restored = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        restored = drawer->findChild<QWidget*>("restore");
        return restored && restored->isVisible();
    }));
    QStringList texts;
    QStringList names;
    for (const auto* label : restored->findChildren<QLabel*>()) {
        texts.push_back(label->text());
        names.push_back(label->accessibleName());
    }
    // The label holds rich text, so the bold title is matched as markup; the accessible name
    // carries the same sentence as plain text.
    EXPECT_TRUE(texts.contains("<span style=\"white-space:pre\">Restored to <b>Add the forecast screen</b></span>"))
        << texts.join('|').toStdString();
    EXPECT_TRUE(names.contains("Restored to Add the forecast screen"));
    EXPECT_TRUE(texts.contains("Sending a message overwrites version history permanently."));
    ASSERT_TRUE(spinUntil([&] { return !view->isApplyingVersionHistory() && !previewed(); }, std::chrono::seconds(30)));
    // Trees are compared, not commits: equal tree ids mean the same files whatever commit HEAD is
    // on, so the check would hold even if restoring added a commit of its own.
    EXPECT_TRUE(spinUntil([&] { return git(folder(projectID.rawValue()), { "rev-parse", "HEAD^{tree}" }, true)
                                    == git(folder(projectID.rawValue()), { "rev-parse", older.stringValue() + "^{tree}" }, true); }))
        << "the project holds the older version again";
    EXPECT_FALSE(controller->projectList().state(projectID)->restoreTimelineSubscription.value()) << "the timeline went with the sidebar";

    // Opened again, the version left behind is listed as later than the one shown, faded.
    view->setVersionHistoryVisible(true);
    auto* model = sidebar->list()->model();
    // Waiting for an opacity below 1 as well as for the rows means the exact values below are read
    // after the fade has reached the model.
    ASSERT_TRUE(spinUntil([&] {
        return sidebar->content() == AgentProjectVersionHistorySidebar::Content::list && model->rowCount() >= 2
            && model->index(0, 0).data(AgentProjectVersionHistorySidebar::opacityRole).toDouble() < 1.0;
    }, std::chrono::seconds(30)));
    EXPECT_EQ(model->index(0, 0).data().toString(), "Show the temperature");
    EXPECT_DOUBLE_EQ(model->index(0, 0).data(AgentProjectVersionHistorySidebar::opacityRole).toDouble(), 0.55);
    EXPECT_DOUBLE_EQ(model->index(1, 0).data(AgentProjectVersionHistorySidebar::opacityRole).toDouble(), 1.0);
    view->setVersionHistoryVisible(false);
}

TEST_F(ProjectWindowVersionHistoryPeer, ClosingTheWindowDuringAPreviewCancelsItThenEndsTheTimeline)
{
    twoTurns();
    openWindow();
    view->setVersionHistoryVisible(true);
    auto* sidebar = view->versionHistory();
    ASSERT_TRUE(spinUntil([&] { return sidebar->content() == AgentProjectVersionHistorySidebar::Content::list && rowTitles().size() == 2; }));
    pick(1);
    ASSERT_TRUE(spinUntil([&] { return previewed().has_value(); }, std::chrono::seconds(30)));
    // Cancel and Command-Escape are the sidebar's; here the window goes.
    handled.clear();
    // The record of requests was just cleared, so it now collects what is sent from the window's
    // destruction on. previewed() keeps working, as it asks the controller and not the window.
    view.reset();
    ASSERT_TRUE(spinUntil([&] { return !previewed(); }, std::chrono::seconds(30))) << "the preview was cancelled";
    ASSERT_TRUE(spinUntil([&] { return handled.size() >= 2; }));
    // The cancel has to reach the server before the unsubscribe. Later requests do not matter,
    // since just the first two names are compared, and the wait above makes begin() + 2 valid.
    EXPECT_EQ(std::vector<std::string>(handled.begin(), handled.begin() + 2), (std::vector<std::string> { "cancelRestorePreview", "unsubscribeResource" }));
}

} // namespace
} // namespace vorlix
