// The settings window as the application opens it: the shared history of panes, the account
// actions against the test's service, and the panes that only bind settings.
#include "SignedInAppFixture.h"

#include "App/Deploy/AppStoreAccountView.h"
#include "App/Deploy/DeployState.h"
#include "App/Settings/AccountSettingsView.h"
#include "App/Settings/AppPreviewSettingsView.h"
#include "App/Settings/AppSettingsView.h"
#include "App/Settings/ClientEnvironmentPicker.h"
#include "App/Settings/DeleteAccountConfirmationView.h"
#include "App/Settings/InterfaceSettingsView.h"
#include "App/Settings/RemoteSettingsPublicView.h"
#include "Foundation/Settings/TranscriptSyncingSetting.h"
#include "Platform/Analytics/AnalyticsSDK.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include <fstream>

namespace vorlix::test {
namespace {

using Tab = AppSettingsTab;

// Adds helpers for finding things in the settings window. The signed-in application, the fake
// services and the stored settings come from the base fixture and are shared by the tests below.
class SettingsWindow : public SignedInAppIntegration {
protected:
    // Goes through the function that the application hands out for opening settings, then looks
    // the window up by its id. The result is null if there is no such window or it has another
    // type. Without a tab no particular pane is asked for.
    AppSettingsView* openSettings(std::optional<Tab> tab = std::nullopt)
    {
        app->openSettings()(tab);
        return dynamic_cast<AppSettingsView*>(app->windows().window("settings"));
    }
    // Finds the row by its title, because the number of rows depends on the settings. A disabled
    // row is a failure, since a user could not choose it. A failed ASSERT leaves only this helper,
    // and the calling test goes on.
    void choose(AppSettingsView& window, Tab tab)
    {
        for (int row = 0; row < window.sidebar()->count(); ++row) {
            auto* item = window.sidebar()->item(row);
            if (item->text() == AppSettingsTabs::title(tab)) {
                ASSERT_TRUE(item->flags() & Qt::ItemIsEnabled) << item->text().toStdString();
                window.sidebar()->setCurrentItem(item);
                return;
            }
        }
        FAIL() << "no row " << AppSettingsTabs::title(tab).toStdString();
    }
    std::vector<Tab> history() { return app->settingsNavigationState().history(); }
    static QToolButton* toolbarButton(AppSettingsView& window, const QString& name)
    {
        for (auto* button : window.findChildren<QToolButton*>())
            if (button->accessibleName() == name)
                return button;
        return nullptr;
    }
    // Compares the whole text of each button. The box must not be null, and callers click the
    // result directly, so a wrong text ends the test with a crash and not with a failed check.
    static QPushButton* button(QMessageBox* box, const QString& text)
    {
        for (auto* candidate : box->buttons()) {
            if (candidate->text() == text)
                return qobject_cast<QPushButton*>(candidate);
        }
        return nullptr;
    }
    // Reads the events file from its start each time, one JSON object per line, so the result is a
    // running total and not the number since the last call. A file that does not exist yet has no
    // lines and gives 0.
    static int events(const std::string& type)
    {
        int count = 0;
        std::ifstream file(AnalyticsSDK::defaultEventsFile());
        for (std::string line; std::getline(file, line);) {
            if (JSON::parse(line)["event_type"] == type)
                ++count;
        }
        return count;
    }
};

TEST_F(SettingsWindow, OpensAtAccountAndKeepsOneHistoryOfPanes)
{
    signInAndLoad();
    auto* window = openSettings();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(spinUntil([&] { return window->isVisible(); }));
    EXPECT_EQ(window->windowTitle(), "Settings");
    EXPECT_EQ(window->currentTab(), Tab::account);
    EXPECT_NE(dynamic_cast<AccountSettingsView*>(window->currentPane()), nullptr);
    // The toolbar's pair, found as a screen reader names them, each drawn as its chevron.
    QToolButton* back = toolbarButton(*window, "Navigate Back");
    QToolButton* forward = toolbarButton(*window, "Navigate Forward");
    ASSERT_TRUE(back && forward);
    EXPECT_EQ(back->toolTip(), "Navigate Back");
    EXPECT_EQ(forward->toolTip(), "Navigate Forward");
    EXPECT_FALSE(back->icon().isNull());
    EXPECT_FALSE(forward->icon().isNull());
    EXPECT_FALSE(back->isEnabled());

    // Each choice is added behind the current entry and becomes the current one, so the index
    // moves from 0 to 2.
    choose(*window, Tab::gitHub);
    choose(*window, Tab::remote);
    EXPECT_EQ(history(), (std::vector { Tab::account, Tab::gitHub, Tab::remote }));
    EXPECT_EQ(app->settingsNavigationState().selectionIndex(), 2);
    EXPECT_NE(dynamic_cast<RemoteSettingsPublicView*>(window->currentPane()), nullptr);

    // Going back only moves the index, here from 2 to 1. The entry for Remote stays in the
    // history, which is why forward becomes available.
    back->click();
    EXPECT_EQ(window->currentTab(), Tab::gitHub);
    EXPECT_EQ(window->detailTitle(), "GitHub");
    EXPECT_TRUE(forward->isEnabled());
    // Choosing a pane from the middle drops what lay ahead: Remote goes, Interface takes its
    // place, and the history has three entries again with nothing to go forward to.
    choose(*window, Tab::interface);
    EXPECT_EQ(history(), (std::vector { Tab::account, Tab::gitHub, Tab::interface }));
    EXPECT_EQ(app->settingsNavigationState().selectionIndex(), 2);
    EXPECT_FALSE(forward->isEnabled());

    // Opening at the current pane adds it again; one step back shows the same pane.
    QWidget* before = window->currentPane();
    openSettings(Tab::interface);
    EXPECT_EQ(history(), (std::vector { Tab::account, Tab::gitHub, Tab::interface, Tab::interface }));
    EXPECT_NE(window->currentPane(), before) << "each entry makes its pane afresh";
    // The index goes from 3 to 2, and both entries are Interface. That explains the index of 2 and
    // the four entries expected after the window is reopened.
    back->click();
    EXPECT_EQ(window->currentTab(), Tab::interface);

    // Without a pane the history stays as it is; the window comes back where it was.
    window->close();
    openSettings();
    EXPECT_EQ(history().size(), 4u);
    EXPECT_EQ(app->settingsNavigationState().selectionIndex(), 2);
    EXPECT_TRUE(window->isVisible());

    // Panes without a row appear through the history only.
    openSettings(Tab::transcripts);
    EXPECT_EQ(window->detailTitle(), "Transcripts");
    for (int row = 0; row < window->sidebar()->count(); ++row)
        EXPECT_NE(window->sidebar()->item(row)->text(), "Transcripts");

    // The back and forward keys are the toolbar's.
    EXPECT_EQ(back->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Left));
    EXPECT_EQ(forward->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Right));
}

TEST_F(SettingsWindow, SignedOutTheAccountBoundRowsAreShownButCannotBeChosen)
{
    // There is no sign-in here, so the rows are read as a signed-out user gets them. The flag read
    // for each item is the same one that choose() insists on.
    auto* window = openSettings();
    std::vector<std::pair<QString, bool>> rows;
    for (int row = 0; row < window->sidebar()->count(); ++row) {
        auto* item = window->sidebar()->item(row);
        rows.emplace_back(item->text(), bool(item->flags() & Qt::ItemIsEnabled));
    }
    EXPECT_EQ(rows, (std::vector<std::pair<QString, bool>> { { "Account", true }, { "Intelligence", false }, { "Developer", false },
                        { "GitHub", false }, { "App Preview", true }, { "Interface", true }, { "Remote", true } }));
    auto* account = dynamic_cast<AccountSettingsView*>(window->currentPane());
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->shownEmail(), "None");
    EXPECT_FALSE(account->deleteButton()->isEnabled());
    EXPECT_FALSE(account->signOutButton()->isEnabled());
    // Nothing to sign out of: the confirmation does nothing.
    window->showSignOutAlert();
    ASSERT_NE(window->signOutConfirmation(), nullptr);
    // The question can be shown and confirmed without a session. No sign-out may begin then,
    // because there is nothing whose end would finish it.
    button(window->signOutConfirmation(), "Sign Out")->click();
    EXPECT_FALSE(window->isSigningOut());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(SettingsWindow, TheVignettesRowShowsOnlyWithItsSetting)
{
    // Stored before the window opens, so the sidebar is built with the setting already on.
    setSettingValue<SettingsKeys::ShowVignettesSettings>(*m_defaults, true);
    auto* window = openSettings();
    QStringList texts;
    for (int row = 0; row < window->sidebar()->count(); ++row)
        texts << window->sidebar()->item(row)->text();
    // Skips the seven rows that are shown without this setting. What remains is exactly the two
    // entries that it adds, at the end of the list.
    EXPECT_EQ(texts.mid(7), (QStringList { "Internal Only", "Vignettes" }));
}

TEST_F(SettingsWindow, SigningOutEndsTheSessionAndReturnsHome)
{
    signInAndLoad();
    auto* window = openSettings(Tab::account);
    auto* account = dynamic_cast<AccountSettingsView*>(window->currentPane());
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->shownEmail(), "u1@example.com");
    // Home is hidden first, so that seeing it at the end proves that signing out brought it back.
    home()->hide();

    // Cancel only closes the question.
    account->signOutButton()->click();
    ASSERT_NE(window->signOutConfirmation(), nullptr);
    button(window->signOutConfirmation(), "Cancel")->click();
    EXPECT_NE(app->client().session(), nullptr);

    account->signOutButton()->click();
    button(window->signOutConfirmation(), "Sign Out")->click();
    // The session is gone and the window closed as soon as the click returns, with no events
    // processed in between. Only isSigningOut() may stay true for a while, so only that is waited
    // for.
    EXPECT_EQ(app->client().session(), nullptr);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(homeShows());
    EXPECT_TRUE(spinUntil([&] { return !window->isSigningOut(); }));
}

TEST_F(SettingsWindow, DeletionNeedsTheExactAddressAndRunsOnceAtATime)
{
    int deletions = 0;
    bool failNext = true;
    // Installed before signing in. It answers just the deletion request and returns nullopt for
    // the others, which leaves those to the fixture. The first deletion fails with status 500, and
    // later ones succeed once failNext is cleared.
    m_answer = [&](const test::HttpRequest& request) -> std::optional<test::HttpResponse> {
        if (request.method != "DELETE" || request.path != "/users/me")
            return std::nullopt;
        ++deletions;
        if (failNext)
            return test::HttpResponse::json(500, R"({"message":"no"})");
        return test::HttpResponse::json(200, "{}");
    };
    signInAndLoad();
    auto* window = openSettings(Tab::account);
    auto* account = dynamic_cast<AccountSettingsView*>(window->currentPane());
    account->deleteButton()->click();
    auto* sheet = window->deletionSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(spinUntil([&] { return sheet->emailField()->hasFocus() || !sheet->isVisible(); }));

    // Upper and lower case are treated alike, but nothing is trimmed: a space before or after the
    // address keeps the button disabled, and so does an address that is one letter short.
    for (const auto& [typed, enables] : std::vector<std::pair<QString, bool>> {
             { "", false }, { "U1@EXAMPLE.COM", true }, { "u1@example.com ", false }, { " u1@example.com", false }, { "u1@example.co", false },
             { "u1@example.com", true } })
    {
        sheet->emailField()->setText(typed);
        EXPECT_EQ(sheet->deleteButton()->isEnabled(), enables) << typed.toStdString();
    }

    sheet->emailField()->setText("U1@Example.com");
    sheet->deleteButton()->click();
    EXPECT_FALSE(sheet->deleteButton()->isEnabled());
    EXPECT_FALSE(sheet->cancelButton()->isEnabled());
    // Outside a running deletion this text would enable the button. The running request has to win
    // over the match, or a second deletion could be sent.
    sheet->emailField()->setText("u1@example.com");
    EXPECT_FALSE(sheet->deleteButton()->isEnabled()) << "editing while it runs enables nothing";
    ASSERT_TRUE(spinUntil([&] { return sheet->errorAlert() != nullptr; }));
    EXPECT_EQ(sheet->errorAlert()->text(), "There was a problem deleting your account");
    EXPECT_TRUE(sheet->errorAlert()->informativeText().startsWith("Please contact "));
    // One click has made one request, even though the text was edited while it ran.
    EXPECT_EQ(deletions, 1);
    // The typed address survives the failure and the button is enabled again, so the second
    // attempt below needs no retyping.
    EXPECT_EQ(sheet->emailField()->text(), "u1@example.com");
    EXPECT_TRUE(sheet->deleteButton()->isEnabled());
    EXPECT_NE(app->client().session(), nullptr);
    EXPECT_TRUE(window->isVisible());
    sheet->errorAlert()->close();

    failNext = false;
    // Hidden for the same reason as in the sign-out test: Home has to come back through the
    // deletion itself.
    home()->hide();
    sheet->deleteButton()->click();
    ASSERT_TRUE(spinUntil([&] { return app->client().session() == nullptr; }));
    EXPECT_TRUE(spinUntil([&] { return homeShows() && !window->isVisible(); }));
    EXPECT_EQ(deletions, 2);
    // The address and the token never reach the log.
    EXPECT_FALSE(m_log.contains("u1@example.com"));
}

TEST_F(SettingsWindow, TheDeveloperPaneOffersBothWaysToConnectAndForgetsTheAccountOnSignOut)
{
    // A null account in the answer is what makes the section settle on "not connected". It must be
    // installed before signing in, because the account may be asked for from then on.
    m_answer = [](const HttpRequest& request) -> std::optional<HttpResponse> {
        if (request.path == "/deploy/me")
            return HttpResponse::json(200, R"({"app_store_account":null})");
        return std::nullopt;
    };
    signInAndLoad();
    auto* window = openSettings(Tab::developerAccount);
    ASSERT_NE(window, nullptr);
    auto* section = dynamic_cast<AppStoreAccountView*>(window->currentPane()->findChild<QWidget*>(QStringLiteral("app-store-account")));
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->titleLabel(), nullptr) << "the pane's header names it already";
    // The section can offer its two buttons only after the service has answered, so the test waits
    // for that state before looking for them.
    ASSERT_TRUE(spinUntil([&] { return section->shown() == AppStoreAccountView::Shown::notConnected; }));
    ASSERT_NE(section->button(QStringLiteral("Set it up for me")), nullptr);
    ASSERT_NE(section->button(QStringLiteral("Set up manually")), nullptr);
    section->button(QStringLiteral("Set up manually"))->click();
    ASSERT_NE(section->existingAccountSheet(), nullptr);
    section->existingAccountSheet()->close();
    // The linked account belongs to the service session: signing out starts it over.
    app->deployState().setAppStoreAccount(AppStoreAccount { "A1", "ada@example.com", "Ada", "Lovelace" });
    // Signs out through the session itself and not through the window, so the reset of the account
    // cannot depend on the settings window having started it.
    app->client().session()->signOut();
    ASSERT_TRUE(spinUntil([&] { return app->client().session() == nullptr; }));
    EXPECT_FALSE(app->deployState().appStoreAccount());
    // Starting over means "not known yet", which differs from the known "no account" that the
    // service reported earlier.
    EXPECT_TRUE(app->deployState().isLoadingAppStoreAccount());
}

TEST_F(SettingsWindow, KeepingAwakeIsRecordedAndHoldsOneInhibitor)
{
    auto* window = openSettings(Tab::remote);
    auto* remote = dynamic_cast<RemoteSettingsPublicView*>(window->currentPane());
    ASSERT_NE(remote, nullptr);
    EXPECT_FALSE(remote->keepAwakeSwitch()->isChecked());
    EXPECT_EQ(events("[Remote] Keep Awake Set"), 0) << "showing the pane records nothing";
    remote->keepAwakeSwitch()->click();
    EXPECT_TRUE(settingValue<SettingsKeys::KeepAwakeEnabled>(*m_defaults));
    // The lock is taken from the login service after the click has returned, so the count is
    // waited for. The setting itself is stored at once and can be checked directly.
    ASSERT_TRUE(spinUntil([&] { return m_logind.heldLockCount() == 1; }));
    remote->keepAwakeSwitch()->click();
    EXPECT_FALSE(settingValue<SettingsKeys::KeepAwakeEnabled>(*m_defaults));
    EXPECT_TRUE(spinUntil([&] { return m_logind.heldLockCount() == 0; }));
    // heldLockCount() gives the locks held now, while locks() also keeps the released ones. One
    // entry after switching on and off shows that a single lock was taken for the whole time.
    EXPECT_EQ(m_logind.locks().size(), 1u);
    // Both clicks are recorded, the one that switches on and the one that switches off.
    EXPECT_EQ(events("[Remote] Keep Awake Set"), 2);

    // A change made elsewhere shows here without being recorded again.
    setSettingValue<SettingsKeys::KeepAwakeEnabled>(*m_defaults, true);
    EXPECT_TRUE(remote->keepAwakeSwitch()->isChecked());
    EXPECT_EQ(events("[Remote] Keep Awake Set"), 2);
    ASSERT_TRUE(spinUntil([&] { return m_logind.heldLockCount() == 1; }));
    setSettingValue<SettingsKeys::KeepAwakeEnabled>(*m_defaults, false);
    // Switching off through the store must release the lock just as the switch does.
    EXPECT_TRUE(spinUntil([&] { return m_logind.heldLockCount() == 0; }));
}

TEST_F(SettingsWindow, InterfaceSizesAreStoredIndependently)
{
    auto* window = openSettings(Tab::interface);
    auto* pane = dynamic_cast<InterfaceSettingsView*>(window->currentPane());
    ASSERT_NE(pane, nullptr);
    // Both pickers offer the same 13 sizes, from 9 to 29 points, and start at 14 with nothing
    // chosen.
    for (auto* picker : { pane->editorFontSize(), pane->transcriptFontSize() }) {
        ASSERT_EQ(picker->count(), 13);
        EXPECT_EQ(picker->itemText(0), "9 pt");
        EXPECT_EQ(picker->itemText(12), "29 pt");
        EXPECT_EQ(picker->currentText(), "14 pt");
    }
    EXPECT_TRUE(pane->wrapLines()->isChecked());
    // Whatever is stored for the editor at this point, possibly nothing, must be unchanged after
    // the transcript size is chosen.
    const auto editorBefore = m_defaults->string("SOURCE_EDITOR_FONT_SIZE");
    pane->transcriptFontSize()->setCurrentIndex(12);
    // Setting the index from code does not emit activated, so the signal that stands for the
    // user's choice is sent as well. Index 12 is "29 pt", and the stored text is the bare number.
    emit pane->transcriptFontSize()->activated(12);
    EXPECT_EQ(m_defaults->string("TRANSCRIPT_FONT_SIZE"), "29");
    EXPECT_EQ(m_defaults->string("SOURCE_EDITOR_FONT_SIZE"), editorBefore);
    EXPECT_EQ(pane->editorFontSize()->currentText(), "14 pt");
    // Here the signal comes without moving the index. The stored value must follow the index
    // carried by the signal: 0 is "9 pt", so "9" is stored.
    emit pane->editorFontSize()->activated(0);
    EXPECT_EQ(m_defaults->string("SOURCE_EDITOR_FONT_SIZE"), "9");
    EXPECT_EQ(m_defaults->string("TRANSCRIPT_FONT_SIZE"), "29");
    pane->wrapLines()->click();
    EXPECT_FALSE(app->appStateManager().isSourceEditorLineWrappingEnabled());
}

TEST_F(SettingsWindow, TranscriptSyncingIsOnUntilSwitchedOff)
{
    auto* window = openSettings(Tab::transcripts);
    auto* pane = dynamic_cast<TranscriptSyncingSettingsView*>(window->currentPane());
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->syncingSwitch()->isChecked());
    pane->syncingSwitch()->click();
    // Compares the stored object and not the setting's reading of it. Switching off must write an
    // explicit false, because with nothing stored the setting reads as on.
    EXPECT_EQ(m_defaults->object(TranscriptSyncingSetting::key), UserDefaults::Value(false));
    pane->syncingSwitch()->click();
    EXPECT_TRUE(settingValue<TranscriptSyncingSetting>(*m_defaults));
    // A change stored by anyone else shows in the switch.
    setSettingValue<TranscriptSyncingSetting>(*m_defaults, false);
    EXPECT_TRUE(spinUntil([&] { return !pane->syncingSwitch()->isChecked(); }));
}

TEST_F(SettingsWindow, TheProjectServerReadsTheTranscriptSettingWhereThePaneWritesIt)
{
    signInAndLoad();
    ASSERT_NE(app->appServer(), nullptr);
    auto* pane = dynamic_cast<TranscriptSyncingSettingsView*>(openSettings(Tab::transcripts)->currentPane());
    ASSERT_NE(pane, nullptr);
    pane->syncingSwitch()->click();
    // The server has to hold the very same store as the pane. With a store of its own it would go
    // on reading the default, which is on, after the user had switched syncing off.
    EXPECT_EQ(app->appServer()->environment().defaults, m_defaults);
    EXPECT_FALSE(settingValue<TranscriptSyncingSetting>(*app->appServer()->environment().defaults));
}

} // namespace
} // namespace vorlix::test

namespace vorlix::test {
namespace {

TEST_F(SettingsWindow, ErasingSimulatorDataReopensTheProjectWindowsAndLeavesHomeAsItWas)
{
    signInAndLoad();
    addProject("p1", AppServerProjectRecord {});
    addProject("p2", AppServerProjectRecord {});
    const auto first = OpenProject::existing(ProjectReference(AgentProjectID("p1")));
    const auto second = OpenProject::existing(ProjectReference(AgentProjectID("p2")));
    open(first);
    open(second);
    ASSERT_EQ(app->appStateManager().openProjectWindowsByID().size(), 2u);

    auto* window = openSettings(Tab::appPreview);
    auto* pane = dynamic_cast<AppPreviewSettingsView*>(window->currentPane());
    ASSERT_NE(pane, nullptr);
    pane->eraseButton()->click();
    ASSERT_NE(pane->eraseConfirmation(), nullptr);
    // Cancelling must leave both project windows open. The erasure closes and reopens them, so
    // this is checked before the first real one.
    button(pane->eraseConfirmation(), "Cancel")->click();
    EXPECT_EQ(app->appStateManager().openProjectWindowsByID().size(), 2u);

    // Home closed stays away while the windows are closed; Home on show beside them stays.
    for (const bool homeOnShow : { false, true }) {
        SCOPED_TRACE(homeOnShow ? "home on show" : "home closed");
        if (homeOnShow)
            app->windows().openWindow("home-window");
        else
            home()->hide();
        // Makes sure that the starting position is the intended one. Otherwise the same check
        // after the erasure could pass for the wrong reason.
        ASSERT_EQ(homeShows(), homeOnShow);
        pane->eraseButton()->click();
        button(pane->eraseConfirmation(), "Erase Simulator Data")->click();
        // The limit is raised to a minute because the wait covers the whole erasure, including the
        // closing of the windows. They open again separately, which is why the next line waits as
        // well.
        ASSERT_TRUE(spinUntil([&] { return !pane->isDeletingDevices(); }, std::chrono::seconds(60)));
        EXPECT_TRUE(spinUntil([&] { return app->windows().projectWindow(first) && app->windows().projectWindow(second); }));
        EXPECT_EQ(homeShows(), homeOnShow);
        // The flag that keeps Home away while project windows close must be cleared afterwards.
        // Left on, it would also hold Home back when the user later closes the last project.
        EXPECT_FALSE(app->appStateManager().shouldSuppressHomeWindowOnProjectClose.value());
        EXPECT_EQ(pane->eraseButton()->text(), QString::fromUtf8("Erase Simulator Data…"));
    }
}

} // namespace
} // namespace vorlix::test

namespace vorlix::test {
namespace {

TEST_F(SettingsWindow, TheEnvironmentPickerSignsOutOnlyWhenTheUserAgrees)
{
    // The client's own environment is the test's service; the picker's three are fixed.
    VorlixClient client(VorlixClient::Environment::production, AnalyticsProduct::vorlix);
    ClientEnvironmentPicker picker(client);
    EXPECT_EQ(picker.picker()->currentText(), "Production");

    // Signed out: a choice applies at once, the one in force does nothing.
    emit picker.picker()->activated(0);
    EXPECT_EQ(picker.confirmation(), nullptr);
    // Index 2 is "Local", which stands for the local environment on port 3000. With no session to
    // lose, the change needs no consent.
    emit picker.picker()->activated(2);
    EXPECT_EQ(client.environment(), VorlixClient::Environment::makeLocal(3000));
    EXPECT_EQ(picker.confirmation(), nullptr);
    EXPECT_EQ(picker.picker()->currentText(), "Local");

    // Signed in (against the test's service): "Staging" asks first.
    client.setEnvironment(m_environment);
    signIn(client, "u1", firstToken);
    emit picker.picker()->activated(1);
    ASSERT_NE(picker.confirmation(), nullptr);
    EXPECT_EQ(picker.confirmation()->text(), "Changing the server requires signing out.");
    // Cancelling keeps both the environment and the session. The next attempt therefore starts
    // from the same position and has to ask again.
    button(picker.confirmation(), "Cancel")->click();
    EXPECT_EQ(client.environment(), m_environment);
    EXPECT_NE(client.session(), nullptr);

    emit picker.picker()->activated(1);
    ASSERT_TRUE(spinUntil([&] { return picker.confirmation() != nullptr; }));
    button(picker.confirmation(), "Sign Out")->click();
    // Agreeing does both things before the click returns: the environment changes and the session
    // ends. No events are processed before these checks.
    EXPECT_EQ(client.environment(), VorlixClient::Environment::staging);
    EXPECT_EQ(client.session(), nullptr);
    EXPECT_EQ(picker.picker()->currentText(), "Staging");
}

} // namespace
} // namespace vorlix::test
