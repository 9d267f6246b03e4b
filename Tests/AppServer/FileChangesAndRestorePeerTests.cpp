/*
 * Drives a test server through its clients and checks what file changes and snapshot restores
 * leave behind in a real git repository, in the agent's pending reminders, in the server's
 * follow-ups and in the events subscribers hear. A message usually starts git work that goes on
 * after the send, so the tests wait for that work before they look at the repository. The server
 * subclass notes its follow-ups in one ordered list, which lets a test compare both what was asked
 * for and in which order. The fixture builds the repository, the server and a subscribed client
 * anew for each test.
 */
#include "AppServer/Projects/AgentContextTexts.h"
#include "AppServer/Projects/ProjectFiles.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "AppServerTestSupport.h"
#include "DispatchTestSupport.h"
#include "GitProjectFixture.h"
#include "Support/AppServer/RegistryAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::QueueSubscriber;
using test::ServerFixture;
using Message = AppServerClientMessage;

// The follow-ups RestoreServer notes, held before the server so that they are noted for as long
// as its simulator sessions are there.
struct RestoreFollowUps {
    // Holds "branch", "timeline" and "autoRun" in the order they happened. Both the step watcher
    // and the simulator wrapper append here, and tests clear it between phases so that a
    // comparison covers one phase only.
    std::vector<std::string> calls;
};

// Notes the follow-ups of restores and file changes as they are asked for, then runs them.
class RestoreServer : public RestoreFollowUps, public test::ObservedAppServer {
public:
    // The simulator wrapper needs the list while ObservedAppServer is still being built. Casting
    // to RestoreFollowUps* is valid there because that base comes first in the base list and is
    // already constructed; the members of RestoreServer itself are not.
    RestoreServer(ServiceSession session, std::string commitAuthorEmail, Environment environment)
        : ObservedAppServer(std::move(session), std::move(commitAuthorEmail),
            test::inFrontOfSimulator(std::move(environment), [followUps = static_cast<RestoreFollowUps*>(this)](SimulatorOperations& next) {
                return std::make_unique<AutoRunNoting>(next, *followUps);
            }))
    {
        // Steps other than these two are ignored, so a new step leaves the expected lists alone.
        // The project's ID is not noted either: entries for two projects would look the same.
        AppServerTestAccess::projectFiles(*this).watchSteps([this](ProjectFiles::Step step, const AgentProject::ID&) {
            if (step == ProjectFiles::Step::branchRead)
                calls.push_back("branch");
            else if (step == ProjectFiles::Step::restoreTimelineSent)
                calls.push_back("timeline");
        });
    }

private:
    // Notes each automatic-run request, and passes it on.
    class AutoRunNoting : public test::PassingSimulatorOperations {
    public:
        AutoRunNoting(SimulatorOperations& next, RestoreFollowUps& followUps) : PassingSimulatorOperations(next), m_followUps(followUps) { }
        Task<> requestAutoRun(AgentProject::ID projectID, std::stop_token stop) override
        {
            // This is a plain function and not a coroutine, so the entry is added when the call is
            // made, before the returned task is awaited. Its place in the list is that of the
            // request, not of the run.
            m_followUps.calls.push_back("autoRun");
            return PassingSimulatorOperations::requestAutoRun(std::move(projectID), std::move(stop));
        }

    private:
        RestoreFollowUps& m_followUps;
    };
};

// Gives each test a project "p1" whose main branch has three commits, A, B and C, each adding one
// file named after it. HEAD is therefore C, HEAD~1 is B and HEAD~2 is A, which is how the tests
// choose a snapshot to restore.
class FileChangesAndRestorePeer : public test::GitProjectFixture {
protected:
    void SetUp() override
    {
        GitProjectFixture::SetUp();
        // No service answers on its port: a project's metadata sync finds no repository there,
        // and a rename stays in the registry.
        m_fixture = std::make_unique<ServerFixture>(
            VorlixClientEnvironment::makeLocal(1), [](ServiceSession session, std::string email, AppServer::Environment environment) {
                return std::make_unique<RestoreServer>(std::move(session), std::move(email), std::move(environment));
            });
        folder = m_fixture->base / "Projects" / "p1";
        fs::create_directories(folder);
        // The branch is named here because the tests compare it with "main", whatever default
        // branch name git is configured with.
        git(folder, { "init", "-q", "-b", "main" });
        // The identity is set in the repository itself, so committing does not depend on a global
        // git configuration.
        git(folder, { "config", "user.name", "Tester" });
        git(folder, { "config", "user.email", "tester@example.com" });
        // For "A" this writes A.swift with the text "A" and commits it with the subject "A". One
        // file per commit makes a checkout of an earlier commit visible in the folder.
        for (const std::string subject : { "A", "B", "C" }) {
            test::writeFile(folder / (subject + ".swift"), subject + "\n");
            git(folder, { "add", "-A" });
            git(folder, { "commit", "-q", "-m", subject });
        }
        // Registered once the history is complete, so the server meets a repository that already
        // has its three commits.
        server().projectRegistry().registerProject(projectID, ServerFixture::localProject());
        client.open(server());
        // The label "content" stands in front of each event the client hears from this
        // subscription; restoreStates() finds its events by it.
        client.subscribe(server(), "content", "projectContent", ProjectContentSubscription { projectID });
    }

    void TearDown() override
    {
        // The client goes first so that it asks for nothing more, then git work under way is
        // finished, and only then is the server destroyed. Resetting the fixture earlier would
        // take away the server that the wait goes through.
        awaitTask(client.connection->disconnect());
        awaitTask(server().projectSessions().projectSession(projectID)->waitForGitWork());
        m_fixture.reset();
        GitProjectFixture::TearDown();
    }

    // The cast holds because the factory given in SetUp makes a RestoreServer.
    RestoreServer& server() { return static_cast<RestoreServer&>(*m_fixture->server); }
    // Waits for the send alone. Follow it with waitForGitWork() before checking files, commits or
    // reminders.
    void send(Message message) { awaitTask(client.connection->send(std::move(message))); }
    void waitForGitWork() { awaitTask(server().projectSessions().projectSession(projectID)->waitForGitWork()); }
    std::string commit(const std::string& revision) { return git(folder, { "rev-parse", revision }); }
    // The subjects come newest first, one to a line: "C\nB\nA" gives "C". With a single commit
    // find() returns npos and the whole text is kept.
    std::string head() { return subjects(folder).substr(0, subjects(folder).find('\n')); }

    // The restore states the content subscription heard, in order.
    std::vector<std::string> restoreStates()
    {
        // Taking the events empties the client's queue, so a second call reports only what came
        // since, and events of other kinds are dropped on the way.
        std::vector<std::string> states;
        for (const auto& event : client.take()) {
            if (event.starts_with("content {\"restoreStateChanged\""))
                states.push_back(event.substr(std::string("content ").size()));
        }
        return states;
    }
    // The text is compared whole, so key order and spacing count. For the ID "abc" it is
    // {"restoreStateChanged":{"_0":{"previewing":{"commitID":"abc"}}}}.
    static std::string previewing(const std::string& commitID)
    {
        return R"({"restoreStateChanged":{"_0":{"previewing":{"commitID":")" + commitID + R"("}}}})";
    }
    static std::string idle() { return R"({"restoreStateChanged":{"_0":{"idle":{}}}})"; }

    const AgentProject::ID projectID { "p1" };
    fs::path folder;
    QueueSubscriber client;
    std::unique_ptr<ServerFixture> m_fixture;
};

// The cases share one repository and build on one another: files moved into Views are moved back
// by the next case, and "Delete A.swift" stays the newest commit through the last four. Reordering
// them changes what they expect.
TEST_F(FileChangesAndRestorePeer, TheUsersFileChangesAreCommittedAndReminded)
{
    const struct {
        const char* name;
        std::function<void()> act;
        // The subject of the newest commit after the case; a case that must not commit repeats the
        // subject of the one before it.
        std::string head;
        // Without a value, the case must leave neither a reminder nor an automatic-run request.
        std::optional<std::string> reminder;
    } cases[] = {
        { "two paths of one name",
            [&] {
                // Both paths end in Login.swift, and the commit subject and the reminder are
                // expected to give that name once, not twice.
                test::writeFile(folder / "Views" / "Login.swift", "view\n");
                test::writeFile(folder / "Login.swift", "model\n");
                send(Message::AddLocalFiles { projectID, { ProjectFilePath("Views/Login.swift"), ProjectFilePath("Login.swift") } });
            },
            "Add Login.swift", "The user added Login.swift to the project." },
        { "moved into a folder",
            [&] {
                fs::create_directories(folder / "Views");
                // The move is made on disk first and reported afterwards; noteFilesMoved is told
                // of a move that has already happened.
                fs::rename(folder / "A.swift", folder / "Views" / "A.swift");
                fs::rename(folder / "B.swift", folder / "Views" / "B.swift");
                // The paths are a flat list of pairs, old then new: A.swift to Views/A.swift, then
                // B.swift to Views/B.swift. The last argument is the folder named in the commit
                // subject.
                server().projectFiles().noteFilesMoved(projectID,
                    { ProjectFilePath("A.swift"), ProjectFilePath("Views/A.swift"), ProjectFilePath("B.swift"), ProjectFilePath("Views/B.swift") },
                    ProjectFilePath("Views"));
            },
            "Move A.swift & B.swift to Views/", "The user moved A.swift & B.swift in the project." },
        { "moved to the root",
            [&] {
                fs::rename(folder / "Views" / "A.swift", folder / "A.swift");
                fs::rename(folder / "Views" / "B.swift", folder / "B.swift");
                server().projectFiles().noteFilesMoved(projectID,
                    { ProjectFilePath("Views/A.swift"), ProjectFilePath("A.swift"), ProjectFilePath("Views/B.swift"), ProjectFilePath("B.swift") },
                    ProjectFilePath::root());
            },
            "Move A.swift & B.swift to project root", "The user moved A.swift & B.swift in the project." },
        { "deleted", [&] { send(Message::DeleteFiles { projectID, { ProjectFilePath("A.swift") } }); }, "Delete A.swift",
            "The user deleted A.swift from the project." },
        { "deleted during a preview",
            [&] {
                // Only the recorded state is changed; nothing is checked out, so the folder still
                // holds B.swift and main stays the current branch.
                server().projectFiles().restoreStates().set(projectID, AppServerRestoreState::Previewing { GitCommit::ID(commit("HEAD")) });
                send(Message::DeleteFiles { projectID, { ProjectFilePath("B.swift") } });
                // The wait must come before the state returns to idle. Otherwise the delete could
                // be handled after the preview had ended, and B.swift would go.
                waitForGitWork();
                EXPECT_TRUE(fs::exists(folder / "B.swift"));
                server().projectFiles().restoreStates().set(projectID, AppServerRestoreState::Idle {});
            },
            "Delete A.swift", std::nullopt },
        { "nothing to commit", [&] { send(Message::AddLocalFiles { projectID, { ProjectFilePath("Login.swift") } }); }, "Delete A.swift",
            std::nullopt },
        { "a path out of the project", [&] { send(Message::AddLocalFiles { projectID, { ProjectFilePath("../outside.swift") } }); },
            "Delete A.swift", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server().calls.clear();
        c.act();
        waitForGitWork();
        EXPECT_EQ(head(), c.head);
        // Taking the reminders also clears them, so each case sees only its own.
        const auto reminders = server().projectFiles().reminders().take(projectID);
        if (c.reminder) {
            ASSERT_TRUE(reminders.has_value());
            EXPECT_EQ(*reminders, (std::vector<AgentReminder> { { *c.reminder, AgentReminder::Source::other } }));
            // A user's file change asks for an automatic run and nothing else: no branch is read
            // and no timeline is sent, unlike in a restore.
            EXPECT_EQ(server().calls, std::vector<std::string> { "autoRun" });
        } else {
            EXPECT_EQ(reminders, std::nullopt);
            EXPECT_TRUE(server().calls.empty());
        }
    }
    EXPECT_FALSE(fs::exists(folder / "A.swift"));

    // Two changes, then the user's message: both reminders go first, and only once.
    test::writeFile(folder / "D.swift", "d\n");
    // Sent back to back with no wait between, so this also checks that the addition is committed
    // and noted before the deletion.
    send(Message::AddLocalFiles { projectID, { ProjectFilePath("D.swift") } });
    send(Message::DeleteFiles { projectID, { ProjectFilePath("D.swift") } });
    waitForGitWork();
    // Each reminder becomes a content part of its own, wrapped in system-reminder tags and placed
    // in front of the user's parts.
    const auto parts = AppServerTestAccess::projectFiles(server()).takeReminderText(projectID, { ContentPart::text("Now make it blue") });
    EXPECT_EQ(parts,
        (std::vector<ContentPart> { ContentPart::text("<system-reminder>\nThe user added D.swift to the project.\n</system-reminder>"),
            ContentPart::text("<system-reminder>\nThe user deleted D.swift from the project.\n</system-reminder>"),
            ContentPart::text("Now make it blue") }));
    // The first call used the reminders up, so the next message comes back unchanged.
    EXPECT_EQ(AppServerTestAccess::projectFiles(server()).takeReminderText(projectID, { ContentPart::text("Next") }), std::vector<ContentPart> { ContentPart::text("Next") });
}

// The repository is no file of the project: no client, on this machine or another, writes,
// deletes or reads it or anything in it, by its name, by a path that passes through it, or
// through a link to it.
TEST_F(FileChangesAndRestorePeer, TheRepositoryIsNoProjectFileForAnyClient)
{
    // The link gives the repository a second name without .git in it, so a check on names alone
    // would not be enough for "History/config".
    fs::create_symlink(folder / ".git", folder / "History");
    const auto config = test::readFile(folder / ".git" / "config");
    const auto tip = commit("HEAD");
    // Differs from the real config, so a write that got through would show when the file is
    // compared below.
    const std::string planted = "[remote \"origin\"]\n\tpushurl = http://agent.invalid/taken\n";
    for (const test::Via via : { test::Via::local, test::Via::remote }) {
        test::Clients clients(server());
        auto connection = clients.connect(via);
        for (const char* path :
            { ".git/config", ".git/HEAD", "./.git/config", "Sources/../.git/config", ".GIT/config", "History/config", ".git", "History" }) {
            SCOPED_TRACE(std::string(test::describe(via)) + " " + path);
            try {
                awaitTask(connection->send(Message::WriteFile { projectID, ProjectFilePath(path), planted }));
            } catch (const std::exception&) {
                // A local write says it failed; a remote one was only sent.
            }
            // Stands outside the try: a refused delete is expected to come back without an
            // exception, for local clients too.
            awaitTask(connection->send(Message::DeleteFiles { projectID, { ProjectFilePath(path) } }));
            auto text = awaitTask(connection->subscribe(FileTextSubscription { projectID, ProjectFilePath(path) }));
            auto data = awaitTask(connection->subscribe(FileDataSubscription { projectID, ProjectFilePath(path) }));
            // A refused read must still be answered. Without waiting for the snapshot and the data
            // value, the empty text below could merely be the state before any answer.
            ASSERT_TRUE(test::spinUntil([&] { return text->state().hasReceivedSnapshot && data->state().data.has_value(); }));
            EXPECT_EQ(text->state().text, "");
            EXPECT_EQ(*data->state().data, Data {});
            // A remote message may still be on its way when its send is done, so the connection is
            // drained before the git work it may start is awaited.
            test::drain(*connection);
            waitForGitWork();
            EXPECT_EQ(test::readFile(folder / ".git" / "config"), config);
            EXPECT_EQ(commit("HEAD"), tip);
            EXPECT_EQ(server().projectFiles().reminders().take(projectID), std::nullopt);
        }
    }
    EXPECT_EQ(subjects(folder), "C\nB\nA");
    EXPECT_FALSE(fs::exists(folder / ".GIT"));
    // Deleting "History" must not remove the link itself either.
    EXPECT_TRUE(fs::is_symlink(folder / "History"));
}

// Names git refuses to track, as look-alikes of its own folder on NTFS and HFS+: no client
// writes one (git would leave the file out of every commit). Here none of them is the
// repository, so one an agent made is the file list's to delete.
TEST_F(FileChangesAndRestorePeer, NoClientWritesANameGitRefusesToTrackAndOneThereIsDeleted)
{
    // Lists each path below the project folder, relative to it and leaving out the repository, so
    // two lists can be compared to show that nothing was added or removed.
    const auto entries = [this] {
        std::vector<std::string> names;
        for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
            if (it->path().filename() == ".git") {
                // Skipping the entry alone would still descend into .git, whose contents change
                // with git's own work.
                it.disable_recursion_pending();
                continue;
            }
            names.push_back(it->path().lexically_relative(folder).string());
        }
        // Directory iteration has no fixed order, so the names are sorted to make lists
        // comparable.
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto before = entries();
    const auto tip = commit("HEAD");
    for (const test::Via via : { test::Via::local, test::Via::remote }) {
        test::Clients clients(server());
        auto connection = clients.connect(via);
        for (const char* path :
            { ".git /config", ".git.", ".GIT.", ".git\\config", "git~1", "Sources/GIT~1/x", ".git::$DATA", ".g\u200cit/HEAD" }) {
            SCOPED_TRACE(std::string(test::describe(via)) + " " + path);
            try {
                awaitTask(connection->send(Message::WriteFile { projectID, ProjectFilePath(path), "written" }));
                // Reached only if the send did not throw, which is allowed for a remote client
                // alone. Its refusal shows in the unchanged list below.
                EXPECT_EQ(via, test::Via::remote) << "a local write says it failed";
            } catch (const std::exception&) {
            }
            test::drain(*connection);
            // Also catches a parent folder left behind, such as Sources for "Sources/GIT~1/x".
            EXPECT_EQ(entries(), before);
        }
    }

    // Those an agent made: git never tracked them, so they go without a commit.
    test::writeFile(folder / "git~1", "left");
    test::writeFile(folder / ".GIT." / "config", "left");
    // One is a file and the other a folder with a file in it; the folder is named itself and goes
    // with its contents.
    send(Message::DeleteFiles { projectID, { ProjectFilePath("git~1"), ProjectFilePath(".GIT.") } });
    waitForGitWork();
    EXPECT_FALSE(fs::exists(folder / "git~1"));
    EXPECT_FALSE(fs::exists(folder / ".GIT."));
    EXPECT_EQ(entries(), before);
    // Nothing tracked has changed, so there is no commit, and without a commit the agent gets no
    // reminder.
    EXPECT_EQ(commit("HEAD"), tip);
    EXPECT_EQ(server().projectFiles().reminders().take(projectID), std::nullopt);
}

TEST_F(FileChangesAndRestorePeer, RestoreRequestsRunInOrderAndNotDuringATurn)
{
    const auto a = commit("HEAD~2");
    // A session set for the project stands for a turn in progress. The preview requested meanwhile
    // is dropped and not put off: after the session is removed, only the two later requests show
    // up in the states.
    test::agentSessions(server()).setSession(projectID, std::make_shared<AppServerAgentSession>(projectID, std::nullopt, AIModel::Family::sonnet));
    send(Message::StartRestorePreview { projectID, GitCommit::ID(a) });
    waitForGitWork();
    EXPECT_TRUE(restoreStates().empty());
    EXPECT_TRUE(server().calls.empty());
    EXPECT_EQ(git(folder, { "branch", "--show-current" }), "main");
    test::agentSessions(server()).removeSession(projectID);

    // Sent by another machine's client: both run, one after the other.
    test::Clients clients(server());
    auto remote = clients.connect(test::Via::remote);
    awaitTask(remote->send(Message::StartRestorePreview { projectID, GitCommit::ID(a) }));
    // Sent without waiting for the preview to finish. If the two could overlap or swap, the states
    // would not be previewing and then idle, and the project might be left on the old commit.
    awaitTask(remote->send(Message::CancelRestorePreview { projectID }));
    test::drain(*remote);
    waitForGitWork();
    EXPECT_EQ(restoreStates(), (std::vector<std::string> { previewing(a), idle() }));
    // Starting and cancelling a preview each read the branch and then ask for an automatic run,
    // which makes two pairs. Neither sends a timeline.
    EXPECT_EQ(server().calls, (std::vector<std::string> { "branch", "autoRun", "branch", "autoRun" }));
    EXPECT_TRUE(server().projectFiles().restoreState(projectID).isIdle());
    EXPECT_EQ(git(folder, { "branch", "--show-current" }), "main");
    EXPECT_EQ(head(), "C");

    // A commit that cannot be checked out changes nothing.
    server().calls.clear();
    send(Message::StartRestorePreview { projectID, GitCommit::ID("0000000000000000000000000000000000000000") });
    waitForGitWork();
    // The failure stays silent for subscribers: they do not hear a preview begin and end again.
    EXPECT_TRUE(restoreStates().empty());
    EXPECT_TRUE(server().calls.empty());
}

TEST_F(FileChangesAndRestorePeer, AFileWrittenDuringAPreviewIsKeptOnARestoreBranch)
{
    // Made before the first request, so the message logged while cancelling is captured.
    Logger::Capture capture;
    send(Message::StartRestorePreview { projectID, GitCommit::ID(commit("HEAD~2")) });
    waitForGitWork();
    // A write is accepted during a preview, whereas the user's delete is not. Cancelling then has
    // to clear the folder without losing the draft.
    send(Message::WriteFile { projectID, ProjectFilePath("Draft.swift"), "written while previewing" });
    send(Message::CancelRestorePreview { projectID });
    waitForGitWork();
    EXPECT_FALSE(fs::exists(folder / "Draft.swift"));
    // Prints the commit ID of each branch under this prefix. Just one is expected here, and the
    // log check below shows that the branch is named after its own commit.
    const auto kept = git(folder, { "for-each-ref", "--format=%(objectname)", "refs/heads/vorlix/restore/" });
    // Stops the test here, because with an empty ID the next command would read ":Draft.swift",
    // which git takes as the file in the index.
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(git(folder, { "show", kept + ":Draft.swift" }), "written while previewing");
    EXPECT_TRUE(capture.contains("Kept the changes made during a restore preview as refs/heads/vorlix/restore/" + kept));
}

TEST_F(FileChangesAndRestorePeer, ApplyRestoresLocallyWhateverBecomesOfTheRemote)
{
    // A subscriber of its own keeps the timelines apart from the restore states, which
    // restoreStates() takes from the other client's queue.
    QueueSubscriber timeline;
    timeline.open(server());
    timeline.subscribe(server(), "timeline", "restoreTimeline", RestoreTimelineSubscription { projectID });
    // Both IDs are read now because the restore moves main to B, after which HEAD~1 would name A.
    const auto b = commit("HEAD~1");
    const auto c = commit("HEAD");

    // A GitHub project: its "origin" is neither changed nor pushed to.
    const auto origin = serveOrigin();
    git(folder, { "remote", "add", "origin", origin });
    // Puts C on the origin first, so that finding C there after the restore shows it was left
    // alone.
    remoteGit(folder, { "push", "-q", "origin", "main" });
    // Registering the same ID again changes the project's kind while the folder and its history
    // stay the same.
    server().projectRegistry().registerProject(projectID, ServerFixture::gitHubProject());
    // A reminder that is still waiting when the restore is applied; the expected list below holds
    // only the restore's note, so the restore discards it.
    server().projectFiles().addReminder({ "pending", AgentReminder::Source::newProjectScaffold }, projectID);
    send(Message::StartRestorePreview { projectID, GitCommit::ID(b) });
    // The commit the note names is the one previewed when the apply is asked for.
    waitForGitWork();
    send(Message::ApplyRestore { projectID });
    waitForGitWork();
    EXPECT_EQ(commit("main"), b);
    EXPECT_EQ(git(folder, { "remote", "get-url", "origin" }), origin);
    // ls-remote prints the 40-character commit ID, a tab and the ref name; the first 40 characters
    // are the ID.
    EXPECT_EQ(remoteGit(folder, { "ls-remote", "origin", "refs/heads/main" }).substr(0, 40), c);
    EXPECT_EQ(server().projectFiles().reminders().pending(projectID),
        (std::vector<AgentReminder> { { restoredSnapshotNote(GitCommit::ID(b)), AgentReminder::Source::other } }));
    EXPECT_EQ(restoreStates(), (std::vector<std::string> { previewing(b), idle() }));
    // The first pair comes from the preview, the other three from the apply, which sends the
    // timeline before it asks for the automatic run.
    EXPECT_EQ(server().calls, (std::vector<std::string> { "branch", "autoRun", "branch", "timeline", "autoRun" }));
    const auto timelines = timeline.take();
    ASSERT_EQ(timelines.size(), 1u);
    // After going back to B, the timeline still has an entry marked as lying ahead.
    EXPECT_NE(timelines[0].find("\"isFuture\":true"), std::string::npos) << timelines[0];

    // A project the service hosts, whose service cannot be reached: the failed push is logged,
    // and the restore completes.
    server().projectRegistry().registerProject(projectID, ServerFixture::localProject());
    server().calls.clear();
    Logger::Capture capture;
    // No preview is active this time, so there is no commit for the note to name, which is why the
    // note is expected for std::nullopt.
    send(Message::ApplyRestore { projectID });
    waitForGitWork();
    EXPECT_TRUE(capture.contains("Failed to push restored history for project p1: "));
    EXPECT_FALSE(capture.contains("Pushed restored history"));
    const auto pending = server().projectFiles().reminders().pending(projectID);
    // The note of the first restore has been replaced, not added to.
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].text, restoredSnapshotNote(std::nullopt));
    // An apply reports idle even though the project was not being previewed.
    EXPECT_EQ(restoreStates(), std::vector<std::string> { idle() });
    EXPECT_EQ(server().calls, (std::vector<std::string> { "branch", "timeline", "autoRun" }));
    EXPECT_EQ(timeline.take().size(), 1u);
    awaitTask(timeline.connection->disconnect());
}

TEST_F(FileChangesAndRestorePeer, TheTimelineIsReadOnceForEveryWatcherAndARenameAlwaysSaves)
{
    QueueSubscriber first;
    QueueSubscriber second;
    first.open(server());
    second.open(server());
    // Each watcher has two subscriptions to p1 and one to p2, which the broadcast for p1 must not
    // reach.
    for (auto* watcher : { &first, &second }) {
        watcher->subscribe(server(), "t1", "restoreTimeline", RestoreTimelineSubscription { projectID });
        watcher->subscribe(server(), "t2", "restoreTimeline", RestoreTimelineSubscription { projectID });
        watcher->subscribe(server(), "other", "restoreTimeline", RestoreTimelineSubscription { AgentProject::ID("p2") });
    }
    awaitTask(server().projectFiles().broadcastRestoreTimeline(projectID, server().projectSessions().projectSession(projectID)->gitRepository));
    auto deliveries = first.take();
    const auto secondDeliveries = second.take();
    deliveries.insert(deliveries.end(), secondDeliveries.begin(), secondDeliveries.end());
    // Two watchers with two p1 subscriptions each make four deliveries; subscribing on its own
    // queues none.
    ASSERT_EQ(deliveries.size(), 4u);
    // Drops the label up to the first space, so "t1 {...}" and "t2 {...}" compare equal when they
    // carry the same timeline.
    const auto payload = [](const std::string& event) { return event.substr(event.find(' ') + 1); };
    for (const auto& delivery : deliveries) {
        EXPECT_TRUE(delivery.starts_with("t1 ") || delivery.starts_with("t2 ")) << delivery;
        EXPECT_EQ(payload(delivery), payload(deliveries.front()));
    }
    EXPECT_NE(deliveries.front().find("\"message\":\"C\""), std::string::npos) << deliveries.front();

    // Renaming: an unknown conversation changes nothing; the same name is saved and sent again.
    auto record = ServerFixture::localProject();
    Conversation chat;
    chat.id = Conversation::ID("c1");
    chat.name = "Chat";
    record.conversations = { chat };
    server().projectRegistry().registerProject(projectID, record);
    first.subscribe(server(), "transcript", "transcript", TranscriptSubscription { projectID });
    // Registering the project may leave a manifest write pending. It is flushed before the file is
    // removed, or it could bring the file back and look like a save made by the rename.
    awaitTask(server().projectRegistry().manifestWriter().flush());
    fs::remove(server().projectRegistry().manifestWriter().fileURL());
    AppServerTestAccess::projectFiles(server()).renameConversation(projectID, Conversation::ID("unknown"), "Other");
    awaitTask(server().projectRegistry().manifestWriter().flush());
    // With the file removed beforehand, its absence shows that the unknown conversation caused no
    // save.
    EXPECT_FALSE(fs::exists(server().projectRegistry().manifestWriter().fileURL()));
    EXPECT_TRUE(first.take().empty());
    // The name is the one the conversation already has, so a shortcut for unchanged names would
    // fail both the file check and the event check below.
    AppServerTestAccess::projectFiles(server()).renameConversation(projectID, Conversation::ID("c1"), "Chat");
    awaitTask(server().projectRegistry().manifestWriter().flush());
    EXPECT_TRUE(fs::exists(server().projectRegistry().manifestWriter().fileURL()));
    const auto events = first.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].starts_with("transcript {\"conversationsChanged\"")) << events[0];
    EXPECT_NE(events[0].find("\"name\":\"Chat\""), std::string::npos);
    awaitTask(first.connection->disconnect());
    awaitTask(second.connection->disconnect());
}

} // namespace
} // namespace vorlix
