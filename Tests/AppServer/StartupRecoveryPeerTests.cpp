// What a server killed mid-work leaves behind, as the next server's start finds it: real git
// repositories with the lock files of killed commands, the temporary files of whole-file
// writes, and the folders of unfinished clones and imports. Only the server's own leftovers go.
#include "AppServer/Registry/ManifestWriter.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Open/StartupRecovery.h"
#include "AppServerTestSupport.h"
#include "GitProjectFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace vorlix::startupRecoveryPeerTests {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::writeFile;

constexpr const char* uuid = "0f8c2a4e-1b3d-4c5e-9f70-a1b2c3d4e5f6";

// A process of this user working in a folder until it is stopped by its pid.
class Worker {
public:
    explicit Worker(const fs::path& folder)
    {
        m_pid = ::fork();
        if (m_pid == 0) {
            if (::chdir(folder.c_str()) == 0)
                ::execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Until the child is in the folder, the scan could miss it.
        const auto cwd = fs::path("/proc") / std::to_string(m_pid) / "cwd";
        test::spinUntil([&] {
            std::error_code error;
            return fs::read_symlink(cwd, error) == folder;
        });
    }
    ~Worker()
    {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

private:
    pid_t m_pid = -1;
};

class StartupRecoveryPeer : public test::GitProjectFixture {
protected:
    fs::path base() const { return m_root / "base"; }

    fs::path repository(const fs::path& folder)
    {
        initRepository(folder, { "First" });
        return folder;
    }
};

TEST_F(StartupRecoveryPeer, TheServersOwnLeftoversGoAtStartAndEverythingElseStays)
{
    const auto p1 = repository(base() / "Projects" / "p1");
    const auto metadata = repository(base() / "Metadata" / "p1");
    // A commit killed with the server: its index lock and the lock of the branch it moved.
    writeFile(p1 / ".git" / "index.lock", "");
    writeFile(p1 / ".git" / "refs" / "heads" / "main.lock", "");
    writeFile(metadata / ".git" / "index.lock", "");
    writeFile(metadata / ".git" / "config.lock", "");

    const std::vector<fs::path> removed {
        base() / ".Projects.json.tmp-AbCd0123",
        p1 / "Sources" / ".View.swift.tmp-Zz9Yy8Xx",
        p1 / (std::string(".Art.import-") + uuid) / "image.png",
        base() / "Projects" / ".VorlixClone-p2" / ".git" / "HEAD",
        base() / "Metadata" / (std::string(".p9.clone-") + uuid) / ".git" / "HEAD",
        metadata / "sessions" / ".c1.json.tmp-AbCd0123",
        metadata / ".manifest.json.tmp-AbCd0123",
        base() / "CodexConfig" / ".session_index.jsonl.tmp-AbCd0123",
        base() / "ClaudeConfig" / "projects" / "-p1" / ".c1.jsonl.tmp-AbCd0123",
    };
    const std::vector<fs::path> kept {
        p1 / "notes.tmp-AbCd0123",
        p1 / ".View.swift.tmp-short",
        p1 / (std::string(".Art.import-") + "not-a-uuid") / "image.png",
        p1 / ".git" / "objects" / ".x.tmp-AbCd0123",
        base() / "Projects" / ".VorlixSetAside-p3-Ab12Cd" / "App.swift",
        base() / "Builds" / "p1" / ".x.tmp-AbCd0123",
        base() / "Metadata" / ".p9.clone-" / "HEAD",
    };
    for (const auto& path : removed)
        writeFile(path, "partial");
    for (const auto& path : kept)
        writeFile(path, "kept");

    Logger::Capture logs;
    test::ServerFixture f;

    for (const auto& path : removed)
        EXPECT_FALSE(fs::exists(path)) << path;
    for (const auto& folder : { p1 / (std::string(".Art.import-") + uuid), base() / "Projects" / ".VorlixClone-p2" })
        EXPECT_FALSE(fs::exists(folder)) << folder;
    for (const auto& path : kept)
        EXPECT_EQ(test::readFile(path), "kept") << path;
    for (const auto* lock : { "index.lock", "refs/heads/main.lock" })
        EXPECT_FALSE(fs::exists(p1 / ".git" / lock)) << lock;
    EXPECT_TRUE(logs.contains("Removed the stale git lock " + (f.base / "Projects" / "p1" / ".git" / "index.lock").string()));
    EXPECT_TRUE(logs.contains("Removed the unfinished clone " + (f.base / "Projects" / ".VorlixClone-p2").string()));

    // The repositories work again.
    writeFile(p1 / "Second.swift", "print(2)\n");
    git(p1, { "add", "-A" });
    git(p1, { "commit", "-q", "-m", "Add Second.swift" });
    EXPECT_EQ(git(p1, { "log", "-1", "--format=%s" }), "Add Second.swift");
    EXPECT_EQ(git(metadata, { "config", "user.name" }), "Tester");
}

// A creation killed before the registry on disk held its project leaves the folder marked, and
// a deletion killed before it ended leaves the folders it had moved aside: the next start adopts
// the one and removes the others. A folder nothing marks is no creation of this server's (one
// kept at sign-out for its unpushed history, say) and stays unlisted.
TEST_F(StartupRecoveryPeer, AKilledCreationsFolderIsAdoptedAndAKilledDeletionsFoldersGo)
{
    AppServerProjectRecord listed;
    listed.name = "Listed";
    writeFile(base() / "Projects.json", stringFromData(ManifestWriter::encodeProjects({ { AgentProject::ID("listed"), listed } })));
    const auto projects = base() / "Projects";
    writeFile(projects / "made" / "Project.json", "{}");
    writeFile(projects / "listed" / "App.swift", "mine");
    fs::create_directories(projects / "empty");
    writeFile(projects / "kept" / "Notes.md", "unpushed");
    for (const auto* id : { "made", "listed", "empty", "gone" })
        writeFile(projects / (std::string(".") + id + ".registering"), "");
    const auto sideName = std::string(".p1.delete-") + uuid;
    const std::vector<fs::path> deleted { projects / sideName, base() / "Builds" / sideName, base() / "Metadata" / sideName };
    for (const auto& folder : deleted)
        writeFile(folder / ".git" / "HEAD", "partial");
    const auto notOurs = projects / ".p1.delete-not-a-uuid" / "App.swift";
    writeFile(notOurs, "kept");

    Logger::Capture logs;
    test::ServerFixture f;
    const auto& registry = f.server->projectRegistry();
    ASSERT_TRUE(registry.record(AgentProject::ID("made")));
    EXPECT_EQ(registry.record(AgentProject::ID("made"))->name, "Project") << "named by its description at the next list";
    EXPECT_EQ(registry.record(AgentProject::ID("listed"))->name, "Listed");
    for (const auto* id : { "empty", "gone", "kept" })
        EXPECT_FALSE(registry.contains(AgentProject::ID(id))) << id;
    EXPECT_EQ(registry.projects().size(), 2u);
    EXPECT_TRUE(logs.contains("Adopted the project folder " + (f.base / "Projects" / "made").string() + " that the registry lacked"));
    for (const auto* id : { "made", "listed", "empty", "gone" })
        EXPECT_FALSE(fs::exists(projects / (std::string(".") + id + ".registering"))) << id;
    EXPECT_FALSE(fs::exists(projects / "empty"));
    EXPECT_EQ(test::readFile(projects / "listed" / "App.swift"), "mine");
    EXPECT_EQ(test::readFile(projects / "kept" / "Notes.md"), "unpushed");
    for (const auto& folder : deleted) {
        EXPECT_FALSE(fs::exists(folder)) << folder;
        EXPECT_TRUE(logs.contains("Removed the unfinished deletion " + (f.base / folder.lexically_relative(base())).string())) << folder;
    }
    EXPECT_EQ(test::readFile(notOurs), "kept");
    awaitTask(f.server->projectRegistry().manifestWriter().flush());
    EXPECT_TRUE(ManifestWriter::loadProjects(base() / "Projects.json").contains(AgentProject::ID("made")));
}

// A project whose identifier has the form of a leftover is a project all the same: the registry
// names it, so the start recovers its folder as every project's and removes none of its folders.
TEST_F(StartupRecoveryPeer, AFolderTheRegistryNamesIsAProjectsWhateverItsName)
{
    const std::vector<std::string> ids { std::string(".p1.delete-") + uuid, ".VorlixClone-p2", std::string(".p3.clone-") + uuid };
    AppServerProjectRecord listed;
    listed.name = "Listed";
    ManifestWriter::Projects registered;
    for (const auto& id : ids)
        registered.emplace(AgentProject::ID(id), listed);
    writeFile(base() / "Projects.json", stringFromData(ManifestWriter::encodeProjects(registered)));
    for (const auto& id : ids) {
        const auto folder = repository(base() / "Projects" / id);
        writeFile(folder / ".git" / "index.lock", "");
        writeFile(base() / "Builds" / id / "App.app" / "Info.plist", "built");
        writeFile(base() / "Metadata" / id / "manifest.json", "{}");
    }

    Logger::Capture logs;
    test::ServerFixture f;
    for (const auto& id : ids) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(f.server->projectRegistry().contains(AgentProject::ID(id)));
        EXPECT_EQ(test::readFile(base() / "Projects" / id / "file0.txt"), "First\n");
        EXPECT_EQ(test::readFile(base() / "Builds" / id / "App.app" / "Info.plist"), "built");
        EXPECT_EQ(test::readFile(base() / "Metadata" / id / "manifest.json"), "{}");
        EXPECT_FALSE(fs::exists(base() / "Projects" / id / ".git" / "index.lock"));
    }
    EXPECT_FALSE(logs.contains("Removed the unfinished"));
}

TEST_F(StartupRecoveryPeer, ALockStaysWhileAProcessOfOursWorksInItsRepository)
{
    const auto p1 = repository(m_root / "p1");
    writeFile(p1 / ".git" / "index.lock", "");
    {
        Worker worker(p1);
        EXPECT_TRUE(StartupRecovery::removeAbandonedGitLocks(p1).empty());
        EXPECT_TRUE(fs::exists(p1 / ".git" / "index.lock"));
    }
    EXPECT_EQ(StartupRecovery::removeAbandonedGitLocks(p1), std::vector<fs::path> { p1 / ".git" / "index.lock" });
    // Without a repository, or without locks, there is nothing to do.
    EXPECT_TRUE(StartupRecovery::removeAbandonedGitLocks(p1).empty());
    EXPECT_TRUE(StartupRecovery::removeAbandonedGitLocks(m_root / "missing").empty());
}

} // namespace
} // namespace vorlix::startupRecoveryPeerTests
