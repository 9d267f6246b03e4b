// Creating, importing, updating and deleting projects through a client's messages, against
// real git, "GitHub" served by git's HTTP backend and the service scripted here; the project
// list is watched by the in-process client and by a client on another machine.
#include "DispatchTestSupport.h"
#include "ProjectOpenTestSupport.h"
#include "AppServer/Icons/IconStreams.h"

#include "AppServer/Registry/ProjectGitChain.h"
#include "AppServer/Projects/ProjectRemover.h"
#include "Support/AppServer/FunctionAgent.h"
#include "Support/AppServer/RegistryAccess.h"
#include "XcodeProject/Assets/ZipArchive.h"
#include "AppServer/Projects/ProjectFiles.h"
#include "AppServer/Agents/AppServerAgentSession.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "Base/Async/Event.h"
#include "Base/Async/Sleep.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Core/Error.h"
#include "Base/Files/SystemPaths.h"
#include "Base/Logging/Logger.h"
#include "Base/Process/Process.h"
#include "Support/Files.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::readFile;
using test::settle;
using test::spinUntil;
using Message = AppServerClientMessage;

// The expected scaffold is compared byte for byte, and the text has no newline at its end.
constexpr std::string_view contentView = "import SwiftUI\n\nstruct ContentView: View {\n    var body: some View {\n        EmptyView()\n    }\n}";
constexpr std::string_view appDefinition
    = "import SwiftUI\n\n@main\nstruct AppDefinition: App {\n    var body: some Scene {\n        WindowGroup {\n            ContentView()\n        }\n    }\n}";
// The service's answers carry these fixed dates from the past, so a test can tell a date that came
// from the service from one the server set itself.
constexpr const char* createdAt = "2020-01-02T03:04:05Z";
constexpr const char* updatedAt = "2020-06-07T08:09:10Z";

// Plays the project service for a real server. `answer` records the requests and replies to them,
// and the `refuse...` flags make one kind of request fail. The effects are then checked in four
// places: the folders, the record in memory, the saved registry, and the list as two clients see
// it.
class ProjectLifecyclePeer : public test::ProjectOpenFixture {
protected:
    void SetUp() override
    {
        ProjectOpenFixture::SetUp();
        // Set before the first subscription, because subscribing to the project list already makes
        // the server send a request.
        answerService = [this](const test::HttpRequest& request) { return answer(request); };
        subscriber.subscribeToProjectList(server(), "list");
        clients = std::make_unique<test::Clients>(server());
        remote = clients->connect(test::Via::remote);
        remoteList = awaitTask(remote->subscribe(ProjectListSubscription {}));
        // The remote client's list has to hold its first snapshot before a test starts. Otherwise
        // a project missing from it could mean no more than that the list has not arrived yet.
        EXPECT_TRUE(spinUntil([&] { return remoteList->state().hasReceivedSnapshot; }));
        // Throws away the events of the initial subscription, so that later counts cover just what
        // the test did.
        static_cast<void>(subscriber.take());
    }

    void TearDown() override
    {
        // Taken down from the outside in: the subscription, the connection it runs on, the
        // clients, and last the server in the base fixture.
        remoteList.reset();
        remote.reset();
        clients.reset();
        ProjectOpenFixture::TearDown();
    }

    // An empty result means that this function has no answer of its own to the request. The order
    // of the checks matters: requests are recorded before the refusals, so a refused request still
    // appears in `requests`.
    std::optional<test::HttpResponse> answer(const test::HttpRequest& request)
    {
        // The project-list subscriptions' sync fetches the list; it is not what these tests send.
        if (request.method == "GET" && request.path == "/projects/v2")
            return std::nullopt;
        // Token requests and those below /repo/ are left out, so a test can demand that `requests`
        // is empty or look at its last element.
        if (request.path != "/github/clone-token" && !request.path.starts_with("/repo/"))
            requests.push_back(request.method + " " + request.path + (request.body.empty() ? "" : " " + request.body));
        if (request.path == "/github/account") {
            std::string installations;
            for (auto id : accountInstallations)
                installations += std::string(installations.empty() ? "" : ",") + R"({"id":)" + std::to_string(id)
                    + R"(,"account_login":"octo","account_type":"User","repository_selection":"all"})";
            return test::HttpResponse::json(200, R"({"account":{"login":"octo","installations":[)" + installations + "]}}");
        }
        const bool projects = request.path == "/projects/v2" || request.path.starts_with("/projects/v2/");
        if (!projects)
            return std::nullopt;
        if (request.method == "DELETE")
            return refuseDelete ? test::HttpResponse::json(500, R"({"message":"cannot delete","status":500})") : test::HttpResponse::json(200, "{}");
        if ((request.method == "POST" && refuseCreate) || (request.method == "PATCH" && refuseUpdate))
            return test::HttpResponse::json(409, R"({"message":"refused","status":409})");
        const auto body = JSONDecoder::parse(request.body.empty() ? "{}" : request.body);
        // 13 is the length of "/projects/v2/", so "/projects/v2/p" gives "p" and the bare
        // "/projects/v2" gives an empty string.
        const std::string pathID = request.path.size() > 13 ? request.path.substr(13) : std::string();
        // The id in the body wins over the one in the path. A rename sends just a name, so its
        // answer takes the id from the path.
        JSON project { { "id", body.value("id", pathID) }, { "name", body.value("name", "") },
            { "created_at", createdAt }, { "updated_at", updatedAt } };
        // An import is answered with an id of the service's own and the default branch "main".
        // "branch" is present only when a test sets `serviceBranch`, so the server has to cope
        // with both forms.
        if (body.contains("github_import")) {
            JSON payload { { "id", "import-9" }, { "repo_slug", body["github_import"]["repo_slug"] },
                { "installation_id", body["github_import"]["installation_id"] }, { "default_branch", "main" } };
            if (serviceBranch)
                payload["branch"] = *serviceBranch;
            project["github_import"] = payload;
        }
        return test::HttpResponse::json(200, JSON { { "project", project } }.dump());
    }

    // Waits until the server has dealt with the message. A failure is thrown here, which the tests
    // for refused requests rely on.
    void send(Message message) { awaitTask(subscriber.connection->send(std::move(message))); }
    // The kind is the first key of the event's JSON, so "upsert" matches {"upsert":...} and no
    // event that merely mentions the word further in.
    static std::size_t count(const std::vector<std::string>& events, std::string_view kind)
    {
        return std::count_if(events.begin(), events.end(), [&](const std::string& e) { return e.starts_with("{\"" + std::string(kind) + "\""); });
    }
    bool remoteLists(const std::string& id) const { return remoteList->state().projects.contains(AgentProject::ID(id)); }
    // Points into the registry and is null when the project has no entry. Tests ask again after a
    // change instead of keeping the pointer.
    const AppServerProjectRecord* record(const std::string& id) { return server().projectRegistry().record(AgentProject::ID(id)); }
    // The file that marks a project as being registered. It lies beside the project's folder, not
    // in it: for "a" it is "Projects/.a.registering".
    fs::path registrationMark(const std::string& id) const { return f->base / "Projects" / ("." + id + ".registering"); }
    // The registry is written in the background, so the writer is flushed before the file is read.
    // Without that the text could be that of an earlier save.
    std::string savedRegistry()
    {
        awaitTask(server().projectRegistry().manifestWriter().flush());
        return readFile(f->base / "Projects.json");
    }
    // Matches the start of "METHOD path body". A space at the end of the prefix keeps longer paths
    // out, and requests without a body as well.
    std::size_t requestsMatching(std::string_view prefix) const
    {
        return std::count_if(requests.begin(), requests.end(), [&](const std::string& r) { return r.starts_with(prefix); });
    }
    // The slug is "octo/recorded" whatever the clone URL says, so a test can see which of the two
    // ends up in the record.
    Message::ImportGitHubProject importOf(const std::string& id, const std::string& cloneURL, std::int64_t installation = 77)
    {
        return Message::ImportGitHubProject { AgentProject::ID(id), "Imported", QUrl(QString::fromStdString(cloneURL)), "octo/recorded", installation };
    }
    std::string gitHubURL(const std::string& path) const { return gitHub->url("/" + path).toString().toStdString(); }

    std::unique_ptr<test::Clients> clients;
    std::shared_ptr<AppServerConnection> remote;
    std::shared_ptr<Subscription<ProjectListSubscription>> remoteList;
    std::vector<std::string> requests;
    // The installation that `importOf` uses by default. An import with any other number names one
    // that the account does not have.
    std::vector<std::int64_t> accountInstallations { 77 };
    std::optional<std::string> serviceBranch;
    bool refuseCreate = false;
    bool refuseUpdate = false;
    bool refuseDelete = false;
};

// MARK: Creation

TEST_F(ProjectLifecyclePeer, ACreatedProjectHasItsScaffoldDescriptionRecordAndNote)
{
    // The first flag stands for the iPhone and the last for the Apple Watch. A watch app alone
    // lives in "App" and needs no second folder, and a project with no platform at all is treated
    // as one for the iPhone.
    const struct {
        std::string id;
        SupportedPlatforms platforms;
        bool watchFolder;
        std::string appPlatform;
        std::string notedPlatforms;
    } cases[] = {
        { "Watch_Only-1", SupportedPlatforms(false, false, false, true), false, "watchOS", "Apple Watch" },
        { "With.Phone", SupportedPlatforms(true, false, false, true), true, "iOS", "iPhone and Apple Watch" },
        { "nothing", SupportedPlatforms(false, false, false, false), false, "iOS", "iPhone" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        send(Message::CreateProject { AgentProject::ID(c.id), "My App", c.platforms, {} });
        const auto folder = this->folder(c.id);
        EXPECT_EQ(readFile(folder / "App" / "ContentView.swift"), contentView);
        EXPECT_EQ(readFile(folder / "App" / "App.swift"), appDefinition);
        // Pins the lengths of the expected texts, so an accidental edit of the constants above is
        // noticed here too.
        EXPECT_EQ(contentView.size(), 96u);
        EXPECT_EQ(appDefinition.size(), 142u);
        EXPECT_EQ(fs::exists(folder / "Watch"), c.watchFolder);
        if (c.watchFolder) {
            EXPECT_EQ(readFile(folder / "Watch" / "ContentView.swift"), contentView);
            EXPECT_EQ(readFile(folder / "Watch" / "App.swift"), appDefinition);
        }
        const auto description = JSONDecoder::parse(readFile(folder / "Project.json"));
        const auto& app = description["targets"]["My App"];
        EXPECT_EQ(app["platform"], c.appPlatform);
        // The identifier exactly as sent, case and punctuation kept.
        EXPECT_EQ(app["settings"]["base"]["PRODUCT_BUNDLE_IDENTIFIER"], "app.vorlix.new." + c.id);
        // The second target exists under the same condition as the "Watch" folder: a phone app
        // that comes with a watch app.
        EXPECT_EQ(description["targets"].contains("My App Watch"), c.watchFolder);
        EXPECT_TRUE(fs::exists(folder / "App" / "Assets.xcassets" / "AppIcon.appiconset" / "Icon.png"));

        const auto* entry = record(c.id);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->name, "My App");
        EXPECT_EQ(entry->createdAt->iso8601(), createdAt);
        EXPECT_EQ(entry->updatedAt->iso8601(), updatedAt);
        EXPECT_EQ(entry->accentColor, "blue");
        EXPECT_TRUE(entry->conversations.empty());
        EXPECT_FALSE(entry->githubImport);
        EXPECT_TRUE(savedRegistry().find("\"" + c.id + "\"") != std::string::npos);
        EXPECT_TRUE(spinUntil([&] { return !fs::exists(registrationMark(c.id)); })) << "the saved registry holds it";

        const auto events = listEvents();
        // One creation must show as a single change of the list, although it passes through
        // several steps.
        EXPECT_EQ(count(events, "upsert"), 1u);
        EXPECT_TRUE(spinUntil([&] { return remoteLists(c.id); }));
        const auto notes = server().projectFiles().reminders().pending(AgentProject::ID(c.id));
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].source, AgentReminder::Source::newProjectScaffold);
        EXPECT_TRUE(notes[0].text.starts_with("This is a brand new project. The user selected the following target platforms when creating it: "
                                              + c.notedPlatforms + "."))
            << notes[0].text;
        EXPECT_TRUE(notes[0].text.find("- App/ContentView.swift") != std::string::npos) << notes[0].text;
    }
    // One request for each of the three cases. The brace in the prefix makes sure that they
    // carried a JSON body.
    EXPECT_EQ(requestsMatching("POST /projects/v2 {"), 3u);
    EXPECT_TRUE(requests.front().find(R"("name":"My App")") != std::string::npos) << requests.front();
}

TEST_F(ProjectLifecyclePeer, ACreationTheServiceRefusesOrThatCannotBeSavedTellsNoClient)
{
    refuseCreate = true;
    EXPECT_THROW(send(Message::CreateProject { AgentProject::ID("refused"), "App" }), std::exception);
    // The scaffold is written before the service is asked, so the files remain after a refusal,
    // while the record and the note do not come into being.
    EXPECT_TRUE(fs::exists(folder("refused") / "Project.json"));
    EXPECT_TRUE(fs::exists(folder("refused") / "App" / "App.swift"));
    EXPECT_FALSE(record("refused"));
    EXPECT_TRUE(server().projectFiles().reminders().pending(AgentProject::ID("refused")).empty());
    // The next start adopts the folder, and the sync with the service sets it aside.
    EXPECT_TRUE(fs::exists(registrationMark("refused")));

    refuseCreate = false;
    // Here the service accepts, and the failure comes one step later, when the registry is saved.
    server().onSaveManifest = [] { throw GenericError("the disk is full"); };
    EXPECT_THROW(send(Message::CreateProject { AgentProject::ID("unsaved"), "App" }), std::exception);
    server().onSaveManifest = nullptr;
    // The entry is already in memory when the save fails, and it stays there. The note and the
    // message to the clients come after a successful save, so neither is made.
    EXPECT_TRUE(record("unsaved"));
    EXPECT_TRUE(server().projectFiles().reminders().pending(AgentProject::ID("unsaved")).empty());
    // The mark is removed only once the saved registry holds the project, so it must still be
    // there after a failed save.
    EXPECT_TRUE(fs::exists(registrationMark("unsaved")));

    EXPECT_EQ(count(listEvents(), "upsert"), 0u);
    // Something that should not arrive cannot be waited for, so pending work gets time to run
    // before the remote list is checked.
    settle();
    EXPECT_FALSE(remoteLists("refused"));
    EXPECT_FALSE(remoteLists("unsaved"));
}

// Creating or importing over a project that exists would replace its files and its entry,
// and with it its conversations: refused before anything is touched.
TEST_F(ProjectLifecyclePeer, ANewProjectNeverTakesTheIdentifierOrFolderOfAnother)
{
    auto existing = test::ServerFixture::localProject();
    existing.name = "Kept";
    // A conversation makes the entry worth protecting: comparing the whole record afterwards would
    // show its loss.
    Conversation talk;
    talk.id.claudeSessionID = "c1";
    talk.name = "Talk";
    existing.conversations.push_back(talk);
    server().projectRegistry().registerProject(AgentProject::ID("taken"), existing);
    test::writeFile(folder("taken") / "App" / "App.swift", "mine");
    // "taken" has an entry and a folder, while "stray" has a folder and no entry. A single hidden
    // file is enough for the folder to count as in use.
    test::writeFile(folder("stray") / ".hidden", "x");
    serveGitHub("real", { { "README.md", "hello" } });

    for (const std::string id : { "taken", "stray" }) {
        SCOPED_TRACE(id);
        EXPECT_THROW(send(Message::CreateProject { AgentProject::ID(id), "New" }), std::exception);
        EXPECT_THROW(send(importOf(id, gitHubURL("octo/real.git"))), std::exception);
    }
    EXPECT_EQ(*record("taken"), existing);
    EXPECT_FALSE(record("stray"));
    EXPECT_EQ(readFile(folder("taken") / "App" / "App.swift"), "mine");
    EXPECT_FALSE(fs::exists(folder("taken") / "Project.json"));
    EXPECT_EQ(readFile(folder("stray") / ".hidden"), "x");
    // The refusal comes before the service hears of the project, so nothing has to be undone
    // there.
    EXPECT_TRUE(requests.empty()) << requests.front();
    EXPECT_TRUE(listEvents().empty());
}

TEST_F(ProjectLifecyclePeer, AnIdentifierThatIsNotOneFolderNameIsRefusedByEveryRequest)
{
    // This is where "../x" would lead from the "Projects" folder. The file in it shows whether a
    // create, an import or a deletion got that far.
    fs::create_directories(f->base / "x");
    test::writeFile(f->base / "x" / "keep.txt", "keep");
    for (const std::string id : { "../x", "a/b", "..", ".", "" }) {
        SCOPED_TRACE(id);
        const AgentProject::ID projectID(id);
        EXPECT_THROW(send(Message::CreateProject { projectID, "App" }), std::exception);
        EXPECT_THROW(send(importOf(id, gitHubURL("octo/real.git"))), std::exception);
        AppServerProjectRecord sent;
        // Empty icon data asks for the icon to be removed, so this update would touch files if the
        // identifier were accepted.
        sent.iconData = Data {};
        EXPECT_THROW(send(Message::UpdateProject { projectID, sent }), std::exception);
        EXPECT_THROW(send(Message::DeleteProject { projectID }), std::exception);
    }
    EXPECT_EQ(readFile(f->base / "x" / "keep.txt"), "keep");
    // Not even the parent folder is made: the identifier is checked before any path is built on
    // disk.
    EXPECT_FALSE(fs::exists(f->base / "Projects"));
    EXPECT_TRUE(requests.empty()) << requests.front();
}

// The names the server gives its own folders beside projects (clones, deletions and set-asides
// under way, new projects' marks): a project made under one would be taken for a leftover at the
// next start.
TEST_F(ProjectLifecyclePeer, AnIdentifierOfTheFormOfTheServersOwnFoldersIsRefused)
{
    serveGitHub("real", { { "README.md", "hello" } });
    const std::string uuid = "0f8c2a4e-1b3d-4c5e-9f70-a1b2c3d4e5f6";
    // The first three forms end in a UUID, while the others are recognised by a fixed beginning or
    // ending.
    for (const std::string& id : { ".x.delete-" + uuid, ".x.clone-" + uuid, ".x.import-" + uuid, std::string(".VorlixClone-x"),
             std::string(".VorlixSetAside-x"), std::string(".x.registering") }) {
        SCOPED_TRACE(id);
        EXPECT_THROW(send(Message::CreateProject { AgentProject::ID(id), "New" }), std::exception);
        EXPECT_THROW(send(importOf(id, gitHubURL("octo/real.git"))), std::exception);
        EXPECT_FALSE(record(id));
        EXPECT_FALSE(fs::exists(folder(id)));
    }
    // Names of that look that are no such form are identifiers like any other.
    send(Message::CreateProject { AgentProject::ID(".x.delete-later"), "New" });
    // "later" is no UUID, so the name only resembles that of a deletion under way and is accepted.
    EXPECT_TRUE(record(".x.delete-later"));
    // The one request belongs to the accepted project, so none of the refused names reached the
    // service.
    EXPECT_EQ(requestsMatching("POST /projects/v2"), 1u);
}

// MARK: Import

TEST_F(ProjectLifecyclePeer, AnImportClonesTheURLAndRecordsTheSlugWithoutTheTokenShowingAnywhere)
{
    serveGitHub("real", { { "README.md", "hello" } });
    std::vector<std::string> gitHubHeaders;
    // Collects the header of every request that git makes, to prove that the token was really used
    // before its absence elsewhere is checked.
    onGitHubRequest = [&](const test::HttpRequest& request) { gitHubHeaders.push_back(request.header("Authorization").value_or("")); };
    Logger::Capture capture;
    send(importOf("imported", gitHubURL("octo/real.git")));

    EXPECT_EQ(readFile(folder("imported") / "README.md"), "hello");
    EXPECT_EQ(git(folder("imported"), { "branch", "--show-current" }), "main");
    EXPECT_EQ(git(folder("imported"), { "remote", "get-url", "origin" }), gitHubURL("octo/real.git"));
    // The clone is made in a folder of its own beside the projects. None of these may be left once
    // the project is in place.
    EXPECT_TRUE(siblings(".VorlixClone-").empty());
    ASSERT_FALSE(gitHubHeaders.empty());
    EXPECT_EQ(gitHubHeaders.front(), test::basicHeader(std::string("x-access-token:") + installationToken));

    ASSERT_EQ(requestsMatching("POST /projects/v2 "), 1u);
    const auto body = JSONDecoder::parse(requests.back().substr(std::string("POST /projects/v2 ").size()));
    // The slug comes from the message, not from the clone URL, which names "octo/real". The branch
    // below is the one that the clone checked out.
    EXPECT_EQ(body["github_import"]["repo_slug"], "octo/recorded");
    EXPECT_EQ(body["github_import"]["installation_id"], 77);
    EXPECT_EQ(body["github_import"]["branch"], "main");
    EXPECT_FALSE(body["github_import"].contains("default_branch"));

    const auto* entry = record("imported");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, "Imported");
    EXPECT_EQ(entry->accentColor, "blue");
    ASSERT_TRUE(entry->githubImport);
    // The import's id is known only to the service, so this value shows that its answer was
    // stored, not the request.
    EXPECT_EQ(entry->githubImport->id.rawValue(), "import-9");
    EXPECT_EQ(entry->githubImport->repoSlug, "octo/recorded");
    EXPECT_EQ(entry->githubBranch, "main");
    EXPECT_EQ(entry->createdAt->iso8601(), createdAt);
    // The note about a brand new scaffold would be wrong for cloned code, so an import leaves
    // none.
    EXPECT_TRUE(server().projectFiles().reminders().pending(AgentProject::ID("imported")).empty());

    const auto events = listEvents();
    EXPECT_EQ(count(events, "upsert"), 1u);
    EXPECT_TRUE(spinUntil([&] { return remoteLists("imported"); }));
    // Cuts off "Basic " with its six characters, so the search finds the encoded form even where
    // the scheme is not written beside it.
    const auto header = test::basicHeader(std::string("x-access-token:") + installationToken).substr(6);
    const auto registry = savedRegistry();
    // The token could show in two forms, plain or encoded with its user name. Both are looked for
    // in the log, the events, the saved registry and git's own configuration, which would keep a
    // token left in the remote's URL.
    for (const std::string& secret : { std::string(installationToken), header }) {
        for (const auto& logged : capture.records())
            EXPECT_EQ(logged.message.find(secret), std::string::npos) << logged.message;
        for (const auto& event : events)
            EXPECT_EQ(event.find(secret), std::string::npos) << event;
        EXPECT_EQ(registry.find(secret), std::string::npos);
        EXPECT_EQ(readFile(folder("imported") / ".git" / "config").find(secret), std::string::npos);
    }
    EXPECT_TRUE(capture.contains("Importing GitHub project octo/recorded as Imported (imported…)"));
}

TEST_F(ProjectLifecyclePeer, TheServicesBranchWinsAndABranchThatCannotBeReadIsLeftOut)
{
    serveGitHub("real", { { "README.md", "hello" } }, "release");
    serviceBranch = "release";
    send(importOf("branched", gitHubURL("octo/real.git")));
    // The service's answer names "main" as the default branch and "release" as the branch. The
    // record takes the latter.
    EXPECT_EQ(record("branched")->githubBranch, "release");

    // A remote whose HEAD names a commit that no branch holds: the clone checks out no branch.
    const auto detached = serveGitHub("detached", { { "a.txt", "a" } });
    const std::string gitDir = "--git-dir=" + detached.string();
    // Creates a commit with the same tree as main and main as its parent, without moving any
    // branch. The identity is passed along because the command needs one and may not find it on
    // the machine.
    const auto commit = git(m_root, { "-c", "user.name=T", "-c", "user.email=t@example.com", gitDir, "commit-tree", "main^{tree}", "-p", "main", "-m", "Tagged" });
    // The tag keeps the new commit reachable, so it is offered to a clone although no branch
    // contains it.
    git(m_root, { gitDir, "update-ref", "refs/tags/v1", commit });
    // HEAD now holds a commit's id instead of a reference to a branch.
    std::ofstream(detached / "HEAD", std::ios::trunc) << commit << "\n";
    // Without this the service would still name "release", and the record would get a branch from
    // there.
    serviceBranch.reset();
    requests.clear();
    send(importOf("detached", gitHubURL("octo/detached.git")));
    EXPECT_EQ(readFile(folder("detached") / "a.txt"), "a");
    const auto body = JSONDecoder::parse(requests.back().substr(std::string("POST /projects/v2 ").size()));
    // The field is left out altogether rather than sent empty, and the import succeeds all the
    // same.
    EXPECT_FALSE(body["github_import"].contains("branch")) << requests.back();
    ASSERT_TRUE(record("detached"));
    EXPECT_FALSE(record("detached")->githubBranch);
}

TEST_F(ProjectLifecyclePeer, AnImportWithoutATokenOrThatTheServiceRefusesTellsNoClient)
{
    serveGitHub("real", { { "README.md", "hello" } });
    mintsTokens = false;
    EXPECT_THROW(send(importOf("untokened", gitHubURL("octo/real.git"))), std::exception);
    // Without a token the import fails before it has cloned anything, so no folder appears.
    EXPECT_FALSE(fs::exists(folder("untokened")));
    EXPECT_FALSE(record("untokened"));

    mintsTokens = true;
    refuseCreate = true;
    EXPECT_THROW(send(importOf("refused", gitHubURL("octo/real.git"))), std::exception);
    // The service is asked after the clone is in place. A refusal leaves the cloned files on disk,
    // but neither a record nor a list event.
    EXPECT_EQ(readFile(folder("refused") / "README.md"), "hello");
    EXPECT_FALSE(record("refused"));
    EXPECT_EQ(count(listEvents(), "upsert"), 0u);
}

// The token goes only to the GitHub host and only for the account's own installation.
TEST_F(ProjectLifecyclePeer, TheTokenIsMintedOnlyForTheAccountsInstallationAndAGitHubRepositoryURL)
{
    serveGitHub("real", { { "README.md", "hello" } });
    std::vector<std::string> mints;
    // Token requests are not part of `requests`, so they are collected separately here.
    onServiceRequest = [&](const test::HttpRequest& request) {
        if (request.path == "/github/clone-token")
            mints.push_back(request.body);
    };
    const auto base = gitHub->url("/").toString().toStdString();
    // The same host as the served GitHub but the port of the project service. A comparison of host
    // names alone would send the token there.
    const std::string otherPort = "http://127.0.0.1:" + std::to_string(service->port()) + "/octo/real.git";
    // The first entry fails for its installation, the rest for the URL: another host, port or
    // scheme, a query, a fragment, credentials, or a path that is not exactly owner and
    // repository. "..%2Fx" hides a slash that appears only after decoding.
    const struct {
        std::string url;
        std::int64_t installation;
    } refused[] = {
        { gitHubURL("octo/real.git"), 99 },
        { otherPort, 77 },
        { "https://elsewhere.example/octo/real.git", 77 },
        { gitHubURL("octo/real.git") + "?upload=1", 77 },
        { gitHubURL("octo/real.git") + "#main", 77 },
        { "http://user:pw@" + base.substr(std::string("http://").size()) + "octo/real.git", 77 },
        { gitHubURL("octo/real/extra.git"), 77 },
        { gitHubURL("octo/..%2Fx"), 77 },
        { gitHubURL("octo"), 77 },
        { "file:///etc/octo/real.git", 77 },
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.url);
        EXPECT_THROW(send(importOf("p", c.url, c.installation)), std::exception);
        EXPECT_FALSE(fs::exists(folder("p")));
    }
    // It is not enough that the imports fail: no token may have been requested for them either.
    EXPECT_TRUE(mints.empty());
    EXPECT_EQ(requestsMatching("POST /projects/v2"), 0u);

    // Without ".git" the same repository is accepted.
    send(importOf("p", gitHubURL("octo/real")));
    EXPECT_EQ(readFile(folder("p") / "README.md"), "hello");
    EXPECT_EQ(mints.size(), 1u);
}

// MARK: Update

TEST_F(ProjectLifecyclePeer, AnUpdatesIconDataInstallsRemovesOrIsIgnored)
{
    // An archive is unpacked by ditto: the stand-in tools go into this test's system tree
    // (its own data folder), without the rest of the simulator sandbox and its manual clock.
    const auto installed = Process::runBlocking(
        { .arguments = { test::SimulatorSandbox::toolPath().string(), "install-system", SystemPaths::root().string() } });
    ASSERT_TRUE(installed.status.isSuccess()) << installed.standardError;
    // Created after the tools are installed, and put under git below, because an icon change is
    // expected to end in a commit.
    send(Message::CreateProject { AgentProject::ID("icon"), "App" });
    const auto folder = this->folder("icon");
    initRepository(folder, {});
    git(folder, { "add", "-A" });
    // Commits the scaffold first, so that an icon that changes or disappears is a difference git
    // can commit.
    git(folder, { "commit", "-q", "-m", "Start" });
    const auto iconFile = folder / "App" / "Assets.xcassets" / "AppIcon.appiconset" / "Icon.png";
    test::writeFile(f->base / "Logo.icon" / "icon.json", "{}");
    const auto archive = zipArchiveData(f->base / "Logo.icon");
    ASSERT_TRUE(archive);
    // The data's beginning decides: "PK" (0x50 0x4B) is taken for an archive, other bytes for an
    // image, and no bytes at all remove the icon. The order matters too: the archive has to
    // replace the image of the case before it, and the empty data has to remove the unpacked
    // bundle.
    const struct {
        const char* what;
        Data data;
        bool image;
        bool bundle;
    } cases[] = {
        { "one byte", Data { 0x50 }, true, false },
        { "P not followed by K", Data { 0x50, 0x4C, 0x01 }, true, false },
        { "a zip archive", *archive, false, true },
        { "empty", Data {}, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from the stored record, so the name is unchanged and the icon is the one thing
        // the update can act on.
        auto sent = *record("icon");
        sent.iconData = c.data;
        send(Message::UpdateProject { AgentProject::ID("icon"), sent });
        EXPECT_EQ(fs::exists(iconFile), c.image);
        if (c.image) {
            EXPECT_EQ(readFile(iconFile), std::string(c.data.begin(), c.data.end()));
        }
        EXPECT_EQ(fs::exists(folder / "AppIcon.icon" / "icon.json"), c.bundle);
        // The cached icon has to follow the files: present after an image or a bundle, gone after
        // a removal.
        EXPECT_EQ(server().iconStreams().cachedIcon(AgentProject::ID("icon")) != nullptr, c.image || c.bundle);
    }
    // The commit is made in the background after the message has been answered, hence the wait
    // with a generous limit.
    EXPECT_TRUE(spinUntil([&] { return subjects(folder).find("Update app icon") != std::string::npos; }, std::chrono::seconds(60)))
        << subjects(folder);
    // Lets the remaining git work of the icon updates end before the next step begins.
    awaitTask(test::projectSessions(server()).gitChain(AgentProject::ID("icon"))->waitForWork());

    // A record that crossed the wire as JSON carries no icon bytes.
    auto sent = *record("icon");
    sent.iconData = Data { 0x50 };
    awaitTask(remote->send(Message::UpdateProject { AgentProject::ID("icon"), sent }));
    test::drain(*remote);
    // The last case removed the icon. Had the byte survived the trip, it would have been installed
    // as an image, as in the first case.
    EXPECT_FALSE(fs::exists(iconFile));
    EXPECT_EQ(count(listEvents(), "upsert"), 1u) << "the creation's only";
}

TEST_F(ProjectLifecyclePeer, AnUpdateRenamesOnTheServiceOnlyForAnotherNameAndAlwaysRefreshesTheDate)
{
    auto stored = test::ServerFixture::localProject();
    stored.name = "Name";
    // Starts from the default date, so any refresh can be recognised by a value above zero.
    stored.updatedAt = Date {};
    stored.accentColor = "red";
    server().projectRegistry().registerProject(AgentProject::ID("p"), stored);

    auto sent = stored;
    // Changes two fields that an update does not carry over. Both must keep their stored values in
    // the record.
    sent.accentColor = "green";
    sent.isRemix = true;
    send(Message::UpdateProject { AgentProject::ID("p"), sent });
    EXPECT_EQ(requestsMatching("PATCH"), 0u);
    EXPECT_GT(record("p")->updatedAt->secondsSinceReferenceDate, 0);
    EXPECT_EQ(record("p")->accentColor, "red");
    EXPECT_FALSE(record("p")->isRemix);
    EXPECT_TRUE(savedRegistry().find(record("p")->updatedAt->iso8601()) != std::string::npos);

    // Differs from "Name" in case alone, which already counts as another name.
    sent.name = "name";
    send(Message::UpdateProject { AgentProject::ID("p"), sent });
    ASSERT_EQ(requestsMatching("PATCH /projects/v2/p "), 1u);
    EXPECT_EQ(JSONDecoder::parse(requests.back().substr(std::string("PATCH /projects/v2/p ").size())), JSONDecoder::parse(R"({"name":"name"})"));
    EXPECT_EQ(record("p")->name, "name");
    // The session's copy is the service's answer, marked as changed when the record is.
    const auto copy = f->sessionProjects->agentProject(AgentProject::ID("p"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name, "name");
    // Both copies must hold the same date, or the session's list and the registry would disagree
    // about when the project last changed.
    EXPECT_EQ(std::optional(copy->updatedAt), record("p")->updatedAt);
    EXPECT_NE(copy->updatedAt.iso8601(), updatedAt) << "touched after the service answered";

    // A project the registry does not hold is renamed on the service, and nothing is stored.
    send(Message::UpdateProject { AgentProject::ID("elsewhere"), sent });
    EXPECT_EQ(requestsMatching("PATCH /projects/v2/elsewhere "), 1u);
    EXPECT_FALSE(record("elsewhere"));

    // A refused rename fails the message; the new name is only in memory.
    refuseUpdate = true;
    sent.name = "Refused";
    EXPECT_THROW(send(Message::UpdateProject { AgentProject::ID("p"), sent }), std::exception);
    // The name is set in memory before the service is asked, and saving comes after its answer.
    // That is why the refusal leaves the new name in the record but not in the file.
    EXPECT_EQ(record("p")->name, "Refused");
    EXPECT_TRUE(savedRegistry().find("\"Refused\"") == std::string::npos);
    // Covers the whole test: none of the updates, whether successful or refused, sends a change to
    // the list.
    EXPECT_TRUE(listEvents().empty());
}

// MARK: Deletion and removal

TEST_F(ProjectLifecyclePeer, ADeletionRemovesTheThreeFoldersAndTheServersStateEvenWhenTheServiceRefuses)
{
    send(Message::CreateProject { AgentProject::ID("gone"), "App" });
    const AgentProject::ID projectID("gone");
    // The build and metadata folders are made by hand, and a session and an icon are added, so
    // that each check below has something that must disappear.
    fs::create_directories(f->base / "Builds" / "gone");
    fs::create_directories(f->base / "Metadata" / "gone");
    static_cast<void>(server().projectSessions().projectSession(projectID));
    server().iconStreams().setCachedIcon(projectID, AppIcon::make(AppIcon::MediaType::png, Data { 1 }));
    static_cast<void>(listEvents());
    refuseDelete = true;
    Logger::Capture capture;

    // The second round deletes a project that is already gone. It must succeed in the same way,
    // with another request to the service and another event.
    for (int time = 0; time < 2; ++time) {
        SCOPED_TRACE(time);
        send(Message::DeleteProject { projectID });
        EXPECT_TRUE(capture.contains("Failed to delete agent project on server")) << "every refusal is only logged";
        for (const char* parent : { "Projects", "Builds", "Metadata" })
            EXPECT_FALSE(fs::exists(f->base / parent / "gone")) << parent;
        EXPECT_FALSE(record("gone"));
        EXPECT_FALSE(server().projectSessions().hasSession(projectID));
        EXPECT_FALSE(server().iconStreams().cachedIcon(projectID));
        EXPECT_TRUE(server().projectFiles().reminders().pending(projectID).empty());
        // Exactly one event, even though the service refused the deletion.
        EXPECT_EQ(listEvents(), std::vector<std::string> { R"({"delete":{"_0":"gone"}})" });
    }
    EXPECT_EQ(requestsMatching("DELETE /projects/v2/gone"), 2u);
    EXPECT_TRUE(capture.contains("Deleting agent project (gone…) from server"));
    // The snapshot flag is checked along with the absence, because a list that has not been
    // received would lack the project too.
    EXPECT_TRUE(spinUntil([&] { return !remoteLists("gone") && remoteList->state().hasReceivedSnapshot; }));
    EXPECT_EQ(JSONDecoder::parse(savedRegistry()), JSON::object());
}

TEST_F(ProjectLifecyclePeer, AFolderThatCannotBeRemovedStopsTheDeletionThere)
{
    send(Message::CreateProject { AgentProject::ID("stuck"), "App" });
    static_cast<void>(listEvents());
    // "Builds" is a file: the project's build folder cannot be removed (nor even looked at).
    test::writeFile(f->base / "Builds", "not a folder");
    // With the metadata folder present, its survival shows that the deletion stopped at "Builds"
    // and did not go on to the next folder.
    fs::create_directories(f->base / "Metadata" / "stuck");
    EXPECT_THROW(send(Message::DeleteProject { AgentProject::ID("stuck") }), std::exception);
    // The service has been asked before the folders are touched, so its copy is deleted even
    // though the local deletion fails.
    EXPECT_EQ(requestsMatching("DELETE /projects/v2/stuck"), 1u);
    EXPECT_FALSE(fs::exists(folder("stuck")));
    EXPECT_TRUE(fs::exists(f->base / "Metadata" / "stuck"));
    // The record goes last. It stays after a failure, so the project is still listed and its
    // deletion can be requested again.
    EXPECT_TRUE(record("stuck"));
    EXPECT_TRUE(listEvents().empty());
}

// The folders may only go once nothing writes into them any more: the agent is stopped first,
// and the project's git work under way ends before they are removed.
TEST_F(ProjectLifecyclePeer, ADeletionStopsTheAgentAndWaitsForTheProjectsGitWork)
{
    send(Message::CreateProject { AgentProject::ID("busy"), "App" });
    const AgentProject::ID projectID("busy");
    const auto folder = this->folder("busy");
    auto agent = std::make_shared<AppServerAgentSession>(projectID, std::nullopt, AIModel::Family::sonnet);
    int forceStops = 0;
    // The agent does nothing but count how often it is stopped by force.
    agent->agent = test::FunctionAgent::make({ .forceStop = [&] { ++forceStops; } });
    test::agentSessions(server()).setSession(projectID, agent);

    Event release;
    bool wroteBeforeRemoval = false;
    auto chain = test::projectSessions(server()).gitChain(projectID);
    // Stands for git work that is already running when the deletion arrives. It blocks until
    // `release` is set and then writes into the project folder.
    auto held = chain->run([&]() -> Task<> {
        co_await release.wait();
        test::writeFile(folder / "late.txt", "late");
        wroteBeforeRemoval = true;
    });
    bool queuedRan = false;
    // Queued behind the held work, so it has not started when the deletion begins.
    auto queued = chain->run([&]() -> Task<> {
        queuedRan = true;
        co_return;
    });
    // Not awaited yet, because the deletion cannot finish before `release` is set further down.
    auto deletion = subscriber.connection->send(Message::DeleteProject { projectID });
    EXPECT_TRUE(spinUntil([&] { return forceStops == 1; }));
    // Gives the deletion time to go too far. After that the agent's session is gone, but the
    // folder has to be there still.
    settle();
    EXPECT_FALSE(test::agentSessions(server()).session(projectID));
    EXPECT_TRUE(fs::exists(folder)) << "removed while git work still ran";

    release.set();
    awaitTask(std::move(held));
    // Work that was running is allowed to finish, while work that had not started is cancelled, so
    // it cannot write into a folder that is being removed.
    EXPECT_THROW(awaitTask(std::move(queued)), CancelledError);
    awaitTask(std::move(deletion));
    EXPECT_TRUE(wroteBeforeRemoval);
    EXPECT_FALSE(queuedRan);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(record("busy"));
}

// A branch refresh that waits until it is stopped; `stopped` says when it was.
Task<> refreshUntilStopped(std::shared_ptr<bool> stopped, std::stop_token stop)
{
    try {
        // The hour is never waited out in the test: a stop request ends the sleep with an
        // exception.
        co_await sleep(std::chrono::hours(1), stop);
    } catch (...) {
        *stopped = true;
        // Thrown on so that the task ends as a stopped one and not as if the refresh had
        // completed.
        throw;
    }
}

TEST_F(ProjectLifecyclePeer, TheRegistryIsSavedWithoutIconBytesAndEmptyAsAnEmptyObject)
{
    auto stored = test::ServerFixture::localProject();
    stored.iconData = Data { 'S', 'E', 'C', 'R', 'E', 'T' };
    server().projectRegistry().registerProject(AgentProject::ID("icon"), stored);
    // Ends a pass by hand to trigger the save. With this argument a failing save is thrown and
    // would end the test.
    server().projectRegistry().pass("seeding").end(ProjectRegistry::SaveFailure::thrown);
    const auto saved = savedRegistry();
    EXPECT_EQ(saved.find("iconData"), std::string::npos);
    // Looks for the encoded bytes as well, in case they were saved under another key.
    EXPECT_EQ(saved.find(base64Encode(*stored.iconData)), std::string::npos);
    // Leaving the icon out of the file must not remove it from the record in memory.
    EXPECT_EQ(record("icon")->iconData, stored.iconData);

    // Everything else the server knows of the project goes with it; its branch refresh ends.
    const AgentProject::ID projectID("icon");
    auto stopped = std::make_shared<bool>(false);
    // The refresh would run for an hour, so it can only be over below if the removal stopped it.
    // The shared flag outlives the task and tells when that happened.
    server().projectTracking().replaceRefresh(
        projectID, [stopped](std::uint64_t) { return TaskHandle([stopped](std::stop_token stop) { return refreshUntilStopped(stopped, stop); }); });
    server().projectTracking().setCurrentBranchName(projectID, "main");
    server().projectFiles().addReminder(AgentReminder { "note" }, projectID);
    static_cast<void>(server().projectSessions().projectSession(projectID));

    server().projectRemover().removeProject(projectID);
    // The stop is requested during the removal, but the sleeping task may notice it a little
    // later.
    EXPECT_TRUE(spinUntil([&] { return *stopped; }));
    EXPECT_FALSE(server().projectTracking().hasPendingRefresh(projectID));
    EXPECT_FALSE(server().projectTracking().currentBranchName(projectID));
    EXPECT_TRUE(server().projectFiles().reminders().pending(projectID).empty());
    EXPECT_FALSE(server().projectSessions().hasSession(projectID));
    // Removing the last project leaves an empty JSON object, not an empty file or null, so the
    // registry can still be parsed.
    EXPECT_EQ(savedRegistry(), "{}");
    // An unknown project is saved and told all the same.
    server().projectRemover().removeProject(AgentProject::ID("unknown"));
    // One event for each removal, in the order of the calls.
    EXPECT_EQ(listEvents(), (std::vector<std::string> { R"({"delete":{"_0":"icon"}})", R"({"delete":{"_0":"unknown"}})" }));
}

} // namespace
} // namespace vorlix
