// The menu bar in the whole application, signed in against the test's own service with the
// real in-process project server behind its windows: what each window in front offers, and
// that an item acts on the window in front when it is chosen.
#include "HomeTestSupport.h"
#include "MenuItemLookup.h"
#include "ProjectWindowFixture.h"
#include "AppServer/AppServerTestSupport.h"
#include "Support/AwaitTask.h"

#include "AppServer/AppServerTestSupport.h"

#include "App/Deploy/AboutDistributingView.h"
#include "App/Icons/AgentProjectSettingsView.h"
#include "App/Kit/FocusedValues.h"
#include "App/Menus/MenuCommands.h"
#include "App/ProjectSettings/AgentProjectSettingsSheet.h"
#include "App/ProjectSettings/DistributeProjectSettingsView.h"
#include "App/ProjectSettings/ProjectSettingsSheet.h"
#include "App/ProjectEditor/ProjectFileList.h"
#include "App/ProjectEditor/ProjectView.h"
#include "App/ProjectWindow/LoggedInView.h"
#include "App/Projects/ExportAsXcodeProjectSheetModifier.h"
#include "App/Projects/UpgradeToAgentAlerts.h"
#include "App/Transcript/TranscriptView.h"
#include "AppServer/Projects/ProjectFiles.h"
#include "AppServer/Projects/ProjectIcon.h"
#include "Foundation/PropertyList/PropertyListFile.h"
#include "UIShared/Controls/SettingsHelpButton.h"
#include "Transcript/Cells/TranscriptLinkOpener.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <fstream>
#include <map>

namespace vorlix {
namespace {

using test::awaitTask;
using test::spinUntil;

// The ids the tables below look at, in this order.
const std::vector<std::string> watched { "file.newProject", "file.open", "file.share", "file.exportAsXcodeProject", "edit.focusMessageField",
    "edit.sendMessage", "view.refreshProjects", "view.versionHistory", "view.mode.appPreview", "help.sendFeedback", "help.contactUs" };

class MenuBarIntegration : public test::ProjectWindowIntegration {
protected:
    // Signed in, with agent project p1's window in front of the menus.
    ProjectWindowContent* agentProjectInFront()
    {
        signInAndLoad();
        addProject("p1", {});
        auto* window = open(test::existingAgentProject("p1"));
        EXPECT_TRUE(inFront(window));
        app->menuCommands().refresh();
        return window;
    }
    // What the menus offer now: "title" for an enabled item, "(title)" for a disabled one.
    std::map<std::string, std::string> offered()
    {
        const auto menus = app->menuCommands().commands().menus();
        std::map<std::string, std::string> items;
        for (const auto& id : watched) {
            const MenuItem* item = findMenuItem(menus, id);
            items[id] = !item ? "-" : item->isEnabled ? std::string(item->title) : "(" + std::string(item->title) + ")";
        }
        return items;
    }
};

TEST_F(MenuBarIntegration, EveryWindowShowsTheMenusAndTheyFollowTheWindowInFront)
{
    signInAndLoad();
    AppServerProjectRecord weather;
    weather.name = "Weather";
    addProject("p1", weather);
    addProject("imported", test::ServerFixture::gitHubProject(77));
    ASSERT_TRUE(spinUntil([&] { return app->gitHubAccountStore().didLoadAccount.value(); }));

    QWidget* about = app->windows().openWindow("about");
    QWidget* settings = app->windows().openWindow("settings");
    // Still an empty window: one without a size is never shown, so never in front.
    settings->resize(400, 300);
    QWidget* home = app->windows().openWindow("home-window");
    auto* fresh = open(OpenProject::makeNew(ProjectSource::agent));
    auto* agent = open(test::existingAgentProject("p1"));
    auto* imported = open(test::existingAgentProject("imported"));
    ASSERT_TRUE(fresh && agent && imported);
    for (QWidget* window : std::initializer_list<QWidget*> { about, settings, home, fresh, agent, imported }) {
        QMenuBar* bar = MenuCommands::menuBar(*window);
        ASSERT_TRUE(bar) << window->windowTitle().toStdString();
        QStringList titles;
        for (QAction* menu : bar->actions())
            titles << menu->text();
        EXPECT_EQ(titles, QStringList({ "Vorlix", "File", "Edit", "View", "Project", "Preview", "Window", "Help" }));
    }

    using Row = std::map<std::string, std::string>;
    const auto row = [](std::string share, std::string exportItem, std::string focus, std::string send, std::string refresh,
                         std::string history, std::string mode, std::string feedback) {
        return Row { { "file.newProject", "New Project" }, { "file.open", "Open…" }, { "file.share", share },
            { "file.exportAsXcodeProject", exportItem }, { "edit.focusMessageField", focus }, { "edit.sendMessage", send },
            { "view.refreshProjects", refresh }, { "view.versionHistory", history }, { "view.mode.appPreview", mode }, { "help.sendFeedback", feedback },
            { "help.contactUs", "Contact Us" } };
    };
    const Row nothing = row("(Share Copy…)", "(Export as Xcode Project…)", "(Focus Message Field)", "(Send Message)", "(Refresh Projects)",
        "(Show Version History)", "(App Preview)", "(Send Feedback)");
    // An existing project exports; a copy is shared only of a project not imported from GitHub.
    const Row project = row("Share Copy…", "Export as Xcode Project…", "Focus Message Field", "(Send Message)", "(Refresh Projects)",
        "Show Version History", "App Preview", "Send Feedback");
    Row importedRow = project;
    importedRow["file.share"] = "(Share Copy…)";
    Row homeRow = nothing;
    homeRow["view.refreshProjects"] = "Refresh Projects";
    Row freshRow = nothing;

    const struct {
        const char* name;
        QWidget* window;
        Row expected;
    } cases[] = {
        { "About", about, nothing },
        { "Settings", settings, nothing },
        { "Home", home, homeRow },
        { "new project", fresh, freshRow },
        { "agent project", agent, project },
        { "GitHub-imported agent project", imported, importedRow },
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(inFront(c.window)) << c.name;
        EXPECT_EQ(offered(), c.expected) << c.name;
    }

    // A message in the composer can be sent; while the new project is being made it cannot.
    const auto stateManager = app->projectStateManager();
    auto freshState = stateManager->state(OpenProject::makeNew(ProjectSource::agent));
    freshState->message.set("Make a weather app");
    ASSERT_TRUE(inFront(fresh));
    EXPECT_EQ(offered()["edit.sendMessage"], "Send Message");
    freshState->messageSendState.set(MessageSendState::creatingProject);
    EXPECT_EQ(offered()["edit.sendMessage"], "(Send Message)");
    freshState->messageSendState.set(MessageSendState::idle);
    freshState->message.set("");

    // The drawn bar follows: the item's enabled state changes there once the loop has turned.
    ASSERT_TRUE(inFront(agent));
    app->menuCommands().refresh();
    auto* focusItem = MenuCommands::menuBar(*agent)->findChild<QAction*>("edit.focusMessageField");
    ASSERT_TRUE(focusItem);
    EXPECT_TRUE(focusItem->isEnabled());
    ASSERT_TRUE(inFront(about));
    EXPECT_TRUE(spinUntil([&] { return !focusItem->isEnabled(); }));

    // The windows' projects finish opening first: a sign-out midway would leave their clones
    // running, with no server left to take their end, once the test is over.
    for (const char* id : { "p1", "imported" }) {
        ASSERT_TRUE(spinUntil(
            [&] {
                const auto state = controller().projectList().state(AgentProjectID(id));
                const auto content = state ? state->projectContentSubscription.value() : nullptr;
                return content && content->state().hasReceivedSnapshot;
            },
            std::chrono::seconds(60)))
            << id;
        if (auto session = app->appServer()->projectSessions().session(AgentProjectID(id)))
            test::awaitTask(session->waitForGitWork());
    }

    // Signed out, only what needs no session stays.
    app->client().signOut();
    ASSERT_TRUE(spinUntil([&] { return app->windows().projectWindowCount() == 0; }));
    ASSERT_TRUE(inFront(app->windows().window("about")));
    Row signedOut = nothing;
    signedOut["file.newProject"] = "(New Project)";
    signedOut["file.open"] = "(Open…)";
    EXPECT_EQ(offered(), signedOut);
    home = app->windows().openWindow("home-window");
    ASSERT_TRUE(inFront(home));
    EXPECT_EQ(offered(), signedOut) << "no refresh without a session";
}

TEST_F(MenuBarIntegration, AnItemChosenAfterTheFocusMovedActsOnTheWindowNowInFront)
{
    signInAndLoad();
    addProject("p1", {});
    addProject("p2", {});
    auto* first = open(test::existingAgentProject("p1"));
    auto* second = open(test::existingAgentProject("p2"));
    ASSERT_TRUE(first && second && first->loggedInView() && second->loggedInView());
    ASSERT_TRUE(inFront(first));
    app->menuCommands().refresh();

    // The View menu is opened in the first window's bar and its entry taken; the menu closes
    // as the second window comes forward (no window comes forward over an open menu), and the
    // entry is chosen then, as its shortcut would.
    QMenuBar* bar = MenuCommands::menuBar(*first);
    auto* view = bar->findChild<QMenu*>("view");
    ASSERT_TRUE(view);
    view->popup(bar->mapToGlobal(QPoint(0, bar->height())));
    ASSERT_TRUE(spinUntil([&] { return view->isVisible(); }));
    QAction* sourceFiles = nullptr;
    for (QAction* action : view->actions()) {
        if (action->objectName() == "view.mode.sourceFiles")
            sourceFiles = action;
    }
    ASSERT_TRUE(sourceFiles);
    EXPECT_TRUE(sourceFiles->isEnabled());
    view->hide();
    ASSERT_TRUE(inFront(second));
    sourceFiles->trigger();
    EXPECT_EQ(second->loggedInView()->selectedDetailPanel(), DetailPanel::sourceFiles);
    EXPECT_EQ(first->loggedInView()->selectedDetailPanel(), DetailPanel::appPreview);
}

TEST_F(MenuBarIntegration, ShortcutsReachTheMenusFromTheWindowInFront)
{
    signInAndLoad();
    QWidget* home = app->windows().openWindow("home-window");
    ASSERT_TRUE(inFront(home));
    app->menuCommands().refresh();
    const bool wrapping = app->appStateManager().isSourceEditorLineWrappingEnabled();
    QTest::keyClick(home, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(app->appStateManager().isSourceEditorLineWrappingEnabled(), !wrapping);
    EXPECT_EQ(m_defaults->boolValue(SourceEditorLineWrappingProperty::key), !wrapping);

    // About, twice: one window, brought forward.
    app->menuCommands().perform("app.about");
    QWidget* about = app->windows().window("about");
    ASSERT_TRUE(about);
    ASSERT_TRUE(inFront(home));
    app->menuCommands().perform("app.about");
    EXPECT_EQ(app->windows().window("about"), about);
    EXPECT_TRUE(about->isVisible());

    // New Project from Home opens a new agent project's window and closes Home.
    ASSERT_TRUE(inFront(home));
    QTest::keyClick(home, Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(spinUntil([&] { return app->windows().projectWindow(OpenProject::makeNew(ProjectSource::agent)) != nullptr; }));
    EXPECT_FALSE(home->isVisible());
}

TEST_F(MenuBarIntegration, ContactUsWritesToSupportWithTheUsersIdentifierOnceSignedIn)
{
    std::vector<QUrl> opened;
    TranscriptLinkOpener::setOpener([&](const QUrl& url) { opened.push_back(url); });
    app->menuCommands().perform("help.contactUs");
    signInAndLoad();
    app->menuCommands().perform("help.contactUs");
    TranscriptLinkOpener::setOpener({});
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].scheme(), "mailto");
    EXPECT_FALSE(opened[0].path().isEmpty());
    EXPECT_EQ(opened[0].query(QUrl::FullyDecoded), "subject=Vorlix Support");
    EXPECT_EQ(opened[1].query(QUrl::FullyDecoded), "subject=Vorlix Support [ID: u1]");
}

TEST_F(MenuBarIntegration, ProjectSettingsOnAnAgentProjectShowsItsIconSheetAndClosingItLetsItOpenAgain)
{
    ProjectWindowContent* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(window = agentProjectInFront());
    auto* view = window->loggedInView();
    auto* sheet = view->agentProjectSettingsSheet();
    ASSERT_TRUE(sheet);
    // Closed by its own button once and by Escape the next time; either way it opens again.
    for (const bool byButton : { true, false }) {
        app->menuCommands().perform("project.projectSettings");
        ASSERT_TRUE(spinUntil([&] { return sheet->dialog() && sheet->dialog()->isVisible(); })) << byButton;
        EXPECT_TRUE(view->showAgentProjectSettings().value());
        EXPECT_FALSE(view->showProjectSettings().value()) << "not the classic project's settings";
        EXPECT_EQ(sheet->dialog()->size(), QSize(600, 600));
        EXPECT_EQ(sheet->dialog()->parentWidget()->window(), window->window()) << "a sheet of this window";
        ASSERT_TRUE(sheet->view());
        EXPECT_TRUE(sheet->view()->isVisible());
        if (byButton) {
            QPushButton* done = nullptr;
            for (auto* button : sheet->view()->findChildren<QPushButton*>())
                if (button->text() == "Done")
                    done = button;
            ASSERT_TRUE(done);
            QTest::mouseClick(done, Qt::LeftButton);
        } else {
            QTest::keyClick(sheet->dialog(), Qt::Key_Escape);
        }
        ASSERT_TRUE(spinUntil([&] { return !sheet->dialog(); })) << byButton;
        EXPECT_FALSE(view->showAgentProjectSettings().value()) << byButton;
    }
}

TEST_F(MenuBarIntegration, TheDistributionHelpSheetsBackButtonClosesIt)
{
    ProjectWindowContent* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(window = agentProjectInFront());
    auto* view = window->loggedInView();
    app->menuCommands().perform("project.distributeApp");
    ASSERT_TRUE(spinUntil([&] { return view->projectSettingsSheet()->agentDistributePage() != nullptr; }));
    auto* page = view->projectSettingsSheet()->agentDistributePage();
    auto* help = page->findChild<SettingsHelpButton*>();
    ASSERT_TRUE(help);
    ASSERT_TRUE(spinUntil([&] { return help->isVisible(); }));
    const auto shownHelp = [&]() -> AboutDistributingView* {
        // The view declares no meta-object of its own: findChildren cannot tell it apart.
        for (auto* widget : page->window()->findChildren<QWidget*>())
            if (auto* about = dynamic_cast<AboutDistributingView*>(widget); about && about->isVisible())
                return about;
        return nullptr;
    };
    QTest::mouseClick(help, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return shownHelp() != nullptr; }));
    EXPECT_TRUE(help->showHelpContent().value());
    QTest::mouseClick(shownHelp()->backButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return shownHelp() == nullptr; }));
    EXPECT_FALSE(help->showHelpContent().value());
    EXPECT_TRUE(page->isVisible()) << "only the help sheet goes";
}

TEST_F(MenuBarIntegration, ThePictureChosenInTheIconSheetThatProjectSettingsOpensIsSavedIntoTheProject)
{
    // The service keeps the agent projects made through it.
    auto routes = std::make_shared<test::AgentProjectRoutes>();
    m_answer = [routes](const test::HttpRequest& request) { return routes->answer(request); };
    ASSERT_NO_FATAL_FAILURE(signInAndLoad());
    const auto project = awaitTask(controller().createProject(std::nullopt, "Icons", SupportedPlatforms(true, false, false, false), SystemAdditions {}));
    ASSERT_TRUE(spinUntil([&] { return controller().projectList().state(project) && controller().projectList().state(project)->projectUpdatedAt.value(); }));
    auto* window = open(OpenProject::existing(ProjectReference(project)));
    ASSERT_TRUE(inFront(window));
    app->menuCommands().refresh();
    app->menuCommands().perform("project.projectSettings");
    auto* sheet = window->loggedInView()->agentProjectSettingsSheet();
    ASSERT_TRUE(spinUntil([&] { return sheet->dialog() && sheet->dialog()->isVisible() && sheet->view(); }));
    QPushButton* choose = nullptr;
    for (auto* button : sheet->view()->findChildren<QPushButton*>())
        if (button->accessibleName() == "Choose App Icon")
            choose = button;
    ASSERT_TRUE(choose);

    QImage image(1024, 1024, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    const auto file = test::temporaryRoot() / "Icon.png";
    ASSERT_TRUE(image.save(QString::fromStdString(file.string())));
    const auto png = readBoundedFile(file, 1 << 24);
    ASSERT_TRUE(png);
    // The open panel the button shows, answered as a person types the file's path into it. A
    // panel still busy reading its folder may take the keys before it takes the Return: the
    // answer is typed again until the panel goes, and a panel that never goes is closed, so the
    // test fails rather than waiting for ever.
    bool answered = false;
    int ticks = 0;
    QTimer panel;
    QObject::connect(&panel, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* name = dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
        if (!name || !name->isVisible() || ++ticks % 10 != 1)
            return;
        if (ticks > 600) {
            dialog->reject();
            return;
        }
        answered = true;
        name->clear();
        QTest::keyClicks(name, QString::fromStdString(file.string()));
        QTest::keyClick(name, Qt::Key_Return);
    });
    panel.start(50);
    QTest::mouseClick(choose, Qt::LeftButton);
    panel.stop();
    ASSERT_TRUE(answered) << "no open panel was shown";

    const auto saved = app->appServer()->agentProvisioning().projectDirectoryURL(project) / project_icon::appIconImagePath;
    EXPECT_TRUE(spinUntil([&] { return readBoundedFile(saved, 1 << 24) == png; })) << "the picture did not reach the project";
    EXPECT_EQ(sheet->view()->viewModel().appIcon.value(), (AgentAppIcon { AgentAppIcon::Image { *png } }));
    EXPECT_EQ(choose->text(), "Change\u2026");
}

TEST_F(MenuBarIntegration, EditDeleteAsksAboutTheSelectedFilesWhileTheFileTreeHasTheFocus)
{
    ProjectWindowContent* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(window = agentProjectInFront());
    const auto folder = app->appServer()->agentProvisioning().projectDirectoryURL(AgentProjectID("p1"));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "Main.swift") << "let a = 1\n";
    awaitTask(app->appServer()->projectFiles().rescanProject(AgentProjectID("p1")));
    window->loggedInView()->setSelectedDetailPanel(ProjectView::DetailPanel::sourceFiles);
    auto* files = window->loggedInView()->projectView()->fileList();
    ASSERT_TRUE(files);
    auto* outline = files->list()->fullOutline();
    ASSERT_TRUE(spinUntil([&] { return files->list()->fullModel().indexOf(ProjectFilePath("Main.swift")).isValid() && outline->isVisible(); }));
    const auto deleteEnabled = [&] {
        app->menuCommands().refresh();
        return test::menuItem(app->menuCommands().commands().menus(), "edit.delete").isEnabled;
    };

    // The composer has the focus: the files are not Delete's to take.
    auto* composer = window->loggedInView()->transcript()->composer();
    composer->setFocus();
    ASSERT_TRUE(spinUntil([&] { return composer->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == composer; }));
    EXPECT_FALSE(deleteEnabled());

    // A click on the file's row selects it and gives the tree the focus: Delete asks about it.
    const QModelIndex row = files->list()->fullModel().indexOf(ProjectFilePath("Main.swift"));
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualRect(row).center());
    ASSERT_TRUE(spinUntil([&] { return controller().fileEditing().selectedPathsBinding(AgentProjectID("p1")).get() == std::set { ProjectFilePath("Main.swift") }; }));
    ASSERT_TRUE(spinUntil(deleteEnabled));
    app->menuCommands().perform("edit.delete");
    ASSERT_TRUE(files->deleteConfirmation());
    EXPECT_EQ(files->deleteConfirmation()->text(), QString::fromUtf8("Do you want to move \u201cMain.swift\u201d to the Trash?"));
    QTest::keyClick(files->deleteConfirmation(), Qt::Key_Escape);
    EXPECT_TRUE(spinUntil([&] { return files->pendingDeletePaths().empty(); }));
    EXPECT_TRUE(std::filesystem::exists(folder / "Main.swift"));

    // The filter field edits its own text with Delete.
    auto* filter = files->list()->filterField()->findChild<QLineEdit*>();
    ASSERT_TRUE(filter);
    QTest::mouseClick(filter, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !deleteEnabled(); }));
}

TEST_F(MenuBarIntegration, UpgradeFollowsTheSessionsClassicRecordAndShareCopyStaysBesideTheVersionHistory)
{
    signInAndLoad();
    const auto classic = [](const std::string& id) {
        ClassicProject record;
        record.id = ClassicProjectID(id);
        record.name = "Classic " + id;
        return record;
    };
    const auto session = app->client().session();
    session->store({}, {}, { classic("c1") });
    auto* held = open(OpenProject::existing(ProjectReference(ClassicProjectID("c1"))));
    auto* later = open(OpenProject::existing(ProjectReference(ClassicProjectID("c2"))));
    ASSERT_TRUE(held && later && held->loggedInView() && later->loggedInView());
    const auto upgrade = [&] {
        const auto menus = app->menuCommands().commands().menus();
        const MenuItem* item = findMenuItem(menus, "file.upgradeToAgent");
        return !item ? "-" : item->isEnabled ? "enabled" : "disabled";
    };

    // The project whose record the session holds can be upgraded from the File menu.
    ASSERT_TRUE(inFront(held));
    EXPECT_STREQ(upgrade(), "enabled");
    app->menuCommands().perform("file.upgradeToAgent");
    ASSERT_TRUE(held->loggedInView()->upgradeAlerts()->pendingProject());
    EXPECT_EQ(held->loggedInView()->upgradeAlerts()->pendingProject()->id, ClassicProjectID("c1"));

    // One the session does not hold has nothing to upgrade until its record arrives; the drawn
    // bar follows without the focus moving.
    ASSERT_TRUE(inFront(later));
    EXPECT_STREQ(upgrade(), "disabled");
    app->menuCommands().perform("file.upgradeToAgent");
    EXPECT_FALSE(later->loggedInView()->upgradeAlerts()->pendingProject());
    app->menuCommands().refresh();
    auto* drawn = MenuCommands::menuBar(*later)->findChild<QAction*>("file.upgradeToAgent");
    ASSERT_TRUE(drawn);
    EXPECT_FALSE(drawn->isEnabled());
    session->store({}, {}, { classic("c2") });
    EXPECT_TRUE(spinUntil([&] { return drawn->isEnabled(); }));
    EXPECT_STREQ(upgrade(), "enabled");

    // An agent project's copy can be shared while its version history is shown.
    addProject("p1", {});
    auto* agent = open(test::existingAgentProject("p1"));
    ASSERT_TRUE(inFront(agent) && agent->loggedInView());
    agent->loggedInView()->setVersionHistoryVisible(true);
    ASSERT_TRUE(agent->loggedInView()->isRestoreModeActive());
    EXPECT_EQ(offered()["file.share"], "Share Copy…");
    app->menuCommands().perform("file.share");
    EXPECT_TRUE(agent->loggedInView()->isShowingSharePicker().value());
    agent->loggedInView()->setVersionHistoryVisible(false);
}

TEST_F(MenuBarIntegration, ExportAsXcodeProjectStartsTheExportWhileTheVersionHistoryIsShown)
{
    ProjectWindowContent* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(window = agentProjectInFront());
    auto* view = window->loggedInView();
    QMenuBar* bar = MenuCommands::menuBar(*window);
    ASSERT_TRUE(bar);
    // The drawn entries, as the user chooses them.
    const auto drawn = [&](const char* id) {
        app->menuCommands().refresh();
        return bar->findChild<QAction*>(QString::fromUtf8(id));
    };
    QAction* showHistory = drawn("view.versionHistory");
    ASSERT_TRUE(showHistory && showHistory->isEnabled());
    showHistory->trigger();
    ASSERT_TRUE(view->isRestoreModeActive());
    ASSERT_TRUE(spinUntil([&] { return drawn("view.versionHistory")->text() == QStringLiteral("Hide Version History"); }));

    QAction* exportEntry = drawn("file.exportAsXcodeProject");
    ASSERT_TRUE(exportEntry);
    EXPECT_TRUE(exportEntry->isEnabled());
    exportEntry->trigger();
    EXPECT_EQ(view->projectForExportAsXcode(), ProjectReference(AgentProjectID("p1")));
    EXPECT_EQ(view->sidebarContentMode(), LoggedInView::SidebarContentMode::versionHistory) << "the history stays shown";
    view->exportModifier()->setProjectReference(std::nullopt);
    view->setVersionHistoryVisible(false);
}

} // namespace
} // namespace vorlix
