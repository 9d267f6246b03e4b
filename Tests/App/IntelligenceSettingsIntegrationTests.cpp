// The Intelligence pane in the settings window: the agents' own subscriptions against stand-in
// login commands, and the custom instructions against the test's service.
#include "SignedInAppFixture.h"

#include "../AI/Agent/AgentAuthTestsSupport.h"
#include "AI/Model/DefaultAgentModelPreference.h"
#include "App/Settings/AppSettingsView.h"
#include "App/Settings/IntelligenceSettingsView.h"
#include "Base/Files/AppPaths.h"
#include "Foundation/Settings/BringYourOwnKeySettings.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <atomic>
#include <fstream>
#include <mutex>

namespace vorlix::test::intelligenceSettingsIntegrationTests {
namespace {

namespace fs = std::filesystem;

// The agents' login and logout commands: a login writes the credential file named by
// STANDIN_CREDENTIALS_<agent> and exits with STANDIN_STATUS; a logout removes it.
constexpr const char* standIn = R"(#!/bin/sh
folder="${CLAUDE_CONFIG_DIR:-$CODEX_HOME}"
case "$*" in
  *logout*) rm -f "$folder/.claude.json" "$folder/auth.json"; exit "${STANDIN_LOGOUT_STATUS:-0}" ;;
esac
echo "Opening the browser to sign in..."
if [ -n "$CLAUDE_CONFIG_DIR" ] && [ -n "$STANDIN_CLAUDE" ]; then printf '%s' "$STANDIN_CLAUDE" > "$folder/.claude.json"; fi
if [ -n "$CODEX_HOME" ] && [ -n "$STANDIN_CODEX" ]; then printf '%s' "$STANDIN_CODEX" > "$folder/auth.json"; fi
exit "${STANDIN_STATUS:-0}"
)";

const std::string claudeCredentials = R"({"oauthAccount":{"emailAddress":"me@example.com"}})";
// id_token payload {"email":"codex@example.com"}
const std::string codexCredentials
    = R"({"auth_mode":"chatgpt","tokens":{"refresh_token":"r","id_token":"h.eyJlbWFpbCI6ImNvZGV4QGV4YW1wbGUuY29tIn0.s"}})";

// Both agents' folders sit side by side under one parent, which lets the sign-in test clear the
// two of them by removing that parent.
fs::path ownFolder(std::string_view name)
{
    return AppPaths::library() / "Vorlix" / std::string(name);
}

// Puts a finished login on disk without running the login command, for tests that start from a
// signed-in agent. The temporary stream closes at the end of its statement, so the file is
// complete when this returns. An earlier login of the same agent is overwritten.
void writeLogin(AIAgent agent)
{
    const auto folder = ownFolder(agent == AIAgent::claudeCode ? "ClaudeConfig" : "CodexConfig");
    fs::create_directories(folder);
    if (agent == AIAgent::claudeCode)
        std::ofstream(folder / ".claude.json") << claudeCredentials;
    else
        std::ofstream(folder / "auth.json") << codexCredentials;
}

class IntelligencePane : public SignedInAppIntegration {
protected:
    AgentResources m_resources;
    // Guards m_updates, which the request handler appends to while a test may be reading it.
    std::mutex m_mutex;
    // The text of each update in the order of arrival, refused ones included.
    std::vector<std::string> m_updates;
    // The status the handler answers with. Any value but 200 sends an error body and no user, so
    // the application gets no new instructions to take over.
    int m_updateStatus = 200;

    // The commands and the handler are put in place before the base class sets up, so whatever it
    // starts already finds them.
    void SetUp() override
    {
        m_resources.install("claude", standIn);
        m_resources.install("codex", standIn);
        m_answer = [this](const HttpRequest& request) -> std::optional<HttpResponse> {
            // This handler claims a single path and gives no answer of its own for the others.
            if (request.path != "/users/me/instructions")
                return std::nullopt;
            std::lock_guard lock(m_mutex);
            // Recorded before the status is looked at, so a test can wait for an update that is
            // about to be refused.
            m_updates.push_back(JSON::parse(request.body)["instructions"].get<std::string>());
            if (m_updateStatus != 200)
                return HttpResponse::json(m_updateStatus, R"({"message":"Nope"})");
            // The answer carries the whole user with the new text. The tests wait for that text to
            // appear in the session's user, which shows that the answer was taken over. The lock
            // is still held, so the last entry is the one just added.
            auto user = userJSON("u1");
            user["instructions"] = m_updates.back();
            return HttpResponse::json(200, JSON({ { "user", user } }).dump());
        };
        SignedInAppIntegration::SetUp();
    }
    void TearDown() override
    {
        // Environment variables belong to the process and would outlive the test. Without this, a
        // failing status set by one test would also fail the commands of the next, where the
        // script otherwise falls back to 0.
        for (const char* name : { "STANDIN_STATUS", "STANDIN_CLAUDE", "STANDIN_CODEX", "STANDIN_LOGOUT_STATUS" })
            ::unsetenv(name);
        SignedInAppIntegration::TearDown();
    }
    // Hands out a copy made under the lock, so the caller can compare it while the handler goes on
    // recording.
    std::vector<std::string> updates()
    {
        std::lock_guard lock(m_mutex);
        return m_updates;
    }
    // Opens the settings on the given tab and runs the event loop until the window is visible. The
    // check is an EXPECT because an ASSERT can only be used in a function that returns void.
    AppSettingsView* openSettings(std::optional<AppSettingsTab> tab)
    {
        app->openSettings()(tab);
        auto* window = dynamic_cast<AppSettingsView*>(app->windows().window("settings"));
        EXPECT_TRUE(window && spinUntil([&] { return window->isVisible(); }));
        return window;
    }
    // Null when the current pane is of another type, which the tests use to tell that the
    // Intelligence pane is not the one showing.
    IntelligenceSettingsView* pane(AppSettingsView* window) { return dynamic_cast<IntelligenceSettingsView*>(window->currentPane()); }
};

TEST_F(IntelligencePane, ShowsBothAgentsFirstClaudeCodeThenCodex)
{
    signInAndLoad();
    auto* window = openSettings(AppSettingsTab::intelligence);
    auto* view = pane(window);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->claudeCodeSection(), nullptr);
    ASSERT_NE(view->codexSection(), nullptr);
    // The order is checked by position on screen, so a rearranged layout fails even if the
    // accessors stay the same.
    EXPECT_LT(view->claudeCodeSection()->y(), view->codexSection()->y());
    EXPECT_LT(view->codexSection()->y(), view->instructionsSection()->y());
    for (auto* section : { view->claudeCodeSection(), view->codexSection() }) {
        EXPECT_EQ(section->statusLabel()->text(), "Not Signed In");
        EXPECT_TRUE(section->signInAction()->isEnabled());
        EXPECT_FALSE(section->signOutAction()->isEnabled());
        EXPECT_FALSE(section->subscriptionSection()->isVisible());
    }
    EXPECT_EQ(view->claudeCodeSection()->signInAction()->text(), "Sign In With a Claude Account...");
    EXPECT_EQ(view->codexSection()->signInAction()->text(), "Sign In With a ChatGPT Account...");
}

TEST_F(IntelligencePane, ShowsALoginOfTheOwnFolderWithItsAddress)
{
    // The login is on disk before the application loads, so the section has to find it by itself,
    // with no sign-in action run.
    writeLogin(AIAgent::claudeCode);
    signInAndLoad();
    auto* view = pane(openSettings(AppSettingsTab::intelligence));
    ASSERT_NE(view, nullptr);
    auto* claude = view->claudeCodeSection();
    EXPECT_EQ(claude->statusLabel()->text(), "me@example.com");
    EXPECT_FALSE(claude->signInAction()->isEnabled());
    EXPECT_TRUE(claude->signOutAction()->isEnabled());
    EXPECT_TRUE(claude->subscriptionSection()->isVisible());
    EXPECT_EQ(claude->useSubscriptionToggle()->text(), "Use Claude Subscription");
    // The toggle writes the agent's setting.
    claude->useSubscriptionToggle()->click();
    EXPECT_TRUE(settingValue<ClaudeCodeBringYourOwnKeySetting>(*m_defaults));
    // A login of one agent must not show up in the other's section.
    EXPECT_EQ(view->codexSection()->statusLabel()->text(), "Not Signed In");
}

TEST_F(IntelligencePane, SignsInThroughTheAgentsLoginCommand)
{
    // One sign-in: what is on disk before it, what the command does, and what the section, the
    // setting and the default model must be afterwards.
    struct Case {
        const char* name;
        AIAgent agent;
        bool otherSignedIn;
        std::string status;
        // When false, the credential variables are set to empty text, which the script's -n tests
        // skip, so no file appears. When true, both variables are set, and the script writes just
        // the file whose folder variable it was given.
        bool writesCredentials;
        bool signedIn;
        // The model expected after the attempt. A first login moves it to that agent's own family,
        // while Codex joining an existing Claude Code login leaves sonnet. The failed rows expect
        // sonnet too, with the stored preference removed beforehand.
        AIModel::Family defaultModel;
    };
    for (const auto& c : std::vector<Case> {
             { "Codex alone", AIAgent::codex, false, "0", true, true, AIModel::Family::gpt5_5 },
             { "Codex beside Claude Code", AIAgent::codex, true, "0", true, true, AIModel::Family::sonnet },
             { "Claude Code alone", AIAgent::claudeCode, false, "0", true, true, AIModel::Family::opus },
             { "Codex login failed", AIAgent::codex, false, "1", false, false, AIModel::Family::sonnet },
             { "Claude Code login abandoned", AIAgent::claudeCode, false, "130", false, false, AIModel::Family::sonnet },
         }) {
        SCOPED_TRACE(c.name);
        // Clears the logins of the previous row for both agents. Otherwise "Codex alone" and
        // "Claude Code alone" would depend on the order of the table.
        fs::remove_all(AppPaths::library() / "Vorlix");
        // Without this, a model chosen in an earlier row would be read again in a later one.
        m_defaults->remove(DefaultAgentModelPreference::key);
        // A failed sign-in switches off even a subscription that was on.
        setSettingValue<ClaudeCodeBringYourOwnKeySetting>(*m_defaults, true);
        setSettingValue<CodexBringYourOwnKeySetting>(*m_defaults, true);
        if (c.otherSignedIn)
            writeLogin(c.agent == AIAgent::codex ? AIAgent::claudeCode : AIAgent::codex);
        ::setenv("STANDIN_STATUS", c.status.c_str(), 1);
        ::setenv("STANDIN_CLAUDE", c.writesCredentials ? claudeCredentials.c_str() : "", 1);
        ::setenv("STANDIN_CODEX", c.writesCredentials ? codexCredentials.c_str() : "", 1);
        // The application and its session last through all the rows, so the sign-in to the service
        // happens once.
        if (!app->client().session())
            signInAndLoad();
        auto* view = pane(openSettings(AppSettingsTab::intelligence));
        ASSERT_NE(view, nullptr);
        auto* section = c.agent == AIAgent::claudeCode ? view->claudeCodeSection() : view->codexSection();
        section->signInAction()->trigger();
        // Checked with no turn of the event loop in between: the action has to mark the section
        // busy before it returns, which also blocks a second sign-in.
        EXPECT_TRUE(section->isBusy());
        // isVisibleTo asks whether the bar itself is hidden within the section, whatever the state
        // of the window around it.
        EXPECT_TRUE(section->progress()->isVisibleTo(section));
        EXPECT_FALSE(section->signInAction()->isEnabled());
        ASSERT_TRUE(spinUntil([&] { return !section->isBusy(); }));
        EXPECT_EQ(section->isConfigured(), c.signedIn);
        EXPECT_EQ(section->statusLabel()->text(),
            c.signedIn ? (c.agent == AIAgent::claudeCode ? "me@example.com" : "codex@example.com") : "Not Signed In");
        EXPECT_EQ(section->subscriptionSection()->isVisibleTo(section), c.signedIn);
        const bool using_ = c.agent == AIAgent::claudeCode ? settingValue<ClaudeCodeBringYourOwnKeySetting>(*m_defaults)
                                                           : settingValue<CodexBringYourOwnKeySetting>(*m_defaults);
        // Both settings were on before the attempt, so a success keeps the value and a failure has
        // to turn it off.
        EXPECT_EQ(using_, c.signedIn);
        EXPECT_EQ(section->useSubscriptionToggle()->isChecked(), c.signedIn);
        EXPECT_EQ(settingValue<DefaultAgentModelPreference>(*m_defaults), c.defaultModel);
    }
}

TEST_F(IntelligencePane, SignsOutWhateverTheLogoutAnswers)
{
    // The script deletes the credential file before it exits with this status, so the second round
    // is a logout that did its work and still reports failure.
    for (const char* status : { "0", "1" }) {
        SCOPED_TRACE(status);
        // Written anew in each round, because the logout of the round before removed it.
        writeLogin(AIAgent::codex);
        // Switched on first, so that the final check proves the sign-out turned it off.
        setSettingValue<CodexBringYourOwnKeySetting>(*m_defaults, true);
        ::setenv("STANDIN_LOGOUT_STATUS", status, 1);
        if (!app->client().session())
            signInAndLoad();
        auto* view = pane(openSettings(AppSettingsTab::intelligence));
        ASSERT_NE(view, nullptr);
        auto* codex = view->codexSection();
        ASSERT_TRUE(codex->isConfigured());
        codex->signOutAction()->trigger();
        ASSERT_TRUE(spinUntil([&] { return !codex->isBusy(); }));
        EXPECT_EQ(codex->statusLabel()->text(), "Not Signed In");
        EXPECT_FALSE(codex->subscriptionSection()->isVisibleTo(codex));
        EXPECT_FALSE(settingValue<CodexBringYourOwnKeySetting>(*m_defaults));
    }
}

TEST_F(IntelligencePane, SendsTheInstructionsOnlyWhenTheyChanged)
{
    signInAndLoad();
    auto* window = openSettings(AppSettingsTab::intelligence);
    auto* view = pane(window);
    ASSERT_NE(view, nullptr);
    // Leaving without an edit sends nothing.
    window->backButton()->click();
    // Going back must really have left the pane, or the empty list below would prove nothing about
    // leaving.
    ASSERT_NE(pane(window), view);
    EXPECT_TRUE(updates().empty());

    // The earlier pointer belongs to the pane that was left, so the view is fetched again.
    view = pane(openSettings(AppSettingsTab::intelligence));
    ASSERT_NE(view, nullptr);
    view->instructionsSection()->editor()->setPlainText("Be brief.");
    view->instructionsSection()->saveButton()->click();
    // Waits for the end of saving and for the session to hold the text, since the next save is
    // compared with a finished one.
    ASSERT_TRUE(spinUntil([&] { return !view->isSaving() && app->client().session()->user().instructions == "Be brief."; }));
    EXPECT_EQ(updates(), std::vector<std::string> { "Be brief." });
    // The same text again sends nothing; clearing sends the empty text.
    view->saveInstructions();
    view->instructionsSection()->editor()->clear();
    view->saveInstructions();
    ASSERT_TRUE(spinUntil([&] { return !view->isSaving() && app->client().session()->user().instructions.empty(); }));
    // Two entries, not three: the repeated "Be brief." in between was not sent. The extra
    // parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(updates(), (std::vector<std::string> { "Be brief.", "" }));
}

TEST_F(IntelligencePane, SendsNothingMoreWhileAnUpdateRuns)
{
    signInAndLoad();
    auto* view = pane(openSettings(AppSettingsTab::intelligence));
    ASSERT_NE(view, nullptr);
    view->instructionsSection()->editor()->setPlainText("First");
    view->saveInstructions();
    // The request is under way until the event loop runs again.
    EXPECT_TRUE(view->isSaving());
    view->instructionsSection()->editor()->setPlainText("Second");
    // This click falls into the running update and is dropped, not queued: the service sees
    // "First" alone.
    view->instructionsSection()->saveButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !view->isSaving(); }));
    EXPECT_EQ(updates(), std::vector<std::string> { "First" });
    // The newer text stays in the editor as a draft, so it can still be saved later.
    EXPECT_EQ(view->draftInstructions(), "Second");
}

TEST_F(IntelligencePane, AFailedUpdatePrintsOneLineAndKeepsTheText)
{
    signInAndLoad();
    auto* view = pane(openSettings(AppSettingsTab::intelligence));
    ASSERT_NE(view, nullptr);
    m_updateStatus = 500;
    view->instructionsSection()->editor()->setPlainText("Keep me");
    view->saveInstructions();
    // Both conditions are needed. The handler records the update before it answers, so the count
    // alone could be reached while the pane is still saving.
    ASSERT_TRUE(spinUntil([&] { return updates().size() == 1 && !view->isSaving(); }));
    int failures = 0;
    // Counts by the start of the line, so the wording of the reason after it is left open.
    for (const auto& line : m_console.lines())
        failures += line.starts_with("Failed to update instructions: ");
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(view->instructionsSection()->editor()->toPlainText(), "Keep me");
    // The refused text must not reach the session's user.
    EXPECT_EQ(app->client().session()->user().instructions, "");
    // Saving again retries.
    m_updateStatus = 200;
    view->saveInstructions();
    // A second entry shows that the same text was sent again: a refused save does not count as
    // saved, unlike the repeated text after a successful one.
    ASSERT_TRUE(spinUntil([&] { return updates().size() == 2 && !view->isSaving(); }));
    EXPECT_EQ(app->client().session()->user().instructions, "Keep me");
}

} // namespace
} // namespace vorlix::test::intelligenceSettingsIntegrationTests
