// The transcript pane over the real controller of a fake project-server client that records the
// requests; the transcript's states are set on its live subscription, as the server would.
#include "App/Kit/BusyIndicator.h"
#include "App/SendRig.h"
#include "App/State/AppStateManager.h"
#include "App/Transcript/TranscriptView.h"
#include "Base/Settings/UserDefaults.h"
#include "Service/Conversion/AgentMessageConversion.h"
#include "Transcript/Cells/QuestionPromptItemCell.h"
#include "Transcript/Cells/RollbackCommitView.h"
#include "Transcript/Cells/UserEditCell.h"
#include "Transcript/Model/ConversationItems.h"
#include "Transcript/List/TranscriptCollectionView.h"
#include "Transcript/List/TranscriptList.h"
#include "Support/Widgets/PopUpChoices.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::awaitTask;
using test::SendRig;
using test::settle;
using test::spinUntil;

// Writes transcript states straight into the live subscription of a SendRig's controller and
// checks what a TranscriptView over it lists, what its composer shows and which client messages
// the rig recorded. State goes down from the subscription through the view into listContent() and
// the cells; what the user does goes up through handle(), key presses or clicks and is read back
// from rig.sent(). Both directions need the event loop, so a write or an action is followed by
// settle() or spinUntil() before its effect is read. Each test builds its own Pane, so no state
// passes from one test to the next.
const AgentProjectID viewProjectID("p1");

// The view is built on bindings to project and restoreTitle and on pointers to app and the rig's
// session, so these are declared before it and outlive it. Tests steer the pane by setting the
// observables or the subscription's state, not by reaching into the view.
struct Pane {
    SendRig rig;
    AppStateManager app { UserDefaults::makeInMemory() };
    Observable<OpenProject> project { OpenProject::existing(ProjectReference(viewProjectID)) };
    // Starts with a value so that a test can see it cleared: had it started as nullopt, the check
    // after a sent message would pass without the send doing anything.
    Observable<std::optional<std::string>> restoreTitle { std::string("Earlier") };
    std::unique_ptr<TranscriptView> view;

    // With observed false no observation is begun, the project keeps a null transcript
    // subscription, and setTranscript() must not be called, because it goes through that pointer.
    explicit Pane(bool observed = true)
    {
        // The observation is begun and its first states are set before the view exists, so the
        // view is built over a transcript that already counts as received.
        if (observed) {
            awaitTask(rig.controller->beginEditorObservation(viewProjectID));
            // Waits for both subscriptions, since both are written to just below. The check is an
            // EXPECT because gtest's ASSERT macros return from the function and do not compile in
            // a constructor.
            EXPECT_TRUE(spinUntil([&] { return state().transcriptSubscription.value() && state().projectContentSubscription.value(); }));
            settle();
            // The server has no folder to describe: the first states are set here.
            state().projectContentSubscription.value()->updateState([](ProjectContentSubscription::State& s) { s.hasReceivedSnapshot = true; });
            // The settle inside setTranscript() comes after both writes, so it covers the project
            // content's state as well.
            setTranscript([](TranscriptSubscription::State& t) { t.hasReceivedSnapshot = true; });
        }
        view = std::make_unique<TranscriptView>(Binding<OpenProject>::of(project), Binding<std::optional<std::string>>::of(restoreTitle),
            InputField::Services { rig.manager, &app, rig.session.get() }, UserDefaults::makeInMemory());
        view->resize(480, 600);
        view->show();
        // Lets the first layout and the work queued by show() finish, so that counts taken at the
        // start of a test do not include them.
        settle();
    }
    // The view goes first, while the controller it watches and the observables it is bound to are
    // still whole. The release is awaited so that it is over before the members are destroyed, and
    // it is skipped for a pane that observed nothing and so has nothing to give back.
    ~Pane()
    {
        view.reset();
        if (state().transcriptSubscription.value())
            awaitTask(rig.controller->releaseEditorObservation(viewProjectID));
    }

    // The project list holds a state for viewProjectID even when nothing is observed; it is the
    // subscriptions inside it that may be null. It is looked up anew on each call, not kept.
    AgentProjectState& state() { return *rig.controller->projectList().state(viewProjectID); }
    // Runs the change on the subscription's own state and returns after the event loop has
    // settled, so callers can read the view on the next line. Needs a pane built with observed
    // true.
    void setTranscript(const std::function<void(TranscriptSubscription::State&)>& change)
    {
        state().transcriptSubscription.value()->updateState(change);
        settle();
    }
    TranscriptCollectionView& list() { return *view->list()->collectionView(); }
};

// The limit counts turns and starts at 15; each request doubles it and sends the new total, not
// the difference: 15 becomes 30, then 60, then 120.
TEST(TranscriptView, EachLoadMoreDoublesTheTurnsAndAsksTheControllerForAsMany)
{
    Pane pane;
    EXPECT_EQ(pane.view->historyLoadLimit(), 15);
    std::vector<std::int64_t> asked;
    for (int expected : { 30, 60, 120 }) {
        // The server's answer to the last ask: there is still more, and nothing is loading.
        pane.setTranscript([](TranscriptSubscription::State& t) {
            // Both flags are written again on each round because nothing in the test answers a
            // request: the state is put back to one in which more can be asked for.
            t.hasMoreHistory = true;
            t.isLoadingHistory = false;
        });
        EXPECT_TRUE(pane.view->listContent().hasMoreHistoryToLoad);
        pane.view->handle(TranscriptAction { TranscriptAction::LoadMoreHistory {} });
        // Read before settle(): the view raises its limit within handle(), while the message to
        // the server is looked for after the loop.
        EXPECT_EQ(pane.view->historyLoadLimit(), expected);
        settle();
    }
    // The rig keeps what was sent in order, so one look at the end also catches a repeated
    // request: 30, 30, 60, 120 would fail just as a missing one would.
    for (const auto& sent : pane.rig.sent<AppServerClientMessage::LoadTranscriptHistory>())
        asked.push_back(sent.turnLoadLimit);
    EXPECT_EQ(asked, (std::vector<std::int64_t> { 30, 60, 120 }));
}

// A null subscription has to read as an empty conversation and not as one still loading: no
// spinner, the composer there, and the placeholder of a conversation not yet begun. An empty
// classic project is the opposite case, checked further down.
TEST(TranscriptView, AnAgentProjectWithoutTranscriptStateShowsNoEntries)
{
    Pane pane(false);
    EXPECT_FALSE(pane.state().transcriptSubscription.value());
    EXPECT_TRUE(pane.view->history().entries.empty());
    EXPECT_FALSE(pane.view->listContent().hasMoreHistoryToLoad);
    EXPECT_TRUE(pane.view->listContent().history.empty());
    EXPECT_FALSE(pane.view->isWaiting());
    EXPECT_TRUE(pane.view->composer()->isVisible());
    EXPECT_EQ(pane.view->composer()->editor()->placeholderText(), QString("Ask Vorlix to build\u2026"));
}

TEST(TranscriptView, ASentMessageShowsAtOnceAndTypingLeavesTheListAlone)
{
    Pane pane;
    QPlainTextEdit* editor = pane.view->composer()->editor();
    // Taken after the pane's constructor has settled, so the measuring done for the first layout
    // is already in the number and any growth comes from the typing.
    const auto measured = pane.list().measureCount();
    QTest::keyClicks(editor, "Make the button blue");
    settle();
    EXPECT_EQ(pane.list().measureCount(), measured) << "typing measured transcript rows";
    QTest::keyClick(editor, Qt::Key_Return);
    // The test writes no transcript state, so the entry that appears here comes from sending the
    // message.
    ASSERT_TRUE(spinUntil([&] { return !pane.view->listContent().history.empty(); }));
    EXPECT_EQ(pane.rig.sent<AppServerClientMessage::SendMessage>().size(), 1u);
    EXPECT_EQ(pane.restoreTitle.value(), std::nullopt) << "a sent message clears the restore title";
    const auto* turn = pane.view->listContent().history.back()->messages();
    ASSERT_TRUE(turn);
    EXPECT_EQ(turn->baseMessage.role, Message::Role::user);
    EXPECT_EQ(editor->toPlainText(), QString());
    // The placeholder depends on whether the conversation has begun: the history is no longer
    // empty, so the text differs from the one a fresh pane shows.
    EXPECT_EQ(pane.view->composer()->editor()->placeholderText(), QString("Ask a follow-up\u2026"));
}

// Compares the view, which has lived through all the changes so far, with a result built from
// nothing out of the same messages. Entries are compared first, then the rows made from them, so a
// failure tells whether the history or the list fell behind.
TEST(TranscriptView, EveryChangeOfTheTranscriptShowsAsAFreshBuildOfItWould)
{
    Pane pane;
    // The last two arguments are kept opposite: a finished message gets true and false, a
    // streaming one false and true.
    const auto message = [](const std::string& id, AIMessage::Role role, const std::string& text, bool streaming = false) {
        return AppServerTranscriptMessage(id, role, { AIMessage::ContentBlock::text(text) }, !streaming, streaming);
    };
    const auto user = AIMessage::Role::user;
    const auto assistant = AIMessage::Role::assistant;
    struct Case {
        std::string name;
        std::function<void(TranscriptSubscription::State&)> write;
    };
    // Run in this order on one pane, each case starting from what the last one left: \"the newest
    // answer streams\" needs the a3 of the first case, and the removal needs u2 and a2 to be
    // there. Moving a case changes what the later ones test.
    const Case cases[] = {
        { "three turns arrive", [&](auto& t) {
             t.messages.assign({ message("u1", user, "Make it blue"), message("a1", assistant, "Done."), message("u2", user, "Now red"),
                 message("a2", assistant, "Red."), message("u3", user, "Now round"), message("a3", assistant, "Round", true) });
         } },
        { "the newest answer streams", [&](auto& t) { t.messages.upsert(message("a3", assistant, "Round it is", true)); } },
        { "an older answer is replaced", [&](auto& t) { t.messages.upsert(message("a1", assistant, "Done, and blue.")); } },
        { "the turn ends", [](auto& t) { t.messages.markLastAssistantMessageEndTurn(); } },
        { "the middle turn is removed", [&](auto& t) {
             // Leaves out u2 and a2, so the turn of u3 moves from third place to second while its
             // messages keep their identifiers.
             t.messages.assign({ message("u1", user, "Make it blue"), message("a1", assistant, "Done, and blue."), message("u3", user, "Now round"),
                 message("a3", assistant, "Round it is") });
         } },
        { "a reload under the same identifiers", [&](auto& t) {
             // The identifiers are those of the previous case and just the texts differ. A view
             // that reused entries by identifier alone would still show \"Done, and blue.\" where
             // the fresh build has \"Green.\".
             t.messages.assign({ message("u1", user, "Make it green"), message("a1", assistant, "Green."), message("u3", user, "Now square"),
                 message("a3", assistant, "Square.") });
         } },
    };
    for (const auto& c : cases) {
        pane.setTranscript(c.write);
        // Converted from the subscription's current messages and not from the case's literals, so
        // flags changed in place, as by markLastAssistantMessageEndTurn(), are part of the
        // expected result.
        std::vector<Message> converted;
        for (const auto& m : pane.state().transcriptSubscription.value()->state().messages) {
            const AIMessage ai { .id = m.id, .role = m.role, .content = m.content, .isStreaming = m.isStreaming, .endTurn = m.endTurn };
            converted.push_back(makeMessage(ai, ProjectReference(viewProjectID), std::nullopt));
        }
        // Takes the view's own limit so that both sides cut the history at the same turn. Nothing
        // here asks for more, so it is still 15 and the three turns at most all fit.
        const auto fresh = makeAgentHistoryEntries(converted, pane.view->historyLoadLimit());
        // The list's history holds pointers. The entries are copied out so that the comparison is
        // by value, since a fresh build cannot share objects with the view.
        std::vector<HistoryEntry> shown;
        for (const auto& entry : pane.view->listContent().history)
            shown.push_back(*entry);
        EXPECT_EQ(shown, fresh.entries) << c.name;

        const auto& content = pane.view->listContent();
        // Just the entries are rebuilt independently; the agent's activity, the pending request
        // and the project context are taken from the view's content, so this compares how rows
        // follow from entries.
        const auto rows = makeTranscriptItems(
            fresh.entries, content.projectContext, content.isAgentActive, content.pendingPermissionRequest, content.pendingASCSetupRequestID);
        const auto& store = *pane.list().store();
        // Compares the identifiers as a sequence, so a row in the wrong place fails even when the
        // right items are all in the store.
        EXPECT_EQ(store.transcriptItemIDs().value(), rows.ids) << c.name;
        for (const auto& id : rows.ids) {
            const auto* item = store.item(id);
            EXPECT_TRUE(item && *item == rows.items.at(id)) << c.name;
        }
    }
}

// Covers two ways to the same placeholder: a view that is open when the messages arrive has to
// change it, and a view built over messages already there has to begin with it.
TEST(TranscriptView, AConversationReadBackAsksForAFollowUpInAWindowOpenBeforeOrAfterIt)
{
    Pane pane;
    EXPECT_EQ(pane.view->composer()->editor()->placeholderText(), QString("Ask Vorlix to build\u2026"));
    // The stored conversation, as the server reads it back after a restart: finished turns, the
    // last one stopped.
    pane.setTranscript([](TranscriptSubscription::State& t) {
        t.messages.assign({ AppServerTranscriptMessage("u1", AIMessage::Role::user, { AIMessage::ContentBlock::text("Call it Tip Jar") }, true, false),
            AppServerTranscriptMessage("a1", AIMessage::Role::assistant, { AIMessage::ContentBlock::text("Done.") }, true, false),
            AppServerTranscriptMessage("u2", AIMessage::Role::user, { AIMessage::ContentBlock::text("Take your time") }, true, false) });
    });
    ASSERT_FALSE(pane.view->listContent().history.empty());
    EXPECT_EQ(pane.view->composer()->editor()->placeholderText(), QString("Ask a follow-up\u2026")) << "the window open before";

    // Bound to the same observables and services as the pane's own view. Being declared after the
    // pane, it is destroyed before the pane's destructor releases the observation.
    TranscriptView reopened(Binding<OpenProject>::of(pane.project), Binding<std::optional<std::string>>::of(pane.restoreTitle),
        InputField::Services { pane.rig.manager, &pane.app, pane.rig.session.get() }, UserDefaults::makeInMemory());
    reopened.resize(480, 600);
    reopened.show();
    settle();
    ASSERT_FALSE(reopened.listContent().history.empty());
    EXPECT_EQ(reopened.composer()->editor()->placeholderText(), QString("Ask a follow-up\u2026")) << "a window opened over it";
}

// An agent project's history is its messages alone: no turn has a commit to go back to, so the
// transcript offers no rollback (restores go through the version history), and a rollback asked
// for anyway reaches no server.
TEST(TranscriptView, AnAgentProjectsFinishedTurnsOfferNoRollbackAndARollbackGoesNowhere)
{
    Pane pane;
    const auto message = [](const std::string& id, AIMessage::Role role, const std::string& text) {
        return AppServerTranscriptMessage(id, role, { AIMessage::ContentBlock::text(text) }, true, false);
    };
    const auto user = AIMessage::Role::user;
    const auto assistant = AIMessage::Role::assistant;
    pane.setTranscript([&](TranscriptSubscription::State& t) {
        t.messages.assign({ message("u1", user, "Make it blue"), message("a1", assistant, "Done."), message("u2", user, "Now red"),
            message("a2", assistant, "Red."), message("u3", user, "Now round"), message("a3", assistant, "Round.") });
    });
    // Six messages make three entries, since a user's message and the answer after it form one
    // turn.
    ASSERT_EQ(pane.view->listContent().history.size(), 3u);
    for (const auto& entry : pane.view->listContent().history) {
        EXPECT_TRUE(entry->commits.empty());
        EXPECT_FALSE(entry->isObsolete);
    }
    const auto& store = *pane.list().store();
    for (const auto& id : store.transcriptItemIDs().value()) {
        const auto* item = store.item(id);
        ASSERT_TRUE(item);
        EXPECT_FALSE(item->as<ResponseFooterTranscriptItem>() || item->as<UserEditItem>());
    }
    // A RollbackCommitView may exist as long as it is hidden. isVisibleTo() asks whether the
    // button would show with the view, so the answer does not depend on the view's window being on
    // screen.
    for (const auto* button : pane.view->findChildren<QAbstractButton*>())
        EXPECT_FALSE(dynamic_cast<const RollbackCommitView*>(button) && button->isVisibleTo(pane.view.get()));

    // Counts the messages of all kinds, so a rollback request would be noticed whatever message
    // type carried it.
    const auto asked = pane.rig.received().size();
    pane.view->handle(TranscriptAction { TranscriptAction::Rollback { CommitID("a2") } });
    // The options alert's "Delete later changes" has nothing to send either.
    pane.view->handle(TranscriptAction { TranscriptAction::ShowRollbackOptions { CommitID("a2") } });
    // The alert exists as soon as handle() returns; the wait is for it to become visible.
    auto* alert = pane.view->rollbackOptionsAlert();
    ASSERT_TRUE(alert && spinUntil([&] { return alert->isVisible(); }));
    for (auto* button : alert->buttons())
        if (button->text() == QStringLiteral("Delete later changes"))
            button->click();
    // Also shows that the button was found: with no button of that title the loop would click
    // nothing, the alert would stay up and this wait would fail.
    ASSERT_TRUE(spinUntil([&] { return !alert->isVisible(); }));
    settle();
    EXPECT_EQ(pane.rig.received().size(), asked);
    EXPECT_EQ(pane.view->listContent().history.size(), 3u);
}

// Follows a question from the subscription into a form in the list and back out as a message, with
// no server answering: the request is put into the state by hand, and the answer is read from the
// rig.
TEST(TranscriptView, ThePendingQuestionIsAFormWhoseAnswersGoToTheController)
{
    Pane pane;
    ToolPermissionRequest request;
    request.requestId = "req-7";
    request.toolName = "AskUserQuestion";
    request.input = JSON { { "questions",
        JSON::array({ JSON { { "question", "Which colour?" }, { "header", "Colour" },
            { "options", JSON::array({ JSON { { "label", "Blue" } }, JSON { { "label", "Red" } } }) } } }) } };
    pane.setTranscript([&](TranscriptSubscription::State& t) { t.pendingPermissionRequest = request; });
    ASSERT_TRUE(pane.view->listContent().pendingPermissionRequest);
    auto* cell = dynamic_cast<QuestionPromptItemCell*>(pane.list().cellForItem(TranscriptItemID::permissionPrompt()));
    ASSERT_TRUE(cell) << "the form is a cell of the list";
    // Both indexes count from zero: question 0, choice 1, which is \"Red\".
    test::pickChoice(*cell, 0, 1);
    cell->submitButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !pane.rig.sent<AppServerClientMessage::RespondToQuestion>().empty(); }));
    const auto sent = pane.rig.sent<AppServerClientMessage::RespondToQuestion>().front();
    EXPECT_EQ(sent.requestId, "req-7");
    // The answer is keyed by the question's full text, not by its header \"Colour\", and its value
    // is the label of the choice.
    EXPECT_EQ(sent.answers, (std::map<std::string, std::string> { { "Which colour?", "Red" } }));
    // The answer takes the request off the transcript, and the form goes with it.
    settle();
    EXPECT_FALSE(pane.view->listContent().pendingPermissionRequest);
    EXPECT_FALSE(pane.list().cellForItem(TranscriptItemID::permissionPrompt()));
}

// Agent actions handled while another kind of project is bound must reach no server, neither for a
// classic project nor for one not yet created.
TEST(TranscriptView, AnswersOfAClassicOrNewProjectGoNowhere)
{
    Pane pane(false);
    for (const auto& other : { OpenProject::existing(ProjectReference(ClassicProjectID("c1"))), OpenProject::makeNew(ProjectSource::agent) }) {
        // Changes the project under a living view through its binding; the settle lets the view
        // follow before the actions are handled.
        pane.project.set(other);
        settle();
        pane.view->handle(TranscriptAction { TranscriptAction::RespondToQuestion { "req", { { "q", "a" } } } });
        pane.view->handle(TranscriptAction { TranscriptAction::LoadMoreHistory {} });
    }
    settle();
    EXPECT_TRUE(pane.rig.sent<AppServerClientMessage::RespondToQuestion>().empty());
    EXPECT_TRUE(pane.rig.sent<AppServerClientMessage::LoadTranscriptHistory>().empty());
    // The limit belongs to the view and grows even when nothing is sent: two requests, one for
    // each project, take it from 15 to 30 to 60, and the change of project in between does not
    // reset it.
    EXPECT_EQ(pane.view->historyLoadLimit(), 60);
    // A new project shows no list; its composer stays.
    EXPECT_FALSE(pane.view->list()->isVisible());
    EXPECT_TRUE(pane.view->composer()->isVisible());
    // An empty classic history that no stream has brought content for yet shows the spinner
    // alone (the window's stream bringing it: ClassicProjectWindow).
    pane.project.set(OpenProject::existing(ProjectReference(ClassicProjectID("c1"))));
    settle();
    EXPECT_TRUE(pane.view->isWaiting());
    EXPECT_TRUE(pane.view->waitingIndicator()->isVisible());
    EXPECT_FALSE(pane.view->composer()->isVisible());
}

// Starting a session is made to fail before any clone can run, which brings up the alert. The
// failure is kept in newSessionState() until the alert is dismissed.
TEST(TranscriptView, AnAgentProjectHasTheSessionPickerAndAFailedCloneIsShownUntilDismissed)
{
    Pane pane(false);
    ASSERT_TRUE(pane.view->sessionPicker());
    EXPECT_TRUE(pane.view->sessionPicker()->isVisible());
    EXPECT_EQ(pane.view->sessionPicker()->titleText(), QStringLiteral("New Conversation"));

    // Imported from a repository whose slug makes no clone address, every session used.
    AppServerProjectRecord record;
    record.githubImport = GitHubImport { GitHubImport::ID("import-1"), "octo/app?evil=1", 77, "main" };
    Conversation used;
    used.id = Conversation::ID("c1");
    used.name = "Dark mode";
    record.conversations = { used };
    pane.rig.server->setProject(viewProjectID, record);
    // Both parts of the record must have arrived before newSession() is called: without the import
    // there would be no repository to fail on, and without the conversation the project would have
    // no session in its list.
    ASSERT_TRUE(spinUntil([&] { return pane.state().githubImportID.value() && !pane.state().listConversations.value().empty(); }));
    pane.view->sessionPicker()->newSession();
    ASSERT_TRUE(spinUntil([&] { return pane.view->newSessionAlert() && pane.view->newSessionAlert()->isVisible(); }));
    EXPECT_EQ(pane.view->newSessionAlert()->text(), QStringLiteral("Couldn't start a new session"));
    EXPECT_EQ(pane.view->newSessionAlert()->informativeText(), QStringLiteral("Couldn't form a clone URL for repository \"octo/app?evil=1\"."));
    // A failed start is no longer a running one, although its error is still kept for the alert.
    EXPECT_FALSE(pane.view->newSessionState().isStarting);
    pane.view->newSessionAlert()->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(pane.view->newSessionState().error) << "dismissing the alert clears the failure";

    pane.project.set(OpenProject::existing(ProjectReference(ClassicProjectID("c1"))));
    settle();
    EXPECT_FALSE(pane.view->sessionPicker()) << "classic projects have no sessions to pick";
}

} // namespace
} // namespace vorlix
