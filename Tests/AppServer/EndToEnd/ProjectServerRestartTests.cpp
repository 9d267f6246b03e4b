// The project server ended by SIGTERM and started again on the same folder: the registry it had
// written is what the next one serves, merged with the service's list, and no start writes a
// smaller registry over the file.
#include "AppServer/Registry/ManifestWriter.h"
#include "ProjectServerClient.h"

#include <gtest/gtest.h>

namespace vorlix::projectServerRestartTests {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::spinUntil;

Conversation conversation(const std::string& id, const std::string& name, std::optional<AIModel::Family> model = std::nullopt)
{
    Conversation made;
    made.id = Conversation::ID(id);
    made.name = name;
    made.createdAt = Date { 700000000 };
    made.lastMessageAt = Date { 700000100 };
    made.model = model;
    return made;
}

void writeRegistry(const fs::path& file, const ManifestWriter::Projects& projects)
{
    fs::create_directories(file.parent_path());
    test::writeFile(file, stringFromData(ManifestWriter::encodeProjects(projects)));
}

class ProjectServerRestart : public test::GitProjectFixture { };

TEST_F(ProjectServerRestart, EveryRecordAndConversationOutlivesTheProcessAndTheFileIsNeverShortened)
{
    const auto base = m_root / "base";
    test::FakeService service(m_root);
    service.projects["p-listed"] = JSON { { "id", "p-listed" }, { "name", "Listed" }, { "created_at", "2020-01-02T03:04:05Z" },
        { "updated_at", "2020-01-02T03:04:05Z" } };

    // What an earlier run left: a project the service lists, with two named conversations, its
    // active one and a model chosen for one of them; and a project the service does not list,
    // whose history has reached no remote, so the sync keeps it.
    AppServerProjectRecord listed;
    listed.name = "Listed";
    listed.accentColor = "orange";
    listed.conversations = { conversation("c1", "Sketch the layout", AIModel::Family::opus), conversation("c2", "Add dark mode") };
    listed.conversationID = Conversation::ID("c2");
    AppServerProjectRecord unlisted;
    unlisted.name = "Kept Here";
    unlisted.conversations = { conversation("c3", "Only on this machine") };
    unlisted.conversationID = Conversation::ID("c3");
    writeRegistry(base / "Projects.json", { { AgentProject::ID("p-listed"), listed }, { AgentProject::ID("p-unlisted"), unlisted } });
    const auto unlistedFolder = base / "Projects" / "p-unlisted";
    fs::create_directories(unlistedFolder);
    test::writeFile(unlistedFolder / "Notes.md", "local work\n");
    git(unlistedFolder, { "init", "-q", "-b", "main" });
    git(unlistedFolder, { "add", "." });
    git(unlistedFolder, { "-c", "user.name=Tester", "-c", "user.email=tester@example.com", "commit", "-q", "-m", "Local work" });

    const auto expectWhole = [&](const test::HostClient& client, const std::string& when) {
        SCOPED_TRACE(when);
        const auto& projects = client.list->state().projects;
        ASSERT_TRUE(projects.contains(AgentProjectID("p-listed")));
        ASSERT_TRUE(projects.contains(AgentProjectID("p-unlisted")));
        const auto& listedNow = projects.at(AgentProjectID("p-listed"));
        EXPECT_EQ(listedNow.conversations, listed.conversations);
        EXPECT_EQ(listedNow.conversationID, listed.conversationID);
        EXPECT_EQ(listedNow.accentColor, listed.accentColor);
        const auto& unlistedNow = projects.at(AgentProjectID("p-unlisted"));
        EXPECT_EQ(unlistedNow.name, "Kept Here");
        EXPECT_EQ(unlistedNow.conversations, unlisted.conversations);
    };
    const auto logs = [&] {
        return "First host:\n" + test::readFile(m_root / "host.log") + "\nSecond host:\n" + test::readFile(m_root / "host-again.log")
            + "\nProjects.json: " + test::readFile(base / "Projects.json");
    };

    std::string written;
    {
        test::HostProcess host(base, service, m_root / "host.log");
        test::HostClient client(host.port());
        ASSERT_TRUE(client.waitForListed("p-listed") && client.waitForListed("p-unlisted")) << logs();
        expectWhole(client, "the first start");
        // A third project, made by this process.
        awaitTask(client.connection->send(AppServerClientMessage::CreateProject { AgentProject::ID("p-new"), "New One" }),
            std::chrono::seconds(60));
        ASSERT_TRUE(client.waitForListed("p-new")) << logs();
        ASSERT_TRUE(spinUntil([&] { return ManifestWriter::loadProjects(base / "Projects.json").size() == 3; }, std::chrono::seconds(30)))
            << logs();
        written = test::readFile(base / "Projects.json");
        client.close();
        host.terminate();
    }
    const auto before = ManifestWriter::loadProjects(base / "Projects.json");

    {
        test::HostProcess host(base, service, m_root / "host-again.log");
        test::HostClient client(host.port());
        ASSERT_TRUE(client.waitForListed("p-listed") && client.waitForListed("p-unlisted") && client.waitForListed("p-new")) << logs();
        expectWhole(client, "the start after SIGTERM");
        EXPECT_EQ(client.list->state().projects.at(AgentProjectID("p-new")).name, "New One");
        client.close();
    }
    EXPECT_TRUE(fs::exists(unlistedFolder / ".git")) << logs();
    const auto after = ManifestWriter::loadProjects(base / "Projects.json");
    ASSERT_EQ(after.size(), before.size()) << logs();
    for (const auto& [projectID, record] : before) {
        SCOPED_TRACE(projectID.rawValue());
        ASSERT_TRUE(after.contains(projectID));
        EXPECT_EQ(after.at(projectID).name, record.name);
        EXPECT_EQ(after.at(projectID).conversations, record.conversations);
        EXPECT_EQ(after.at(projectID).conversationID, record.conversationID);
    }
    EXPECT_GE(test::readFile(base / "Projects.json").size(), written.size()) << logs();
}

} // namespace
} // namespace vorlix::projectServerRestartTests
