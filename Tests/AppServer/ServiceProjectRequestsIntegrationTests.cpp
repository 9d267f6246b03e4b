// The service-side requests of the project server, the service scripted on the loopback and
// the project remotes served by git's HTTP backend: a cloned remix's bundle-identifier rewrite,
// the classic project upgrade, and the share, remix and GitHub subscriptions.
#include "ProjectOpenTestSupport.h"
#include "AppServer/Sync/ProjectOpening.h"
#include "AppServer/Sync/ServiceProjectList.h"

#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "Base/Async/Event.h"
#include "Base/Logging/Logger.h"
#include "Support/Files.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::spinUntil;

using Message = AppServerClientMessage;

// Plays the service for the project server. Requests arrive in answer, which notes them and
// replies according to the flags at the end of the class; a test sets a flag, acts through the
// subscriber and then reads the events, the log, the folders and the noted requests.
class ServiceProjectRequests : public test::ProjectOpenFixture {
protected:
    void SetUp() override
    {
        // Comes first, because the lines after it already use the server and the subscriber.
        ProjectOpenFixture::SetUp();
        answerService = [this](const test::HttpRequest& request) { return answer(request); };
        subscriber.subscribeToProjectList(server(), "list");
        // Throws away what the list subscription sent at its start, so that events taken later
        // belong to the test's own actions.
        static_cast<void>(subscriber.take());
    }

    std::optional<test::HttpResponse> answer(const test::HttpRequest& request)
    {
        // Git traffic is handled before anything is noted, so it never appears among the requests.
        // An empty result leaves the request to the fixture's further handling.
        if (request.path.starts_with("/repo/")) {
            if (refuseGit)
                return test::HttpResponse::json(503, R"({"message":"down","status":503})");
            return std::nullopt;
        }
        // Noted as method, path and body with single spaces, for example: POST /share/s1/remix
        // {"force_copy":true}. This happens before any reply is chosen, so refused requests count
        // as well.
        if (request.path != "/github/clone-token")
            requests.push_back(request.method + " " + request.path + (request.body.empty() ? "" : " " + request.body));
        if (request.method == "GET" && request.path == "/projects/v2")
            return test::HttpResponse::json(200, R"({"projects":[]})");
        if (request.path == "/github/account") {
            if (!serviceReachable)
                return test::HttpResponse::json(503, R"({"message":"down","status":503})");
            return test::HttpResponse::json(200, linkedAccount ? R"({"account":{"login":"octo","installations":[]}})" : R"({"account":null})");
        }
        if (request.path == "/github/repos")
            return test::HttpResponse::json(500, R"({"message":"installation gone","status":500})");
        // Must stay ahead of the rule for any path ending in "/share", which would otherwise
        // answer the known project with 404 too.
        if (request.method == "POST" && request.path == "/projects/v2/known/share")
            return test::HttpResponse::json(200, R"({"identifier":"s1","url":"https://share.example/s/s1","created_at":"2024-01-01T00:00:00Z"})");
        if (request.method == "POST" && request.path.ends_with("/share"))
            return test::HttpResponse::json(404, R"({"message":"Project not found","status":404})");
        if (request.method == "POST" && request.path.starts_with("/share/"))
            return test::HttpResponse::json(200, R"({"project":{"id":"remixed","name":"Copy","created_at":"2024-01-01T00:00:00Z","updated_at":"2024-01-02T00:00:00Z"}})");
        if (request.method == "POST" && request.path == "/projects/v2") {
            if (refuseCreate)
                return test::HttpResponse::json(409, R"({"message":"refused","status":409})");
            // Sends back the identifier and name it was given but dates of its own, so a test can
            // tell whether the record took its date from the service or from the local clock.
            const auto body = JSONDecoder::parse(request.body);
            JSON project { { "id", body.value("id", "") }, { "name", body.value("name", "") }, { "created_at", "2024-05-05T00:00:00Z" },
                { "updated_at", "2024-05-06T00:00:00Z" } };
            return test::HttpResponse::json(200, JSON { { "project", project } }.dump());
        }
        return std::nullopt;
    }

    // Matches from the start of the noted text. "POST /projects/v2 {" with the space and the brace
    // counts creations only, since a share request continues with "/known/share" at that point.
    std::size_t requestsMatching(std::string_view prefix) const
    {
        return std::count_if(requests.begin(), requests.end(), [&](const std::string& r) { return r.starts_with(prefix); });
    }
    // Needs the complete message; loggedStarting is for lines that end in an error text the test
    // does not fix.
    static bool logged(const Logger::Capture& log, const std::string& text)
    {
        const auto records = log.records();
        return std::any_of(records.begin(), records.end(), [&](const Logger::Record& r) { return r.message == text; });
    }
    static bool loggedStarting(const Logger::Capture& log, const std::string& prefix)
    {
        const auto records = log.records();
        return std::any_of(records.begin(), records.end(), [&](const Logger::Record& r) { return r.message.starts_with(prefix); });
    }
    // The subject of the newest commit on the remote's "main", or of the local folder's.
    std::string headSubject(const fs::path& repository) { return git(repository, { "log", "-1", "--format=%s", "main" }); }
    std::string subjects(const fs::path& repository) { return git(repository, { "log", "--format=%s", "main" }); }

    // Subscribes through the connection, as a window does, and waits for the subscription's one answer.
    std::string subscribe(const std::string& id, const std::string& kind, const std::string& parameters = "{}")
    {
        awaitTask(subscriber.connection->send(Message::SubscribeResource { AppServerSubscriptionID(id), kind, dataFromString(parameters) }));
        subscriber.subscriptions.push_back(AppServerSubscriptionID(id));
        // Taken between waits, never inside one: reading the events runs an event loop of its own.
        std::string payload;
        // Gives up after 500 rounds of about 20 milliseconds, roughly ten seconds, and then
        // returns an empty payload after recording the failure.
        for (int attempt = 0; attempt < 500 && payload.empty(); ++attempt) {
            // Each taken text is the identifier, a space and the payload. For "share" the first
            // six characters are cut off; the space in the comparison keeps "share" from matching
            // an identifier such as "shared".
            for (auto& text : subscriber.take())
                if (text.starts_with(id + " "))
                    payload = text.substr(id.size() + 1);
            // The condition is never true, so this simply runs the event loop for 20 milliseconds
            // to let the answer arrive.
            if (payload.empty())
                spinUntil([] { return false; }, std::chrono::milliseconds(20));
        }
        EXPECT_FALSE(payload.empty()) << kind;
        return payload;
    }

    std::vector<std::string> requests;
    // Affects the git paths alone: the service's other requests go on being answered, which lets a
    // push fail while the rest works.
    bool refuseGit = false;
    bool refuseCreate = false;
    // Affects only the GitHub account request, and turns its reply into a 503.
    bool serviceReachable = true;
    bool linkedAccount = false;
};

// MARK: Remix rewrite

JSON scaffoldTarget(const std::string& type, const std::string& bundleID)
{
    return JSON { { "type", type }, { "settings", { { "base", { { "PRODUCT_BUNDLE_IDENTIFIER", bundleID } } } } } };
}

// Describes a project as it looked under its original identifier. The display name contains that
// identifier too, though not as part of a bundle identifier, so the rewrite has to leave it alone.
std::string remixDescription(const std::string& originalID)
{
    JSON targets = JSON::object();
    targets["App"] = scaffoldTarget("application", "app.vorlix.new." + originalID);
    targets["App"]["info"] = { { "properties", { { "CFBundleDisplayName", "Copy of " + originalID } } } };
    targets["Widget"] = scaffoldTarget("app-extension", "app.vorlix.new." + originalID + ".widget");
    return JSON { { "targets", targets } }.dump(2);
}

TEST_F(ServiceProjectRequests, ACloneOfARemixIsRebasedCommittedAndPushedToTheService)
{
    const auto remote = serveProject("remix", { { "Project.json", remixDescription("original") } });
    // The clone lies in the folder "remix" while its description still names "original". That
    // mismatch is what the rewrite looks for.
    git(m_root, { "clone", "-q", remote.string(), folder("remix").string() });

    Logger::Capture log;
    server().projectOpening().rewriteRemixBundleIDIfNeeded(AgentProject::ID("remix"));
    // The file is rewritten before the call returns; git follows on the project's chain.
    const auto rewritten = JSONDecoder::parse(test::readFile(folder("remix") / "Project.json"));
    EXPECT_EQ(rewritten["targets"]["App"]["settings"]["base"]["PRODUCT_BUNDLE_IDENTIFIER"], "app.vorlix.new.remix");
    // Only the part that names the project changes; the ".widget" ending stays, so the extension's
    // identifier still begins with the app's.
    EXPECT_EQ(rewritten["targets"]["Widget"]["settings"]["base"]["PRODUCT_BUNDLE_IDENTIFIER"], "app.vorlix.new.remix.widget");
    EXPECT_EQ(rewritten["targets"]["App"]["info"]["properties"]["CFBundleDisplayName"], "Copy of original");
    EXPECT_TRUE(logged(log, "Rebased scaffold bundle ID from original to remix for remix copy"));

    ASSERT_TRUE(spinUntil([&] { return logged(log, "Pushed bundle ID rewrite for remix remix"); }, std::chrono::seconds(30)));
    EXPECT_EQ(headSubject(remote), "Update bundle ID after remix");
    EXPECT_NE(git(remote, { "show", "main:Project.json" }).find("app.vorlix.new.remix.widget"), std::string::npos);
    // Nothing is left uncommitted, so the rewritten description was part of the commit that was
    // pushed.
    EXPECT_EQ(git(folder("remix"), { "status", "--porcelain" }), "");

    // Its own identifier now: nothing more to do, nothing logged, nothing committed.
    const auto commits = subjects(folder("remix"));
    Logger::Capture again;
    server().projectOpening().rewriteRemixBundleIDIfNeeded(AgentProject::ID("remix"));
    // Waits for the project's git chain, so that a commit queued by mistake would already be in
    // the history when it is compared.
    awaitTask(server().projectSessions().projectSession(AgentProject::ID("remix"))->waitForGitWork());
    EXPECT_TRUE(again.records().empty());
    EXPECT_EQ(subjects(folder("remix")), commits);
}

TEST_F(ServiceProjectRequests, AnInvalidDescriptionIsLoggedAndAFailedPushIsCarriedByTheNext)
{
    // JSON that breaks off after a key. The call must not throw, and the file has to stay exactly
    // as it was.
    test::writeFile(folder("broken") / "Project.json", "{ \"targets\": ");
    Logger::Capture log;
    server().projectOpening().rewriteRemixBundleIDIfNeeded(AgentProject::ID("broken"));
    EXPECT_TRUE(loggedStarting(log, "Bundle ID rewrite check failed for project broken: "));
    EXPECT_EQ(test::readFile(folder("broken") / "Project.json"), "{ \"targets\": ");

    const auto remote = serveProject("offline", { { "Project.json", remixDescription("original") } });
    git(m_root, { "clone", "-q", remote.string(), folder("offline").string() });
    // Set after the clone, which reads the remote straight from its folder. Only the server's own
    // git requests meet the refusal.
    refuseGit = true;
    server().projectOpening().rewriteRemixBundleIDIfNeeded(AgentProject::ID("offline"));
    ASSERT_TRUE(spinUntil([&] { return loggedStarting(log, "Failed to commit/push bundle ID rewrite for offline: "); }, std::chrono::seconds(30)));
    EXPECT_FALSE(logged(log, "Pushed bundle ID rewrite for remix offline"));
    // The commit is made before the push is tried, so the local folder is ahead of the remote
    // after the failure and the work is not lost.
    EXPECT_EQ(headSubject(folder("offline")), "Update bundle ID after remix");
    EXPECT_EQ(headSubject(remote), "Add Project.json");

    refuseGit = false;
    const auto session = server().projectSessions().projectSession(AgentProject::ID("offline"));
    // An ordinary later push delivers the waiting commit; the rewrite does not have to run a
    // second time.
    awaitTask(session->gitRepository.pushToRemote());
    EXPECT_EQ(headSubject(remote), "Update bundle ID after remix");
}

// MARK: Classic upgrade

Task<> holdThen(Event released, std::function<void()> then)
{
    // The event and the function are parameters by value, so the coroutine owns them while it is
    // suspended. References could outlive the lambda that started it.
    co_await released.wait();
    then();
}

Message::UpgradeClassicProject upgradeOf(const std::string& id)
{
    AppServerUpgradeClassicProjectPayload payload;
    payload.id = AgentProject::ID(id);
    payload.name = "Upgraded";
    payload.code = "import SwiftUI\nlet answer = 42";
    payload.version = "2.0";
    payload.accentColor = "red";
    // One capability with a message, one without and one unknown. The upgrade has to accept the
    // mixture, and the test below checks that the camera, which has no message, is left out.
    payload.capabilityKeys = { "location", "camera", "no_such_capability" };
    payload.capabilityMessages = { { "location", "Find\nyou" }, { "no_such_capability", "x" } };
    return Message::UpgradeClassicProject { payload };
}

TEST_F(ServiceProjectRequests, AnUpgradedProjectIsWrittenRegisteredCommittedAndPushed)
{
    const auto remote = m_root / "service" / "repo" / "up1";
    git(m_root, { "init", "-q", "--bare", "-b", "main", remote.string() });
    // Upgrades queue behind the project's git work: this job holds the chain until released,
    // and then points an "origin" elsewhere, which the upgrade turns to the service's remote.
    Event released;
    // Stays empty until the held job has run, which separates "the job never ran" from "git had
    // nothing to show".
    std::optional<std::string> historyBefore;
    auto hold = [&, released] {
        return holdThen(released, [&] {
            historyBefore = git(folder("up1"), { "log", "--oneline" }, true);
            git(folder("up1"), { "init", "-q", "-b", "main" });
            git(folder("up1"), { "remote", "add", "origin", "https://elsewhere.example/repo.git" });
        });
    };
    // Queued before the upgrade is sent, so the upgrade's git work has to line up behind it.
    auto holder = server().projectSessions().projectSession(AgentProject::ID("up1"))->enqueueGitOperation(std::move(hold));

    auto message = upgradeOf("up1");
    message.payload.iconData = pngBytes(Qt::green);
    Logger::Capture log;
    // Completes although the git chain is still held. The files, the registration and the
    // service's reply do not wait for git; only the commit and the push do.
    awaitTask(subscriber.connection->send(message));

    const auto folderOf = folder("up1");
    const auto description = JSONDecoder::parse(test::readFile(folderOf / "Project.json"));
    const auto& app = description["targets"]["Upgraded"];
    const auto* record = server().projectRegistry().record(AgentProject::ID("up1"));
    ASSERT_TRUE(record);
    struct Case {
        const char* name;
        bool holds;
    };
    // Every condition is worked out while the table is built, before the chain is released, so all
    // of it holds without any git work having happened.
    const Case cases[] = {
        { "the code is the app's source", test::readFile(folderOf / "App" / "App.swift") == message.payload.code },
        { "the bundle identifier is the scaffold's", app["settings"]["base"]["PRODUCT_BUNDLE_IDENTIFIER"] == "app.vorlix.new.up1" },
        { "an empty minimum version is 26.0", app.dump().find("\"26.0\"") != std::string::npos },
        { "one without a message is dropped", !app["info"]["properties"].contains("NSCameraUsageDescription") },
        { "the image is the icon", test::readFile(folderOf / "App/Assets.xcassets/AppIcon.appiconset/Icon.png").size() == message.payload.iconData.size() },
        { "the record is the payload's, dated by the service", record->name == "Upgraded" && record->accentColor == "red" && !record->isRemix
                  && record->createdAt == Date::parseISO8601("2024-05-05T00:00:00Z", Date::FractionalSeconds::Without) && record->conversations.empty() },
        { "the service registered it", requestsMatching("POST /projects/v2 {") == 1 },
    };
    for (const auto& c : cases)
        EXPECT_TRUE(c.holds) << c.name;
    EXPECT_TRUE(logged(log, "Registering upgraded agent project Upgraded (up1…) on server"));
    // The list subscription from SetUp is told about the new project by an upsert, with no need to
    // subscribe again.
    const auto events = subscriber.take();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const std::string& e) { return e.starts_with(R"(list {"upsert")"); }));

    released.set();
    awaitTask(std::move(holder));
    ASSERT_TRUE(historyBefore);
    // The history was read inside the held job. An "Import" commit in it would mean that the
    // upgrade had overtaken the queue.
    EXPECT_EQ(historyBefore->find("Import"), std::string::npos);
    ASSERT_TRUE(spinUntil([&] { return logged(log, "Pushed upgraded project up1"); }, std::chrono::seconds(30)));
    EXPECT_EQ(headSubject(remote), "Import from classic project");
    EXPECT_EQ(git(folderOf, { "remote", "get-url", "origin" }), server().agentProvisioning().serviceGitRemoteURL("up1"));
    EXPECT_EQ(git(remote, { "show", "main:App/App.swift" }), message.payload.code);
    // The registry file is written by a separate writer, so the test waits for it before reading
    // the file.
    awaitTask(server().projectRegistry().manifestWriter().flush());
    EXPECT_EQ(JSONDecoder::parse(test::readFile(f->base / "Projects.json"))["up1"]["name"], "Upgraded");
}

TEST_F(ServiceProjectRequests, AnUpgradeIsRefusedBeforeTouchingAnythingWhereItWouldReplaceAProject)
{
    server().projectRegistry().registerProject(AgentProject::ID("listed"), AppServerProjectRecord {});
    test::writeFile(folder("listed") / "App" / "App.swift", "mine");
    // No real folder: a file, and a link that would lead the writes out of the base folder.
    test::writeFile(folder("file"), "not a folder");
    fs::create_directories(m_root / "elsewhere");
    fs::create_symlink(m_root / "elsewhere", folder("linked"));
    // Three identifiers that are paths, an empty one, a registered project, and two names already
    // taken by something that is not a real folder.
    const char* ids[] = { "../x", "a/b", "..", "", "listed", "file", "linked" };
    for (const auto* id : ids) {
        EXPECT_ANY_THROW(awaitTask(subscriber.connection->send(upgradeOf(id)))) << id;
        EXPECT_EQ(requestsMatching("POST /projects/v2 {"), 0u) << id;
    }
    // "../x" joined to the projects folder would have ended up here, directly in the base folder.
    EXPECT_FALSE(fs::exists(f->base / "x"));
    EXPECT_EQ(test::readFile(folder("listed") / "App" / "App.swift"), "mine");
    EXPECT_FALSE(fs::exists(folder("listed") / "Project.json"));
    EXPECT_EQ(test::readFile(folder("file")), "not a folder");
    // A write through the link "linked" would have shown up in its target.
    EXPECT_TRUE(fs::is_empty(m_root / "elsewhere"));
    EXPECT_EQ(server().projectRegistry().projects().size(), 1u);
}

// The folder an upgrade the service refused left behind belongs to no project: the upgrade runs
// again in it, replacing the source and the description, and the "origin" found there is turned
// to the service's remote.
TEST_F(ServiceProjectRequests, AnUpgradeThatFailedHalfwayRunsAgainInTheFolderItLeft)
{
    const auto remote = m_root / "service" / "repo" / "again";
    git(m_root, { "init", "-q", "--bare", "-b", "main", remote.string() });
    // The service refuses only when it is asked to create the project, and by then the files are
    // written. This is how a folder without a project comes about.
    refuseCreate = true;
    auto first = upgradeOf("again");
    first.payload.code = "let first = 1";
    EXPECT_ANY_THROW(awaitTask(subscriber.connection->send(first)));
    const auto folderOf = folder("again");
    EXPECT_EQ(test::readFile(folderOf / "App" / "App.swift"), "let first = 1");
    EXPECT_FALSE(server().projectRegistry().contains(AgentProject::ID("again")));
    git(folderOf, { "init", "-q", "-b", "main" });
    git(folderOf, { "remote", "add", "origin", "https://elsewhere.example/repo.git" });
    // A file the upgrade knows nothing of. It must survive the second run and go into the commit
    // along with the rest.
    test::writeFile(folderOf / "Notes.md", "kept\n");

    refuseCreate = false;
    auto second = upgradeOf("again");
    second.payload.name = "Second Try";
    second.payload.code = "let second = 2";
    Logger::Capture log;
    awaitTask(subscriber.connection->send(second));
    EXPECT_EQ(test::readFile(folderOf / "App" / "App.swift"), "let second = 2");
    const auto description = JSONDecoder::parse(test::readFile(folderOf / "Project.json"));
    EXPECT_TRUE(description["targets"].contains("Second Try")) << description.dump();
    // The target is named after the project, so a description merged with the old one instead of
    // replacing it would still contain "Upgraded".
    EXPECT_FALSE(description["targets"].contains("Upgraded")) << description.dump();
    const auto* record = server().projectRegistry().record(AgentProject::ID("again"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->name, "Second Try");
    // Two creations were asked for: the one refused and the one accepted.
    EXPECT_EQ(requestsMatching("POST /projects/v2 {"), 2u);

    ASSERT_TRUE(spinUntil([&] { return logged(log, "Pushed upgraded project again"); }, std::chrono::seconds(30)));
    EXPECT_EQ(git(folderOf, { "remote", "get-url", "origin" }), server().agentProvisioning().serviceGitRemoteURL("again"));
    EXPECT_EQ(headSubject(remote), "Import from classic project");
    EXPECT_EQ(git(remote, { "show", "main:App/App.swift" }), "let second = 2");
    EXPECT_EQ(git(remote, { "show", "main:Notes.md" }), "kept");

    // Now it is a project: a third upgrade of the identifier is refused and changes nothing.
    EXPECT_ANY_THROW(awaitTask(subscriber.connection->send(first)));
    EXPECT_EQ(test::readFile(folderOf / "App" / "App.swift"), "let second = 2");
}

TEST_F(ServiceProjectRequests, TheIconKindIsTheFlagsAndAnUncommittedUpgradeSkipsItsPush)
{
    // Image bytes flagged as an Icon Composer document go the document's way: refused as an
    // archive that does not unpack, before the service is asked, and no image is laid down.
    auto flagged = upgradeOf("composer");
    // A PNG image on purpose: its bytes say image while the flag says document, so the result
    // shows which of the two is followed.
    flagged.payload.iconData = pngBytes(Qt::blue);
    flagged.payload.iconIsComposer = true;
    flagged.payload.minOSVersion = "18.2";
    EXPECT_ANY_THROW(awaitTask(subscriber.connection->send(flagged)));
    EXPECT_FALSE(fs::exists(folder("composer") / "App/Assets.xcassets/AppIcon.appiconset/Icon.png"));
    const auto description = test::readFile(folder("composer") / "Project.json");
    // The description already names the document when the unpacking fails, so it is written before
    // the icon is handled.
    EXPECT_NE(description.find("AppIcon.icon"), std::string::npos);
    EXPECT_NE(description.find("\"18.2\""), std::string::npos);
    EXPECT_EQ(requestsMatching("POST /projects/v2 {"), 0u);

    // Files git ignores commit nothing: the push is skipped and no remote is set.
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // Where git looks for a user's ignore rules when nothing else is configured: "git/ignore"
    // under XDG_CONFIG_HOME, or under ".config" in the home folder if that variable is not set.
    const fs::path ignore = (configHome ? fs::path(configHome) : fs::path(std::getenv("HOME")) / ".config") / "git" / "ignore";
    test::writeFile(ignore, "*\n");
    Logger::Capture log;
    awaitTask(subscriber.connection->send(upgradeOf("ignored")));
    ASSERT_TRUE(spinUntil([&] { return logged(log, "Skipping push for upgraded project ignored; no commits were created"); }, std::chrono::seconds(30)));
    EXPECT_EQ(test::readFile(folder("ignored") / ".git" / "config").find("[remote"), std::string::npos);
    // The rule applies to every repository of this user, so it is taken away again; with it in
    // place, new files in other projects would be ignored too.
    fs::remove(ignore);
}

// MARK: Share, remix and GitHub subscriptions

TEST_F(ServiceProjectRequests, ShareAndRemixAnswerOnceWithTheServicesResultOrItsError)
{
    // Both sides are parsed, so the order of keys and the spacing do not matter here. The
    // comparisons after it are on the exact text.
    EXPECT_EQ(JSONDecoder::parse(subscribe("share", "shareProject", R"({"projectID":"known"})")),
        JSONDecoder::parse(R"({"success":{"url":"https://share.example/s/s1"}})"));
    // "gone" meets the general share rule and its 404. The subscriber gets the server's own
    // wording for that status, not the "Project not found" that the service sent.
    EXPECT_EQ(subscribe("unknown", "shareProject", R"({"projectID":"gone"})"), R"({"failure":{"error":"The requested resource was not found"}})");
    EXPECT_EQ(subscribe("remix", "remixProject", R"({"shareID":"s1","forceCopy":true})"), R"({"success":{"projectID":"remixed"}})");
    EXPECT_EQ(requestsMatching(R"(POST /share/s1/remix {"force_copy":true})"), 1u);
    // The service answers 500 with "installation gone", and again that text does not reach the
    // subscriber, who sees a general server error.
    const auto repositories = subscribe("repositories", "githubRepositories", R"({"installationID":77})");
    EXPECT_EQ(repositories, R"({"failure":{"error":"Server error: An unknown server error occurred"}})");
    // The remix is no project of this server's until the project list learns of it.
    EXPECT_FALSE(server().projectRegistry().contains(AgentProject::ID("remixed")));
}

TEST_F(ServiceProjectRequests, GitHubAccountAndConnectedAnswersAndTheConnectedCache)
{
    EXPECT_EQ(subscribe("account", "githubAccount"), R"({"snapshot":{}})");

    // Out of reach and unknown: taken as connected, and kept.
    serviceReachable = false;
    EXPECT_EQ(subscribe("first", "githubConnected"), R"({"snapshot":{"isConnected":true}})");
    EXPECT_EQ(server().serviceProjectList().hostGitHubIsConnected(), true);
    serviceReachable = true;
    // Remembers how often the account was asked for. The same count after the next subscription
    // proves that the reply came from the cache.
    const auto asked = requestsMatching("GET /github/account");
    EXPECT_EQ(subscribe("second", "githubConnected"), R"({"snapshot":{"isConnected":true}})");
    EXPECT_EQ(requestsMatching("GET /github/account"), asked);

    // Reachable and unlinked: false, cached, and a later subscription is answered from the cache.
    server().serviceProjectList().setHostGitHubIsConnected(std::nullopt);
    EXPECT_EQ(subscribe("third", "githubConnected"), R"({"snapshot":{"isConnected":false}})");
    EXPECT_EQ(server().serviceProjectList().hostGitHubIsConnected(), false);
    // The account is linked from here on, yet the connected answer stays false because it is
    // cached. The account subscription after it asks the service and does see the change.
    linkedAccount = true;
    EXPECT_EQ(subscribe("fourth", "githubConnected"), R"({"snapshot":{"isConnected":false}})");
    EXPECT_EQ(subscribe("linked", "githubAccount"), R"({"snapshot":{"_0":{"login":"octo","installations":[]}}})");
}

} // namespace
} // namespace vorlix
