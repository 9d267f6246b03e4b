// A classic project's window on a real X server: its edit stream played by the service's
// WebSocket stand-in, its messages answered by the in-app agent from the fake model API. The
// pane waits for the stream's first content only; a send over rolled-back history asks first;
// a running send says what it is doing; newly imported frameworks the app cannot use are told.
#include "App/ClassicSendRig.h"
#include "App/Composer/InputField.h"
#include "App/ProjectWindow/LoggedInView.h"
#include "App/ProjectWindow/UnsupportedFrameworksAlert.h"
#include "App/State/AppStateManager.h"
#include "App/Transcript/TranscriptView.h"
#include "Base/Settings/UserDefaults.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::EditService;
using test::FakeMessagesServer;
using test::spinUntil;

const OpenProject windowProject = OpenProject::existing(ProjectReference(ClassicProjectID("p1")));

// The stream's first content: the project as the service holds it, with this code.
std::string firstContent(const JSON& project, const std::string& code)
{
    JSON frame = JSON::parse(test::snapshot(code));
    frame["content"]["project"] = project;
    return frame.dump();
}

Commit turnCommit(const std::string& id, std::optional<std::string> previous, const std::string& messageID)
{
    Commit c = test::commit(id, "p1");
    if (previous)
        c.previousCommitID = Commit::ID(*previous);
    c.messageID = MessageID::verbatim(messageID);
    c.startsNewConversation = id == "c1";
    return c;
}

class ClassicProjectWindow : public ::testing::Test {
protected:
    const test::DrainEventsAtEnd m_drain;
    const BundleInfo::Override m_bundle { test::classicTestBundle() };
    test::ClassicAgentProxy m_agent;
    // Each message asked for and charged on the stream's address.
    test::CreditsService m_credits;
    EditService m_service;
    VorlixClient m_client { m_service.environment(), AnalyticsProduct::vorlix };
    std::unique_ptr<VorlixClient::Session> m_session;
    std::shared_ptr<ProjectStateManager> m_manager = ProjectStateManager::make(nullptr);
    AppStateManager m_app { UserDefaults::makeInMemory() };
    Observable<OpenProject> m_project { windowProject };
    std::unique_ptr<LoggedInView> m_view;
    JSON m_serverProject = test::streamProject("p1");
    // The code the service holds after an upload.
    std::string m_codeAfterUpload;
    const Console::Capture m_quiet;

    void SetUp() override
    {
        m_service.server.setHTTPBackend(m_credits.http.port());
        m_session = std::make_unique<VorlixClient::Session>(m_client, "token", test::user("u1"));
        m_service.answerChanges = [this](const JSON& upload) {
            return test::resultFor(
                upload["request_id"].get<std::string>(), true, m_codeAfterUpload.empty() ? std::nullopt : std::optional(m_codeAfterUpload));
        };
    }
    void TearDown() override
    {
        m_view.reset();
        m_manager.reset();
    }

    // Opens the window; the stream sends `frames` after its handshake.
    void openWindow(std::vector<std::string> frames)
    {
        m_service.afterHandshake = std::move(frames);
        m_session->store({}, {}, { test::decodeService<ClassicProject>(m_serverProject) });
        m_view = std::make_unique<LoggedInView>(Binding<OpenProject>::of(m_project),
            LoggedInView::Services { m_manager, &m_app, m_session.get(), UserDefaults::makeInMemory() });
        m_view->resize(1100, 720);
        m_view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    }
    TranscriptView& pane() { return *m_view->transcript(); }
    std::shared_ptr<ProjectState> state() { return m_manager->state(windowProject); }
    void send(const QString& text)
    {
        QPlainTextEdit* editor = pane().composer()->editor();
        editor->clear();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
    }
    static QAbstractButton* button(QMessageBox& box, const QString& title)
    {
        for (auto* candidate : box.buttons())
            if (candidate->text() == title)
                return candidate;
        return nullptr;
    }
    bool statusShows(const QString& text) { return pane().statusLabel()->isVisible() && pane().statusLabel()->text() == text; }
};

TEST_F(ClassicProjectWindow, AnEmptyProjectWaitsForTheStreamsFirstContentThenOffersTheComposer)
{
    openWindow({});
    ASSERT_TRUE(
        spinUntil([&] { return !m_service.server.connections().empty() && !m_service.server.connections().back()->received().empty(); }));
    QTest::qWait(100);
    EXPECT_TRUE(pane().isWaiting());
    EXPECT_TRUE(pane().waitingIndicator()->isVisible());
    EXPECT_FALSE(pane().composer()->isVisible());

    // The project has no turns yet, and says so once its content is here.
    m_service.server.connections().back()->sendText(firstContent(m_serverProject, "let a = 1"));
    ASSERT_TRUE(spinUntil([&] { return pane().composer()->isVisible(); }));
    EXPECT_FALSE(pane().isWaiting());
    EXPECT_FALSE(pane().waitingIndicator()->isVisible());
    EXPECT_TRUE(pane().history().entries.empty());
}

TEST_F(ClassicProjectWindow, ASendOverRolledBackHistoryAsksFirstAndTheSendSaysWhatItIsDoing)
{
    // Two turns, the project moved back to the first one's answer.
    Message m2 = test::message("m2", "p1", "A timer it is.");
    m2.role = Message::Role::assistant;
    Message m4 = test::message("m4", "p1", "It counts down now.");
    m4.role = Message::Role::assistant;
    m_session->store({ test::message("m1", "p1", "Make a timer"), m2, test::message("m3", "p1", "Count down instead"), m4 },
        { turnCommit("c1", std::nullopt, "m1"), turnCommit("c2", "c1", "m2"), turnCommit("c3", "c2", "m3"), turnCommit("c4", "c3", "m4") },
        {});
    m_serverProject["current_commit_id"] = "c4";
    m_serverProject["rollback_commit_id"] = "c2";
    m_agent.api.enqueue(FakeMessagesServer::stalled("Working on it"));
    openWindow({ firstContent(m_serverProject, "let a = 1") });
    ASSERT_TRUE(spinUntil([&] { return pane().composer()->isVisible() && !pane().history().entries.empty(); }));

    send("Make it red");
    ASSERT_TRUE(spinUntil([&] { return pane().overwriteHistoryAlert() && pane().overwriteHistoryAlert()->isVisible(); }));
    QMessageBox& alert = *pane().overwriteHistoryAlert();
    EXPECT_EQ(alert.text(), "Overwrite History?");
    EXPECT_EQ(alert.informativeText(), "You've moved back in history. Sending this message will replace everything after this point.");
    ASSERT_EQ(alert.buttons().size(), 2);
    ASSERT_TRUE(button(alert, "Cancel") && button(alert, "Send"));
    EXPECT_EQ(alert.buttonRole(button(alert, "Cancel")), QMessageBox::RejectRole);

    // Cancel: nothing is sent and the draft stays.
    QTest::mouseClick(button(alert, "Cancel"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !alert.isVisible(); }));
    EXPECT_FALSE(state()->showOverwriteHistoryAlert.value());
    EXPECT_EQ(state()->message.value(), "Make it red");
    EXPECT_EQ(state()->messageSendState.value(), MessageSendState::idle);
    QTest::qWait(100);
    EXPECT_TRUE(m_agent.api.streamedRequests().empty());

    // Asked again, Send goes ahead over the later turns.
    QTest::keyClick(pane().composer()->editor(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return pane().overwriteHistoryAlert()->isVisible(); }));
    QTest::mouseClick(button(*pane().overwriteHistoryAlert(), "Send"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !m_agent.api.streamedRequests().empty(); }, std::chrono::seconds(20)));
    EXPECT_FALSE(state()->showOverwriteHistoryAlert.value());
    EXPECT_FALSE(pane().overwriteHistoryAlert()->isVisible());
    EXPECT_EQ(state()->message.value(), "");
    EXPECT_NE(m_agent.api.streamedRequests().front()["messages"].back()["content"].dump().find("Make it red"), std::string::npos);
    // While the agent thinks, the window says so above the composer.
    ASSERT_TRUE(spinUntil([&] { return statusShows("Thinking\u2026"); }));

    m_agent.api.http().releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return state()->messageSendState.value() == MessageSendState::idle; }, std::chrono::seconds(20)));
    EXPECT_FALSE(state()->messageSendFailure.value());
    EXPECT_FALSE(state()->statusText.value());
    EXPECT_TRUE(spinUntil([&] { return !pane().statusLabel()->isVisible(); }));
    EXPECT_FALSE(state()->showOverwriteHistoryAlert.value()) << "the confirmed send does not ask again";
}

TEST_F(ClassicProjectWindow, AnAnswerThatImportsAFrameworkAppsCannotUseIsToldOverTheWindow)
{
    m_agent.api.enqueue(FakeMessagesServer::message({ FakeMessagesServer::toolUseBlockEvents(0, "t1", "edit",
                                                        { R"({"old_string":"let a = 1",)", R"("new_string":"import Bar\nlet a = 2"})" }) },
        "tool_use"));
    m_agent.api.enqueue(FakeMessagesServer::stalled("Checking"));
    m_codeAfterUpload = "import Foo\nimport Bar\nlet a = 2";
    openWindow({ firstContent(m_serverProject, "import Foo\nlet a = 1") });
    ASSERT_TRUE(spinUntil([&] { return pane().composer()->isVisible(); }));

    send("Add a bar");
    // The agent's edit is in; its answer still runs.
    ASSERT_TRUE(spinUntil([&] { return statusShows("Updating code\u2026"); }, std::chrono::seconds(20)));
    EXPECT_FALSE(m_view->unsupportedFrameworksAlert()->alert());
    // The status shows before the answer's request reaches the service: release it once it is held.
    ASSERT_TRUE(spinUntil([&] { return m_agent.api.http().heldCount() > 0; }, std::chrono::seconds(20)));
    m_agent.api.http().releaseHeld();
    ASSERT_TRUE(spinUntil(
        [&] {
            auto* alert = m_view->unsupportedFrameworksAlert()->alert();
            return alert && alert->isVisible();
        },
        std::chrono::seconds(20)));
    QMessageBox& alert = *m_view->unsupportedFrameworksAlert()->alert();
    EXPECT_EQ(alert.text(), "Unsupported Frameworks");
    EXPECT_EQ(alert.informativeText(), "The code now imports frameworks that apps built with Vorlix can't use yet: Bar.");
    EXPECT_EQ(state()->messageSendState.value(), MessageSendState::idle);
    EXPECT_TRUE(spinUntil([&] { return !pane().statusLabel()->isVisible(); }));

    // Told once: closing it clears the report.
    QTest::mouseClick(button(alert, "OK"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !m_view->unsupportedFrameworksAlert()->alert(); }));
    EXPECT_FALSE(state()->addedUnsupportedFrameworks.value());
}

} // namespace
} // namespace vorlix
