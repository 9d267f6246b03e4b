// Registry records brought up to date from their project folders before a project-list
// snapshot: the older conversation form, the placeholder name and the newest file's date.
#include "AppServerTestSupport.h"
#include "AppServer/Sync/ServiceProjectList.h"
#include "GitProjectFixture.h"

#include "Base/Async/Clock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;

class CountingServer : public test::ObservedAppServer {
public:
    template<class... Arguments>
    explicit CountingServer(Arguments&&... arguments) : ObservedAppServer(std::forward<Arguments>(arguments)...)
    {
        test::registry(*this).watchSaves([this] { ++saves; });
    }
    int saves = 0;
};

// Every entry of the folder, and the folder, modified at `unixSeconds`.
void setModified(const fs::path& folder, double unixSeconds)
{
    const timespec when { time_t(unixSeconds), 0 };
    const timespec times[2] = { when, when };
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        ASSERT_EQ(::utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << entry.path();
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
}

std::string description(const JSON& properties, const std::string& targetKey = "MyApp")
{
    JSON targets = JSON::object();
    targets["Widget"] = JSON { { "type", "app-extension" }, { "info", { { "properties", { { "CFBundleDisplayName", "Not the app" } } } } } };
    targets[targetKey] = JSON { { "type", "application" }, { "info", { { "properties", properties } } } };
    return JSON { { "targets", targets } }.dump();
}

class RegistryRepair : public ::testing::Test {
protected:
    test::ServerFixture f { VorlixClientEnvironment::makeLocal(1), [](ServiceSession session, std::string email, AppServer::Environment environment) {
                               return std::make_unique<CountingServer>(std::move(session), std::move(email), std::move(environment));
                           } };
    CountingServer& server() { return static_cast<CountingServer&>(*f.server); }
    fs::path folder(const std::string& id) { return server().agentProvisioning().projectDirectoryURL(AgentProject::ID(id)); }
    void seedRecord(const std::string& id, AppServerProjectRecord record)
    {
        server().projectRegistry().registerProject(AgentProject::ID(id), std::move(record));
    }
    const AppServerProjectRecord& record(const std::string& id) { return *server().projectRegistry().record(AgentProject::ID(id)); }
    static AppServerProjectRecord named(std::string name)
    {
        AppServerProjectRecord record;
        record.name = std::move(name);
        return record;
    }
};

TEST_F(RegistryRepair, RecordsAreConvertedNamedAndDatedFromTheirFoldersAndSavedOnce)
{
    AppServerProjectRecord legacy;
    legacy.name = "Legacy";
    legacy.conversationID = Conversation::ID("c1");
    seedRecord("legacy", legacy);
    AppServerProjectRecord both = legacy;
    Conversation existing;
    existing.id = Conversation::ID("c2");
    existing.name = "Kept";
    both.conversations = { existing };
    seedRecord("both", both);

    seedRecord("display", named("Project"));
    test::writeFile(folder("display") / "Project.json", description({ { "CFBundleDisplayName", "Shown" }, { "CFBundleName", "Bundle" } }));
    seedRecord("bundleName", named("Project"));
    test::writeFile(folder("bundleName") / "Project.json", description({ { "CFBundleDisplayName", "" }, { "CFBundleName", "Bundle" } }));
    seedRecord("targetKey", named("Project"));
    test::writeFile(folder("targetKey") / "Project.json", description(JSON::object(), "Target Key"));
    seedRecord("noDescription", named("Project"));
    seedRecord("letterCase", named("project"));
    test::writeFile(folder("letterCase") / "Project.json", description({ { "CFBundleDisplayName", "Shown" } }));
    seedRecord("malformed", named("Project"));
    test::writeFile(folder("malformed") / "Project.json", "{ not json");

    // Files older than the record's date: the folder's date still wins. Hidden entries do not count.
    AppServerProjectRecord dated = named("Dated");
    dated.updatedAt = Date::fromUnix(2'000'000'000);
    seedRecord("dated", dated);
    test::writeFile(folder("dated") / "App" / "App.swift", "let x = 1");
    test::writeFile(folder("dated") / "README.md", "r");
    setModified(folder("dated"), 1'500'000'000);
    test::writeFile(folder("dated") / ".hidden", "h");

    const Date before = Clock::current().wallNow();
    server().saves = 0;
    awaitTask(server().serviceProjectList().loadProjectsFromDisk());
    const Date after = Clock::current().wallNow();

    ASSERT_EQ(record("legacy").conversations.size(), 1u);
    const auto& converted = record("legacy").conversations.front();
    struct Case {
        const char* name;
        bool holds;
    };
    const Case cases[] = {
        { "the single conversation becomes the list", converted.id == Conversation::ID("c1") && converted.name.empty() && !converted.model
                  && !converted.branch && !converted.latestTurnUsage },
        { "made now", before <= converted.createdAt && converted.lastMessageAt <= after && converted.createdAt <= converted.lastMessageAt },
        { "the single conversation's identifier stays", record("legacy").conversationID == Conversation::ID("c1") },
        { "a record holding conversations keeps them", record("both").conversations == both.conversations },
        { "the display name names the project", record("display").name == "Shown" },
        { "then the bundle name", record("bundleName").name == "Bundle" },
        { "then the application target's key", record("targetKey").name == "Target Key" },
        { "no description keeps the placeholder", record("noDescription").name == "Project" },
        { "a malformed description keeps the placeholder", record("malformed").name == "Project" },
        { "only the exact placeholder is replaced", record("letterCase").name == "project" },
        { "the newest file dates the record, even when older", record("dated").updatedAt == Date::fromUnix(1'500'000'000) },
        { "a folder that is missing leaves the date", !record("legacy").updatedAt },
        { "no record is added", server().projectRegistry().projects().size() == 9u },
    };
    for (const auto& c : cases)
        EXPECT_TRUE(c.holds) << c.name;
    EXPECT_EQ(server().saves, 1);

    awaitTask(server().projectRegistry().manifestWriter().flush());
    const auto saved = JSONDecoder::parse(test::readFile(f.base / "Projects.json"));
    EXPECT_EQ(saved["display"]["name"], "Shown");
    EXPECT_EQ(saved["legacy"]["conversations"].size(), 1u);
}

TEST_F(RegistryRepair, NothingToChangeWritesNothing)
{
    AppServerProjectRecord plain = named("Plain");
    plain.updatedAt = Date::fromUnix(1'600'000'000);
    seedRecord("plain", plain);
    seedRecord("placeholder", named("Project"));
    // A folder with nothing visible in it gives no date.
    test::writeFile(folder("placeholder") / ".git" / "HEAD", "ref: refs/heads/main\n");
    const auto registry = server().projectRegistry().projects();

    server().saves = 0;
    awaitTask(server().serviceProjectList().loadProjectsFromDisk());

    EXPECT_EQ(server().saves, 0);
    EXPECT_EQ(server().projectRegistry().projects(), registry);
    EXPECT_FALSE(fs::exists(f.base / "Projects.json"));
}

} // namespace
} // namespace vorlix
