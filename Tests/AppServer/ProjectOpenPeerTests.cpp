// Opening a project's content against real git: the folder synced with the service's remote or
// cloned from it or from GitHub, and the pull before a turn.
#include "AppServer/Open/ProjectFolderClone.h"
#include "AppServer/Sync/GitHubWebHost.h"
#include "AppServer/Sync/ProjectOpening.h"
#include "AppServer/Registry/ProjectGitChain.h"
#include "AppServer/Agents/AppServerAgentSession.h"
#include "Base/Settings/UserDefaults.h"
#include "Foundation/Settings/TranscriptSyncingSetting.h"
#include "ProjectOpenTestSupport.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/AppServer/TurnRunnerAccess.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::HttpRequest;
using test::HttpResponse;
using test::writeFile;

// The conversation restore, which asks the service too, is switched off: these tests count the
// project remote's requests.
class ProjectOpen : public test::ProjectOpenFixture {
protected:
    // The base fixture is set up first and torn down last, so the setting changes only while the
    // fixture stands. The value goes into the shared defaults rather than into the fixture, so
    // TearDown has to remove it or it would outlive the test.
    void SetUp() override
    {
        ProjectOpenFixture::SetUp();
        UserDefaults::standard()->set(TranscriptSyncingSetting::key, UserDefaults::Value(false));
    }
    void TearDown() override
    {
        UserDefaults::standard()->remove(TranscriptSyncingSetting::key);
        ProjectOpenFixture::TearDown();
    }
};

// The cases run one after another on the same server and connection. Each has its own project
// identifier, so its folder, served repository, log lines and subscription cannot be mistaken for
// those of an earlier case.
TEST_F(ProjectOpen, TheFolderDecidesBetweenSyncCloneAndNothing)
{
    struct Case {
        const char* name;
        std::string id;
        // When false, the remote is served but the project is never registered, so a clone would
        // be possible and its absence shows that the record decides.
        bool hasRecord = true;
        // Prepares the local folder; left empty where the folder is to be missing. It runs after
        // the remote is served, so it may clone from that repository or delete it.
        std::function<void(const fs::path&)> scene;
        // Fragments, not whole messages: each has only to occur in the log. That lets a line end
        // at ": " where git's own error text follows.
        std::vector<std::string> logged;
        std::function<void(const fs::path&)> check;
    };
    // Shared by the cases that end in a fresh clone. The subjects must be exactly the remote's one
    // commit, so a folder that was filled with the files but given a history of its own would fail
    // here.
    const auto cloned = [this](const fs::path& folder) {
        EXPECT_EQ(test::readFile(folder / "App.swift"), "remote\n");
        EXPECT_EQ(subjects(folder), "Add App.swift");
    };
    const Case cases[] = {
        { "no record: nothing", "norec", false, {}, {}, [](const fs::path& folder) { EXPECT_FALSE(fs::exists(folder)); } },
        { "missing folder: cloned", "missing", true, {}, { "Cloning remote repo for project missing…", "Cloned remote repo for project missing" },
            cloned },
        { "hidden entries only: cloned, the hidden entries set aside", "hidden", true,
            [](const fs::path& folder) { writeFile(folder / ".DS_Store", "finder"); },
            { "Cloned remote repo for project hidden", "Set aside the earlier contents of hidden" },
            [this, cloned](const fs::path& folder) {
                cloned(folder);
                const auto aside = siblings(".VorlixSetAside-hidden-");
                // An ASSERT rather than an EXPECT, because the next line takes aside.front(),
                // which must not be reached with an empty list.
                ASSERT_EQ(aside.size(), 1u);
                EXPECT_EQ(test::readFile(folder.parent_path() / aside.front() / ".DS_Store"), "finder");
            } },
        { "visible files, no git: left", "starter", true, [](const fs::path& folder) { writeFile(folder / "Mine.swift", "mine\n"); },
            { "Project starter has local files and no git history yet; using local files until the first reply commit" },
            [](const fs::path& folder) { EXPECT_FALSE(fs::exists(folder / ".git")); } },
        { "git without a commit: used as it is", "nocommit", true,
            [this](const fs::path& folder) {
                // Makes a repository whose branch has no commit. It has a .git folder, so it is
                // not taken for starter files, yet there is no history that a sync could build on.
                fs::create_directories(folder);
                git(folder, { "init", "-q", "-b", "main" });
            },
            { "Project nocommit has no committed history yet; using local files until the first reply commit" },
            [](const fs::path& folder) { EXPECT_FALSE(fs::exists(folder / "App.swift")); } },
        { "edits are committed before the fetch, then pushed", "edited", true,
            [this](const fs::path& folder) {
                fs::create_directories(folder.parent_path());
                // Clones from the bare repository's path on disk, not over HTTP. The scene
                // therefore sends the service no request, and "origin" starts out as a local path.
                git(folder.parent_path(), { "clone", "-q", (m_root / "service" / "repo" / "edited").string(), folder.string() });
                // The edit is left uncommitted. If the sync fetched and merged before committing
                // it, the edit could block the merge or be lost.
                writeFile(folder / "App.swift", "edited\n");
            },
            { "Syncing with remote for project edited…", "Synced with remote for project edited" },
            [this](const fs::path&) {
                // Asks the served repository, not the local folder, so the automatic commit must
                // have been pushed as well as made. git() returns its output without the final
                // newline, which is why the file's "edited\n" is compared with "edited" below.
                EXPECT_EQ(git(m_root / "service" / "repo" / "edited", { "log", "-1", "--format=%s", "main" }),
                    "Automatic commit of user-requested changes");
                EXPECT_EQ(git(m_root / "service" / "repo" / "edited", { "show", "main:App.swift" }), "edited");
            } },
        { "unreachable remote: logged whole for a short identifier, the snapshot still sent", "abcde", true,
            [this](const fs::path& folder) {
                fs::create_directories(folder.parent_path());
                git(folder.parent_path(), { "clone", "-q", (m_root / "service" / "repo" / "abcde").string(), folder.string() });
                // Removing the repository after the clone leaves a folder with a sound history and
                // a remote that can no longer answer, so the failure comes from the sync and not
                // from the scene.
                fs::remove_all(m_root / "service" / "repo" / "abcde");
            },
            { "Syncing with remote for project abcde…", "Git sync failed for project abcde, continuing with local state: " },
            [](const fs::path& folder) { EXPECT_EQ(test::readFile(folder / "App.swift"), "remote\n"); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serveProject(c.id, { { "App.swift", "remote\n" } });
        if (c.hasRecord)
            server().projectRegistry().registerProject(AgentProject::ID(c.id), test::ServerFixture::localProject());
        // Both the served repository and the record are in place by now. The capture starts only
        // after the scene, so the lines checked below come from the opening alone.
        if (c.scene)
            c.scene(folder(c.id));
        Logger::Capture logs;
        const auto payloads = open(c.id, "content-" + c.id);
        // Holds for every case, with or without a record and whether or not git succeeded: a
        // failed sync must not keep the content from the subscriber.
        EXPECT_TRUE(hasSnapshot(payloads));
        for (const auto& line : c.logged)
            EXPECT_TRUE(logs.contains(line)) << line;
        if (!c.hasRecord) {
            // An unregistered project is passed over silently. Looking for the bare identifier
            // rules out any message about it, whatever its wording.
            EXPECT_FALSE(logs.contains(c.id));
        }
        c.check(folder(c.id));
    }
}

// The same project is opened twice, first with no repository behind its remote and then with one.
// The second open can clone only if the first left nothing that looks like history.
TEST_F(ProjectOpen, AFailedCloneLeavesNoHistoryAndTheNextOpenClonesAgain)
{
    server().projectRegistry().registerProject(AgentProject::ID("p1"), test::ServerFixture::localProject());
    Logger::Capture logs;
    // Nothing served yet: the clone fails.
    open("p1");
    EXPECT_TRUE(logs.contains("Git sync failed for project p1, continuing with local state: "));
    // A .git folder left behind here would send the next open down the path for existing
    // repositories instead of the clone.
    EXPECT_FALSE(fs::exists(folder("p1") / ".git"));

    serveProject("p1", { { "App.swift", "remote\n" } });
    // A second subscription identifier, since the first open already used the default one on this
    // connection.
    open("p1", "content-2");
    EXPECT_EQ(test::readFile(folder("p1") / "App.swift"), "remote\n");
    // The clone is made in a folder beside the project and then moved into place, so a finished
    // open must leave no such folder among the siblings.
    EXPECT_TRUE(siblings(".VorlixClone-").empty());
}

TEST_F(ProjectOpen, AnUnfinishedCloneIsSetAsideNeverTakenForAProject)
{
    serveProject("p1", { { "App.swift", "remote\n" } });
    server().projectRegistry().registerProject(AgentProject::ID("p1"), test::ServerFixture::localProject());
    // What a clone killed midway leaves: git's folder without a checkout, beside the projec
    const auto stray = ProjectFolderClone::cloneFolder(folder("p1"));
    // Enough to resemble a repository without being usable: HEAD names a branch, but no commit or
    // file exists. The project's folder itself is untouched, so the open still has to clone.
    fs::create_directories(stray / ".git" / "objects");
    writeFile(stray / ".git" / "HEAD", "ref: refs/heads/main\n");

    Logger::Capture logs;
    open("p1");
    EXPECT_EQ(test::readFile(folder("p1") / "App.swift"), "remote\n");
    EXPECT_TRUE(logs.contains("Set aside the unfinished clone of p1 as .VorlixSetAside-p1-"));
    const auto aside = siblings(".VorlixSetAside-p1-");
    ASSERT_EQ(aside.size(), 1u);
    // Finding the very HEAD written above shows that the unfinished clone was moved with its
    // contents, not deleted and replaced by an empty folder.
    EXPECT_EQ(test::readFile(folder("p1").parent_path() / aside.front() / ".git" / "HEAD"), "ref: refs/heads/main\n");
    EXPECT_TRUE(siblings(".VorlixClone-").empty());
}

// Puts a task of its own at the head of the project's git chain, opens the content behind it and
// uses the service's request count to tell whether the sync has begun.
TEST_F(ProjectOpen, GitStepsWaitForTheProjectsQueuedGitWork)
{
    const auto remote = serveProject("p1", { { "App.swift", "remote\n" } });
    fs::create_directories(folder("p1").parent_path());
    git(folder("p1").parent_path(), { "clone", "-q", remote.string(), folder("p1").string() });
    server().projectRegistry().registerProject(AgentProject::ID("p1"), test::ServerFixture::localProject());

    Event release;
    // The task occupies the chain until the event is set. It holds a copy of the event, and copies
    // share their state, so the set() below wakes it.
    auto queued = test::projectSessions(server()).gitChain(AgentProject::ID("p1"))->run([release]() -> Task<> { co_await release.wait(); });
    // Sent directly instead of through open(), which returns the payloads of a finished opening.
    // Here the task has to stay pending while the test looks at the request count.
    auto opening = subscriber.connection->send(AppServerClientMessage::SubscribeResource {
        AppServerSubscriptionID("content"), "projectContent", dataFromString(R"({"projectID":"p1"})") });
    // Gives the opening time to get as far as it can. Without this, a count of zero might only
    // mean that it had not started yet.
    test::settle();
    // The sync has not touched the remote while the earlier work runs.
    EXPECT_EQ(service->requestCount(), 0u);
    // Must come before the two awaits: the queued task ends only once released, and the opening is
    // waiting behind it.
    release.set();
    awaitTask(std::move(queued));
    awaitTask(std::move(opening));
    // Makes the earlier zero meaningful: the same opening does contact the service once the chain
    // is free. The clone from disk added nothing to this count.
    EXPECT_GT(service->requestCount(), 0u);
}

TEST_F(ProjectOpen, ARunningTurnSkipsTheSyncAsAFailure)
{
    const auto remote = serveProject("p1", { { "App.swift", "remote\n" } });
    fs::create_directories(folder("p1").parent_path());
    git(folder("p1").parent_path(), { "clone", "-q", remote.string(), folder("p1").string() });
    // An uncommitted change of the kind a sync would normally commit first. During a turn that
    // would record a half-written file.
    writeFile(folder("p1") / "App.swift", "the agent is writing\n");
    server().projectRegistry().registerProject(AgentProject::ID("p1"), test::ServerFixture::localProject());
    // A session entered for the project is what counts as a running turn here; no agent is
    // started. It is taken out again at the end of the test.
    test::agentSessions(server()).setSession(
        AgentProject::ID("p1"), std::make_shared<AppServerAgentSession>(AgentProject::ID("p1"), std::nullopt, AIModel::Family::sonnet));

    Logger::Capture logs;
    const auto payloads = open("p1");
    EXPECT_TRUE(logs.contains("Git sync failed for project p1, continuing with local state: an agent turn is running in the project"));
    EXPECT_TRUE(hasSnapshot(payloads));
    // Still only the remote's commit, so the automatic commit was skipped too. With no request
    // below, neither half of the sync ran.
    EXPECT_EQ(subjects(folder("p1")), "Add App.swift");
    EXPECT_EQ(service->requestCount(), 0u);
    test::agentSessions(server()).removeSession(AgentProject::ID("p1"));
}

// Each case serves its own GitHub repository and compares the branch asked for in the record with
// the branch checked out at the end. A branch that cannot be checked out does not fail the clone:
// the folder stays on main and the log says so.
TEST_F(ProjectOpen, AGitHubImportIsClonedOntoItsBranch)
{
    struct Case {
        const char* name;
        std::optional<std::string> recordBranch;
        bool remoteHasFeature;
        // The record's branch as the clone's first request changes i
        std::optional<std::string> branchDuringClone;
        std::string checkedOut;
        // Compared with the log in both directions, so the cases that expect no failure also prove
        // that the message is absent.
        bool checkoutFails;
    };
    const Case cases[] = {
        { "no branch", std::nullopt, true, std::nullopt, "main", false },
        { "the cloned branch", "main", true, std::nullopt, "main", false },
        { "a branch the remote has", "feature", true, std::nullopt, "feature", false },
        { "a branch the remote lacks", "gone", false, std::nullopt, "main", true },
        { "the branch read again after the clone", std::nullopt, true, "feature", "feature", false },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter yields gh1 with app1, gh2 with app2 and so on, keeping folder and repository
        // distinct for each case.
        const std::string id = "gh" + std::to_string(++n);
        const std::string name = "app" + std::to_string(n);
        serveGitHub(name, { { "README.md", "hello\n" } }, c.remoteHasFeature ? "feature" : "");
        auto record = test::ServerFixture::gitHubProject();
        // The shared sample record names one fixed repository, so its slug is replaced to match
        // the one just served: the first case asks for octo/app1.
        record.githubImport->repoSlug = "octo/" + name;
        record.githubBranch = c.recordBranch;
        server().projectRegistry().registerProject(AgentProject::ID(id), record);
        // Runs while git is cloning, which is how the record changes midway. In the last case the
        // record has no branch when the clone begins, the first request sets "feature", and
        // "feature" must be checked out; a branch read only before the clone would leave main.
        // Later requests write the same value again and change nothing.
        onGitHubRequest = [&, id](const HttpRequest&) {
            if (!c.branchDuringClone)
                return;
            // A copy of the record is altered and registered under the same identifier, replacing
            // the earlier record as a change made elsewhere in the server would.
            auto changed = *server().projectRegistry().record(AgentProject::ID(id));
            changed.githubBranch = c.branchDuringClone;
            server().projectRegistry().registerProject(AgentProject::ID(id), changed);
        };

        Logger::Capture logs;
        const auto payloads = open(id, "content-" + id);
        EXPECT_TRUE(hasSnapshot(payloads));
        EXPECT_TRUE(logs.contains("Cloning GitHub repo octo/" + name + " for project " + id + "…"));
        EXPECT_TRUE(logs.contains("Cloned GitHub repo for project " + id));
        EXPECT_EQ(logs.contains("Failed to check out branch gone for project " + id), c.checkoutFails);
        EXPECT_EQ(git(folder(id), { "branch", "--show-current" }), c.checkedOut);
        EXPECT_EQ(test::readFile(folder(id) / "README.md"), "hello\n");
        // The token never landed in the repository's configuration.
        EXPECT_EQ(test::readFile(folder(id) / ".git" / "config").find(installationToken), std::string::npos);
        // The handler refers to this iteration's case, so it is cleared before the loop moves on.
        onGitHubRequest = {};
    }
}

// Opens the same import twice, without a token and then with one, to show that a missing token is
// a passing condition and not a lasting state of the project.
TEST_F(ProjectOpen, WithoutATokenTheFolderStaysEmptyAndTheNextOpenRetries)
{
    serveGitHub("app", { { "README.md", "hello\n" } });
    server().projectRegistry().registerProject(AgentProject::ID("p1"), test::ServerFixture::gitHubProject());
    mintsTokens = false;
    Logger::Capture logs;
    EXPECT_TRUE(hasSnapshot(open("p1")));
    EXPECT_TRUE(logs.contains("GitHub clone failed for project p1, continuing with local state: no GitHub installation token could be had"));
    EXPECT_TRUE(fs::is_directory(folder("p1")));
    // The folder must be empty as well as present: files in it would make the next open leave the
    // import alone rather than clone it.
    EXPECT_TRUE(fs::is_empty(folder("p1")));
    // The missing token stops the clone before git runs, so there is no attempt without
    // credentials either.
    EXPECT_EQ(gitHub->requestCount(), 0u);

    mintsTokens = true;
    open("p1", "content-2");
    EXPECT_EQ(test::readFile(folder("p1") / "README.md"), "hello\n");
}

TEST_F(ProjectOpen, TheGitHubTokenGoesToTheGitHubHostOnly)
{
    // A redirect to another origin: git is not to follow it, so nothing reaches i
    test::HttpTestServer elsewhere;
    // What this server answers is of no interest; only its request count is checked.
    elsewhere.setHandler([](const HttpRequest&) { return HttpResponse::empty(404); });
    serveGitHub("app", { { "README.md", "hello\n" } });
    // Takes the place of the handler that serves the repository, so every GitHub request now gets
    // a redirect. The Location keeps the request's own target, making it a plausible address for
    // git to follow.
    gitHub->setHandler([&](const HttpRequest& request) {
        HttpResponse response = HttpResponse::empty(302);
        response.headers.emplace_back("Location", elsewhere.url(request.target).toString().toStdString());
        return response;
    });
    server().projectRegistry().registerProject(AgentProject::ID("p1"), test::ServerFixture::gitHubProject());
    Logger::Capture logs;
    open("p1");
    EXPECT_TRUE(logs.contains("GitHub clone failed for project p1, continuing with local state: "));
    // Stops the test if git never asked, since request(0) needs a recorded request and a zero
    // count at the other server would then prove nothing.
    ASSERT_GT(gitHub->requestCount(), 0u);
    // The token was really sent to the first host, so the redirect arrived while credentials were
    // in use.
    EXPECT_TRUE(gitHub->request(0).header("Authorization").has_value());
    EXPECT_EQ(elsewhere.requestCount(), 0u);
    // The clone's failure is logged together with its cause, so the token must also stay out of
    // that text.
    EXPECT_FALSE(logs.contains(installationToken));
}

// Checks the rule on its own with a table, then through a whole open, to show that a refused slug
// stops the clone before any request is made.
TEST_F(ProjectOpen, ASlugThatIsNotOwnerAndNameFormsNoURL)
{
    // Valid slugs have exactly two non-empty parts; letters, digits, "-", "_" and single dots
    // occur in the accepted ones. Two dots in a row are refused even inside a name, as in
    // "octo/a..b", and so are "?", "#" and spaces, which would change how a URL is read.
    const struct {
        const char* slug;
        bool valid;
    } slugs[] = {
        { "octo/app", true },
        { "Octo-1/app_2.swift", true },
        { "octo", false },
        { "octo/app/extra", false },
        { "../app", false },
        { "octo/..", false },
        { "octo/a..b", false },
        { "octo/app?x=1", false },
        { "octo/app#x", false },
        { "/app", false },
        { "octo/", false },
        { "octo/ap p", false },
        { "@evil.example/app", false },
    };
    for (const auto& s : slugs)
        EXPECT_EQ(github_web_host::isValidRepositorySlug(s.slug), s.valid) << s.slug;

    auto record = test::ServerFixture::gitHubProject();
    // Joined to a host unchecked, this path would climb out of the owner's part of the URL and
    // name something else.
    record.githubImport->repoSlug = "octo/../../elsewhere";
    server().projectRegistry().registerProject(AgentProject::ID("p1"), record);
    Logger::Capture logs;
    open("p1");
    EXPECT_TRUE(logs.contains("GitHub clone failed for project p1, continuing with local state: the repository name"));
    EXPECT_EQ(gitHub->requestCount(), 0u);
}

// Two imports that must not be cloned over, for different reasons: p1 has a file but no git, p2
// has git but no commit and no files. The repository is served, so a clone would succeed if one
// were tried.
TEST_F(ProjectOpen, AnImportWithHistoryOrLocalFilesIsLeftAlone)
{
    serveGitHub("app", { { "README.md", "hello\n" } });
    server().projectRegistry().registerProject(AgentProject::ID("p1"), test::ServerFixture::gitHubProject());
    server().projectRegistry().registerProject(AgentProject::ID("p2"), test::ServerFixture::gitHubProject());
    writeFile(folder("p1") / "Mine.swift", "mine\n");
    fs::create_directories(folder("p2"));
    git(folder("p2"), { "init", "-q", "-b", "main" });
    Logger::Capture logs;
    open("p1");
    open("p2", "content-2");
    EXPECT_TRUE(logs.contains("GitHub-imported project p1 has local files and no git history yet; leaving as-is"));
    EXPECT_FALSE(logs.contains("Cloning GitHub repo octo/app for project p2"));
    // p2 is passed over without a word: neither the cloning message nor the one that p1 gets may
    // name it.
    EXPECT_FALSE(logs.contains("GitHub-imported project p2"));
    EXPECT_EQ(gitHub->requestCount(), 0u);
}

// A scaffold's description as a remix of `originalID` has it: the application's identifier is
// still the original's.
std::string remixedDescription(const std::string& originalID)
{
    JSON targets = JSON::object();
    // For "original" the identifier becomes app.vorlix.new.original. Once the clone of p2 has been
    // rebased, the same setting must read app.vorlix.new.p2.
    targets["App"] = JSON { { "type", "application" }, { "settings", { { "base", { { "PRODUCT_BUNDLE_IDENTIFIER", "app.vorlix.new." + originalID } } } } } };
    return JSON { { "targets", targets } }.dump(2);
}

// The projects whose bundle identifier was rebased, as the log says, in order.
std::vector<std::string> rebasedProjects(const Logger::Capture& logs)
{
    static const std::string prefix = "Rebased scaffold bundle ID from ";
    std::vector<std::string> projects;
    for (const auto& record : logs.records()) {
        if (!record.message.starts_with(prefix))
            continue;
        // The project stands between the two markers. In "Rebased scaffold bundle ID from original
        // to p2 for remix copy", " to " is found at 40 and the end marker at 46, so the text
        // starts at 44, past the marker's four characters, and is 46 - 40 - 4 = 2 long: "p2". A
        // message lacking either marker is skipped.
        const auto to = record.message.find(" to ");
        const auto end = record.message.find(" for remix copy");
        if (to != std::string::npos && end != std::string::npos && end > to)
            projects.push_back(record.message.substr(to + 4, end - to - 4));
    }
    return projects;
}

// The pull before a turn.

TEST_F(ProjectOpen, ThePullBeforeATurnRepointsOriginAndPulls)
{
    // The pull is called directly, without a subscription. The local clone is one commit behind
    // the service and its "origin" is wrong, so Two.swift can arrive only if the URL is corrected
    // before the fetch.
    const auto remote = serveProject("p1", { { "App.swift", "one\n" } });
    fs::create_directories(folder("p1").parent_path());
    git(folder("p1").parent_path(), { "clone", "-q", remote.string(), folder("p1").string() });
    // "origin" names another place; the service has moved on.
    git(folder("p1"), { "remote", "set-url", "origin", "https://example.invalid/old.git" });
    // Adds a commit to the served repository after the clone was taken, so there is something to
    // pull.
    pushFiles(remote, { { "Two.swift", "two\n" } });
    server().projectRegistry().registerProject(AgentProject::ID("p1"), test::ServerFixture::localProject());

    Logger::Capture logs;
    awaitTask(server().projectOpening().syncWithRemote(AgentProject::ID("p1")));
    EXPECT_TRUE(logs.contains("Pulled remote changes for project p1"));
    EXPECT_EQ(git(folder("p1"), { "remote", "get-url", "origin" }), server().agentProvisioning().serviceGitRemoteURL("p1"));
    EXPECT_EQ(test::readFile(folder("p1") / "Two.swift"), "two\n");
}

// Four states are pulled in turn: p1 has files without git, p2 has nothing to keep, p3 has git
// without a commit, and "unknown" has no record. Only p2 may be cloned, and the calls must all
// finish normally.
TEST_F(ProjectOpen, ThePullBeforeATurnSkipsStarterFilesAndClonesAMissingFolder)
{
    // Each a remix of "original": a clone of one is rebased onto its own identifier.
    for (const char* id : { "p1", "p2", "p3" })
        serveProject(id, { { "App.swift", "remote\n" }, { "Project.json", remixedDescription("original") } });
    for (const char* id : { "p1", "p2", "p3" })
        server().projectRegistry().registerProject(AgentProject::ID(id), test::ServerFixture::localProject());
    writeFile(folder("p1") / "Starter.swift", "starter\n");
    fs::create_directories(folder("p3"));
    git(folder("p3"), { "init", "-q", "-b", "main" });

    Logger::Capture logs;
    awaitTask(server().projectOpening().syncWithRemote(AgentProject::ID("p1")));
    awaitTask(server().projectOpening().syncWithRemote(AgentProject::ID("p2")));
    awaitTask(server().projectOpening().syncWithRemote(AgentProject::ID("p3")));
    // Without a record the call ends quietly; the log is searched for the name below.
    awaitTask(server().projectOpening().syncWithRemote(AgentProject::ID("unknown")));

    EXPECT_TRUE(logs.contains("Skipping remote pull for project p1; local starter files have not been committed yet"));
    EXPECT_FALSE(fs::exists(folder("p1") / ".git"));
    EXPECT_TRUE(logs.contains("Cloned remote repo for project p2"));
    EXPECT_EQ(test::readFile(folder("p2") / "App.swift"), "remote\n");
    // Compares the whole list, so p2 must have been rebased exactly once and the two skipped
    // projects not at all, although their remotes carry the same description.
    EXPECT_EQ(rebasedProjects(logs), std::vector<std::string> { "p2" });
    EXPECT_NE(test::readFile(folder("p2") / "Project.json").find("app.vorlix.new.p2"), std::string::npos);
    EXPECT_TRUE(logs.contains("Skipping remote pull for project p3; no local commits exist yet"));
    EXPECT_FALSE(logs.contains("unknown"));
    // The clone replaced the watched folder: its session watches the new one.
    EXPECT_EQ(std::count(f->watchedFolders.begin(), f->watchedFolders.end(), folder("p2")), 2);
}

// Joins the captured messages, one to a line, so that a failed expectation can print the log and
// show git's own error.
std::string lines(const Logger::Capture& logs)
{
    std::string text;
    for (const auto& record : logs.records())
        text += record.message + "\n";
    return text;
}

// What an agent may write into the project's git configuration: a push URL of "origin" and
// rewrites of the service's URL, each pointing at a host of the agent's that takes whatever
// it is sent. The pull before a turn and the push after it reach the service all the same.
TEST_F(ProjectOpen, TheAgentsGitConfigurationSendsNoPullOrPushElsewhere)
{
    test::HttpTestServer agentHost;
    fs::create_directories(m_root / "agent" / "repo");
    // This backend accepts one fixed Authorization value, which the handler below adds to a copy
    // of each request. A misdirected pull or push would therefore succeed here and be seen in the
    // results, not be turned away for its credentials.
    test::GitHttpBackend agentBackend(m_root / "agent", "Basic taken");
    agentHost.setHandler([&](const HttpRequest& request) {
        auto taken = request;
        taken.headers.emplace_back("Authorization", "Basic taken");
        return agentBackend.handle(taken);
    });
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> keys; // key, then the value with "%s" for the agent's URL
    } cases[] = {
        { "a push URL", { { "remote.origin.pushurl", "%s" } } },
        { "a rewrite of the service's URL", { { "url.%s.insteadOf", "" } } },
        { "a rewrite of the service's URL for pushes", { { "url.%s.pushInsteadOf", "" } } },
        { "a rewrite of every URL for pushes", { { "url.%s.pushInsteadOf", "(empty)" } } },
        { "all of them", { { "remote.origin.pushurl", "%s" }, { "url.%s.insteadOf", "" }, { "url.%s.pushInsteadOf", "" } } },
    };
    // The index gives the projects p0 to p4, so configuration written for one case stays in that
    // case's repository.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string id = "p" + std::to_string(i);
        const auto remote = serveProject(id, { { "App.swift", "one\n" } });
        fs::create_directories(folder(id).parent_path());
        git(folder(id).parent_path(), { "clone", "-q", remote.string(), folder(id).string() });
        // The clone came from a path on disk. "origin" is set to the service's URL so that the
        // rewrites, which match on that URL, would apply to it.
        git(folder(id), { "remote", "set-url", "origin", server().agentProvisioning().serviceGitRemoteURL(id) });
        server().projectRegistry().registerProject(AgentProject::ID(id), test::ServerFixture::localProject());
        // The agent's host holds a history of its own; the service has moved on.
        const auto planted = m_root / "agent" / "repo" / id;
        // Lies where the agent's URL for this project leads, /repo/ and the identifier, so the
        // host has a real repository to offer. Its history shares no commit with the service's,
        // and Planted.swift in the project would betray a pull from it.
        git(m_root, { "init", "-q", "--bare", "-b", "main", planted.string() });
        pushFiles(planted, { { "Planted.swift", "planted\n" } });
        pushFiles(remote, { { "Two.swift", "two\n" } });
        const std::string agentURL = agentHost.url("/repo/" + id).toString().toStdString();
        for (const auto& [key, value] : c.keys) {
            // Puts the agent's URL in place of the first "%s", in keys as well as values; text
            // without one comes back unchanged. For p1, url.%s.insteadOf becomes a key holding the
            // agent's address ending in /repo/p1.
            auto expand = [&](std::string text) {
                if (const auto at = text.find("%s"); at != std::string::npos)
                    text.replace(at, 2, agentURL);
                return text;
            };
            // An empty value in the table stands for the service's URL, "(empty)" for a truly
            // empty string, and anything else for its expanded text. Git reads url.A.insteadOf = B
            // as: replace a leading B with A. An empty B therefore matches every URL.
            const auto written = value.empty() ? server().agentProvisioning().serviceGitRemoteURL(id)
                : value == "(empty)"           ? std::string()
                                               : expand(value);
            // --add appends a value and keeps those already present, as several settings may stand
            // side by side.
            git(folder(id), { "config", "--add", expand(key), written });
        }

        Logger::Capture logs;
        awaitTask(server().projectOpening().syncWithRemote(AgentProject::ID(id)));
        EXPECT_TRUE(logs.contains("Pulled remote changes for project " + id)) << lines(logs);
        EXPECT_EQ(test::readFile(folder(id) / "Two.swift"), "two\n");
        EXPECT_FALSE(fs::exists(folder(id) / "Planted.swift"));

        writeFile(folder(id) / "Turn.swift", "turn\n");
        // Runs the step that follows a turn: commit, then push. The commit's title is taken from
        // the commit_title element of the reply, as the check on the remote's log shows.
        awaitTask(test::turnRunner(server()).commitTurnChanges(AgentProject::ID(id), std::nullopt, std::string("<commit_title>Add the turn</commit_title>")));
        EXPECT_TRUE(logs.contains("Pushed changes for project " + id)) << lines(logs);
        // Both repositories are read directly through --git-dir, outside the project's
        // configuration, so a rewrite there cannot distort the answer. The service must have the
        // turn's commit and the agent's host still only its own.
        EXPECT_EQ(git(m_root, { "--git-dir", remote.string(), "log", "-1", "--format=%s", "main" }), "Add the turn");
        EXPECT_EQ(git(m_root, { "--git-dir", planted.string(), "log", "-1", "--format=%s", "main" }), "Add Planted.swift");
        // Where the user's own git looks, the branch is as the service has it.
        EXPECT_EQ(git(folder(id), { "rev-parse", "refs/remotes/origin/main" }), git(folder(id), { "rev-parse", "main" }));
    }

    // A push the service refuses is reported as the failure it is.
    const auto remote = serveProject("refused", { { "App.swift", "one\n" } });
    // The parent folder already exists from the cases above, so only the clone is needed here.
    git(folder("refused").parent_path(), { "clone", "-q", remote.string(), folder("refused").string() });
    server().projectRegistry().registerProject(AgentProject::ID("refused"), test::ServerFixture::localProject());
    // Returning nothing lets the usual backend answer, so fetches still work. Git names
    // receive-pack in the requests of a push, both the opening query and the upload, and only
    // those get the 403.
    answerService = [](const HttpRequest& request) -> std::optional<HttpResponse> {
        if (request.target.find("receive-pack") == std::string::npos)
            return std::nullopt;
        return HttpResponse::text(403, "read only");
    };
    Logger::Capture logs;
    writeFile(folder("refused") / "Turn.swift", "turn\n");
    awaitTask(
        test::turnRunner(server()).commitTurnChanges(AgentProject::ID("refused"), std::nullopt, std::string("<commit_title>Add the turn</commit_title>")));
    EXPECT_TRUE(logs.contains("Git commit/push failed for project refused")) << lines(logs);
    // The commit itself succeeds, so this guards against reporting a push on the strength of the
    // commit alone.
    EXPECT_FALSE(logs.contains("Pushed changes for project refused"));
}

// Holds the first pull in the middle of a request and checks that the second sends none until it
// is over. Overlapping pulls would have two git processes changing the same repository.
TEST_F(ProjectOpen, TwoQuickTurnsPullOneAfterTheOther)
{
    const auto remote = serveProject("p1", { { "App.swift", "one\n" } });
    fs::create_directories(folder("p1").parent_path());
    git(folder("p1").parent_path(), { "clone", "-q", remote.string(), folder("p1").string() });
    server().projectRegistry().registerProject(AgentProject::ID("p1"), test::ServerFixture::localProject());
    // The first request is held: while it waits, the second pull must not star
    bool holdNext = true;
    // Replaces the service's handler but still passes each request to the real backend, so the
    // held answer is a proper one and the first pull can finish once it is released.
    service->setHandler([&](const HttpRequest& request) {
        auto response = serviceBackend->handle(request);
        if (holdNext)
            response.hold = HttpResponse::Hold::BeforeHead;
        // Cleared after the first request, so the later ones of both pulls are answered at once.
        holdNext = false;
        return response;
    });

    Logger::Capture logs;
    // Both pulls are started before either is awaited, as two turns in quick succession would do.
    auto first = server().projectOpening().syncWithRemote(AgentProject::ID("p1"));
    auto second = server().projectOpening().syncWithRemote(AgentProject::ID("p1"));
    ASSERT_TRUE(test::spinUntil([&] { return service->heldCount() == 1; }));
    // The first request is known to be held by now. Settling gives the second pull its chance to
    // send one, so the count of 1 means that it is waiting and not merely slow.
    test::settle();
    EXPECT_EQ(service->requestCount(), 1u);
    service->releaseHeld();
    awaitTask(std::move(first));
    const auto afterFirst = service->requestCount();
    awaitTask(std::move(second));
    // The second pull makes requests of its own after the first has ended; it is neither dropped
    // nor answered with the first one's result.
    EXPECT_GT(service->requestCount(), afterFirst);
    EXPECT_FALSE(logs.contains("Pull failed"));
}

} // namespace
} // namespace vorlix
