// The session picker over the real send pipeline: the project list of a fake server's client
// gives the controller its projects, conversations and GitHub imports; requests are recorded.
#include "App/Composer/ControlBarButtons.h"
#include "App/Composer/SessionPickerControl.h"
#include "App/Kit/BusyIndicator.h"
#include "App/Transcript/TranscriptView.h"
#include "App/SendRig.h"
#include "App/State/AppStateManager.h"
#include "Base/Async/Clock.h"
#include "Base/Settings/UserDefaults.h"
#include "Transcript/Cells/TranscriptCell.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::awaitTask;
using test::SendRig;
using test::settle;
using test::spinUntil;

// The date is the same for each conversation made here, so a test about age overwrites
// lastMessageAt afterwards. Leaving out the branch gives nullopt, and an empty name is allowed:
// its row then falls back to "New Conversation".
Conversation conversation(const std::string& id, const std::string& name, std::optional<std::string> branch = std::nullopt)
{
    Conversation made;
    made.id = Conversation::ID(id);
    made.name = name;
    made.lastMessageAt = Date(1000);
    made.branch = std::move(branch);
    return made;
}

// Records made here share the import id, the number 77 and the branch, so two with the same slug
// appear as siblings in each other's picker. The updatedAt value sets them apart by age: 30 is
// newer than 20. Without conversations the record counts as an unused session.
AppServerProjectRecord imported(const std::string& slug, double updatedAt, std::vector<Conversation> conversations = {})
{
    AppServerProjectRecord record;
    record.githubImport = GitHubImport { GitHubImport::ID("import-1"), slug, 77, "main" };
    record.updatedAt = Date(updatedAt);
    record.conversations = std::move(conversations);
    return record;
}

// The member order matters. Members are destroyed in reverse, so the window goes first and takes
// the picker, its child, with it while the project, the session state, the app state and the send
// rig that the picker was given still exist. That is also why the picker is a raw pointer nobody
// deletes here. It stays null until open() has run.
struct PickerRig {
    SendRig rig;
    AppStateManager app { UserDefaults::makeInMemory() };
    std::shared_ptr<Observable<OpenProject>> project;
    std::shared_ptr<Observable<NewSessionState>> newSession = std::make_shared<Observable<NewSessionState>>();
    std::vector<QUrl> opened;
    QWidget window;
    SessionPickerControl* picker = nullptr;

    // Puts the record on the fake server and then waits until the client's own project list shows
    // it, because the picker reads that list and not the server. A second call with the same id
    // replaces the record. The wait compares the conversations, the active conversation and the
    // import id, so a change of updatedAt alone is not waited for.
    void add(const std::string& id, AppServerProjectRecord record)
    {
        rig.server->setProject(AgentProjectID(id), record);
        // The state is null until the client has heard of the project, and the lambda answers
        // false for that instead of reading through it. A record without an import has to match
        // nullopt.
        EXPECT_TRUE(spinUntil([&] {
            const auto state = rig.controller->projectList().state(AgentProjectID(id));
            return state && state->listConversations.value() == record.conversations && state->listConversationID.value() == record.conversationID
                && state->githubImportID.value() == (record.githubImport ? std::optional(record.githubImport->id) : std::nullopt);
        }));
    }
    // The picker gets a binding to the shared project value, so a move it makes can be read back
    // through shown(). Web pages land in the opened list instead of a browser. The project need
    // not have been added before.
    void open(const std::string& id)
    {
        project = std::make_shared<Observable<OpenProject>>(OpenProject::existing(ProjectReference(AgentProjectID(id))));
        picker = new SessionPickerControl(AgentProjectID(id), ProjectReference(AgentProjectID(id)), Binding<OpenProject>::of(project),
            Binding<NewSessionState>::of(newSession),
            SessionPickerControl::Services { rig.manager, &app, rig.session.get(), [this](const QUrl& url) { opened.push_back(url); } }, &window);
        // Qt reports a child widget as visible only while its window is shown, and the tests check
        // the visibility of the progress indicator, so the window must really be on show.
        window.resize(480, 60);
        window.show();
    }
    OpenProject shown() const { return project->value(); }
    // Takes the accessible names of all popover rows from top to bottom. That includes the
    // new-session row at the front and, for a GitHub project, the action rows after the sessions,
    // so the counts are higher than the number of sessions.
    std::vector<QString> rowTitles() const
    {
        std::vector<QString> titles;
        for (auto* row : picker->popoverRows())
            titles.push_back(row->accessibleName());
        return titles;
    }
};

TEST(SessionPicker, APlainProjectListsItsConversationsUnderNewConversation)
{
    PickerRig p;
    // The server has no record for "p1" yet, so the picker has to manage with a project that has
    // no known conversations or import.
    p.open("p1");
    EXPECT_EQ(p.picker->titleText(), QStringLiteral("New Conversation"));
    QTest::mouseClick(p.picker->trigger(), Qt::LeftButton);
    ASSERT_TRUE(p.picker->isShowingPopover());
    EXPECT_EQ(p.rowTitles(), std::vector<QString> { QStringLiteral("New Conversation") }) << "no conversations: the new-session row alone";
    EXPECT_FALSE(p.picker->popoverHasDivider());
    // The request passes through the send pipeline and is recorded some time after the click,
    // hence the wait instead of a direct check.
    EXPECT_TRUE(spinUntil([&] { return p.rig.sent<AppServerClientMessage::RefreshGitHubBranchState>().size() == 1; }))
        << "opening asks for the branch state also in a plain project";
    // Closes the popover again. The call is a toggle, so each opening below relies on the one
    // before it having been closed.
    p.picker->togglePopover();

    // The active conversation is missing from the list: no row is active.
    auto record = AppServerProjectRecord {};
    // The first name contains markup on purpose, for the plain-text check below. The second is
    // empty, so the third row carries the same title as the new-session row at the top.
    record.conversations = { conversation("c1", "Weather <b>chat</b>", "feature/x"), conversation("c2", "") };
    record.conversationID = Conversation::ID("c9");
    p.add("p1", record);
    p.picker->refresh();
    EXPECT_EQ(p.picker->titleText(), QStringLiteral("New Conversation"));
    p.picker->togglePopover();
    EXPECT_EQ(p.rowTitles(), (std::vector<QString> { QStringLiteral("New Conversation"), QStringLiteral("Weather <b>chat</b>"),
                                 QStringLiteral("New Conversation") }));
    EXPECT_TRUE(p.picker->popoverHasDivider());
    // The search starts at the window that holds the rows, so it covers the marks of the whole
    // popover and not just those of the first row.
    for (auto* check : p.picker->popoverRows().front()->window()->findChildren<QLabel*>(QStringLiteral("checkmark")))
        EXPECT_FALSE(check->property("vorlixIsShown").toBool());
    // Names are plain text, never markup; a branch with a date has the separator.
    const auto labels = p.picker->popoverRows()[1]->findChildren<QLabel*>();
    // With no labels at all, the loop below would pass without having checked anything.
    ASSERT_FALSE(labels.empty());
    for (auto* label : labels) {
        if (!label->text().isEmpty()) {
            // A QLabel left at its default format guesses from the text, and would draw this name
            // in bold with the tags swallowed.
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
    auto* subtitle = p.picker->popoverRows()[1]->findChild<QLabel*>(QStringLiteral("subtitle"));
    ASSERT_TRUE(subtitle);
    // Just the start is compared, because the rest is the age of a fixed date and changes with the
    // day the test runs.
    EXPECT_TRUE(subtitle->text().startsWith(QStringLiteral("feature/x \u00b7 ")));
    p.picker->togglePopover();

    // The active id now matches a listed conversation, so the title changes from the fallback to
    // that conversation's name.
    record.conversationID = Conversation::ID("c1");
    p.add("p1", record);
    p.picker->refresh();
    EXPECT_EQ(p.picker->titleText(), QStringLiteral("Weather <b>chat</b>"));
}

TEST(SessionPicker, ARowSaysHowLongAgoItsLastMessageWas)
{
    PickerRig p;
    // Both ages count back from the wall clock: 25 * 60 seconds is 25 minutes and 3 * 3600 seconds
    // is 3 hours. The moment that passes before the popover is built is too short to change either
    // text.
    const Date now = Clock::current().wallNow();
    auto record = AppServerProjectRecord {};
    record.conversations = { conversation("c1", "Earlier"), conversation("c2", "This morning") };
    record.conversations[0].lastMessageAt = now.addingTimeInterval(-25 * 60);
    record.conversations[1].lastMessageAt = now.addingTimeInterval(-3 * 3600);
    p.add("p1", record);
    p.open("p1");
    p.picker->togglePopover();
    // Row 0 starts a new conversation, so the two conversations are rows 1 and 2.
    ASSERT_EQ(p.picker->popoverRows().size(), 3u);
    auto subtitle = [&](std::size_t row) {
        auto* label = p.picker->popoverRows()[row]->findChild<QLabel*>(QStringLiteral("subtitle"));
        // A row without a subtitle gives an empty string, which fails the comparison instead of
        // crashing the test.
        return label ? label->text() : QString();
    };
    EXPECT_EQ(subtitle(1), QStringLiteral("25 minutes ago"));
    EXPECT_EQ(subtitle(2), QStringLiteral("3 hours ago"));
}

TEST(SessionPicker, NewSessionReusesAnUnusedSiblingBeforeCloningOne)
{
    PickerRig p;
    // Both siblings start without conversations and are therefore unused. With 30 against 20, "p2"
    // is the newer one, and it is also the project being shown.
    p.add("p2", imported("octo/app", 30));
    p.add("p3", imported("octo/app", 20));
    p.open("p2");
    EXPECT_EQ(p.picker->titleText(), QStringLiteral("New Session"));
    p.picker->togglePopover();
    EXPECT_EQ(p.rowTitles().front(), QStringLiteral("New Session"));
    EXPECT_EQ(p.rowTitles().size(), 1u + 2u + 1u) << "new session, two siblings, the pull-request row";

    // This project is the newest unused one: nothing changes.
    p.picker->newSession();
    // The popover closes even when the request ends in no change at all.
    EXPECT_FALSE(p.picker->isShowingPopover());
    EXPECT_EQ(p.shown(), OpenProject::existing(ProjectReference(AgentProjectID("p2"))));
    EXPECT_FALSE(p.newSession->value().isStarting);
    EXPECT_FALSE(p.app.shouldFocusPrompt.value());

    // Another sibling is unused: the window moves there and the composer takes the focus,
    // without a clone or the progress indicator.
    p.add("p2", imported("octo/app", 30, { conversation("c1", "Dark mode") }));
    // Now "p2" has a conversation and only "p3" is still unused, so the search for a session to
    // reuse ends there.
    p.picker->newSession();
    EXPECT_EQ(p.shown(), OpenProject::existing(ProjectReference(AgentProjectID("p3"))));
    EXPECT_TRUE(p.app.shouldFocusPrompt.value());
    EXPECT_FALSE(p.newSession->value().isStarting);
    EXPECT_TRUE(p.rig.sent<AppServerClientMessage::ImportGitHubProject>().empty());

    // Choosing the current project's own row only closes; another sibling's row moves there.
    p.project->set(OpenProject::existing(ProjectReference(AgentProjectID("p2"))));
    p.app.shouldFocusPrompt.set(false);
    // The model is built straight from the controller, without a widget. Its rows are the sibling
    // sessions alone, two here against four in the popover, newest first: "p2" is rows[0] and "p3"
    // is rows[1].
    const auto rows = SessionPickerControl::makeModel(AgentProjectID("p2"), p.rig.controller.get(), {}).rows;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].isActive);
    EXPECT_EQ(p.picker->model().title, "Dark mode");
    p.picker->choose(rows[0]);
    EXPECT_EQ(p.shown(), OpenProject::existing(ProjectReference(AgentProjectID("p2"))));
    p.picker->choose(rows[1]);
    EXPECT_EQ(p.shown(), OpenProject::existing(ProjectReference(AgentProjectID("p3"))));
    EXPECT_FALSE(p.app.shouldFocusPrompt.value()) << "choosing a row does not focus the composer";

    // A GitHub-backed project whose own row is missing reads "New Session".
    EXPECT_EQ(SessionPickerControl::title({ rows[1] }, true), "New Session");
    // No active row among those given means a fallback title, and the second argument decides
    // which: true for a GitHub-backed project, false for a plain one.
    EXPECT_EQ(SessionPickerControl::title({}, false), "New Conversation");
}

TEST(SessionPicker, ASiblingCloneShowsItsProgressAndItsFailureStaysWithThePicker)
{
    struct Case {
        const char* slug;
        bool succeeds;
    };
    // Each case gets its own rig, because recorded requests and the session state would otherwise
    // carry over. The second slug has an extra path part, "..", and so cannot be split into one
    // owner and one name.
    for (const Case& c : { Case { "octo/app", true }, Case { "octo/../elsewhere", false } }) {
        SCOPED_TRACE(c.slug);
        PickerRig p;
        p.add("p2", imported(c.slug, 30, { conversation("c1", "Dark mode") }));
        // This error is set before the picker exists, so it belongs to someone else. The checks
        // below follow it to see when the picker keeps it and when it puts its own in its place.
        p.newSession->set(NewSessionState { false, std::string("an earlier failure") });
        p.open("p2");
        // While a clone runs, the row is disabled and another tap does nothing.
        p.newSession->set(NewSessionState { true, std::string("an earlier failure") });
        EXPECT_TRUE(p.picker->model().newSession.isDisabled);
        EXPECT_TRUE(p.picker->progress()->isVisible());
        p.picker->newSession();
        EXPECT_TRUE(p.rig.sent<AppServerClientMessage::ImportGitHubProject>().empty());
        // Ends the pretended clone. As long as isStarting is true, newSession() returns without
        // doing anything.
        p.newSession->set(NewSessionState { false, std::string("an earlier failure") });

        std::vector<NewSessionState> states;
        // Observing starts after the reset above, so the first state recorded is the one that
        // newSession() sets.
        auto watch = p.newSession->observe([&](const NewSessionState& state) { states.push_back(state); });
        p.picker->newSession();
        // This wait would also succeed if nothing had ever started. The check that states were
        // recorded is what proves that a clone began.
        ASSERT_TRUE(spinUntil([&] { return !p.newSession->value().isStarting; }));
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states.front(), (NewSessionState { true, std::string("an earlier failure") })) << "starting keeps the owner's error";
        const auto imports = p.rig.sent<AppServerClientMessage::ImportGitHubProject>();
        if (c.succeeds) {
            ASSERT_EQ(imports.size(), 1u);
            EXPECT_EQ(p.newSession->value().error, "an earlier failure");
            EXPECT_EQ(imports[0].cloneURL, QUrl("https://github.com/octo/app.git"));
            // The new project's id is made on the client's side and travels in the request, so the
            // expected project is read from there.
            EXPECT_EQ(p.shown(), OpenProject::existing(ProjectReference(imports[0].id)));
            EXPECT_TRUE(p.app.shouldFocusPrompt.value());
        } else {
            EXPECT_TRUE(imports.empty()) << "no clone address from a slug that is not strictly owner/name";
            // A failure of the picker's own replaces the earlier error, while the successful case
            // above leaves it alone. The window stays on the project it had.
            EXPECT_EQ(p.newSession->value().error, "Couldn't form a clone URL for repository \"octo/../elsewhere\".");
            EXPECT_EQ(p.shown(), OpenProject::existing(ProjectReference(AgentProjectID("p2"))));
        }
        EXPECT_FALSE(p.picker->progress()->isVisible());
    }
}

TEST(SessionPicker, PullRequestAndBranchRowsFollowTheContentStateAndGoToTheAgent)
{
    PickerRig p;
    p.add("p1", imported("octo/app", 30, { conversation("c1", "Dark mode") }));
    // The content subscription that the rest of the test writes to appears only once an editor
    // observation has begun. The release at the end of the test is its counterpart.
    awaitTask(p.rig.controller->beginEditorObservation(AgentProjectID("p1")));
    auto& state = *p.rig.controller->projectList().state(AgentProjectID("p1"));
    ASSERT_TRUE(spinUntil([&] { return state.projectContentSubscription.value() != nullptr; }));
    settle();
    // Writes all the fields on each call, so no case inherits a value from the one before. The
    // default branch is "main" throughout. It settles afterwards so that observers have run before
    // the model is read.
    const auto content = [&](std::optional<std::string> branch, std::optional<QUrl> pullRequest, bool newCommits, AppServerSendState sendState) {
        state.projectContentSubscription.value()->updateState([&](ProjectContentSubscription::State& s) {
            s.hasReceivedSnapshot = true;
            s.currentBranchName = branch;
            s.currentBranchPullRequestURL = pullRequest;
            s.defaultBranchUpdateStatus = DefaultBranchUpdateStatus { "main", newCommits };
            s.sendState = sendState;
        });
        settle();
    };
    using Row = SessionPickerControl::ActionRow;
    // The pull-request row is expected in every case, so it is a plain value. The branch row is
    // optional, and nullopt means that the popover must not offer it. The last field of a Row says
    // whether it is disabled.
    struct Case {
        const char* name;
        std::optional<std::string> branch;
        std::optional<QUrl> pullRequest;
        bool newCommits;
        AppServerSendState sendState;
        Row pullRequestRow;
        std::optional<Row> branchRow;
    };
    const QUrl page("https://github.com/octo/app/pull/4");
    // While the agent is sending, rows that would send to it are disabled, but opening an existing
    // page stays possible. The name " main\n" is trimmed before it is compared, so it counts as
    // the default branch: "Merge main" becomes "Pull main" and the pull-request row is disabled.
    // "master" is treated as a default branch too, although the status names "main". Without new
    // commits there is no branch row.
    const Case cases[] {
        { "feature branch", "feature/x", std::nullopt, true, AppServerSendState::idle, Row { "Create Pull Request", "arrow.triangle.branch", false },
            Row { "Merge main", "arrow.triangle.pull", false } },
        { "busy on a feature branch", "feature/x", std::nullopt, true, AppServerSendState::sending,
            Row { "Create Pull Request", "arrow.triangle.branch", true }, Row { "Merge main", "arrow.triangle.pull", true } },
        { "busy with a pull request", "feature/x", page, false, AppServerSendState::sending, Row { "Open Pull Request", "arrow.up.forward.app", false },
            std::nullopt },
        { "default branch", " main\n", page, true, AppServerSendState::idle, Row { "Open Pull Request", "arrow.up.forward.app", true },
            Row { "Pull main", "arrow.triangle.pull", false } },
        { "master", "master", std::nullopt, false, AppServerSendState::idle, Row { "Create Pull Request", "arrow.triangle.branch", true }, std::nullopt },
    };
    p.open("p1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        content(c.branch, c.pullRequest, c.newCommits, c.sendState);
        const auto model = p.picker->model();
        ASSERT_TRUE(model.pullRequest);
        EXPECT_EQ(*model.pullRequest, c.pullRequestRow);
        EXPECT_EQ(model.branchUpdate ? std::optional(model.branchUpdate->row) : std::nullopt, c.branchRow);
    }

    // Open: the page goes to the browser. Create and merge: the texts go to the agent as a send.
    content("feature/x", page, true, AppServerSendState::idle);
    p.picker->pullRequestAction();
    EXPECT_EQ(p.opened, std::vector<QUrl> { page });
    content("feature/x", std::nullopt, true, AppServerSendState::idle);
    p.rig.manager->state(p.shown())->message.set("half a thought");
    p.picker->pullRequestAction();
    ASSERT_TRUE(spinUntil([&] { return p.rig.sent<AppServerClientMessage::SendMessage>().size() == 1; }));
    // The first send may have moved the send state on, and a busy state disables the row. Writing
    // idle with new commits again also ensures that branchUpdate has a value to dereference.
    content("feature/x", std::nullopt, true, AppServerSendState::idle);
    p.picker->branchUpdateAction(*p.picker->model().branchUpdate);
    ASSERT_TRUE(spinUntil([&] { return p.rig.sent<AppServerClientMessage::SendMessage>().size() == 2; }));
    const auto sends = p.rig.sent<AppServerClientMessage::SendMessage>();
    EXPECT_EQ(sends[0].parts, std::vector<ContentPart> { ContentPart::text("Open a pull request for the current branch on GitHub") })
        << "the typed draft is replaced";
    EXPECT_EQ(sends[1].parts, std::vector<ContentPart> { ContentPart::text("Merge origin/main into the current branch") });
    // A page that is not on the web is never opened.
    content("feature/x", QUrl("file:///etc/passwd"), false, AppServerSendState::idle);
    p.picker->pullRequestAction();
    // The one page counted here is the web page opened earlier.
    EXPECT_EQ(p.opened.size(), 1u);
    awaitTask(p.rig.controller->releaseEditorObservation(AgentProjectID("p1")));
}

} // namespace
} // namespace vorlix
