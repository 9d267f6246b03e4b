// A classic project's window on a real X server: its edit stream played by the service's
// WebSocket stand-in, its messages answered by the in-app agent from the fake model API. The
// pane waits for the stream's first content only; a send over rolled-back history asks first;
// a running send says what it is doing; newly imported frameworks the app cannot use are told;
// the composer's ring shows how full the last exchange left the agent's context.
#include "App/ClassicSendRig.h"
#include "App/Composer/InputField.h"
#include "App/Kit/BusyIndicator.h"
#include "App/ProjectWindow/LoggedInView.h"
#include "App/ProjectWindow/UnsupportedFrameworksAlert.h"
#include "App/State/AppStateManager.h"
#include "App/Transcript/TranscriptView.h"
#include "Base/Settings/UserDefaults.h"
#include "UIShared/Controls/ContextInfoControl.h"
#include "Support/Widgets/WidgetLookup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::EditService;
using test::FakeMessagesServer;
using test::spinUntil;

// Drives a LoggedInView with real key presses and mouse clicks while local servers play the edit
// stream, the credits service and the model API. A test first stores history and scripts the
// servers' answers, then opens the window, acts, and polls with spinUntil, since replies arrive
// through the event loop. Results are read both from the widgets and from the ProjectState that
// the fixture's manager hands out for this project. Messages, commits and stream frames are all
// built for project p1, so they fit together only as long as that ID stays the same everywhere.
const OpenProject windowProject = OpenProject::existing(ProjectReference(ClassicProjectID("p1")));

// The stream's first content: the project as the service holds it, with this code.
std::string firstContent(const JSON& project, const std::string& code)
{
    // The snapshot helper supplies the frame around the code. Its project is replaced so that
    // commit pointers a test has set, such as rollback_commit_id, arrive with the content.
    JSON frame = JSON::parse(test::snapshot(code));
    frame["content"]["project"] = project;
    return frame.dump();
}

// Ties one message into the commit chain: previous names the commit before it, and nullopt makes a
// root. Only the ID c1 starts a conversation, so c1 to c4 form a single conversation headed by c1.
Commit turnCommit(const std::string& id, std::optional<std::string> previous, const std::string& messageID)
{
    Commit c = test::commit(id, "p1");
    if (previous)
        c.previousCommitID = Commit::ID(*previous);
    c.messageID = MessageID::verbatim(messageID);
    c.startsNewConversation = id == "c1";
    return c;
}

// Members are declared in order of dependence, because C++ destroys them in reverse: the client
// needs the service's environment, the session needs the client, and the view needs the manager,
// settings, project and session. Keep that order when adding a member.
class ClassicProjectWindow : public ::testing::Test {
protected:
    // Declared first so that it is destroyed last, after the widgets, the session and the servers.
    const test::DrainEventsAtEnd m_drain;
    // In force before the agent, the service and the client are constructed, and still in force
    // while they are destroyed.
    const BundleInfo::Override m_bundle { test::classicTestBundle() };
    // Model answers are queued on its api before a message is sent and are used in the order
    // queued; what the agent asked is read back from streamedRequests().
    test::ClassicAgentProxy m_agent;
    // Each message asked for and charged on the stream's address.
    test::CreditsService m_credits;
    EditService m_service;
    VorlixClient m_client { m_service.environment(), AnalyticsProduct::vorlix };
    // Made in SetUp, once the HTTP backend is set. The view receives the raw pointer, so the
    // session has to outlive it.
    std::unique_ptr<VorlixClient::Session> m_session;
    // Shared with the view, so state() returns the same state the window works on.
    std::shared_ptr<ProjectStateManager> m_manager = ProjectStateManager::make(nullptr);
    AppStateManager m_app { UserDefaults::makeInMemory() };
    Observable<OpenProject> m_project { windowProject };
    std::unique_ptr<LoggedInView> m_view;
    // The one description of the project for both sides: openWindow stores it in the session and
    // firstContent puts it into the stream. Change its commit IDs before calling either, or the
    // two will disagree.
    JSON m_serverProject = test::streamProject("p1");
    // The code the service holds after an upload.
    std::string m_codeAfterUpload;
    const Console::Capture m_quiet;

    void SetUp() override
    {
        m_service.server.setHTTPBackend(m_credits.http.port());
        m_session = std::make_unique<VorlixClient::Session>(m_client, "token", test::user("u1"));
        // Runs when an upload arrives, not here, so a test may set m_codeAfterUpload at any time
        // before it sends. Echoing the upload's request_id pairs the result with its request. An
        // empty m_codeAfterUpload gives a successful result that carries no code.
        m_service.answerChanges = [this](const JSON& upload) {
            return test::resultFor(
                upload["request_id"].get<std::string>(), true, m_codeAfterUpload.empty() ? std::nullopt : std::optional(m_codeAfterUpload));
        };
    }
    void TearDown() override
    {
        // The view goes first because it holds raw pointers to the session and settings and a
        // binding to m_project, which are all still alive here. The fixture's share of the manager
        // is then dropped before the session and client are destroyed.
        m_view.reset();
        m_manager.reset();
    }

    // Opens the window; the stream sends `frames` after its handshake.
    void openWindow(std::vector<std::string> frames)
    {
        // Set before the view exists, so the frames are ready whenever it connects. With an empty
        // list the stream stays silent after the handshake until a test sends something itself.
        m_service.afterHandshake = std::move(frames);
        // The session has to know the project before the view looks for it. Messages and commits
        // are empty here; tests that store a history beforehand rely on these empty lists leaving
        // it in place.
        m_session->store({}, {}, { test::decodeService<ClassicProject>(m_serverProject) });
        m_view = std::make_unique<LoggedInView>(Binding<OpenProject>::of(m_project),
            LoggedInView::Services { m_manager, &m_app, m_session.get(), UserDefaults::makeInMemory() });
        m_view->resize(1100, 720);
        m_view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    }
    TranscriptView& pane() { return *m_view->transcript(); }
    std::shared_ptr<ProjectState> state() { return m_manager->state(windowProject); }
    // Goes through key events, so the composer's own handling of Return decides what happens,
    // including asking first. Clearing the editor keeps an earlier draft out of the text. Nothing
    // is awaited here; callers poll for the outcome.
    void send(const QString& text)
    {
        QPlainTextEdit* editor = pane().composer()->editor();
        editor->clear();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
    }
    // Compares the whole label, so a reworded button gives null. Callers assert on the result
    // where a missing button should end the test.
    static QAbstractButton* button(QMessageBox& box, const QString& title)
    {
        for (auto* candidate : box.buttons())
            if (candidate->text() == title)
                return candidate;
        return nullptr;
    }
    // One turn so far, whose answer took 60,000 of the context's 100,000 tokens in.
    void storeTurnUsingSixTenths()
    {
        Message answer = test::message("m2", "p1", "A timer it is.");
        answer.role = Message::Role::assistant;
        // The ring counts what went in, cached or not: 30,000 + 10,000 + 20,000 = 60,000 of
        // 100,000, or 0.6. The 5,000 tokens of output are left out.
        answer.usage = AIUsage { 30000, 5000, 10000, 20000, std::nullopt };
        // Question and answer each get a commit, c1 and c2, and the server's project then points
        // at c2. Call this before openWindow and firstContent, which both read that pointer.
        m_session->store({ test::message("m1", "p1", "Make a timer"), answer }, { turnCommit("c1", std::nullopt, "m1"), turnCommit("c2", "c1", "m2") }, {});
        m_serverProject["current_commit_id"] = "c2";
    }
    // Needs the label to be visible as well as to match, since a hidden label may still hold old
    // text. The expected texts end in the single character U+2026, which three dots would not
    // equal.
    bool statusShows(const QString& text) { return pane().statusLabel()->isVisible() && pane().statusLabel()->text() == text; }
};

TEST_F(ClassicProjectWindow, AnEmptyProjectWaitsForTheStreamsFirstContentThenOffersTheComposer)
{
    // No frame is scripted, so the window can be watched in its waiting state until the test sends
    // the content by hand.
    openWindow({});
    // Something received on the connection proves that the window has reached the service. The
    // waiting checked below is then for content, not for a connection.
    ASSERT_TRUE(
        spinUntil([&] { return !m_service.server.connections().empty() && !m_service.server.connections().back()->received().empty(); }));
    // There is no condition to poll for something that must not happen, so events run for 100 ms
    // to give a composer shown too early the time to appear.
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
    // c1 and c2 are the first turn, c3 and c4 the second. The commits name their messages, which
    // is how the rollback below divides the transcript.
    m_session->store({ test::message("m1", "p1", "Make a timer"), m2, test::message("m3", "p1", "Count down instead"), m4 },
        { turnCommit("c1", std::nullopt, "m1"), turnCommit("c2", "c1", "m2"), turnCommit("c3", "c2", "m3"), turnCommit("c4", "c3", "m4") },
        {});
    // The newest commit stays c4 while the rollback pointer names c2, so c3 and c4 are the later
    // turns that a send would replace. That gap is the reason for the alert.
    m_serverProject["current_commit_id"] = "c4";
    m_serverProject["rollback_commit_id"] = "c2";
    // A stalled answer stays open until releaseHeld, which keeps the send running long enough for
    // the status line to be checked.
    m_agent.api.enqueue(FakeMessagesServer::stalled("Working on it"));
    openWindow({ firstContent(m_serverProject, "let a = 1") });
    ASSERT_TRUE(spinUntil([&] { return pane().composer()->isVisible() && !pane().history().entries.empty(); }));

    send("Make it red");
    // The alert pointer may be null until the question is first asked, so it is tested before
    // isVisible.
    ASSERT_TRUE(spinUntil([&] { return pane().overwriteHistoryAlert() && pane().overwriteHistoryAlert()->isVisible(); }));
    QMessageBox& alert = *pane().overwriteHistoryAlert();
    EXPECT_EQ(alert.text(), "Overwrite History?");
    EXPECT_EQ(alert.informativeText(), "You've moved back in history. Sending this message will replace everything after this point.");
    ASSERT_EQ(alert.buttons().size(), 2);
    ASSERT_TRUE(button(alert, "Cancel") && button(alert, "Send"));
    // With a single reject-role button, Qt also takes Escape to mean that button.
    EXPECT_EQ(alert.buttonRole(button(alert, "Cancel")), QMessageBox::RejectRole);

    // Cancel: nothing is sent and the draft stays.
    QTest::mouseClick(button(alert, "Cancel"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !alert.isVisible(); }));
    // The question has to end in the state as well as on screen. The draft is still in message,
    // which lets the Return below ask again without retyping.
    EXPECT_FALSE(state()->showOverwriteHistoryAlert.value());
    EXPECT_EQ(state()->message.value(), "Make it red");
    EXPECT_EQ(state()->messageSendState.value(), MessageSendState::idle);
    // Gives a request wrongly started by Cancel time to reach the fake API before the list is
    // found empty.
    QTest::qWait(100);
    EXPECT_TRUE(m_agent.api.streamedRequests().empty());

    // Asked again, Send goes ahead over the later turns.
    QTest::keyClick(pane().composer()->editor(), Qt::Key_Return);
    // The pointer is read again rather than through the alert reference, which was bound to the
    // first question's box.
    ASSERT_TRUE(spinUntil([&] { return pane().overwriteHistoryAlert()->isVisible(); }));
    QTest::mouseClick(button(*pane().overwriteHistoryAlert(), "Send"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !m_agent.api.streamedRequests().empty(); }, std::chrono::seconds(20)));
    EXPECT_FALSE(state()->showOverwriteHistoryAlert.value());
    EXPECT_FALSE(pane().overwriteHistoryAlert()->isVisible());
    EXPECT_EQ(state()->message.value(), "");
    // The last message of the request is the new one. Searching its dumped JSON works whether the
    // content is a plain string or a list of blocks.
    EXPECT_NE(m_agent.api.streamedRequests().front()["messages"].back()["content"].dump().find("Make it red"), std::string::npos);
    // While the agent thinks, the window says so above the composer.
    ASSERT_TRUE(spinUntil([&] { return statusShows("Thinking\u2026"); }));

    m_agent.api.http().releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return state()->messageSendState.value() == MessageSendState::idle; }, std::chrono::seconds(20)));
    // Being idle does not by itself mean success, so the failure is checked separately.
    EXPECT_FALSE(state()->messageSendFailure.value());
    EXPECT_FALSE(state()->statusText.value());
    // The state's text is already cleared here; the label is polled because it may follow only
    // after more events have run.
    EXPECT_TRUE(spinUntil([&] { return !pane().statusLabel()->isVisible(); }));
    EXPECT_FALSE(state()->showOverwriteHistoryAlert.value()) << "the confirmed send does not ask again";
}

TEST_F(ClassicProjectWindow, AnAnswerThatImportsAFrameworkAppsCannotUseIsToldOverTheWindow)
{
    // A tool call takes two model requests, hence two queued answers: this one stops with
    // tool_use, and after the edit the agent asks again and gets the stalled one. The tool's input
    // comes in two fragments that are valid JSON only when joined, as a streamed input would.
    m_agent.api.enqueue(FakeMessagesServer::message({ FakeMessagesServer::toolUseBlockEvents(0, "t1", "edit",
                                                        { R"({"old_string":"let a = 1",)", R"("new_string":"import Bar\nlet a = 2"})" }) },
        "tool_use"));
    m_agent.api.enqueue(FakeMessagesServer::stalled("Checking"));
    // The code before imports Foo, the code after imports Foo and Bar, so the report names Bar
    // alone. Foo was there already and is not told again.
    m_codeAfterUpload = "import Foo\nimport Bar\nlet a = 2";
    openWindow({ firstContent(m_serverProject, "import Foo\nlet a = 1") });
    ASSERT_TRUE(spinUntil([&] { return pane().composer()->isVisible(); }));

    send("Add a bar");
    // The agent's edit is in; its answer still runs.
    ASSERT_TRUE(spinUntil([&] { return statusShows("Updating code\u2026"); }, std::chrono::seconds(20)));
    // The report waits for the send to end: the import is already in the code, but the second
    // answer is still held open, so there must be no alert yet.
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
    // The pointer turns null once the box is closed, so the alert reference must not be used from
    // here on.
    ASSERT_TRUE(spinUntil([&] { return !m_view->unsupportedFrameworksAlert()->alert(); }));
    EXPECT_FALSE(state()->addedUnsupportedFrameworks.value());
}

TEST_F(ClassicProjectWindow, ATurnAnotherDeviceMadeShowsInTheTranscriptAndOnTheRingAsTheStreamBringsIt)
{
    // Comes before openWindow because it moves m_serverProject to c2, which the first frame has to
    // carry.
    storeTurnUsingSixTenths();
    openWindow({ firstContent(m_serverProject, "let a = 1") });
    ASSERT_TRUE(spinUntil([&] { return pane().composer()->isVisible() && !pane().listContent().history.empty(); }));
    // The stream is open and has brought the project's content.
    ASSERT_TRUE(spinUntil([&] {
        const auto& held = state()->socketConnection.value();
        return held && held->connection && held->connection->hasReceivedInitialContent().value();
    }));
    // Counted before the update is sent, so only entries the update adds can satisfy the later
    // comparison.
    const std::size_t shown = pane().listContent().history.size();
    ContextInfoControl* control = pane().composer()->contextControl();
    ASSERT_TRUE(spinUntil([&] { return control->ringButton()->isVisible(); }));

    // The edit stream brings what another device's turn made: its two messages, their commits
    // and the project's new current commit.
    JSON later = test::messageJSON("m4", "p1", "It counts down now.");
    later["role"] = "assistant";
    // 10,000 + 0 + 0 tokens in, of 100,000, puts the ring at 0.1. The stored turn had it at 0.6,
    // so the change can only come from this message.
    later["usage"] = { { "input_tokens", 10000 }, { "output_tokens", 800 }, { "cache_creation_input_tokens", 0 }, { "cache_read_input_tokens", 0 } };
    const auto commitAfter = [](const std::string& id, const std::string& previous, const std::string& messageID) {
        JSON made = test::commitJSON(id, "p1");
        // The stream's dates carry their fraction of a second.
        made["created_at"] = made["updated_at"] = "2025-03-01T10:00:00.000Z";
        // Links the new commits onto the stored chain, c2 to c3 to c4, and each commit to its
        // message.
        made["previous_commit_id"] = previous;
        made["message_client_id"] = messageID;
        return made;
    };
    // A copy, so the fixture's project stays at c2. The new pointer travels in the same frame as
    // the commit c4 it names.
    JSON moved = m_serverProject;
    moved["current_commit_id"] = "c4";
    const JSON update { { "type", "content_update" },
        { "updates",
            { { "messages", JSON::array({ test::messageJSON("m3", "p1", "Count down instead"), later }) },
                { "commits", JSON::array({ commitAfter("c3", "c2", "m3"), commitAfter("c4", "c3", "m4") }) }, { "project", moved } } } };
    m_service.server.connections().back()->sendText(update.dump());
    EXPECT_TRUE(spinUntil([&] { return pane().listContent().history.size() > shown; }));
    EXPECT_TRUE(spinUntil([&] { return control->ring()->progress() == 0.1; })) << control->ring()->progress();
}

// An answer of the agent whose turn took these tokens in.
FakeMessagesServer::Answer answerUsing(const std::string& text, int input, int cacheCreation, int cacheRead)
{
    // The input counts go into the opening event, and the events follow in the order of a streamed
    // answer: start, text block, end. The ID is derived from the text, so answers with different
    // texts get different IDs.
    std::vector<JSON> events { FakeMessagesServer::messageStartEvent("msg_" + text,
        JSON { { "input_tokens", input }, { "output_tokens", 1 }, { "cache_creation_input_tokens", cacheCreation },
            { "cache_read_input_tokens", cacheRead } }) };
    for (JSON& block : FakeMessagesServer::textBlockEvents(0, text))
        events.push_back(std::move(block));
    // The stop reason end_turn lets the agent finish after this answer; tool_use would have it ask
    // the model again.
    for (JSON& end : FakeMessagesServer::messageEndEvents("end_turn", 5000))
        events.push_back(std::move(end));
    return FakeMessagesServer::events(events);
}

TEST_F(ClassicProjectWindow, TheRingFollowsTheLastExchangesContextUseAndItsExplanationClearsItForTheNextMessage)
{
    storeTurnUsingSixTenths();
    // 50,000 + 20,000 + 15,000 = 85,000 of 100,000, which is expected below as 0.85 on the ring
    // and as 85% in the explanation.
    m_agent.api.enqueue(answerUsing("It counts down now.", 50000, 20000, 15000));
    m_agent.api.enqueue(FakeMessagesServer::text("Red it is."));
    openWindow({ firstContent(m_serverProject, "let a = 1") });
    ContextInfoControl* control = nullptr;
    // The assignment inside the condition is intended: once the wait succeeds, control is known
    // not to be null.
    ASSERT_TRUE(spinUntil([&] { return pane().composer()->isVisible() && (control = pane().composer()->contextControl()); }));
    ASSERT_TRUE(spinUntil([&] { return control->ringButton()->isVisible(); }));
    EXPECT_FALSE(control->clearPill()->isVisible());
    EXPECT_DOUBLE_EQ(control->ring()->progress(), 0.6);

    // The next answer's own use shows once it is in.
    send("Count down instead");
    // The state is idle before the send starts too, so idle alone could end the wait at once. The
    // upload shows that the turn really ran.
    ASSERT_TRUE(spinUntil([&] { return state()->messageSendState.value() == MessageSendState::idle && !m_service.uploads().empty(); },
        std::chrono::seconds(20)));
    EXPECT_TRUE(spinUntil([&] { return control->ring()->progress() == 0.85; })) << control->ring()->progress();

    // The ring opens the explanation, whose button clears the context for the next message.
    QTest::mouseClick(control->ringButton(), Qt::LeftButton);
    ContextInfoView* info = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        QWidget* popup = QApplication::activePopupWidget();
        // The explanation may be the popup itself or sit inside it, so both are tried. With no
        // popup open, info becomes null again and the polling goes on.
        info = popup ? (dynamic_cast<ContextInfoView*>(popup) ? dynamic_cast<ContextInfoView*>(popup) : test::widgetOfType<ContextInfoView>(popup)) : nullptr;
        return info && info->isVisible();
    }));
    EXPECT_EQ(info->percentLabel()->text(), QStringLiteral("85%"));
    EXPECT_EQ(info->summaryLabel()->text(),
        QStringLiteral("You\u2019re using about 85% of the available context. Older messages may be dropped or compressed."));
    QTest::mouseClick(info->clearButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    // Clearing is only a request held in the state at this point; the next send carries it out.
    EXPECT_TRUE(state()->startNewConversation.value());
    ASSERT_TRUE(spinUntil([&] { return control->clearPill()->isVisible(); }));
    EXPECT_FALSE(control->ringButton()->isVisible());

    // The next message starts a conversation of its own: the agent hears it alone.
    const std::size_t asked = m_agent.api.streamedRequests().size();
    send("Make it red");
    // Compared with the count taken before the send, so the first exchange's requests cannot end
    // the wait.
    ASSERT_TRUE(spinUntil([&] { return m_agent.api.streamedRequests().size() > asked; }, std::chrono::seconds(20)));
    EXPECT_EQ(m_agent.api.streamedRequests().back()["messages"].size(), 1u);
    ASSERT_TRUE(spinUntil([&] { return state()->messageSendState.value() == MessageSendState::idle; }, std::chrono::seconds(20)));
    EXPECT_FALSE(state()->startNewConversation.value()) << "the send took the request";
    const auto& history = m_session->commitHistory(ClassicProjectID("p1")).current;
    // The stored c1 starts a conversation as well, so it is excluded by ID; another match has to
    // come from the message just sent.
    const auto opened = std::find_if(history.begin(), history.end(), [](const Commit& c) { return c.startsNewConversation && c.id != Commit::ID("c1"); });
    EXPECT_NE(opened, history.end()) << "the new conversation's first commit";
}

} // namespace
} // namespace vorlix
