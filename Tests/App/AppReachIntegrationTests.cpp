// What the user reaches in the whole application, signed in against the test's own service with
// the real in-process project server: Home's sidebar and its Delete command, the list's icons,
// the settings' simulator limit reaching the device pool, the runtimes a project window asks
// for, and the icons every window draws.
#include "ProjectWindowFixture.h"

#include "App/Home/BetaBadge.h"
#include "App/Home/HomeView.h"
#include "App/Home/ProjectList.h"
#include "App/Home/SettingsButton.h"
#include "App/Home/TableContent.h"
#include "App/Kit/Icon.h"
#include "App/Menus/MenuCommands.h"
#include "App/Settings/AppSettingsView.h"
#include "ProjectProtocol/SimulatorSetup/SimulatorSetupManager.h"
#include "MenuItemLookup.h"
#include "Simulator/Models/SimulatorBudget.h"
#include "Simulator/SimulatorHosting/EmbeddedDevicePool.h"
#include "Simulator/SimulatorHosting/SimulatorBudgetCoordinator.h"
#include "Graphics/Symbols/Icons.h"
#include "Support/Widgets/WidgetLookup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

namespace vorlix {
namespace {

using test::spinUntil;

class AppReach : public test::ProjectWindowIntegration {
protected:
    VorlixApp::Options appOptions() override
    {
        auto options = SignedInAppIntegration::appOptions();
        if (storedBudget)
            setSettingValue<SimulatorBudget::Setting>(*options.defaults, *storedBudget);
        return options;
    }
    void TearDown() override
    {
        ProjectWindowIntegration::TearDown();
        // The pool is the process's: the next test finds the budget it had before this one.
        test::awaitTask(EmbeddedDevicePool::shared().updateBudget(budgetBefore));
    }

    HomeView* homeView() { return home() ? home()->findChild<HomeView*>() : nullptr; }
    ProjectList* list() { return homeView() ? homeView()->projectList() : nullptr; }
    // The Edit menu's Delete as the menu bar offers it now.
    bool deleteIsEnabled()
    {
        app->menuCommands().refresh();
        return test::menuItem(app->menuCommands().commands().menus(), "edit.delete").isEnabled;
    }
    // The delete question on show over the list, as a screen reader finds it; none while none is.
    static QMessageBox* shownDeleteDialog(ProjectList& shown)
    {
        for (auto* box : shown.findChildren<QMessageBox*>("delete-confirmation"))
            if (box->isVisible())
                return box;
        return nullptr;
    }
    // The Delete command's question, once it is on show.
    QMessageBox* deleteDialog(ProjectList& shown)
    {
        spinUntil([&] { return shownDeleteDialog(shown) != nullptr; });
        return shownDeleteDialog(shown);
    }
    static void click(QMessageBox* box, const QString& title)
    {
        ASSERT_TRUE(box);
        for (auto* button : box->buttons())
            if (button->text() == title) {
                button->click();
                return;
            }
        FAIL() << "no button " << title.toStdString();
    }
    void addProjects(std::initializer_list<const char*> names)
    {
        for (const char* name : names) {
            AppServerProjectRecord record;
            record.name = name;
            addProject(std::string("p-") + name, record);
        }
    }

    std::optional<SimulatorBudget> storedBudget;
    SimulatorBudget budgetBefore = EmbeddedDevicePool::shared().budgetCoordinator().budget();
};

TEST_F(AppReach, AccountSettingsAtTheFootOfTheSidebarOpensSettingsOnTheAccountPane)
{
    ASSERT_NO_FATAL_FAILURE(signInAndLoad());
    // The settings were last left on another pane.
    app->openSettings()(AppSettingsTab::interface);
    auto* settings = dynamic_cast<AppSettingsView*>(app->windows().window(AppSettingsView::windowID));
    ASSERT_TRUE(settings);
    settings->close();
    ASSERT_TRUE(inFront(home()));

    // The sidebar starts hidden for a user without classic projects: shown with its toggle.
    QTest::mouseClick(home()->findChild<QAbstractButton*>("sidebar-toggle"), Qt::LeftButton);
    auto* button = test::widgetOfType<SettingsButton>(home(), "account-settings");
    ASSERT_TRUE(button) << "no Account Settings in the sidebar";
    EXPECT_EQ(button->text(), "Account Settings");
    EXPECT_TRUE(button->isVisibleTo(home()));
    // Along the sidebar's bottom edge, below the list.
    auto* sidebar = home()->findChild<QListWidget*>("home-sidebar");
    ASSERT_TRUE(sidebar);
    EXPECT_GE(button->mapTo(home(), QPoint(0, 0)).y(), sidebar->mapTo(home(), QPoint(0, sidebar->height())).y());

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(spinUntil([&] { return settings->isVisible(); }));
    EXPECT_EQ(settings->currentTab(), AppSettingsTab::account);
}

TEST_F(AppReach, TheAgentTabOfAUserWithClassicProjectsExplainsAgentProjectsInAPopover)
{
    m_answer = [](const test::HttpRequest& request) -> std::optional<test::HttpResponse> {
        if (request.path == "/projects" && request.method == "GET")
            return test::HttpResponse::json(200, JSON({ { "projects", JSON::array({ test::projectJSON("c1", "Weather") }) } }).dump());
        return std::nullopt;
    };
    ASSERT_NO_FATAL_FAILURE(signInAndLoad());
    ASSERT_TRUE(spinUntil([&] { return app->client().session()->hasNonLearnProject(); }));
    homeView()->setSidebarShown(true);
    // One badge, over the sidebar's "Agent" row; "Classic" has none.
    auto* sidebar = homeView()->findChild<QListWidget*>("home-sidebar");
    ASSERT_TRUE(sidebar);
    const auto rowWidget = [&](const char* title) -> QWidget* {
        for (int row = 0; row < sidebar->count(); ++row)
            if (sidebar->item(row)->text() == title)
                return sidebar->itemWidget(sidebar->item(row));
        return nullptr;
    };
    ASSERT_TRUE(spinUntil([&] { return rowWidget("Agent") && test::widgetOfType<BetaBadge>(rowWidget("Agent")); }));
    BetaBadge* badge = test::widgetOfType<BetaBadge>(rowWidget("Agent"));
    EXPECT_EQ(badge->objectName(), "agent-more-info");
    EXPECT_EQ(badge->accessibleName(), "More Info");
    EXPECT_FALSE(rowWidget("Classic")) << "the classic tab has no badge";

    EXPECT_FALSE(badge->isShowingPopover());
    QTest::mouseClick(badge, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return badge->isShowingPopover(); }));
    EXPECT_EQ(badge->popover()->objectName(), "agent-popover");
    // A second press while it shows opens no second one.
    QPointer<QWidget> first = badge->popover();
    badge->click();
    EXPECT_EQ(badge->popover(), first.data());
}

TEST_F(AppReach, DeleteAsksAboutTheSelectionAndIsOfferedOnlyWithOne)
{
    ASSERT_NO_FATAL_FAILURE(signInAndLoad());
    ASSERT_NO_FATAL_FAILURE(addProjects({ "Alpha", "Beta" }));
    ASSERT_TRUE(inFront(home()));
    ProjectList* shown = list();
    ASSERT_TRUE(shown);
    ASSERT_TRUE(spinUntil([&] { return shown->items().size() == 2; }));

    // Nothing selected: the command is off and the key does nothing.
    EXPECT_FALSE(deleteIsEnabled());
    QTest::keyClick(home(), Qt::Key_Delete);
    test::settle();
    EXPECT_FALSE(shownDeleteDialog(*shown));

    // The list mode: a row picked, the Delete key asks about it; Cancel keeps it.
    QTest::mouseClick(home()->findChild<QAbstractButton*>("display-mode-list"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return shown->table() != nullptr; }));
    TableContent* table = shown->table();
    table->setFocus();
    const int alpha = shown->items().front().name(&controller()) == "Alpha" ? 0 : 1;
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(alpha, 0)).center());
    ASSERT_TRUE(spinUntil([&] { return shown->selectionTracker().selectedProjects().size() == 1; }));
    EXPECT_TRUE(spinUntil([&] { return deleteIsEnabled(); }));
    QTest::keyClick(table, Qt::Key_Delete);
    QMessageBox* asked = deleteDialog(*shown);
    ASSERT_TRUE(asked) << "the Delete key raised no confirmation";
    EXPECT_EQ(asked->text(), "Are you sure that you want to delete Alpha?");
    EXPECT_EQ(asked->informativeText(), "This operation cannot be undone.");
    click(asked, "Cancel");
    test::settle();
    EXPECT_TRUE(controller().projectList().state(AgentProjectID("p-Alpha")));
    ASSERT_TRUE(inFront(home()));

    // A search that hides the selected project: the question no longer names it.
    auto* search = home()->findChild<QLineEdit*>("project-search");
    ASSERT_TRUE(search);
    QTest::keyClicks(search, "Beta");
    ASSERT_TRUE(spinUntil([&] { return shown->items().size() == 1; }));
    ASSERT_EQ(shown->selectionTracker().selectedProjects().size(), 1u);
    ASSERT_TRUE(spinUntil([&] { return deleteIsEnabled(); }));
    app->menuCommands().perform("edit.delete");
    asked = deleteDialog(*shown);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->text(), "Are you sure that you want to delete this project?");
    click(asked, "Cancel");
    test::settle();
    search->clear();
    ASSERT_TRUE(spinUntil([&] { return shown->items().size() == 2; }));
    EXPECT_TRUE(controller().projectList().state(AgentProjectID("p-Alpha")));
    ASSERT_TRUE(inFront(home()));
    table->setFocus();

    // The Edit menu's Delete with both selected: confirmed, both go.
    QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return shown->selectionTracker().selectedProjects().size() == 2; }));
    ASSERT_TRUE(spinUntil([&] { return deleteIsEnabled(); }));
    app->menuCommands().perform("edit.delete");
    asked = deleteDialog(*shown);
    ASSERT_TRUE(asked) << "the menu's Delete raised no confirmation";
    EXPECT_EQ(asked->text(), "Are you sure that you want to delete 2 projects?");
    click(asked, "Delete");
    EXPECT_TRUE(spinUntil([&] { return !controller().projectList().state(AgentProjectID("p-Alpha")) && !controller().projectList().state(AgentProjectID("p-Beta")); }));
    EXPECT_TRUE(spinUntil([&] { return !deleteIsEnabled(); }));
}

TEST_F(AppReach, TheListModeAsksForAnAgentProjectsIconAndShowsTheDefaultForOneWithout)
{
    ASSERT_NO_FATAL_FAILURE(signInAndLoad());
    ASSERT_NO_FATAL_FAILURE(addProjects({ "Plain" }));
    const AgentProjectID plain("p-Plain");
    ASSERT_TRUE(inFront(home()));
    QTest::mouseClick(home()->findChild<QAbstractButton*>("display-mode-list"), Qt::LeftButton);
    ProjectList* shown = list();
    ASSERT_TRUE(shown && spinUntil([&] { return shown->table() != nullptr && shown->table()->isVisible(); }));
    shown->table()->viewport()->repaint();

    ASSERT_TRUE(spinUntil([&] { return controller().fileEditing().iconSubscription(plain) != nullptr; }))
        << "the table never asked for the project's icon";
    // Once the server has answered, the icon is the composed default, not the placeholder.
    EXPECT_TRUE(spinUntil([&] {
        const auto picture = Icon::picture(shown->items().front(), &controller());
        return picture.composed.has_value() || picture.imageBytes.has_value();
    }));
}

// A limit stored before the application starts.
class AppReachWithStoredLimit : public AppReach {
protected:
    AppReachWithStoredLimit() { storedBudget = SimulatorBudget::fixed(2); }
};

TEST_F(AppReachWithStoredLimit, TheSimulatorLimitReachesTheDevicePoolAtLaunchAndOnEveryChoice)
{
    EXPECT_TRUE(spinUntil([] { return EmbeddedDevicePool::shared().budgetCoordinator().budget() == SimulatorBudget::fixed(2); }));

    app->openSettings()(AppSettingsTab::appPreview);
    auto* settings = app->windows().window(AppSettingsView::windowID);
    ASSERT_TRUE(inFront(settings));
    auto* picker = settings->findChild<QComboBox*>("maximum-app-previews");
    ASSERT_TRUE(picker);
    const auto choose = [&](const QString& prefix) {
        const int target = picker->findText(prefix, Qt::MatchStartsWith);
        ASSERT_GE(target, 0) << prefix.toStdString();
        picker->setFocus();
        while (picker->currentIndex() != target)
            QTest::keyClick(picker, picker->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    };
    choose("Single simulator only");
    EXPECT_TRUE(spinUntil([] { return EmbeddedDevicePool::shared().budgetCoordinator().budget() == SimulatorBudget::fixed(1); }));
    choose("Unlimited");
    EXPECT_TRUE(spinUntil([&] {
        return EmbeddedDevicePool::shared().budgetCoordinator().budget() == settingValue<SimulatorBudget::Setting>(*m_defaults)
            && settingValue<SimulatorBudget::Setting>(*m_defaults) != SimulatorBudget::fixed(1);
    }));
}

TEST_F(AppReach, AWatchProjectsWindowAsksForTheWatchRuntimeAndFollowsThePlatforms)
{
    ASSERT_NO_FATAL_FAILURE(signInAndLoad());
    AppServerProjectRecord record;
    record.name = "Wrist";
    record.supportedPlatforms = SupportedPlatforms(true, false, false, true);
    ASSERT_NO_FATAL_FAILURE(addProject("wrist", record));
    auto& manager = app->simulatorSetupManager();
    ASSERT_EQ(manager.requiredRuntimePlatforms(), SimulatorSetupManager::requiredPlatforms(false));

    // As the window first shows the project, before any preview work of the server.
    ASSERT_TRUE(open(test::existingAgentProject("wrist")));
    EXPECT_EQ(manager.requiredRuntimePlatforms(), SimulatorSetupManager::requiredPlatforms(true));

    // The project drops the watch: the window asks for the phone's runtime alone.
    record.supportedPlatforms = SupportedPlatforms(true, false, false, false);
    auto& server = *app->appServer();
    server.projectRegistry().registerProject(AgentProjectID("wrist"), record);
    server.fanOut().broadcastProjectList({ ProjectListSubscription::ServerMessage::Upsert { AgentProjectID("wrist"), record } });
    EXPECT_TRUE(spinUntil([&] { return manager.requiredRuntimePlatforms() == SimulatorSetupManager::requiredPlatforms(false); }));
}

TEST_F(AppReach, EveryIconHomeSettingsAndAProjectWindowDrawIsInTheSymbolSet)
{
    ASSERT_NO_FATAL_FAILURE(signInAndLoad());
    ASSERT_NO_FATAL_FAILURE(addProjects({ "Alpha" }));
    ASSERT_TRUE(inFront(home()));
    for (const char* mode : { "display-mode-list", "display-mode-grid" }) {
        QTest::mouseClick(home()->findChild<QAbstractButton*>(mode), Qt::LeftButton);
        test::settle();
        home()->grab();
    }
    // Every pane of the settings, and every row of its sidebar with its icon, so that they line up.
    for (const AppSettingsTab tab : AppSettingsTabs::allCases()) {
        app->openSettings()(tab);
        test::settle();
        app->windows().window(AppSettingsView::windowID)->grab();
    }
    auto* rows = app->windows().window(AppSettingsView::windowID)->findChild<QListWidget*>("settings-sidebar");
    ASSERT_TRUE(rows);
    for (int row = 0; row < rows->count(); ++row) {
        if (rows->item(row)->flags() & Qt::ItemIsSelectable) {
            EXPECT_FALSE(rows->item(row)->icon().isNull()) << rows->item(row)->text().toStdString();
        }
    }
    QWidget* window = open(test::existingAgentProject("p-Alpha"));
    ASSERT_TRUE(window);
    test::settle();
    window->grab();

    EXPECT_EQ(missingSymbols(), QStringList()) << "drawn as blank squares";
}

} // namespace
} // namespace vorlix
