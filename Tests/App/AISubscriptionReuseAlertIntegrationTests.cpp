// The once-only offer of a project window to connect an agent login found in the user's own
// home folder, over a temporary home.
#include "SignedInAppFixture.h"

#include "App/Kit/SettingsKeys.h"
#include "App/Settings/AISubscriptionReuseAlert.h"
#include "Base/Files/AppPaths.h"

#include <QMessageBox>
#include <QPushButton>

#include <fstream>

namespace vorlix::test {
namespace {

namespace fs = std::filesystem;

const std::string claudeCredentials = R"({"oauthAccount":{"emailAddress":"me@example.com"}})";
// id_token payload {"email":"codex@example.com"}
const std::string codexCredentials
    = R"({"auth_mode":"chatgpt","tokens":{"refresh_token":"r","id_token":"h.eyJlbWFpbCI6ImNvZGV4QGV4YW1wbGUuY29tIn0.s"}})";

// Only adds files: a false flag leaves an existing login in place, so a caller that wants it gone
// must remove it first. The same layout serves the user's home and the application's own folders.
void writeLogins(const fs::path& claudeFolder, const fs::path& codexFolder, bool claude, bool codex)
{
    if (claude) {
        fs::create_directories(claudeFolder);
        std::ofstream(claudeFolder / ".claude.json") << claudeCredentials;
    }
    if (codex) {
        fs::create_directories(codexFolder);
        std::ofstream(codexFolder / "auth.json") << codexCredentials;
    }
}

class ReuseAlert : public SignedInAppIntegration {
protected:
    // Gets one nullopt for each time the action made in window() runs, so an empty vector means
    // settings were not opened.
    std::vector<std::optional<AppSettingsTab>> m_opened;

    // The alert is built on the returned host and handed out as a raw pointer, so keep the host
    // alive for as long as the alert is used.
    std::unique_ptr<QWidget> window(const std::shared_ptr<UserDefaults>& defaults, AISubscriptionReuseAlert** alert)
    {
        auto host = std::make_unique<QWidget>();
        *alert = new AISubscriptionReuseAlert(
            host.get(), &app->client(), defaults, OpenSettingsAction { [this] { m_opened.push_back(std::nullopt); } });
        return host;
    }
};

// A login is offered when it exists at home and is missing from the application's own folder. In
// the second case both are at home but Claude is already held, so the title names ChatGPT alone.
TEST_F(ReuseAlert, OffersOnlyLoginsTheApplicationDoesNotHold)
{
    struct Case {
        const char* name;
        bool claudeAtHome, codexAtHome, claudeOwn, codexOwn;
        std::optional<QString> title;
    };
    // One sign-in before the loop serves all cases, so showing a window is enough to run the
    // check.
    signInAndLoad();
    for (const auto& c : std::vector<Case> {
             { "Claude at home only", true, false, false, false, "Use your Claude subscription in Vorlix?" },
             { "both at home, Claude connected", true, true, true, false, "Use your ChatGPT subscription in Vorlix?" },
             { "both at home, neither connected", true, true, false, false, "Use your Claude or ChatGPT subscription in Vorlix?" },
             { "both connected", true, true, true, true, std::nullopt },
             { "none at home", false, false, true, true, std::nullopt },
         }) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case wrote. Without this, the Claude login the application
        // holds in the second case would remain in the third, and its title would no longer name
        // both.
        fs::remove(AppPaths::home() / ".claude.json");
        fs::remove_all(AppPaths::home() / ".codex");
        fs::remove_all(AppPaths::library() / "Vorlix");
        writeLogins(AppPaths::home(), AppPaths::home() / ".codex", c.claudeAtHome, c.codexAtHome);
        writeLogins(
            AppPaths::library() / "Vorlix" / "ClaudeConfig", AppPaths::library() / "Vorlix" / "CodexConfig", c.claudeOwn, c.codexOwn);
        // Fresh settings for each case, so an answer recorded in one cannot silence the next.
        auto defaults = UserDefaults::makeInMemory();
        AISubscriptionReuseAlert* alert = nullptr;
        auto host = window(defaults, &alert);
        host->show();
        EXPECT_EQ(alert->alert() != nullptr, c.title.has_value());
        // The expectation above does not stop the test, so the pointer is checked again before
        // use.
        if (c.title && alert->alert()) {
            EXPECT_EQ(alert->alert()->text(), *c.title);
            EXPECT_EQ(alert->alert()->informativeText(), AISubscriptionReuseAlert::message());
        }
    }
}

// Two windows share one settings store, so an answer given in the first must also close the
// question in the second and keep it from a third.
TEST_F(ReuseAlert, IsAnsweredOnceForEveryWindow)
{
    writeLogins(AppPaths::home(), AppPaths::home() / ".codex", true, false);
    auto defaults = UserDefaults::makeInMemory();
    AISubscriptionReuseAlert* first = nullptr;
    AISubscriptionReuseAlert* second = nullptr;
    auto one = window(defaults, &first);
    auto two = window(defaults, &second);
    // Without a session nothing is offered; the session coming runs the check.
    one->show();
    two->show();
    EXPECT_EQ(first->alert(), nullptr);
    signInAndLoad();
    ASSERT_NE(first->alert(), nullptr);
    ASSERT_NE(second->alert(), nullptr);
    // QPointer turns null if the message box is deleted, so the wait below can accept either a
    // deleted or a hidden box without touching freed memory.
    QPointer<QMessageBox> other = second->alert();
    for (auto* button : first->alert()->buttons()) {
        if (button->text() == "Not Now")
            button->click();
    }
    // Read straight after the click, with no event loop run in between, so the answer must be
    // stored during the click itself.
    EXPECT_TRUE(settingValue<SettingsKeys::HasShownAISubscriptionReuseAlert>(*defaults));
    // The other window's box may close later, so events are processed until it does.
    EXPECT_TRUE(spinUntil([&] { return !other || !other->isVisible(); }));
    // Declining must not open settings.
    EXPECT_TRUE(m_opened.empty());
    // Never again, in a new window either.
    AISubscriptionReuseAlert* third = nullptr;
    // The session is already there, so showing this window would bring the offer if the stored
    // answer were ignored.
    auto three = window(defaults, &third);
    three->show();
    EXPECT_EQ(third->alert(), nullptr);
}

// Covers the accepting button: the answer is stored, settings open, and the intelligence tab is
// selected.
TEST_F(ReuseAlert, OpenSettingsRecordsTheAnswerAndOpensIntelligence)
{
    writeLogins(AppPaths::home(), AppPaths::home() / ".codex", false, true);
    signInAndLoad();
    auto defaults = UserDefaults::makeInMemory();
    AISubscriptionReuseAlert* alert = nullptr;
    auto host = std::make_unique<QWidget>();
    bool recordedFirst = false;
    // Built here instead of through window(), because the action must read the setting at the
    // moment it runs. recordedFirst becomes true only if the answer was stored before settings
    // were opened, so swapping those two steps fails the test.
    alert = new AISubscriptionReuseAlert(host.get(), &app->client(), defaults,
        OpenSettingsAction { [&] { recordedFirst = settingValue<SettingsKeys::HasShownAISubscriptionReuseAlert>(*defaults); },
            &app->settingsNavigationState() });
    host->show();
    ASSERT_NE(alert->alert(), nullptr);
    EXPECT_EQ(alert->alert()->text(), "Use your ChatGPT subscription in Vorlix?");
    for (auto* button : alert->alert()->buttons()) {
        if (button->text() == "Open Settings")
            button->click();
    }
    EXPECT_TRUE(recordedFirst);
    // The tab is read from the navigation state that was passed to the action, which is how the
    // choice reaches the settings.
    EXPECT_EQ(app->settingsNavigationState().selection(), AppSettingsTab::intelligence);
}

} // namespace
} // namespace vorlix::test
