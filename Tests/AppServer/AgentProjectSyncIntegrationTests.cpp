// The registry brought in line with the service's list of agent projects, the service scripted
// on the loopback and real git telling which local histories have reached their remotes.
#include "ProjectOpenTestSupport.h"
#include "AppServer/Icons/IconStreams.h"
#include "AppServer/Sync/ServiceProjectList.h"

#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "Base/Core/Error.h"
#include "Base/Logging/Logger.h"
#include "Support/Files.h"
#include "Support/AppServer/ClaudeTranscriptFolder.h"

#include <gtest/gtest.h>

#include <chrono>


namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::settle;
using test::spinUntil;

// The parsed optional is dereferenced unchecked, so the text must be a valid ISO 8601 date in
// whole seconds. Transcript times with fractions never pass through here; they stay text.
Date date(const char* text)
{
    return *Date::parseISO8601(text, Date::FractionalSeconds::Without);
}

// Gives one complete JSONL record, a single user message, with the closing newline that ends it.
// The timestamp is pasted in as text, so a caller can pass whole seconds or fractions such as
// 10:00:00.200Z.
std::string transcript(const std::string& sessionID, const std::string& timestamp)
{
    return R"({"type":"user","sessionId":")" + sessionID + R"(","message":{"role":"user","content":"hi"},"timestamp":")" + timestamp + "\"}\n";
}

// Joins a real server to a scripted project list. A test seeds the registry and folders, sets the
// answer with serve or failList, then runs sync and reads back the registry, the icon cache, the
// log or the subscriber's events.
class AgentProjectSync : public test::ProjectOpenFixture {
protected:
    // The base fixture is set up first, because the subscription at the end needs its server and
    // subscriber.
    void SetUp() override
    {
        ProjectOpenFixture::SetUp();
        // Answers only the list request. An empty optional for any other method or path means this
        // handler does not claim the request.
        answerService = [this](const test::HttpRequest& request) -> std::optional<test::HttpResponse> {
            if (request.method != "GET" || request.path != "/projects/v2")
                return std::nullopt;
            // Counted before the answer is built, so a test can see that the request has arrived
            // even while the answer is held back.
            ++m_listRequests;
            // A copy, so that a hold set for one answer does not stay behind in the stored one.
            auto answer = m_list;
            if (holdList)
                answer.hold = test::HttpResponse::Hold::BeforeHead;
            return answer;
        };
        subscriber.subscribeToProjectList(server(), "list");
        // Throws away what subscribing itself brought. A test that later counts list events then
        // sees just those it caused.
        static_cast<void>(subscriber.take());
    }

    // Replaces the whole answer, so a project missing from the vector is unlisted from the next
    // sync on.
    void serve(const std::vector<JSON>& projects)
    {
        m_list = test::HttpResponse::json(200, JSON { { "projects", projects } }.dump());
    }
    // The body is well-formed JSON, so it is the 503 status that makes the fetch fail and not a
    // parsing error.
    void failList()
    {
        m_list = test::HttpResponse::json(503, R"({"message":"down","status":503})");
    }
    // The smallest listing used here. It has no icon, platforms, import or remix source, so a test
    // adds just the fields it is about. The default update date, 2024-01-01, lies between the
    // older and newer dates the tests seed.
    static JSON project(const std::string& id, const std::string& name, const char* updated = "2024-01-01T00:00:00Z")
    {
        return JSON { { "id", id }, { "name", name }, { "created_at", "2023-01-01T00:00:00Z" }, { "updated_at", updated } };
    }
    // Null when the registry holds no such project, so tests assert the pointer before they read
    // through it.
    const AppServerProjectRecord* record(const std::string& id) { return server().projectRegistry().record(AgentProject::ID(id)); }
    // Puts a record straight into the registry with no folder and no word to the service, which is
    // how a test sets up what the app knew before the sync.
    void seedRecord(const std::string& id, AppServerProjectRecord value)
    {
        server().projectRegistry().registerProject(AgentProject::ID(id), std::move(value));
    }
    // Blocks until the sync is finished and lets its exception through, which the failed-fetch
    // test relies on.
    void sync() { awaitTask(server().serviceProjectList().syncAgentProjectsWithServer()); }

    // The list is answered only once the test releases it (the service's handler runs on the
    // test's own thread).
    bool holdList = false;
    int m_listRequests = 0;
    test::HttpResponse m_list = test::HttpResponse::json(200, R"({"projects":[]})");
};

// One sync meets five listed projects: "fresh" is known to the service alone, "kept", "later" and
// "chats" are seeded here, and "../escape" has an unusable identifier. Each seeded value differs
// from the service's, so the table can tell which side won.
TEST_F(AgentProjectSync, ServiceFieldsFolderFactsAndRecoveredConversations)
{
    AppServerProjectRecord older;
    older.name = "Old name";
    // Later than the 2024-01-01 the service will give for "kept", so this date must survive
    // although the name is replaced.
    older.updatedAt = date("2025-05-05T00:00:00Z");
    older.accentColor = "red";
    older.supportedPlatforms = SupportedPlatforms { true, true, false, false };
    // Both the import and the branch are set, since the service lists "kept" without an import and
    // the sync must then clear the two together.
    older.githubImport = GitHubImport { GitHubImport::ID("import-1"), "octo/app", 7, "main" };
    older.githubBranch = "feature";
    seedRecord("kept", older);
    AppServerProjectRecord earlier;
    // The opposite of "kept": 2020-01-01 is older than the service's 2024-06-06, so the service's
    // date must win.
    earlier.updatedAt = date("2020-01-01T00:00:00Z");
    seedRecord("later", earlier);
    seedRecord("chats", AppServerProjectRecord {});

    // The folder of "kept" has its own icon; "chats" has two Claude Code transcripts.
    const auto folderIcon = pngBytes(Qt::red);
    // This folder has a project file and an icon but states no accent colour, which is why the
    // seeded "red" is expected to remain.
    test::writeFile(folder("kept") / "Project.json", "{}");
    test::writeFile(folder("kept") / "App/Assets.xcassets/AppIcon.appiconset/Icon.png", std::string(folderIcon.begin(), folderIcon.end()));
    // The transcript folder is asked of the server rather than spelled out, so the test writes
    // where recovery will look.
    const auto transcripts = test::claudeTranscriptFolder(server(), AgentProject::ID("chats"));
    test::writeFile(transcripts / "first.jsonl", transcript("first", "2025-01-01T00:00:00Z"));
    test::writeFile(transcripts / "second.jsonl", transcript("second", "2025-02-01T00:00:00Z"));

    // Never seeded, so whatever its record holds after the sync came from this listing.
    auto serviceOnly = project("fresh", "Fresh", "2024-03-03T00:00:00Z");
    serviceOnly["remix_source_project_id"] = "origin-project";
    // Just macOS is true, so a sync that ignored the field or mixed up the platforms would show.
    serviceOnly["supported_platforms"] = JSON { { "iPhone", false }, { "iPad", false }, { "macOS", true }, { "watchOS", false } };
    // The branch "dev" differs from the default branch "main", so the check on the record's branch
    // proves which of the two was taken.
    serviceOnly["github_import"] = JSON { { "id", "import-2" }, { "repo_slug", "octo/fresh" }, { "installation_id", 9 }, { "default_branch", "main" },
        { "branch", "dev" } };
    const auto serviceIcon = AppIcon::make(AppIcon::MediaType::png, pngBytes(Qt::blue));
    serviceOnly["app_icon"] = JSON { { "media_type", "image/png" }, { "data", serviceIcon.data } };
    auto keptOnService = project("kept", "New name", "2024-01-01T00:00:00Z");
    // "kept" is offered the blue icon of "fresh" while its folder has a red one. Different
    // pictures are needed to tell which one ended up in the cache.
    keptOnService["app_icon"] = serviceOnly["app_icon"];
    serve({ serviceOnly, keptOnService, project("later", "Later", "2024-06-06T00:00:00Z"), project("chats", "Chats"), project("../escape", "Bad") });

    // Must exist before the sync runs, since the log lines checked below are written during it.
    Logger::Capture log;
    sync();

    struct Case {
        const char* name;
        bool holds;
    };
    // Looked up after the sync, since "fresh" has no record before it.
    const auto* fresh = record("fresh");
    const auto* kept = record("kept");
    const auto* later = record("later");
    const auto* chats = record("chats");
    // Has to stand before the table. The conditions are worked out while the table is built and
    // read through these four pointers, so a missing record must stop the test here.
    ASSERT_TRUE(fresh && kept && later && chats);
    const Case cases[] = {
        { "a service-only project gets the service's fields", fresh->name == "Fresh" && fresh->createdAt == date("2023-01-01T00:00:00Z")
                  && fresh->updatedAt == date("2024-03-03T00:00:00Z") && fresh->isRemix && fresh->githubImport && fresh->githubImport->repoSlug == "octo/fresh"
                  && fresh->githubBranch == "dev" && fresh->supportedPlatforms && fresh->supportedPlatforms->macOS && !fresh->accentColor
                  && fresh->conversations.empty() },
        { "a service-only project gets no folder", !fs::exists(folder("fresh")) },
        { "a service-only project caches the service's icon", server().iconStreams().cachedIcon(AgentProject::ID("fresh")) && *server().iconStreams().cachedIcon(AgentProject::ID("fresh")) == serviceIcon },
        { "an earlier service date keeps the record's", kept->updatedAt == date("2025-05-05T00:00:00Z") && kept->name == "New name" },
        { "a later service date replaces the record's", later->updatedAt == date("2024-06-06T00:00:00Z") },
        { "no GitHub import on the service clears it", !kept->githubImport && !kept->githubBranch },
        { "absent platforms keep the record's", kept->supportedPlatforms == older.supportedPlatforms },
        { "no colour in the folder keeps the record's", kept->accentColor == "red" },
        { "the folder's icon beats the service's",
            server().iconStreams().cachedIcon(AgentProject::ID("kept")) && server().iconStreams().cachedIcon(AgentProject::ID("kept"))->data == base64Encode(folderIcon) },
        { "two transcripts become two conversations, the newer active",
            chats->conversations.size() == 2 && chats->conversationID && chats->conversationID->rawValue() == "second" },
        { "an identifier that names no folder is skipped", !record("../escape") && !server().projectRegistry().contains(AgentProject::ID("../escape")) },
        { "a listed project is no orphan", !fs::exists(f->base / "Orphaned") },
    };
    // A failed expectation does not end the loop, so one run names every rule that broke.
    for (const auto& c : cases)
        EXPECT_TRUE(c.holds) << c.name;

    std::vector<std::string> lines;
    for (const auto& line : log.records())
        lines.push_back(line.message);
    auto logged = [&](const std::string& text) { return std::find(lines.begin(), lines.end(), text) != lines.end(); };
    EXPECT_TRUE(logged("Syncing agent projects with server…"));
    // The 5 counts the list as received, with the refused "../escape" still in it. The 3 agrees
    // with the records seeded before the sync: "kept", "later" and "chats".
    EXPECT_TRUE(logged("Server returned 5 agent project(s), 3 agent project(s)"));
    EXPECT_TRUE(logged("Recovered 2 conversation(s) for project chats"));
    EXPECT_TRUE(logged("Agent project sync complete"));
    // Looks just for the identifier, so the wording of the message about the skipped entry is free
    // to change.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.find("../escape") != std::string::npos; }));

    // Saved as it stands in memory.
    awaitTask(server().projectRegistry().manifestWriter().flush());
    // Read only after the writer has been flushed; a write still pending would leave the file
    // behind the registry.
    const auto saved = JSONDecoder::parse(test::readFile(f->base / "Projects.json"));
    EXPECT_EQ(saved["fresh"]["name"], "Fresh");
    // "fresh", "kept", "later" and "chats". The refused identifier must not reach the file either.
    EXPECT_EQ(saved.size(), 4u);
}

// Conversations are listed oldest first and the last one becomes current. Comparing whole seconds
// would leave both pairs tied, so this test fixes how the tie is broken: first the fraction, then
// the time the file was written.
TEST_F(AgentProjectSync, ConversationsRecoveredFromTranscriptsOfOneSecondMakeTheNewerCurrent)
{
    // Two pairs, each begun within one second: by the fraction the first pair, by the later
    // written file the second, whose times are equal; the names and write order agree with neither.
    const struct {
        const char* project;
        const char* id;
        const char* began;
        int writtenSecondsAgo;
    } files[] = {
        { "fractions", "zeta", "2025-04-01T10:00:00.200Z", 1 },
        { "fractions", "alpha", "2025-04-01T10:00:00.800Z", 9 },
        { "ties", "alpha", "2025-04-01T10:00:00.500Z", 1 },
        { "ties", "zeta", "2025-04-01T10:00:00.500Z", 9 },
    };
    // Taken once, so the ages in the table are exact distances from one moment however long the
    // writing takes.
    const auto now = fs::file_time_type::clock::now();
    for (const auto& file : files) {
        const auto path = test::claudeTranscriptFolder(server(), AgentProject::ID(file.project)) / (std::string(file.id) + ".jsonl");
        test::writeFile(path, transcript(file.id, file.began));
        // Set after the write, which would otherwise stamp the file with the present time and lose
        // the order the table asks for.
        fs::last_write_time(path, now - std::chrono::seconds(file.writtenSecondsAgo));
    }
    seedRecord("fractions", AppServerProjectRecord {});
    seedRecord("ties", AppServerProjectRecord {});
    serve({ project("fractions", "Fractions"), project("ties", "Ties") });
    sync();

    // In "fractions" .200 comes before .800, so "zeta" leads although its file was written later.
    // In "ties" both began at .500, so the file written 9 seconds ago leads the one written 1
    // second ago. Sorting by name would put "alpha" first in both.
    const struct {
        const char* project;
        std::vector<std::string> order;
    } expected[] = {
        { "fractions", { "zeta", "alpha" } },
        { "ties", { "zeta", "alpha" } },
    };
    for (const auto& each : expected) {
        const auto* recovered = record(each.project);
        ASSERT_TRUE(recovered) << each.project;
        std::vector<std::string> order;
        for (const auto& conversation : recovered->conversations)
            order.push_back(conversation.id.rawValue());
        EXPECT_EQ(order, each.order) << each.project;
        EXPECT_EQ(recovered->conversationID, Conversation::ID(each.order.back())) << each.project;
    }
}

// The first sync changes the cached icon from nothing to the folder's and must be heard. The
// second finds the same icon and must not be, even though the service keeps offering a different
// one.
TEST_F(AgentProjectSync, AnIconSubscriberHearsOfTheFolderIconOnlyWhenItChanges)
{
    seedRecord("pictured", AppServerProjectRecord {});
    const auto folderIcon = pngBytes(Qt::red);
    test::writeFile(folder("pictured") / "Project.json", "{}");
    test::writeFile(folder("pictured") / "App/Assets.xcassets/AppIcon.appiconset/Icon.png", std::string(folderIcon.begin(), folderIcon.end()));
    auto listed = project("pictured", "Pictured");
    listed["app_icon"] = JSON { { "media_type", "image/png" }, { "data", base64Encode(pngBytes(Qt::blue)) } };
    serve({ listed });
    awaitTask(subscriber.connection->send(AppServerClientMessage::SubscribeResource {
        AppServerSubscriptionID("icon"), "projectIcon", dataFromString(R"({"projectID":"pictured","preferCompressed":false})") }));
    subscriber.subscriptions.push_back(AppServerSubscriptionID("icon"));
    // Settles first so that events still on their way arrive, then empties the subscriber. Each
    // call therefore counts only the icon events since the call before; other texts taken along
    // are dropped.
    auto iconEvents = [&] {
        settle();
        std::size_t count = 0;
        for (const auto& text : subscriber.take())
            count += text.starts_with("icon ");
        return count;
    };
    // Clears whatever the new subscription was answered with, so the next count belongs to the
    // sync alone.
    static_cast<void>(iconEvents());

    // The folder's icon replaces none: the stream starts again. The same icon again: silence.
    sync();
    // Only more than none is asked for, as the number of messages a restarted stream takes is not
    // the point here.
    EXPECT_GT(iconEvents(), 0u);
    ASSERT_TRUE(server().iconStreams().cachedIcon(AgentProject::ID("pictured")));
    EXPECT_EQ(server().iconStreams().cachedIcon(AgentProject::ID("pictured"))->data, base64Encode(folderIcon));
    sync();
    EXPECT_EQ(iconEvents(), 0u);
}

// With the list unavailable, no project may be taken for unlisted: the record and the folder must
// both stay. The sync itself reports the failure, while the refresh around it swallows it and
// still sends subscribers the registry as it stands.
TEST_F(AgentProjectSync, AFailedFetchChangesNothingAndTheSnapshotIsStillSent)
{
    AppServerProjectRecord only;
    only.name = "Only";
    seedRecord("only", only);
    // A folder with no repository, the kind that is moved aside when a successful list leaves it
    // out. Its survival shows that a failed fetch is not read as an empty list.
    test::writeFile(folder("only") / "file.txt", "work");
    failList();

    EXPECT_THROW(sync(), std::exception);
    ASSERT_TRUE(record("only"));
    EXPECT_EQ(record("only")->name, "Only");
    EXPECT_TRUE(fs::exists(folder("only") / "file.txt"));

    // The service is still failing here, yet this call must not throw.
    awaitTask(server().serviceProjectList().refreshProjects());
    settle();
    const auto events = listEvents();
    // Exactly one, because setup has already dropped the event of the subscription itself.
    ASSERT_EQ(events.size(), 1u);
    // A prefix is compared, so the test fixes the identifier, the record after it and the name as
    // its first key, and leaves the rest of the record open.
    EXPECT_TRUE(events[0].starts_with(R"({"snapshot":{"_0":["only",{"name":"Only")")) << events[0];
}

// The service lists nothing, so the four projects seeded beforehand are all candidates for
// removal. They differ only in what may hold the sync back: commits found nowhere else, or an open
// session.
TEST_F(AgentProjectSync, AnUnlistedProjectIsMovedAsideUnlessItHoldsWorkOrIsInUse)
{
    // "pushed": a clone whose history is on its remote; "loose": a folder with no repository;
    // "unpushed": a commit no remote holds; "open": a project in use; "new": made while the
    // list was being fetched.
    const auto remote = serveProject("pushed", { { "a.txt", "a" } });
    // A fresh clone has no commit its remote lacks, so this folder may go.
    git(m_root, { "clone", "-q", remote.string(), folder("pushed").string() });
    test::writeFile(folder("loose") / "notes.txt", "n");
    git(m_root, { "init", "-q", "-b", "main", folder("unpushed").string() });
    // The identity is given on the command line, so the commit works on a machine without git
    // settings. It may be empty, because what matters is history that no remote holds.
    git(folder("unpushed"), { "-c", "user.name=T", "-c", "user.email=t@example.com", "commit", "-q", "--allow-empty", "-m", "local only" });
    test::writeFile(folder("open") / "x.txt", "x");
    for (const char* id : { "pushed", "loose", "unpushed", "open" }) {
        seedRecord(id, AppServerProjectRecord {});
        // Every candidate gets build output, since a removed project must lose its builds folder
        // and a kept one must not.
        test::writeFile(server().agentProvisioning().buildsDirectoryURL(AgentProject::ID(id)) / "out.o", "o");
    }
    // Asking for the session is what puts "open" in use. Its folder has no repository, just like
    // "loose", so without the session it would be moved aside.
    ASSERT_TRUE(server().projectSessions().projectSession(AgentProject::ID("open")));

    // Set before the sync starts, so that its one request is sure to be held.
    holdList = true;
    Logger::Capture log;
    auto running = server().serviceProjectList().syncAgentProjectsWithServer();
    // Waits until the request is really out. Registering "new" earlier would make it a project
    // known before the fetch, and the sync would be right to remove it.
    ASSERT_TRUE(spinUntil([&] { return m_listRequests == 1; }));
    seedRecord("new", AppServerProjectRecord {});
    service->releaseHeld();
    awaitTask(std::move(running));

    struct Case {
        const char* id;
        bool listed;
        bool folderKept;
        bool movedAside;
        bool buildsKept;
    };
    // "new" has no folder and no builds because none were made for it, not because the sync took
    // them; its row is about staying in the registry.
    const Case cases[] = {
        { "pushed", false, false, true, false },
        { "loose", false, false, true, false },
        { "unpushed", true, true, false, true },
        { "open", true, true, false, true },
        { "new", true, false, false, false },
    };
    // Moved folders lie two levels down, in a subfolder of "Orphaned" and there under the
    // project's own identifier, hence the two nested loops.
    std::vector<fs::path> aside;
    if (fs::exists(f->base / "Orphaned"))
        for (const auto& dated : fs::directory_iterator(f->base / "Orphaned"))
            for (const auto& entry : fs::directory_iterator(dated.path()))
                aside.push_back(entry.path());
    for (const auto& c : cases) {
        const AgentProject::ID id(c.id);
        EXPECT_EQ(server().projectRegistry().contains(id), c.listed) << c.id;
        EXPECT_EQ(fs::exists(folder(c.id)), c.folderKept) << c.id;
        const bool moved = std::any_of(aside.begin(), aside.end(), [&](const fs::path& p) { return p.filename() == c.id; });
        EXPECT_EQ(moved, c.movedAside) << c.id;
        EXPECT_EQ(fs::exists(server().agentProvisioning().buildsDirectoryURL(id)), c.buildsKept) << c.id;
    }
    // What was moved is whole: the clone keeps its history.
    const auto pushed = std::find_if(aside.begin(), aside.end(), [](const fs::path& p) { return p.filename() == "pushed"; });
    // Stops the test before the iterator is dereferenced, should the clone not be among the moved
    // folders.
    ASSERT_NE(pushed, aside.end());
    EXPECT_TRUE(fs::exists(*pushed / ".git"));
    EXPECT_EQ(test::readFile(*pushed / "a.txt"), "a");

    std::vector<std::string> lines;
    for (const auto& line : log.records())
        lines.push_back(line.message);
    // The count is of candidates, taken before the checks that hold some back: "pushed", "loose",
    // "unpushed" and "open". Two of these are then kept, and "new" is not among them.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Removing 4 orphaned agent project(s) not found on server"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Keeping orphaned project unpushed: its history has not reached its remote"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Keeping orphaned project open: it is in use"), lines.end());
}

} // namespace
} // namespace vorlix
