// The project server killed at any instant of its work and started again on the same folder:
// what it had made durable must still be there and whole, and it must go on working. Every run
// draws its own random seed and prints it, and VORLIX_DURABILITY_SEED replays one; a seed that
// once found a fault stays as a fixed case, run first every time.
#include "AppServer/Registry/ManifestWriter.h"
#include "ProjectServerClient.h"
#include "Support/Agents/AgentPrograms.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <random>

namespace vorlix::projectServerDurabilityTests {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::spinUntil;
using Fake = test::FakeMessagesServer;
using Clock = std::chrono::steady_clock;

// Seeds whose runs once found a fault, kept so the fault stays mended.
const std::vector<std::uint32_t> fixedSeeds {};

// Where a run stops the server: at the start of one of the fake servers' windows, after a
// random delay (the windows are held briefly so a delay may fall inside them), while git
// commits (seen among the server's children), or after the turn is over (the registry write
// and the metadata sync that follow it).
const std::vector<std::string> windows { "create", "model", "agentWrite", "title", "commit", "gitCommit", "push", "metadataPush", "afterTurn" };

std::chrono::seconds budget()
{
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true" ? std::chrono::seconds(40) : std::chrono::seconds(100);
}

std::string requestsSeen(test::FakeService& service)
{
    std::string seen;
    for (const auto& request : service.http.requests())
        seen += request.method + " " + request.target + "\n";
    return seen;
}

class ProjectServerDurability : public test::GitProjectFixture {
protected:
    void SetUp() override
    {
        GitProjectFixture::SetUp();
        programs.emplace(m_root);
    }
    void TearDown() override
    {
        programs.reset();
        GitProjectFixture::TearDown();
    }

    // One run: a fresh base folder, a project, a turn killed somewhere, a restart, the checks
    // and one more turn.
    // `leaveGitLocks` leaves the locks of a git commit killed between taking them and moving
    // the branch in the project's repository, as a kill of the whole machine can.
    void run(std::uint32_t seed, std::optional<std::string> forcedWindow = std::nullopt, bool leaveGitLocks = false)
    {
        std::mt19937 random(seed);
        auto window = windows[std::uniform_int_distribution<std::size_t>(0, windows.size() - 1)(random)];
        if (forcedWindow)
            window = *forcedWindow;
        // The commit and the agent's write last milliseconds: only a short delay falls inside them.
        const int longest = window == "gitCommit" ? 3 : window == "commit" || window == "agentWrite" ? 40 : 400;
        const auto delay = std::chrono::milliseconds(std::uniform_int_distribution<int>(0, longest)(random));
        std::cout << "[ durability ] seed " << seed << ": stops in \"" << window << "\" after " << delay.count() << " ms" << std::endl;
        SCOPED_TRACE("seed " + std::to_string(seed) + " (" + window + ")");

        const auto root = m_root / ("run-" + std::to_string(seed));
        const auto base = root / "base";
        fs::create_directories(root);
        test::FakeService service(root);
        service.windowHold = std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 150)(random));
        test::writeOfflineCodexConfiguration(base / "CodexConfig");
        const auto folder = base / "Projects" / "p1";
        const std::string first = "struct First {}\n";
        service.messages.enqueue(Fake::toolUse("toolu_first", "Write", JSON { { "file_path", (folder / "First.swift").string() }, { "content", first } }));
        service.messages.enqueue(Fake::text("First is written."));
        service.messages.enqueue(Fake::text("<commit_title>Add First</commit_title>"), test::FakeService::titleMarker);

        // The moment to stop at, once its window has begun.
        std::optional<Clock::time_point> stopAt;
        int modelRequests = 0;
        service.onWindow = [&](const std::string& begun) {
            if (stopAt)
                return;
            const bool writes = begun == "model" && ++modelRequests == 2;
            if (begun == window || (window == "agentWrite" && writes) || (window == "commit" && begun == "title"))
                stopAt = Clock::now() + delay + (window == "commit" ? service.windowHold : std::chrono::milliseconds(0));
        };

        bool created = false;
        bool wroteFirst = false;
        {
            auto host = std::make_unique<test::HostProcess>(base, service, root / "host.log");
            test::HostClient client(host->port());
            awaitTask(client.connection->send(AppServerClientMessage::CreateProject { AgentProject::ID("p1"), "My App" }), std::chrono::seconds(60));
            const auto deadline = Clock::now() + std::chrono::seconds(90);
            bool turnStarted = false;
            bool turnOver = false;
            while (Clock::now() < deadline && !(stopAt && Clock::now() >= *stopAt)) {
                spinUntil([] { return false; }, std::chrono::milliseconds(window == "gitCommit" ? 1 : 10));
                if (window == "gitCommit" && !stopAt && host->runsChildWith("commit"))
                    stopAt = Clock::now() + delay;
                created = created || client.listed("p1");
                if (created && !turnStarted) {
                    turnStarted = true;
                    ASSERT_TRUE(client.open("p1"));
                    awaitTask(client.connection->send(AppServerClientMessage::SendMessage {
                        AgentProject::ID("p1"), std::nullopt, { ContentPart::text("Add First") }, std::nullopt, std::nullopt }));
                }
                if (turnStarted && !turnOver && client.idlesAfterSending > 0) {
                    turnOver = true;
                    if (!stopAt)
                        stopAt = Clock::now() + delay;
                }
            }
            ASSERT_TRUE(stopAt) << "the run never reached its window";
            created = created || client.listed("p1");
            host->kill();
            wroteFirst = fs::exists(folder / "First.swift");
            client.close();
        }
        const auto remoteHead = git(service.projectRemote("p1"), { "rev-parse", "--verify", "-q", "main" }, true);
        if (leaveGitLocks && fs::exists(folder / ".git")) {
            test::writeFile(folder / ".git" / "index.lock", "");
            test::writeFile(folder / ".git" / "refs" / "heads" / "main.lock", "");
        }

        // What the killed server left: a registry that decodes, whole repositories.
        if (fs::exists(base / "Projects.json")) {
            const auto text = test::readFile(base / "Projects.json");
            EXPECT_NO_THROW(static_cast<void>(JSONDecoder::parse(text))) << text;
        }
        if (created) {
            const auto copy = root / "Projects-copy.json";
            fs::copy_file(base / "Projects.json", copy, fs::copy_options::overwrite_existing);
            EXPECT_TRUE(ManifestWriter::loadProjects(copy).contains(AgentProject::ID("p1"))) << test::readFile(copy);
        }
        for (const auto& repository : { folder, base / "Metadata" / "p1" }) {
            if (fs::exists(repository / ".git")) {
                EXPECT_EQ(git(repository, { "fsck", "--no-progress" }, true).find("error"), std::string::npos) << repository;
            }
        }

        // Started again, it serves the project and its next turn completes.
        if (!created)
            return;
        const std::string second = "struct Second {}\n";
        service.onWindow = nullptr;
        service.windowHold = std::chrono::milliseconds(0);
        // Whatever the first turn left unanswered is dropped: the next turn gets its own answers.
        service.messages.dropAnswers();
        service.messages.enqueue(Fake::toolUse("toolu_second", "Write", JSON { { "file_path", (folder / "Second.swift").string() }, { "content", second } }));
        service.messages.enqueue(Fake::text("Second is written."));
        service.messages.enqueue(Fake::text("<commit_title>Add Second</commit_title>"), test::FakeService::titleMarker);
        test::HostProcess host(base, service, root / "host-again.log");
        test::HostClient client(host.port());
        const auto logs = [&] {
            return "The killed host's log:\n" + test::readFile(root / "host.log") + "\nThe next host's log:\n" + test::readFile(root / "host-again.log")
                + "\nProjects.json: " + test::readFile(base / "Projects.json") + "\nThe service's requests:\n" + requestsSeen(service);
        };
        ASSERT_TRUE(client.waitForListed("p1")) << logs();
        ASSERT_TRUE(client.open("p1"));
        ASSERT_TRUE(client.runTurn("p1", "Add Second", std::nullopt)) << logs();
        // What the start found to clear, for the record of the run.
        const auto started = test::readFile(root / "host-again.log");
        for (const auto* cleared : { "Removed the stale git lock", "Removed the unfinished", "Removed the unfinished write" }) {
            std::size_t count = 0;
            for (auto at = started.find(cleared); at != std::string::npos; at = started.find(cleared, at + 1))
                ++count;
            if (count > 0)
                std::cout << "[ durability ] seed " << seed << ": \"" << cleared << "\" " << count << " time(s)" << std::endl;
        }
        EXPECT_TRUE(spinUntil([&] { return git(service.projectRemote("p1"), { "log", "-1", "--format=%s", "main" }, true) == "Add Second"; },
            std::chrono::seconds(60)))
            << test::readFile(root / "host-again.log");
        // Every commit the remote had received is in the history, and nothing the agent wrote is gone.
        if (!remoteHead.empty() && !remoteHead.starts_with("(failed)")) {
            EXPECT_EQ(git(folder, { "merge-base", "--is-ancestor", remoteHead, "HEAD" }, true), "") << remoteHead;
        }
        const auto tree = git(service.projectRemote("p1"), { "ls-tree", "-r", "--name-only", "main" }, true);
        EXPECT_NE(tree.find("Second.swift"), std::string::npos) << tree;
        if (wroteFirst) {
            EXPECT_NE(tree.find("First.swift"), std::string::npos) << tree;
        }
        EXPECT_EQ(git(folder, { "status", "--porcelain" }, true), "");
        if (HasFailure())
            std::cerr << logs() << "\n";
    }

    std::optional<test::AgentProgramResources> programs;
};

TEST_F(ProjectServerDurability, TheLocksOfAKilledGitCommitDoNotStopTheNextTurn)
{
    run(7, "afterTurn", true);
}

TEST_F(ProjectServerDurability, KilledAtAnyInstantItKeepsWhatWasDurableAndGoesOn)
{
    if (const char* replay = std::getenv("VORLIX_DURABILITY_SEED")) {
        run(static_cast<std::uint32_t>(std::strtoul(replay, nullptr, 10)));
        return;
    }
    for (const auto seed : fixedSeeds) {
        run(seed);
        if (HasFatalFailure())
            return;
    }
    const auto end = Clock::now() + budget();
    std::random_device device;
    do {
        run(device());
    } while (!HasFailure() && Clock::now() < end);
}

} // namespace
} // namespace vorlix::projectServerDurabilityTests
