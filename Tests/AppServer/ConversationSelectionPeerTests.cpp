// Choosing a project's conversation and a conversation's model: what is saved, who is told,
// and, for a project imported from GitHub, the branch the working tree follows (real git, with
// "origin" served over smart HTTP).
#include "AppServer/Connection/AppServerConnectionState.h"
#include "AppServer/Projects/ProjectTracking.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "GitHubServiceFixture.h"
#include "Support/AppServer/TurnRunnerAccess.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::spinUntil;
using Message = AppServerClientMessage;

Conversation onBranch(const std::string& id, std::optional<std::string> branch)
{
    Conversation made { Conversation::ID(id), "Chat " + id, Date {}, Date {} };
    made.branch = std::move(branch);
    return made;
}

class ConversationSelection : public test::GitHubServiceFixture {
protected:
    const AgentProject::ID projectID { "p1" };
    test::ObservedAppServer* server = nullptr;
    test::QueueSubscriber subscriber;
    fs::path folder;

    void SetUp() override
    {
        GitProjectFixture::SetUp();
        startServer("[]");
        server = f->server.get();

        // "origin" with "main" and a conversation's branch "feature"; the project is its clone.
        const auto origin = serveOrigin();
        const auto seed = makeProject("seed", { "first" });
        remoteGit(seed, { "push", "-q", origin, "main" });
        git(seed, { "checkout", "-q", "-b", "feature" });
        test::writeFile(seed / "feature.txt", "feature\n");
        git(seed, { "add", "-A" });
        git(seed, { "commit", "-q", "-m", "feature work" });
        remoteGit(seed, { "push", "-q", origin, "feature" });
        folder = server->agentProvisioning().projectDirectoryURL(projectID);
        fs::create_directories(folder.parent_path());
        remoteGit(m_root, { "clone", "-q", origin, folder.string() });
        git(folder, { "config", "user.name", "Tester" });
        git(folder, { "config", "user.email", "tester@example.com" });

        subscriber.open(*server);
        subscriber.subscribe(*server, "transcript", "transcript", TranscriptSubscription { AgentProjectID("p1") });
        test::drainEvents();
    }

    void TearDown() override
    {
        if (f) {
            awaitTask(server->projectSessions().projectSession(projectID)->waitForGitWork());
            ASSERT_TRUE(spinUntil([&] { return !server->projectTracking().hasPendingRefresh(projectID); }));
        }
        f.reset();
        test::drainEvents();
        GitProjectFixture::TearDown();
    }

    void seedRecord(bool imported, std::optional<std::string> active)
    {
        auto record = imported ? test::ServerFixture::gitHubProject() : test::ServerFixture::localProject();
        record.conversations = { onBranch("c-main", "main"), onBranch("c-feature", "feature"), onBranch("c-none", std::nullopt) };
        if (active)
            record.conversationID = Conversation::ID(*active);
        server->projectRegistry().registerProject(projectID, record);
    }

    std::string branch() { return git(folder, { "branch", "--show-current" }); }

    // The service holds no metadata repository for the project: each metadata sync asks it for
    // one, is refused, and goes no further. The service's metadata remote is not what is shown
    // here.
    std::size_t metadataSyncs() const
    {
        const auto& requests = service->requests();
        return std::count_if(requests.begin(), requests.end(),
            [](const HTTPServerRequest& request) { return request.path.ends_with("/repo/p1/metadata/info/refs"); });
    }

    // The snapshots the subscriber got since the last look, as the active conversation each names.
    std::vector<std::string> snapshots()
    {
        std::vector<std::string> active;
        for (const auto& event : subscriber.take()) {
            const auto payload = JSON::parse(event.substr(event.find(' ') + 1));
            if (payload.contains("snapshot"))
                active.push_back(payload["snapshot"].value("activeConversationID", "(none)"));
        }
        return active;
    }

    // Whether Projects.json was written since it was last removed.
    bool saved()
    {
        awaitTask(server->projectRegistry().manifestWriter().flush());
        const bool written = fs::exists(server->projectRegistry().manifestWriter().fileURL());
        fs::remove(server->projectRegistry().manifestWriter().fileURL());
        return written;
    }
};

TEST_F(ConversationSelection, TheActiveConversationIsSavedToldAndItsBranchFollowedOnlyWhenItDiffers)
{
    struct Case {
        const char* name;
        bool imported;
        // The branch the server last saw the repository on; none: never read.
        std::optional<std::string> knownBranch;
        std::optional<std::string> chosen;
        // The branch checked out afterwards.
        std::string branch;
    };
    const Case cases[] = {
        { "clearing it", true, "main", std::nullopt, "main" },
        { "its branch is the one seen", true, "main", "c-main", "main" },
        { "another branch than the one seen", true, "main", "c-feature", "feature" },
        { "no branch seen yet", true, std::nullopt, "c-main", "main" },
        { "a conversation without a branch", true, "feature", "c-none", "feature" },
        // The server may know of a conversation the record does not list yet.
        { "an unknown conversation", true, "main", "c-unknown", "main" },
        { "a project not from GitHub", false, "main", "c-feature", "main" },
    };
    // An edit in the working tree that the checkouts must carry, never lose.
    test::writeFile(folder / "notes.txt", "uncommitted\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        awaitTask(server->projectSessions().projectSession(projectID)->waitForGitWork());
        ASSERT_TRUE(spinUntil([&] { return !server->projectTracking().hasPendingRefresh(projectID); }));
        git(folder, { "checkout", "-q", c.knownBranch.value_or("main") });
        server->projectTracking().removeProject(projectID);
        if (c.knownBranch)
            server->projectTracking().setCurrentBranchName(projectID, *c.knownBranch);
        seedRecord(c.imported, "c-feature");
        snapshots();
        fs::remove(server->projectRegistry().manifestWriter().fileURL());
        const auto syncs = metadataSyncs();

        awaitTask(subscriber.connection->send(
            Message::SetActiveConversation { AgentProjectID("p1"), c.chosen ? std::optional(Conversation::ID(*c.chosen)) : std::nullopt }));
        awaitTask(server->projectSessions().projectSession(projectID)->waitForGitWork());
        ASSERT_TRUE(spinUntil([&] { return metadataSyncs() == syncs + 1; }));

        EXPECT_EQ(server->projectRegistry().record(projectID)->conversationID,
            c.chosen ? std::optional(Conversation::ID(*c.chosen)) : std::nullopt);
        EXPECT_TRUE(saved());
        EXPECT_EQ(snapshots(), (std::vector<std::string> { c.chosen.value_or("(none)") }));
        EXPECT_EQ(branch(), c.branch);
        EXPECT_EQ(test::readFile(folder / "notes.txt"), "uncommitted\n");
    }
}

TEST_F(ConversationSelection, AModelIsStoredOnceForAConversationTheRecordLists)
{
    seedRecord(true, "c-main");
    fs::remove(server->projectRegistry().manifestWriter().fileURL());
    const struct {
        const char* name;
        std::string conversation;
        AIModel::Family model;
        bool saved;
    } cases[] = {
        { "a new family", "c-main", AIModel::Family::opus, true },
        { "the same family again", "c-main", AIModel::Family::opus, false },
        { "a conversation the record lacks", "c-unknown", AIModel::Family::haiku, false },
        { "another conversation", "c-feature", AIModel::Family::haiku, true },
    };
    for (const auto& c : cases) {
        awaitTask(subscriber.connection->send(Message::SetConversationModel { AgentProjectID("p1"), Conversation::ID(c.conversation), c.model }));
        EXPECT_EQ(saved(), c.saved) << c.name;
        EXPECT_EQ(snapshots().size(), c.saved ? 1u : 0u) << c.name;
    }
    EXPECT_EQ(test::turnRunner(*server).conversationModel(projectID, Conversation::ID("c-main")), AIModel::Family::opus);
    EXPECT_EQ(test::turnRunner(*server).conversationModel(projectID, Conversation::ID("c-feature")), AIModel::Family::haiku);
    EXPECT_FALSE(test::turnRunner(*server).conversationModel(projectID, Conversation::ID("c-none")));
    EXPECT_FALSE(test::turnRunner(*server).conversationModel(AgentProject::ID("p2"), Conversation::ID("c-main")));
    // Choosing a model checks nothing out.
    EXPECT_EQ(branch(), "main");
}

} // namespace
} // namespace vorlix
