// A classic project of three turns (an agent turn, a user edit, another agent turn) in the
// transcript pane on a real X server, its edit stream played by the service's WebSocket stand-in:
// restoring from a footer or a user-edit row uploads the rollback, the later rows turn obsolete
// and offer "Reapply", and reapplying brings them back. The finished turn with its footer and the
// feedback sheet are kept as screenshots.
#include "App/State/AppStateManager.h"
#include "App/State/ProjectStateManager.h"
#include "App/Transcript/TranscriptView.h"
#include "Base/Logging/Console.h"
#include "Base/Settings/UserDefaults.h"
#include "Service/EditStreamTestsSupport.h"
#include "Support/AwaitTask.h"
#include "Transcript/Cells/RollbackCommitView.h"
#include "Transcript/Cells/UserEditCell.h"
#include "Transcript/List/TranscriptList.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>
#include <map>

namespace vorlix {
namespace {

using test::awaitTask;
using test::EditService;
using test::spinUntil;

Commit historyCommit(const std::string& id, std::optional<std::string> previous, std::optional<std::string> messageID)
{
    Commit c = test::commit(id, "p1");
    if (previous)
        c.previousCommitID = Commit::ID(*previous);
    if (messageID)
        c.messageID = MessageID::verbatim(*messageID);
    else
        c.kind = Commit::Kind::userEdit;
    c.startsNewConversation = id == "c1";
    return c;
}

class TranscriptRollbackWindow : public ::testing::Test {
protected:
    const test::DrainEventsAtEnd m_drain;
    EditService m_service { { test::snapshot("let a = 1") } };
    VorlixClient m_client { m_service.environment(), AnalyticsProduct::vorlix };
    std::unique_ptr<VorlixClient::Session> m_session;
    std::shared_ptr<EditorSocketConnection> m_connection;
    std::shared_ptr<ProjectStateManager> m_manager = ProjectStateManager::make(nullptr);
    AppStateManager m_app { UserDefaults::makeInMemory() };
    Observable<OpenProject> m_project { OpenProject::existing(ProjectReference(ClassicProjectID("p1"))) };
    Observable<std::optional<std::string>> m_restoreTitle;
    std::unique_ptr<TranscriptView> m_view;
    // Where the service holds the project: moved by each accepted upload.
    JSON m_serverProject;
    const Console::Capture m_quiet;

    void SetUp() override
    {
        m_session = std::make_unique<VorlixClient::Session>(m_client, "token", test::user("u1"));
        m_serverProject = test::streamProject("p1");
        m_serverProject["current_commit_id"] = "c5";
        m_service.answerChanges = [this](const JSON& upload) { return accept(upload); };
        m_connection = std::make_shared<EditorSocketConnection>(*m_session, ClassicProject::ID("p1"));
        m_connection->connect();
        awaitTask(m_connection->waitForInitialContentLoad());

        // Turn one (m1, m2 in c1, c2), the user's edit e3, turn three (m3, m4 in c4, c5).
        Message m2 = test::message("m2", "p1", "A timer it is.");
        m2.role = Message::Role::assistant;
        Message m4 = test::message("m4", "p1", "It counts down now.");
        m4.role = Message::Role::assistant;
        m_session->store({ test::message("m1", "p1", "Make a timer"), m2, test::message("m3", "p1", "Count down instead"), m4 },
            { historyCommit("c1", std::nullopt, "m1"), historyCommit("c2", "c1", "m2"), historyCommit("e3", "c2", std::nullopt),
                historyCommit("c4", "e3", "m3"), historyCommit("c5", "c4", "m4") },
            { test::decodeService<ClassicProject>(m_serverProject) });
        m_manager->state(m_project.value())->socketConnection.set(ProjectState::RetainedSocketConnection { m_connection, 1 });

        m_view = std::make_unique<TranscriptView>(Binding<OpenProject>::of(m_project), Binding<std::optional<std::string>>::of(m_restoreTitle),
            InputField::Services { m_manager, &m_app, m_session.get() }, UserDefaults::makeInMemory());
        m_view->resize(560, 760);
        m_view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
        ASSERT_TRUE(spinUntil([&] { return m_view->listContent().history.size() == 3; }));
        settle();
    }
    void TearDown() override
    {
        m_view.reset();
        m_manager.reset();
        m_connection->disconnect();
        spinUntil([&] { return !m_connection->hasActiveConnectionAttempt().value(); });
    }

    // The service carries the upload out and sends the project back as it now stands.
    std::string accept(const JSON& upload)
    {
        for (const auto& operation : upload["operations"]) {
            if (operation["type"] == "set_rollback_commit")
                m_serverProject["rollback_commit_id"] = operation["commit_id"];
            else if (operation["type"] == "set_current_commit")
                m_serverProject["current_commit_id"] = operation["commit_id"];
        }
        JSON result = { { "type", "changes_result" }, { "request_id", upload["request_id"] }, { "success", true },
            { "updates", { { "project", m_serverProject }, { "messages", JSON::array() }, { "commits", JSON::array() } } } };
        return result.dump();
    }

    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QTest::qWait(20);
    }

    // The visible rollback controls by commit, each with whether its row is obsolete.
    std::map<std::string, const RollbackCommitView*> controls() const
    {
        std::map<std::string, const RollbackCommitView*> found;
        // The control declares no meta-object of its own: findChildren cannot tell it apart.
        for (const auto* button : m_view->findChildren<QAbstractButton*>())
            if (const auto* control = dynamic_cast<const RollbackCommitView*>(button); control && control->isVisibleTo(m_view.get()))
                found[control->content().commitID.base] = control;
        return found;
    }
    // "<commit>: <title>" for every visible control, in commit order.
    std::vector<std::string> controlTitles() const
    {
        std::vector<std::string> titles;
        for (const auto& [commit, control] : controls())
            titles.push_back(commit + ": " + control->accessibleName().toStdString() + (control->content().isObsolete ? " (obsolete)" : ""));
        return titles;
    }
    // The operations of every upload so far, as "<type> <commit or none>".
    std::vector<std::vector<std::string>> uploads() const
    {
        std::vector<std::vector<std::string>> sent;
        for (const auto& upload : m_service.uploads()) {
            std::vector<std::string> operations;
            for (const auto& operation : upload["operations"])
                operations.push_back(operation["type"].get<std::string>() + " "
                    + (operation["commit_id"].is_null() ? std::string("none") : operation["commit_id"].get<std::string>()));
            sent.push_back(std::move(operations));
        }
        return sent;
    }
    void click(const std::string& commit)
    {
        const auto found = controls();
        ASSERT_TRUE(found.contains(commit)) << commit;
        auto* control = const_cast<RollbackCommitView*>(found.at(commit));
        for (int i = 0; i < 3; ++i)
            QTest::mouseClick(control, Qt::LeftButton);
    }
    void saveScreenshot(QWidget& widget, const QString& name)
    {
        QDir().mkpath(VORLIX_SCREENSHOT_DIR);
        const QString path = QDir(VORLIX_SCREENSHOT_DIR).filePath(name);
        ASSERT_TRUE(widget.grab().save(path));
        std::cout << "Screenshot: " << path.toStdString() << '\n';
    }
};

TEST_F(TranscriptRollbackWindow, RestoringFromAFooterMakesTheLaterRowsObsoleteAndReapplyingReturnsThem)
{
    // At the head: turn one can go back to c2, the user edit to e3; the newest turn is current.
    EXPECT_EQ(controlTitles(), (std::vector<std::string> { "c2: Restore", "e3: Restore" }));
    saveScreenshot(*m_view, "transcript-turns-with-footers.png");

    // Pressed three times, one upload for the footer's commit.
    click("c2");
    ASSERT_TRUE(spinUntil([&] { return m_service.uploads().size() == 1 && !m_connection->hasActiveChangeRequest(); }));
    settle();
    EXPECT_EQ(uploads(), (std::vector<std::vector<std::string>> { { "set_rollback_commit c2" } }));
    ASSERT_TRUE(spinUntil([&] { return controlTitles() == std::vector<std::string> { "c5: Reapply (obsolete)", "e3: Reapply (obsolete)" }; }))
        << testing::PrintToString(controlTitles());
    const auto& history = m_view->listContent().history;
    ASSERT_EQ(history.size(), 3u);
    EXPECT_FALSE(history[0]->isObsolete);
    EXPECT_TRUE(history[1]->isObsolete);
    EXPECT_TRUE(history[2]->isObsolete);

    // Reapplying the newest turn moves the project back to its head.
    click("c5");
    ASSERT_TRUE(spinUntil([&] { return m_service.uploads().size() == 2 && !m_connection->hasActiveChangeRequest(); }));
    EXPECT_EQ(uploads().back(), std::vector<std::string> { "set_rollback_commit c5" });
    ASSERT_TRUE(spinUntil([&] { return controlTitles() == std::vector<std::string> { "c2: Restore", "e3: Restore" }; }))
        << testing::PrintToString(controlTitles());
    for (const auto& entry : m_view->listContent().history)
        EXPECT_FALSE(entry->isObsolete);
}

TEST_F(TranscriptRollbackWindow, RestoringFromAUserEditRowAndThroughTheOptionsAlert)
{
    click("e3");
    ASSERT_TRUE(spinUntil([&] { return m_service.uploads().size() == 1 && !m_connection->hasActiveChangeRequest(); }));
    EXPECT_EQ(uploads(), (std::vector<std::vector<std::string>> { { "set_rollback_commit e3" } }));
    // e3 is the current point now: its row reads "Current version"; the turn after it is undone.
    ASSERT_TRUE(spinUntil([&] { return controlTitles() == std::vector<std::string> { "c2: Restore", "c5: Reapply (obsolete)", "e3: Current version" }; }))
        << testing::PrintToString(controlTitles());

    // The options of a long press: "Cancel" sends nothing, and so does Return, which answers
    // Cancel; "Keep later changes" rolls back, "Delete later changes" moves the head.
    struct Case {
        QString button;
        std::vector<std::string> upload;
    };
    const std::vector<Case> cases {
        { "Cancel", {} },
        { "Return", {} },
        { "Keep later changes", { "set_rollback_commit c2" } },
        { "Delete later changes", { "set_rollback_commit none", "set_current_commit c2" } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.button.toStdString());
        const auto before = m_service.uploads().size();
        m_view->handle(TranscriptAction { TranscriptAction::ShowRollbackOptions { CommitID("c2") } });
        auto* alert = m_view->rollbackOptionsAlert();
        ASSERT_TRUE(alert && spinUntil([&] { return alert->isVisible(); }));
        EXPECT_EQ(alert->informativeText(), "When you restore to this previous version, do you want to delete all later changes, or keep them? "
                                            "(Deleting later changes cannot be undone.)");
        std::vector<QString> buttons;
        QAbstractButton* chosen = nullptr;
        for (auto* button : alert->buttons()) {
            buttons.push_back(button->text());
            if (button->text() == test.button)
                chosen = button;
        }
        EXPECT_EQ(buttons.size(), 3u);
        if (test.button == "Return") {
            QTest::keyClick(alert, Qt::Key_Return);
        } else {
            ASSERT_TRUE(chosen);
            chosen->click();
        }
        ASSERT_TRUE(spinUntil([&] { return !alert->isVisible() && !m_connection->hasActiveChangeRequest(); }));
        EXPECT_FALSE(m_view->rollbackOptionsID());
        settle();
        if (test.upload.empty())
            EXPECT_EQ(m_service.uploads().size(), before);
        else
            EXPECT_EQ(uploads().back(), test.upload);
    }
    // The head is c2 now; nothing is left to restore or reapply.
    ASSERT_TRUE(spinUntil([&] { return m_view->listContent().projectContext.effectiveCommitID() == std::optional<CommitID>(CommitID("c2")); }));
}

TEST_F(TranscriptRollbackWindow, AThumbOpensTheFeedbackSheetOverTheWindow)
{
    QAbstractButton* thumbsDown = nullptr;
    for (auto* widget : m_view->findChildren<QWidget*>())
        if (auto* footer = dynamic_cast<ResponseFooterCell*>(widget); footer && footer->isVisibleTo(m_view.get()))
            for (auto* button : footer->buttons())
                if (button->accessibleName() == "Thumbs Down")
                    thumbsDown = button;
    ASSERT_TRUE(thumbsDown);
    QTest::mouseClick(thumbsDown, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return m_view->feedbackSheet() && m_view->feedbackSheet()->isVisible(); }));
    settle();
    saveScreenshot(*m_view->feedbackSheet(), "transcript-feedback-sheet.png");
    m_view->feedbackSheet()->close();
}

} // namespace
} // namespace vorlix
