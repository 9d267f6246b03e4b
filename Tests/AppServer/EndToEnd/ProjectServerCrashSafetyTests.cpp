// The project server killed while it makes or deletes a project, and started again on the same
// folder: whatever instant the kill fell on, the next server lists the project whole or not at
// all, leaves nothing of it that no project lists, and takes its identifier again.
#include "ProjectServerClient.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vorlix::projectServerCrashSafetyTests {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::spinUntil;

const AgentProject::ID p1("p1");

std::string logsOf(const fs::path& root)
{
    return "The killed host's log:\n" + test::readFile(root / "host.log") + "\nThe next host's log:\n"
        + test::readFile(root / "host-again.log");
}

// Every entry of these folders of the base folder that is about the project, hidden ones included.
std::vector<fs::path> leftoversOf(const fs::path& base, const std::string& id)
{
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto* parent : { "Projects", "Builds", "Metadata" }) {
        for (fs::directory_iterator it(base / parent, error), end; !error && it != end; it.increment(error))
            if (it->path().filename().string().find(id) != std::string::npos)
                found.push_back(it->path());
    }
    // What the sync sets aside, by the date of its run.
    for (fs::recursive_directory_iterator it(base / "Orphaned", error), end; !error && it != end; it.increment(error)) {
        if (it.depth() == 1 && it->path().filename() == id)
            found.push_back(it->path());
        if (it.depth() >= 1)
            it.disable_recursion_pending();
    }
    return found;
}

// The folders of the project list as the client sees it, against those on disk: every folder
// is some listed project's.
std::vector<std::string> unlistedFolders(const test::HostClient& client, const fs::path& base)
{
    std::vector<std::string> unlisted;
    std::error_code error;
    for (fs::directory_iterator it(base / "Projects", error), end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        std::error_code statusError;
        if (fs::is_directory(it->symlink_status(statusError)) && !client.listed(name))
            unlisted.push_back(name);
    }
    return unlisted;
}

nlink_t linksOf(const fs::path& folder)
{
    struct stat info { };
    return ::stat(folder.c_str(), &info) == 0 ? info.st_nlink : 0;
}

class ProjectServerCrashSafety : public test::GitProjectFixture { };

// The kill falls while the service is asked to make the project's record: before its answer,
// the server has the scaffold on disk and nothing in its registry. Either the service made
// the record (the project is listed again, with its scaffold), or it never had it (the
// identifier is free and a new creation takes it).
TEST_F(ProjectServerCrashSafety, ACreationKilledMidwayLeavesTheProjectListedOrItsIdentifierFree)
{
    for (const bool serviceMadeIt : { false, true }) {
        SCOPED_TRACE(serviceMadeIt ? "the service made the record" : "the service never had it");
        const auto root = m_root / (serviceMadeIt ? "made" : "lost");
        const auto base = root / "base";
        fs::create_directories(root);
        test::FakeService service(root);
        {
            auto host = std::make_unique<test::HostProcess>(base, service, root / "host.log");
            test::HostClient client(host->port());
            bool killed = false;
            service.onWindow = [&](const std::string& window) {
                if (window == "create" && !killed) {
                    host->kill();
                    killed = true;
                }
            };
            awaitTask(client.connection->send(AppServerClientMessage::CreateProject { p1, "My App" }), std::chrono::seconds(60));
            ASSERT_TRUE(spinUntil([&] { return killed; }, std::chrono::seconds(60))) << test::readFile(root / "host.log");
            service.onWindow = nullptr;
            client.close();
        }
        ASSERT_TRUE(fs::exists(base / "Projects" / "p1" / "Project.json")) << "the kill fell after the scaffold";
        if (!serviceMadeIt)
            service.projects.erase("p1");

        test::HostProcess host(base, service, root / "host-again.log");
        test::HostClient client(host.port());
        ASSERT_TRUE(spinUntil([&] { return client.list->state().hasReceivedSnapshot; }, std::chrono::seconds(60))) << logsOf(root);
        if (serviceMadeIt) {
            ASSERT_TRUE(client.listed("p1")) << logsOf(root);
            EXPECT_EQ(client.list->state().projects.at(p1).name, "My App");
            EXPECT_TRUE(fs::exists(base / "Projects" / "p1" / "App" / "ContentView.swift"));
        } else {
            EXPECT_FALSE(client.listed("p1"));
            awaitTask(client.connection->send(AppServerClientMessage::CreateProject { p1, "Made Again" }), std::chrono::seconds(60));
            ASSERT_TRUE(spinUntil(
                [&] { return client.listed("p1") && client.list->state().projects.at(p1).name == "Made Again"; }, std::chrono::seconds(60)))
                << logsOf(root);
            const auto description = JSONDecoder::parse(test::readFile(base / "Projects" / "p1" / "Project.json"));
            EXPECT_TRUE(description["targets"].contains("Made Again")) << description.dump();
        }
        EXPECT_TRUE(unlistedFolders(client, base).empty()) << logsOf(root);
        // The mark of the creation under way goes once the registry holds the project.
        EXPECT_TRUE(spinUntil([&] { return !fs::exists(base / "Projects" / ".p1.registering"); })) << logsOf(root);
        if (HasFailure())
            return;
    }
}

// The kill falls while the project's folder is being removed, after the service deleted its
// record: nothing of the project is left anywhere, and its identifier makes a new project.
TEST_F(ProjectServerCrashSafety, ADeletionKilledMidwayLeavesNothingOfTheProject)
{
    const auto root = m_root;
    const auto base = root / "base";
    test::FakeService service(root);
    const auto folder = base / "Projects" / "p1";
    const auto assets = folder / "Assets";
    const auto metadata = base / "Metadata" / "p1";
    {
        auto host = std::make_unique<test::HostProcess>(base, service, root / "host.log");
        test::HostClient client(host->port());
        awaitTask(client.connection->send(AppServerClientMessage::CreateProject { p1, "My App" }), std::chrono::seconds(60));
        ASSERT_TRUE(client.waitForListed("p1")) << test::readFile(root / "host.log");
        // A project whose folder takes a while to remove, with its build products and metadata.
        for (int set = 0; set < 200; ++set)
            for (int file = 0; file < 100; ++file)
                test::writeFile(assets / ("set" + std::to_string(set)) / ("image" + std::to_string(file) + ".txt"), "pixels");
        test::writeFile(base / "Builds" / "p1" / "Build.log", "built");
        test::writeFile(metadata / "manifest.json", "{}");
        const auto links = linksOf(assets);

        awaitTask(client.connection->send(AppServerClientMessage::DeleteProject { p1 }), std::chrono::seconds(60));
        // Killed once the removal is under way: the folders have left their places, or part of
        // the project's folder is gone.
        const bool underWay = spinUntil(
            [&] {
                const auto now = linksOf(assets);
                return (!fs::exists(folder) && !fs::exists(metadata)) || (now != 0 && now < links);
            },
            std::chrono::seconds(60));
        host->kill();
        ASSERT_TRUE(underWay) << test::readFile(root / "host.log");
        ASSERT_FALSE(service.projects.contains("p1")) << "the service deleted its record";
        client.close();
    }

    test::HostProcess host(base, service, root / "host-again.log");
    test::HostClient client(host.port());
    ASSERT_TRUE(spinUntil([&] { return client.list->state().hasReceivedSnapshot; }, std::chrono::seconds(60))) << logsOf(root);
    EXPECT_FALSE(client.listed("p1"));
    std::string left;
    for (const auto& path : leftoversOf(base, "p1"))
        left += path.string() + "\n";
    EXPECT_EQ(left, "") << logsOf(root);
    EXPECT_TRUE(unlistedFolders(client, base).empty()) << logsOf(root);

    awaitTask(client.connection->send(AppServerClientMessage::CreateProject { p1, "Made Again" }), std::chrono::seconds(60));
    ASSERT_TRUE(spinUntil([&] { return client.listed("p1"); }, std::chrono::seconds(60))) << logsOf(root);
    EXPECT_TRUE(fs::exists(folder / "Project.json"));
    EXPECT_FALSE(fs::exists(assets)) << "the new project starts from its scaffold alone";
    EXPECT_FALSE(fs::exists(metadata / "manifest.json"));
}

} // namespace
} // namespace vorlix::projectServerCrashSafetyTests
