// The whole application's windows as the X server shows them, driven with real clicks: the
// composer's "New Session" of a GitHub project under review, Delete in the file tree with the
// Edit menu open, and Home's empty agent list for an account that still has classic projects.
// The pictures are kept in the build folder to look at.
#include "App/Screens/ScreensDesktop.h"
#include "App/ProjectWindowFixture.h"

#include "App/Composer/InputField.h"
#include "App/Composer/InputFieldDrawer.h"
#include "App/Home/HomeView.h"
#include "App/Home/ProjectList.h"
#include "App/Menus/MenuCommands.h"
#include "App/ProjectEditor/ProjectFileList.h"
#include "App/ProjectEditor/ProjectView.h"
#include "App/ProjectWindow/LoggedInView.h"
#include "App/Transcript/TranscriptView.h"
#include "AppServer/Projects/ProjectFiles.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <fstream>

namespace vorlix {
namespace {

using test::awaitTask;
using test::spinUntil;

// Adds whole-screen pictures to the integration fixture, which supplies the application, the
// sign-in and the project helpers used by the tests below.
class ProjectWindowScreens : public test::ProjectWindowIntegration {
protected:
    // The whole screen, so that open menus and dialogs are in the picture.
    static void keepScreen(QWidget& window, const std::string& name)
    {
        QTest::qWait(300);
        test::keep(window.screen()->grabWindow(0).toImage(), name);
    }
};

// Records made here share one import id, repository and branch, which makes them sessions of the
// same import. A used record also has a conversation whose last message has the record's own
// update time; an unused one is left without conversations.
AppServerProjectRecord imported(double updatedAt, bool used)
{
    AppServerProjectRecord record;
    record.githubImport = GitHubImport { GitHubImport::ID("import-1"), "octo/app", 77, "main" };
    record.updatedAt = Date(updatedAt);
    if (used) {
        Conversation conversation;
        conversation.id = Conversation::ID("c1");
        conversation.name = "Dark mode";
        conversation.lastMessageAt = Date(updatedAt);
        record.conversations = { conversation };
    }
    return record;
}

// The pull request address is set on the app server's side and has to reach the composer's drawer
// before the button appears. The click is then judged by the project the same window shows, not by
// a new window.
TEST_F(ProjectWindowScreens, NewSessionUnderReviewMovesTheWindowToTheImportsUnusedSession)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Tests/Support/run-under-xvfb";
    // A fatal assertion inside a helper leaves only that helper. The wrapper ends the test as
    // well, so nothing below runs on a half-finished setup.
    ASSERT_NO_FATAL_FAILURE(signInAndLoad());
    // Two projects of one import: the one worked on, and a newer-made one nobody has used yet.
    ASSERT_NO_FATAL_FAILURE(addProject("worked", imported(30, true)));
    ASSERT_NO_FATAL_FAILURE(addProject("fresh", imported(20, false)));
    const AgentProjectID worked("worked");
    auto* window = open(test::existingAgentProject("worked"));
    ASSERT_TRUE(window);
    window->resize(1200, 760);
    ASSERT_TRUE(inFront(window) && QTest::qWaitForWindowExposed(window));
    // The content is null until the project is subscribed to, and the snapshot follows later. Only
    // then is the pull request address set, as a change to a project that is already loaded.
    ASSERT_TRUE(spinUntil([&] {
        const auto& content = controller().projectList().state(worked)->projectContentSubscription.value();
        return content && content->state().hasReceivedSnapshot;
    }));
    // The branch is up for review: the composer offers a new session.
    app->appServer()->projectFiles().setCurrentBranchPullRequestURL(QUrl("https://github.com/octo/app/pull/3"), "feature", worked);
    auto* drawer = window->loggedInView()->transcript()->composer()->drawer();
    QPushButton* newSession = nullptr;
    // The buttons are fetched afresh on each pass, because the drawer's set can change while
    // waiting. The pointer from the last pass is the one clicked.
    ASSERT_TRUE(spinUntil([&] {
        const auto buttons = drawer->trailingButtons();
        newSession = buttons.empty() ? nullptr : buttons.front();
        return newSession && newSession->isVisible() && newSession->text() == "New Session";
    }));
    keepScreen(*window, "new-session-offered.png");

    QTest::mouseClick(newSession, Qt::LeftButton);
    // This check does not stop the test, so the second picture is kept even when the window stays
    // where it was.
    EXPECT_TRUE(spinUntil([&] { return window->project() == test::existingAgentProject("fresh"); }))
        << "the window did not move to the unused session";
    // An unused session is taken as it is: no clone of the repository is started.
    EXPECT_EQ(controller().projectList().projectIDs().size(), 2u);
    keepScreen(*window, "new-session-moved.png");
}

// Selection, focus, menu and confirmation follow one another, each waited for before the next
// click. The dialog is cancelled at the end, so the file has to survive.
TEST_F(ProjectWindowScreens, TheEditMenusDeleteActsOnTheFileTreeWhileItHasTheFocus)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Tests/Support/run-under-xvfb";
    ASSERT_NO_FATAL_FAILURE(signInAndLoad());
    ASSERT_NO_FATAL_FAILURE(addProject("p1", {}));
    const auto folder = app->appServer()->agentProvisioning().projectDirectoryURL(AgentProjectID("p1"));
    // The folder and file are made before the window opens. The stream is a temporary, so the file
    // is written and closed by the end of that statement.
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "Main.swift") << "let a = 1\n";
    auto* window = open(test::existingAgentProject("p1"));
    ASSERT_TRUE(window);
    window->resize(1200, 760);
    ASSERT_TRUE(inFront(window));
    window->loggedInView()->setSelectedDetailPanel(ProjectView::DetailPanel::sourceFiles);
    auto* files = window->loggedInView()->projectView()->fileList();
    ASSERT_TRUE(files);
    auto* outline = files->list()->fullOutline();
    // The row is looked up again after the wait, since a model index should not be kept while the
    // model may still change.
    ASSERT_TRUE(spinUntil([&] { return files->list()->fullModel().indexOf(ProjectFilePath("Main.swift")).isValid() && outline->isVisible(); }));
    const QModelIndex row = files->list()->fullModel().indexOf(ProjectFilePath("Main.swift"));
    // An item view takes mouse clicks on its viewport, and visualRect is given in the viewport's
    // coordinates.
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualRect(row).center());
    ASSERT_TRUE(spinUntil([&] { return outline->hasFocus(); }));

    QMenuBar* bar = MenuCommands::menuBar(*window);
    ASSERT_TRUE(bar);
    auto* edit = bar->findChild<QMenu*>("edit");
    ASSERT_TRUE(edit);
    // A real click on the title, so the menu opens the way a user opens it, with the focus last
    // placed in the file tree.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(edit->menuAction()).center());
    ASSERT_TRUE(spinUntil([&] { return edit->isVisible(); }));
    QAction* remove = edit->findChild<QAction*>("edit.delete");
    ASSERT_TRUE(remove);
    ASSERT_TRUE(spinUntil([&] { return remove->isEnabled(); })) << "Delete is off while the file tree has the focus";
    keepScreen(*window, "file-tree-edit-menu-delete.png");
    QTest::mouseClick(edit, Qt::LeftButton, {}, edit->actionGeometry(remove).center());
    // The confirmation is null until Delete has been chosen, so it is tested before its
    // visibility.
    ASSERT_TRUE(spinUntil([&] { return files->deleteConfirmation() && files->deleteConfirmation()->isVisible(); }));
    EXPECT_EQ(files->deleteConfirmation()->text(), QString::fromUtf8("Do you want to move \u201cMain.swift\u201d to the Trash?"));
    keepScreen(*window, "file-tree-move-to-trash.png");
    // Escape declines the move. The list of pending paths could also be empty after a finished
    // delete, so the file's existence is what tells the two apart.
    QTest::keyClick(files->deleteConfirmation(), Qt::Key_Escape);
    EXPECT_TRUE(spinUntil([&] { return files->pendingDeletePaths().empty(); }));
    EXPECT_TRUE(std::filesystem::exists(folder / "Main.swift"));
}

// The account has one classic project and no agent projects. The list shows agent projects, so it
// counts as empty although the service returns "Weather".
TEST_F(ProjectWindowScreens, AnEmptyAgentListOffersTheUpgradeOfTheAccountsClassicProjects)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Tests/Support/run-under-xvfb";
    // Set before the sign-in, so that requests made while loading already get this answer. For
    // other paths the function returns no answer of its own.
    m_answer = [](const test::HttpRequest& request) -> std::optional<test::HttpResponse> {
        if (request.path == "/projects")
            return test::HttpResponse::json(200, JSON({ { "projects", JSON::array({ test::projectJSON("c1", "Weather") }) } }).dump());
        return std::nullopt;
    };
    ASSERT_NO_FATAL_FAILURE(signInAndLoad());
    QWidget* shown = home();
    ASSERT_TRUE(shown);
    shown->resize(1000, 680);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
    // Without a HomeView the list becomes null and the assertion below reports it, where a direct
    // call would crash.
    auto* list = shown->findChild<HomeView*>() ? shown->findChild<HomeView*>()->projectList() : nullptr;
    ASSERT_TRUE(list);
    ASSERT_FALSE(list->source().isClassic());
    ASSERT_TRUE(spinUntil([&] { return list->shown() == ProjectList::Shown::noProjects; }));
    // findChild also returns hidden buttons, so finding one is not enough and its visibility is
    // waited for separately.
    for (const char* name : { "new-project-button", "upgrade-classic-project-button", "more-information-button" }) {
        auto* button = list->findChild<QPushButton*>(name);
        ASSERT_TRUE(button) << name;
        EXPECT_TRUE(spinUntil([&] { return button->isVisible(); })) << name;
    }
    keepScreen(*shown, "home-no-agent-projects-with-classic.png");
}

} // namespace
} // namespace vorlix
