#include "ProjectProtocol/Repository/CommitIdentityPolicy.h"
#include "AppServer/Repository/AgentProjectGitRepository.h"
#include "AppServer/Repository/RepositoryPreparation.h"
#include "Base/Settings/UserDefaults.h"
#include "GitProjectFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using Placement = RepositoryPreparation::Placement;

// Git's own trace tells which preparations started git at all.
class RepositoryPreparationPeer : public test::GitProjectFixture {
protected:
    void SetUp() override
    {
        GitProjectFixture::SetUp();
        m_trace = m_root / "git-trace.log";
        setVariable("GIT_TRACE", m_trace.string());
    }

    void TearDown() override
    {
        UserDefaults::standard()->remove(CommitIdentityPolicy::authorNameOverrideKey);
        GitProjectFixture::TearDown();
    }

    // Whether git ran during the preparation.
    bool prepareRanGit(const fs::path& folder, Placement placement = Placement::ownTopLevel)
    {
        std::error_code ignored;
        fs::remove(m_trace, ignored);
        test::awaitTask(RepositoryPreparation::prepare(GitRepository(folder), std::string("tester@example.com"), placement));
        return fs::exists(m_trace);
    }

    std::string configured(const fs::path& folder, const std::string& key) { return git(folder, { "config", "--local", key }, true); }

    fs::path m_trace;
};

TEST_F(RepositoryPreparationPeer, PreparesAgainWheneverTheFolderOrTheIdentityChanged)
{
    const auto folder = m_root / "project";
    fs::create_directories(folder);
    UserDefaults::standard()->set(CommitIdentityPolicy::authorNameOverrideKey, "First Name");

    EXPECT_TRUE(prepareRanGit(folder));
    EXPECT_TRUE(fs::is_directory(folder / ".git"));
    EXPECT_EQ(configured(folder, "user.name"), "First Name");
    EXPECT_EQ(configured(folder, "user.email"), "tester@example.com");
    EXPECT_FALSE(prepareRanGit(folder)) << "nothing changed";

    UserDefaults::standard()->set(CommitIdentityPolicy::authorNameOverrideKey, "Second Name");
    EXPECT_TRUE(prepareRanGit(folder));
    EXPECT_EQ(configured(folder, "user.name"), "Second Name");
    EXPECT_FALSE(prepareRanGit(folder));

    // Any write to the configuration, by git or by hand, counts.
    git(folder, { "config", "user.name", "Someone Else" });
    EXPECT_TRUE(prepareRanGit(folder));
    EXPECT_EQ(configured(folder, "user.name"), "Second Name");
    git(folder, { "config", "core.autocrlf", "false" });
    EXPECT_TRUE(prepareRanGit(folder));

    // A repository removed is made again.
    fs::remove_all(folder / ".git");
    EXPECT_TRUE(prepareRanGit(folder));
    EXPECT_TRUE(fs::is_directory(folder / ".git"));
    EXPECT_EQ(configured(folder, "user.name"), "Second Name");
    EXPECT_FALSE(prepareRanGit(folder));

    // A folder prepared for any work tree is not thereby its own top level.
    const auto other = m_root / "other";
    fs::create_directories(other);
    git(other, { "init", "-q", "-b", "main" });
    EXPECT_TRUE(prepareRanGit(other, Placement::anyWorkTree));
    EXPECT_TRUE(prepareRanGit(other, Placement::ownTopLevel));
    EXPECT_FALSE(prepareRanGit(other, Placement::anyWorkTree));
}

// The remote a push goes to, set by the repository itself, leaves the folder prepared; set for a
// folder not prepared, it prepares nothing.
TEST_F(RepositoryPreparationPeer, TheRemoteAPushSetsKeepsTheFolderPrepared)
{
    const auto folder = m_root / "project";
    fs::create_directories(folder);
    EXPECT_TRUE(prepareRanGit(folder));
    const AgentProjectGitRepository repository(GitRepository(folder), std::string("tester@example.com"));
    test::awaitTask(repository.configureRemote("https://example.com/first.git"));
    EXPECT_EQ(configured(folder, "remote.origin.url"), "https://example.com/first.git");
    EXPECT_FALSE(prepareRanGit(folder)) << "after the remote was added";
    test::awaitTask(repository.configureRemote("https://example.com/second.git"));
    EXPECT_EQ(configured(folder, "remote.origin.url"), "https://example.com/second.git");
    EXPECT_FALSE(prepareRanGit(folder)) << "after the remote was moved";

    const auto unprepared = makeProject("unprepared", { "Start" });
    test::awaitTask(AgentProjectGitRepository(GitRepository(unprepared)).configureRemote("https://example.com/other.git"));
    EXPECT_TRUE(prepareRanGit(unprepared));
}

TEST_F(RepositoryPreparationPeer, NeverRemembersAFolderInsideAnotherRepository)
{
    const auto outer = makeProject("outer", { "Start" });
    const auto inner = outer / "Inner";
    fs::create_directories(inner);

    // Any work tree will do: the outer repository's configuration takes the identity.
    EXPECT_TRUE(prepareRanGit(inner, Placement::anyWorkTree));
    EXPECT_FALSE(fs::exists(inner / ".git"));
    EXPECT_TRUE(prepareRanGit(inner, Placement::anyWorkTree)) << "its configuration is not the folder's own";

    // Its own top level: a repository of its own, remembered from then on.
    EXPECT_TRUE(prepareRanGit(inner, Placement::ownTopLevel));
    EXPECT_TRUE(fs::is_directory(inner / ".git"));
    EXPECT_FALSE(prepareRanGit(inner, Placement::ownTopLevel));
}

} // namespace
} // namespace vorlix
