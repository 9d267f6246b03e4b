// The menu bar's commands over what the window in front offers, signed out (the signed-in
// tables run against the test's own service in MenuBarIntegrationTests): titles, enabled
// states and what choosing an item does.
#include "MenuItemLookup.h"

#include "App/Menus/VorlixCommands.h"

#include "App/State/AppStateManager.h"
#include "Base/Settings/UserDefaults.h"
#include "Service/Session/VorlixClient.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vorlix {
namespace {

// The windows a test can put in front, as the values they publish.
FocusedValues projectWindow(std::optional<ProjectSource> source, MessageSendState sendState = MessageSendState::idle, bool canSend = true)
{
    // A missing source is published in two ways: the actions bundle keeps it missing, while the
    // window's own projectSource falls back to agent. So projectWindow(std::nullopt) stands for a
    // new project that is not open yet. No callbacks are set here; a test adds the ones it wants
    // to see offered.
    FocusedValues values;
    ProjectMenuActions actions;
    actions.projectSource = source;
    actions.messageSendState = sendState;
    actions.canSendMessage = canSend;
    values.projectMenuActions = actions;
    values.projectSource = source.value_or(ProjectSource::agent);
    return values;
}

// No test here signs the client in, and nothing is opened for real: the callbacks handed to the
// commands write into the m_opened lists. GoogleTest makes a new fixture for each test, so lists,
// settings and app state start fresh.
class MenuBarCommands : public ::testing::Test {
protected:
    // Declared before m_appState because members are initialised in this order and the manager is
    // built over these settings. Tests also read the store directly or build another manager over
    // it.
    std::shared_ptr<UserDefaults> m_defaults = UserDefaults::makeInMemory();
    AppStateManager m_appState { m_defaults };
    VorlixClient m_client { VorlixClientEnvironment::makeLocal(1), AnalyticsProduct::vorlix };
    std::vector<std::string> m_openedWindows;
    std::vector<OpenProject> m_openedProjects;
    std::vector<QUrl> m_openedURLs;

    // The callbacks capture this, so the environment and the commands made from it must not
    // outlive the fixture. A close is logged as "closed " plus the window's id.
    VorlixCommands::Environment environment(HelpPages pages = { "https://example.com/updates/mac/releases.html", "https://example.com/eula", "https://example.com/privacy" })
    {
        VorlixCommands::Environment environment;
        environment.client = &m_client;
        environment.appStateManager = &m_appState;
        environment.openWindow = [this](std::string_view id) { m_openedWindows.emplace_back(id); };
        environment.openProjectWindow = { [this](const OpenProject& project) { m_openedProjects.push_back(project); },
            [this](std::string_view id) { m_openedWindows.push_back("closed " + std::string(id)); } };
        environment.pages = std::move(pages);
        environment.openURL = [this](const QUrl& url) { m_openedURLs.push_back(url); };
        return environment;
    }
    // The VorlixCommands object is a temporary that is gone once this returns, so an item's action
    // must work without it. After a change of state the tests call this again to read the new
    // titles, enabled states and check marks.
    std::vector<Menu> menus(FocusedValues values = {}) { return VorlixCommands(environment(), std::move(values)).menus(); }
    // The result refers into the list passed in. With item(menus(), id).action() the temporary
    // list lives to the end of the full expression; to keep an item longer, hold the list or copy
    // the item.
    static const MenuItem& item(const std::vector<Menu>& menus, std::string_view id) { return test::menuItem(menus, id); }
};

TEST_F(MenuBarCommands, MenusComeInTheirOrderAndSignedOutOnlyTheApplicationAndPagesStayEnabled)
{
    const auto built = menus();
    std::vector<std::string> titles;
    for (const auto& menu : built)
        titles.push_back(menu.title);
    EXPECT_EQ(titles, (std::vector<std::string> { "Vorlix", "File", "Edit", "View", "Project", "Preview", "Help" }));

    // Built with no focused values and no session. An id left out of this table is not checked by
    // the loop, so a new item needs a row of its own.
    const std::map<std::string, bool> enabled {
        { "app.about", true },
        { "app.settings", true },
        // No update feed in this build.
        { "app.checkForUpdates", false },
        { "app.quit", true },
        { "file.newProject", false },
        { "file.addGitHubRepository", false },
        { "file.open", false },
        { "file.share", false },
        { "file.exportAsXcodeProject", false },
        { "edit.focusMessageField", false },
        { "edit.sendMessage", false },
        { "view.refreshProjects", false },
        { "view.versionHistory", false },
        { "view.mode.appPreview", false },
        { "view.mode.sourceFiles", false },
        { "view.console.toggle", false },
        { "view.console.clear", false },
        { "view.wrapLines", true },
        { "help.sendFeedback", false },
        { "help.contactUs", true },
        { "help.whatsNew", true },
        { "help.termsOfUse", true },
        { "help.privacyPolicy", true },
    };
    for (const auto& [id, isEnabled] : enabled)
        EXPECT_EQ(item(built, id).isEnabled, isEnabled) << id;
    // Looked up directly because absence is the expected result and item() would throw on it.
    EXPECT_EQ(findMenuItem(built, "file.upgradeToAgent"), nullptr);
    EXPECT_EQ(item(built, "file.share").title, "Share Copy…");
    EXPECT_EQ(item(built, "view.versionHistory").title, "Show Version History");
    EXPECT_EQ(item(built, "view.console.toggle").title, "Show");
    EXPECT_EQ(item(built, "help.whatsNew").title, "What’s New in Vorlix");
    EXPECT_EQ(item(built, "edit.sendMessage").shortcut, Qt::CTRL | Qt::Key_Return);
    EXPECT_EQ(item(built, "app.settings").shortcut, Qt::CTRL | Qt::Key_Comma);

    // Disabled items do nothing even when their action runs.
    item(built, "edit.focusMessageField").action();
    item(built, "help.sendFeedback").action();
    item(built, "file.exportAsXcodeProject").action();
    // A request to focus the field would show in this flag. The feedback and export actions have
    // no callback behind them here and pass by returning without an exception.
    EXPECT_FALSE(m_appState.shouldFocusPrompt.value());
    item(built, "app.about").action();
    item(built, "app.settings").action();
    EXPECT_EQ(m_openedWindows, (std::vector<std::string> { "about", "settings" }));
}

// Focus and feedback follow the bundle's source, sending follows canSendMessage, and export and
// share need both a callback and an idle send state. An export published by the window itself is
// not held back by the send state.
TEST_F(MenuBarCommands, TheProjectBundleDrivesTheEditAndHelpItemsAndTheSendStateTheSharedActions)
{
    struct Case {
        const char* name;
        FocusedValues values;
        bool focus, send, feedback, exportEnabled, share;
    };
    // Works on a copy and puts sharing on the window but export in the bundle. The bundle is
    // dereferenced, so this needs values from projectWindow, not empty ones.
    auto sharing = [](FocusedValues values) {
        values.shareCurrentProjectAction = [] { };
        values.projectMenuActions->exportAsXcodeProject = [] { };
        return values;
    };
    auto separateExport = [](FocusedValues values) {
        values.exportAsXcodeProjectAction = [] { };
        return values;
    };
    // In the "sending" row the agent source gives focus and feedback, canSend false turns sending
    // off, and the busy state turns off export and share although both callbacks are set. The last
    // row is just as busy, but its export comes from the window and stays enabled; share is off
    // because no share callback was given.
    const std::vector<Case> cases {
        { "no window", {}, false, false, false, false, false },
        { "new project: no source", projectWindow(std::nullopt), false, true, false, false, false },
        { "agent, nothing to send", projectWindow(ProjectSource::agent, MessageSendState::idle, false), true, false, true, false, false },
        { "agent, sharing and export", sharing(projectWindow(ProjectSource::agent)), true, true, true, true, true },
        { "sending", sharing(projectWindow(ProjectSource::agent, MessageSendState::sending, false)), true, false, true, false, false },
        { "creating", sharing(projectWindow(ProjectSource::agent, MessageSendState::creatingProject, false)), true, false, true, false, false },
        { "stopping", sharing(projectWindow(ProjectSource::agent, MessageSendState::stopping, false)), true, false, true, false, false },
        { "sending with its own export", separateExport(projectWindow(ProjectSource::classic, MessageSendState::sending, false)), true, false,
            true, true, false },
    };
    for (const auto& c : cases) {
        const auto built = menus(c.values);
        EXPECT_EQ(item(built, "edit.focusMessageField").isEnabled, c.focus) << c.name;
        EXPECT_EQ(item(built, "edit.sendMessage").isEnabled, c.send) << c.name;
        EXPECT_EQ(item(built, "help.sendFeedback").isEnabled, c.feedback) << c.name;
        EXPECT_EQ(item(built, "file.exportAsXcodeProject").isEnabled, c.exportEnabled) << c.name;
        EXPECT_EQ(item(built, "file.share").isEnabled, c.share) << c.name;
    }
}

TEST_F(MenuBarCommands, ItemsCallWhatTheirBuildOffersAndNothingWhenItIsAbsent)
{
    int feedback = 0, exports = 0, separateExports = 0, shares = 0;
    auto values = projectWindow(ProjectSource::agent);
    values.projectMenuActions->sendFeedback = [&] { ++feedback; };
    values.projectMenuActions->exportAsXcodeProject = [&] { ++exports; };
    values.shareCurrentProjectAction = [&] { ++shares; };
    // The menus are built from a copy of values, so a callback set later shows up in menus built
    // after it, not in these.
    auto built = menus(values);
    item(built, "help.sendFeedback").action();
    item(built, "file.exportAsXcodeProject").action();
    item(built, "file.share").action();
    EXPECT_EQ(std::tie(feedback, exports, shares), std::make_tuple(1, 1, 1));

    // The window's own export wins over the bundle's.
    values.exportAsXcodeProjectAction = [&] { ++separateExports; };
    item(menus(values), "file.exportAsXcodeProject").action();
    EXPECT_EQ(std::tie(exports, separateExports), std::make_tuple(1, 1));

    // A source but no feedback form: enabled, and choosing it does nothing.
    auto withoutFeedback = projectWindow(ProjectSource::classic);
    built = menus(withoutFeedback);
    EXPECT_TRUE(item(built, "help.sendFeedback").isEnabled);
    item(built, "help.sendFeedback").action();
    EXPECT_EQ(feedback, 1);

    // The request is raised for the key window's composer; with none there to take it, it is
    // not left raised, so the next one is heard.
    int raised = 0;
    // The flag is read as 0 or 1 on a change, so raising it adds one and lowering it adds nothing.
    // Two sends that both raise and drop it give 2; counting the changes themselves would give
    // more.
    const auto watch = m_appState.shouldSendMessage.changes().observe([&](std::uint64_t) { raised += m_appState.shouldSendMessage.value(); });
    item(menus(projectWindow(ProjectSource::agent)), "edit.sendMessage").action();
    item(menus(projectWindow(ProjectSource::agent)), "edit.sendMessage").action();
    EXPECT_EQ(raised, 2);
    // No event loop runs between the actions and this check, so the flag has to be lowered within
    // the action itself.
    EXPECT_FALSE(m_appState.shouldSendMessage.value());
}

TEST_F(MenuBarCommands, EditorFontSizeStepsAlongTheScaleAndStopsAtBothEnds)
{
    struct Case {
        FontSize from;
        bool increase, decrease, reset;
        std::optional<FontSize> increased;
    };
    // The scale is not made of single steps: after size15 comes size18. size29 and size9 are its
    // ends, so one direction is disabled there, and size14 is the default, so the reset has
    // nothing to do.
    const std::vector<Case> cases {
        { FontSize::size29, false, true, true, std::nullopt },
        { FontSize::size9, true, false, true, FontSize::size10 },
        { FontSize::size14, true, true, false, FontSize::size15 },
        { FontSize::size15, true, true, true, FontSize::size18 },
    };
    for (const auto& c : cases) {
        const auto raw = std::string(rawValue(c.from));
        m_appState.setSourceEditorFontSize(c.from);
        auto built = menus();
        EXPECT_EQ(item(built, "view.editorFontSize.increase").isEnabled, c.increase) << raw;
        EXPECT_EQ(item(built, "view.editorFontSize.decrease").isEnabled, c.decrease) << raw;
        EXPECT_EQ(item(built, "view.editorFontSize.default").isEnabled, c.reset) << raw;
        // Run in the size29 row too, where the item is disabled: the action itself has to stop at
        // the end, and value_or then expects size29 back.
        item(built, "view.editorFontSize.increase").action();
        EXPECT_EQ(m_appState.sourceEditorFontSize(), c.increased.value_or(c.from)) << raw;
        EXPECT_EQ(m_defaults->string(SourceEditorFontSizeProperty::key), std::string(rawValue(m_appState.sourceEditorFontSize()))) << raw;
        // Built again because the size may just have changed. In the size14 row the reset was
        // disabled before, but the size is now size15, so the item takes it back to size14.
        item(menus(), "view.editorFontSize.default").action();
        EXPECT_EQ(m_appState.sourceEditorFontSize(), FontSize::size14);
    }
    m_appState.setSourceEditorFontSize(FontSize::size9);
    item(menus(), "view.editorFontSize.decrease").action();
    EXPECT_EQ(m_appState.sourceEditorFontSize(), FontSize::size9);
    EXPECT_EQ(m_appState.transcriptFontSize(), FontSize::size14);
}

TEST_F(MenuBarCommands, WrapLinesFlipsTheStoredSettingWithNoWindowAndShowsItsState)
{
    const bool before = m_appState.isSourceEditorLineWrappingEnabled();
    // A copy, because the list it comes from is gone after this statement.
    auto wrap = item(menus(), "view.wrapLines");
    EXPECT_EQ(wrap.kind, MenuItem::Kind::toggle);
    EXPECT_EQ(wrap.isChecked, before);
    EXPECT_EQ(wrap.shortcut, Qt::CTRL | Qt::SHIFT | Qt::Key_L);
    wrap.action();
    EXPECT_EQ(m_appState.isSourceEditorLineWrappingEnabled(), !before);
    EXPECT_FALSE(item(menus(), "view.wrapLines").isChecked == before);
    // What a restart reads.
    AppStateManager restarted(m_defaults);
    EXPECT_EQ(restarted.isSourceEditorLineWrappingEnabled(), !before);
}

TEST_F(MenuBarCommands, ViewMenuFollowsTheHomeWindowTheVersionHistoryTheDetailPanelAndTheConsole)
{
    int refreshes = 0, toggles = 0, clears = 0;
    FocusedValues home;
    // The home window publishes a source but no project bundle. That is enough for refreshing,
    // while the version history stays disabled and the mode items stay plain actions.
    home.homeMenuActions = HomeMenuActions { [&] { ++refreshes; } };
    home.projectSource = ProjectSource::classic;
    auto built = menus(home);
    EXPECT_TRUE(item(built, "view.refreshProjects").isEnabled);
    item(built, "view.refreshProjects").action();
    EXPECT_EQ(refreshes, 1);
    EXPECT_FALSE(item(built, "view.versionHistory").isEnabled);
    EXPECT_EQ(item(built, "view.mode.appPreview").kind, MenuItem::Kind::action);

    Observable<DetailPanel> panel { DetailPanel::sourceFiles };
    auto project = projectWindow(ProjectSource::agent);
    project.projectMenuActions->toggleVersionHistory = [&] { ++toggles; };
    project.projectMenuActions->isVersionHistoryVisible = true;
    project.projectMenuActions->selectedDetailPanel = Binding<DetailPanel>::of(panel);
    built = menus(project);
    EXPECT_EQ(item(built, "view.versionHistory").title, "Hide Version History");
    item(built, "view.versionHistory").action();
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(item(built, "view.mode.appPreview").kind, MenuItem::Kind::choice);
    EXPECT_FALSE(item(built, "view.mode.appPreview").isChecked);
    EXPECT_TRUE(item(built, "view.mode.sourceFiles").isChecked);
    item(built, "view.mode.appPreview").action();
    EXPECT_EQ(panel.value(), DetailPanel::appPreview);

    // A window without an open project has nothing to choose between.
    auto fresh = projectWindow(std::nullopt);
    // The panel is bound as before, so what disables the items is the missing source.
    fresh.projectMenuActions->selectedDetailPanel = Binding<DetailPanel>::of(panel);
    built = menus(fresh);
    EXPECT_FALSE(item(built, "view.mode.appPreview").isEnabled);
    EXPECT_FALSE(item(built, "view.mode.sourceFiles").isEnabled);

    Observable<bool> expanded { false };
    // The console starts folded: it can be shown but not cleared. Choosing the toggle sets
    // expanded to true through the binding, and the next menus read Hide and allow clearing.
    project.consolePanelMenuActions = ConsolePanelMenuActions { Binding<bool>::of(expanded), [&] { ++clears; } };
    built = menus(project);
    EXPECT_EQ(item(built, "view.console.toggle").title, "Show");
    EXPECT_TRUE(item(built, "view.console.toggle").isEnabled);
    EXPECT_FALSE(item(built, "view.console.clear").isEnabled);
    item(built, "view.console.toggle").action();
    EXPECT_TRUE(expanded.value());
    built = menus(project);
    EXPECT_EQ(item(built, "view.console.toggle").title, "Hide");
    EXPECT_TRUE(item(built, "view.console.clear").isEnabled);
    item(built, "view.console.clear").action();
    EXPECT_EQ(clears, 1);
}

TEST_F(MenuBarCommands, NewProjectOpensAWindowForTheFocusedSourceOrAnAgentProjectAndClosesHome)
{
    // With no window in front the source falls back to agent. The item is disabled in these menus,
    // yet its action still runs, which lets the test drive it signed out.
    item(menus(), "file.newProject").action();
    FocusedValues classicHome;
    classicHome.projectSource = ProjectSource::classic;
    item(menus(classicHome), "file.newProject").action();
    EXPECT_EQ(m_openedProjects, (std::vector<OpenProject> { OpenProject::makeNew(ProjectSource::agent), OpenProject::makeNew(ProjectSource::classic) }));
    EXPECT_EQ(m_openedWindows, (std::vector<std::string> { "closed home-window", "closed home-window" }));
}

TEST_F(MenuBarCommands, HelpOpensTheSupportMailAndOnlyPagesWithAValidWebAddress)
{
    auto built = menus();
    item(built, "help.contactUs").action();
    item(built, "help.whatsNew").action();
    item(built, "help.privacyPolicy").action();
    ASSERT_EQ(m_openedURLs.size(), 3u);
    EXPECT_EQ(m_openedURLs[0].scheme(), "mailto");
    EXPECT_EQ(m_openedURLs[0].query(QUrl::FullyDecoded), "subject=Vorlix Support");
    EXPECT_EQ(m_openedURLs[1], QUrl("https://example.com/updates/mac/releases.html"));

    m_openedURLs.clear();
    for (const char* bad : { "", "not a url", "/privacy", "file:///etc/passwd", "javascript:alert(1)", "https://" }) {
        VorlixCommands commands(environment({ bad, bad, bad }), {});
        const auto pages = commands.menus();
        item(pages, "help.whatsNew").action();
        item(pages, "help.termsOfUse").action();
    }
    EXPECT_TRUE(m_openedURLs.empty());
    EXPECT_EQ(HelpPages::configured().releaseNotes.substr(0, 8), "https://");
}

} // namespace
} // namespace vorlix
