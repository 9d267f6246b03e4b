// Where the conversation-metadata repository's pushes go, against real git and a service whose
// metadata remote is git's HTTP backend.
#include "AppServer/Metadata/MetadataGitRepository.h"
#include "ProjectOpenTestSupport.h"
#include "Support/HangUpServer.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::writeFile;

using MetadataRemote = test::ProjectOpenFixture;

// The metadata repository's own configuration is in a folder every agent can write, and so are
// the user's global git files: a push URL or a rewrite of the service's URL there, or a proxy in
// the user's, sends none of the session's pushes elsewhere. The service gets each one.
TEST_F(MetadataRemote, ThePushesReachTheServiceWhateverTheRepositoryOrTheUserConfigures)
{
    test::HangUpServer elsewhere(0);
    const std::string elsewhereURL = "http://127.0.0.1:" + std::to_string(elsewhere.port());
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> repositoryKeys; // "%s" in a key: the service's URL
        std::string userFile;
    } cases[] = {
        { "a push URL of the repository's", { { "remote.origin.pushurl", elsewhereURL + "/taken" } }, "" },
        { "a rewrite of the service's URL", { { "url." + elsewhereURL + "/taken.insteadOf", "%s" } }, "" },
        { "a rewrite of the service's URL for pushes", { { "url." + elsewhereURL + "/taken.pushInsteadOf", "%s" } }, "" },
        { "a push URL of the user's", {}, "[remote \"origin\"]\n\tpushurl = " + elsewhereURL + "/taken\n" },
        { "a proxy of the user's", {}, "[http]\n\tproxy = " + elsewhereURL + "\n" },
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "m" + std::to_string(++number);
        const auto remote = m_root / "service" / "repo" / id / "metadata";
        fs::create_directories(remote.parent_path());
        git(m_root, { "init", "-q", "--bare", "-b", "main", remote.string() });
        AppServerProjectRecord record;
        record.conversations.push_back(Conversation { Conversation::ID("a"), "First name", Date {}, Date {} });
        server().projectRegistry().registerProject(AgentProject::ID(id), record);
        auto coordinator = server().metadataSync().coordinator(AgentProject::ID(id));
        ASSERT_TRUE(coordinator);
        awaitTask(coordinator->backfillExistingConversations({ record.conversations, record.conversationID }));
        ASSERT_NE(git(remote, { "show", "main:manifest.json" }).find("First name"), std::string::npos);

        const auto folder = MetadataGitRepository::directoryURL(server().environment().baseDirectoryURL, id);
        const auto serviceURL = git(*folder, { "config", "--get", "remote.origin.url" });
        for (auto [key, value] : c.repositoryKeys) {
            if (value == "%s")
                value = serviceURL;
            git(*folder, { "config", "--add", key, value });
        }
        if (!c.userFile.empty())
            writeFile(m_root / "home" / ".gitconfig", c.userFile);
        record.conversations[0].name = "Renamed";
        const auto diverted = elsewhere.requestLines().size();
        try {
            awaitTask(coordinator->syncRename({ record.conversations, record.conversationID }, "a"));
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
        fs::remove(m_root / "home" / ".gitconfig");

        EXPECT_NE(git(remote, { "show", "main:manifest.json" }).find("Renamed"), std::string::npos);
        EXPECT_EQ(elsewhere.requestLines().size(), diverted) << elsewhere.requestLines().back();
        // The repository's local view of the service is the service's.
        EXPECT_EQ(git(*folder, { "rev-parse", "refs/remotes/origin/main" }), git(remote, { "rev-parse", "main" }));
    }
}

} // namespace
} // namespace vorlix
