#include "ProjectProtocol/Connection/AppServerConnection.h"
#include "AppServer/Connection/AppServerConnectionState.h"
#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Connection/FairEventStream.h"
#include "AppServer/Connection/LocalAppClient.h"
#include "ProjectProtocol/LocalFiles/ProjectFileReading.h"
#include "AppServer/Registry/ProjectFileScan.h"
#include "AppServer/Projects/ProjectFiles.h"
#include "AppServer/Projects/ProjectTracking.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "ProjectProtocol/Subscriptions/FileSubscriptions.h"
#include "AppServerTestSupport.h"
#include "Base/Logging/Logger.h"
#include "Base/Process/Process.h"
#include "Support/AppServer/FunctionAgent.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/AppServer/SimulatorOperationsFake.h"
#include "Support/AwaitTask.h"
#include "Support/HttpTestServer.h"
#include "Support/AppServer/StandaloneSessionProjects.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::HttpResponse;
using test::HttpTestServer;
using test::spinUntil;

constexpr const char* projectAnswer
    = R"({"project":{"id":"p1","name":"Weather","created_at":"2025-03-01T10:00:00Z","updated_at":"2025-03-02T10:00:00Z"}})";

std::string descriptionNamed(const std::string& displayName)
{
    return R"({"targets":{"Weather":{"type":"application","sources":["App"],"info":{"properties":{"CFBundleDisplayName":")" + displayName
        + R"("}}}}})";
}

void writeRescanFile(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// The platforms RescanningServer answers and the changes it notes, held before the server so
// that they are there for as long as its simulator sessions are.
struct ScriptedPlatformRecords {
    std::optional<SupportedPlatforms> platforms;
    int platformQuestions = 0;
    std::vector<SupportedPlatforms> platformChanges;

    Task<std::optional<SupportedPlatforms>> answerPlatforms()
    {
        ++platformQuestions;
        auto answer = platforms;
        co_return answer;
    }
};

// The server with its platform detection scripted and its rescans counted.
class RescanningServer : public ScriptedPlatformRecords, public AppServer {
public:
    RescanningServer(ServiceSession session, std::string commitAuthorEmail, Environment environment)
        : AppServer(std::move(session), std::move(commitAuthorEmail),
            test::inFrontOfSimulator(
                std::move(environment), [records = static_cast<ScriptedPlatformRecords*>(this)](SimulatorOperations& next) {
                    return std::make_unique<ScriptedPlatforms>(next, *records);
                }))
    {
        AppServerTestAccess::projectFiles(*this).watchSteps([this](ProjectFiles::Step step, const AgentProject::ID&) {
            if (step == ProjectFiles::Step::rescanEnded)
                ++rescansDone;
        });
    }

    int rescansDone = 0;

private:
    // The platforms answered as scripted, and their changes noted instead of carried out.
    class ScriptedPlatforms : public test::PassingSimulatorOperations {
    public:
        ScriptedPlatforms(SimulatorOperations& next, ScriptedPlatformRecords& records)
            : PassingSimulatorOperations(next)
            , m_records(records)
        { }
        Task<std::optional<SupportedPlatforms>> resolveSupportedPlatforms(AgentProject::ID, fs::path, std::stop_token) override
        {
            return m_records.answerPlatforms();
        }
        void supportedPlatformsDidChange(const AgentProject::ID&, const SupportedPlatforms& changed) override
        {
            m_records.platformChanges.push_back(changed);
        }

    private:
        ScriptedPlatformRecords& m_records;
    };
};

std::vector<std::string> payloadsStartingWith(const std::vector<std::string>& texts, std::string_view prefix)
{
    std::vector<std::string> found;
    for (const auto& text : texts)
        if (text.starts_with(prefix))
            found.push_back(text);
    return found;
}

class ProjectRescan : public ::testing::Test {
protected:
    const AgentProject::ID projectID { "p1" };
    HttpTestServer service;
    fs::path base = test::temporaryRoot() / "base";
    fs::path folder = base / "Projects" / "p1";
    std::unique_ptr<RescanningServer> server;
    test::QueueSubscriber subscriber;
    test::ScopedVariable ceiling { "GIT_CEILING_DIRECTORIES", test::temporaryRoot().parent_path().string() };

    void SetUp() override
    {
        writeRescanFile(folder / "Project.json", descriptionNamed("Weather"));
        writeRescanFile(folder / "App/Main.swift", "print(1)\n");
        writeRescanFile(folder / "App/Other.swift", "other\n");
        run({ "git", "init", "-q", "-b", "main" });

        AppServer::Environment environment {
            .baseDirectoryURL = base,
            // The live watch, with a short latency so a burst ends soon.
            .directoryEvents
            = [](fs::path watched) { return AppServer::Environment::eventsPerBatch(DirectoryMonitor(watched, 0.05).events()); },
            .createAgent = [](AgentParameters parameters) { return test::FunctionAgent::make({}, std::move(parameters)); },
        };
        auto session = test::standaloneServiceSession(std::make_shared<URLSessionHTTPClient>(), VorlixClientEnvironment::makeLocal(service.port()),
            [] { return "t"; });
        server = std::make_unique<RescanningServer>(std::move(session), "dev@example.com", std::move(environment));

        AppServerProjectRecord record;
        record.name = "Weather";
        record.updatedAt = Date { 0 };
        server->projectRegistry().registerProject(projectID, record);

        subscriber.open(*server);
        subscriber.subscribe(*server, "content", "projectContent", ProjectContentSubscription { AgentProjectID("p1") });
        subscriber.subscribeToProjectList(*server, "list");
        subscriber.subscribe(
            *server, "main-text", "fileText", FileTextSubscription { AgentProjectID("p1"), ProjectFilePath("App/Main.swift") });
        subscriber.subscribe(
            *server, "other-text", "fileText", FileTextSubscription { AgentProjectID("p2"), ProjectFilePath("App/Main.swift") });

        auto projectSession = server->projectSessions().projectSession(projectID);
        // The first branch read and its (empty) GitHub state are not what these tests look at.
        awaitTask(server->projectFiles().refreshCurrentBranch(projectID, projectSession->gitRepository));
        ASSERT_TRUE(spinUntil([&] { return !server->projectTracking().hasPendingRefresh(projectID); }));
        settle();
        subscriber.take();
    }

    void TearDown() override
    {
        // The watch ends, and the rescan it may be running ends with it, before the server goes:
        // a rescan still waiting on git would be left suspended. Taken before the subscriber
        // leaves, whose leaving would release the session without waiting for its watch.
        for (const auto& session : test::projectSessions(*server).takeSessions()) {
            session->monitorTask.cancel();
            EXPECT_TRUE(spinUntil([&] { return session->monitorTask.isFinished(); }));
        }
        subscriber.close();
        EXPECT_TRUE(spinUntil([&] { return !server->projectTracking().hasPendingRefresh(projectID); }));
        test::drainEvents();
        awaitTask(server->projectRegistry().manifestWriter().finish());
    }

    // A child process changes the folder, as an agent or another program would.
    void run(std::vector<std::string> arguments)
    {
        Process::Configuration configuration { .arguments = std::move(arguments), .workingDirectory = folder };
        const auto result = awaitTask(Process::run(configuration));
        ASSERT_TRUE(result.status.isSuccess()) << result.standardError;
    }

    // Lets the watch deliver whatever the last change set off and the rescans end: the watch
    // is quiet once no rescan has finished for a few latencies.
    void settle()
    {
        int seen = -1;
        for (int round = 0; round < 200 && seen != server->rescansDone; ++round) {
            seen = server->rescansDone;
            spinUntil([&] { return server->rescansDone > seen; }, std::chrono::milliseconds(400));
        }
    }

    const AppServerProjectRecord& record() const { return *server->projectRegistry().record(projectID); }
};

TEST_F(ProjectRescan, ASourceEditSendsOneDeltaAFreshDateOneUpsertAndTheNewText)
{
    const auto before = Clock::current().wallNow();
    // Written over in place, as long as before: "> App/Main.swift" truncates first, and a rescan
    // between the truncation and the write would rightly see an empty file and send two deltas
    // (moving a new file in changes the folder too).
    run({ "sh", "-c", "printf 'print(2)\\n' | dd of=App/Main.swift conv=notrunc status=none" });
    ASSERT_TRUE(spinUntil([&] { return server->rescansDone > 0; }));
    settle();

    const auto events = subscriber.take();
    const auto trees = payloadsStartingWith(events, "content {\"fileTree\"");
    ASSERT_EQ(trees.size(), 1u) << testing::PrintToString(events);
    EXPECT_NE(trees[0].find(R"({"type":"modified","entry":)"), std::string::npos) << trees[0];
    // The path "App/Main.swift", in its byte form.
    EXPECT_NE(trees[0].find("[65,112,112,47,77,97,105,110,46,115,119,105,102,116,0]"), std::string::npos) << trees[0];
    EXPECT_EQ(trees[0].find(R"("type":)"), trees[0].rfind(R"("type":)")) << trees[0];
    EXPECT_EQ(payloadsStartingWith(events, "list ").size(), 1u);
    EXPECT_EQ(payloadsStartingWith(events, "main-text "), (std::vector<std::string> { R"(main-text {"content":"print(2)\n"})" }));
    EXPECT_TRUE(payloadsStartingWith(events, "other-text ").empty());
    ASSERT_TRUE(record().updatedAt);
    EXPECT_GE(record().updatedAt->secondsSinceReferenceDate, before.secondsSinceReferenceDate);
    EXPECT_EQ(record().name, "Weather");
    EXPECT_EQ(server->platformQuestions, 0);
    EXPECT_EQ(service.requestCount(), 0u);
    EXPECT_TRUE(server->projectSessions().session(projectID)->shouldAutoRunAfterTurn);
}

// A window's edit reaches another window watching the file once, though both the write and the
// folder watch's rescan of it send texts; the writer hears its text back once, from the rescan.
TEST_F(ProjectRescan, AClientsWriteReachesEachWatcherOfTheFileOnce)
{
    test::QueueSubscriber writer;
    writer.open(*server);
    writer.subscribe(*server, "mine", "fileText", FileTextSubscription { AgentProjectID("p1"), ProjectFilePath("App/Main.swift") });
    awaitTask(writer.connection->send(
        AppServerClientMessage::WriteFile { AgentProjectID("p1"), ProjectFilePath("App/Main.swift"), "print(3)\n" }));
    ASSERT_TRUE(spinUntil([&] { return server->rescansDone > 0; }));
    settle();

    EXPECT_EQ(
        payloadsStartingWith(subscriber.take(), "main-text "), (std::vector<std::string> { R"(main-text {"content":"print(3)\n"})" }));
    EXPECT_EQ(payloadsStartingWith(writer.take(), "mine "), (std::vector<std::string> { R"(mine {"content":"print(3)\n"})" }));

    // A later change by another program is everyone's news again.
    const int rescansBefore = server->rescansDone;
    run({ "sh", "-c", "printf 'print(4)\\n' | dd of=App/Main.swift conv=notrunc status=none" });
    ASSERT_TRUE(spinUntil([&] { return server->rescansDone > rescansBefore; }));
    settle();
    EXPECT_EQ(
        payloadsStartingWith(subscriber.take(), "main-text "), (std::vector<std::string> { R"(main-text {"content":"print(4)\n"})" }));
    EXPECT_EQ(payloadsStartingWith(writer.take(), "mine "), (std::vector<std::string> { R"(mine {"content":"print(4)\n"})" }));
    writer.close();
}

TEST_F(ProjectRescan, ADisplayNameChangeRenamesTheRecordAndTheServiceProject)
{
    service.enqueue(HttpResponse::json(200, projectAnswer));
    server->platforms = SupportedPlatforms(true, false, false, true);
    run({ "sh", "-c", "printf '%s' \"$0\" > Project.json", descriptionNamed("Rain") });
    ASSERT_TRUE(spinUntil([&] { return service.requestCount() > 0; }));
    settle();

    EXPECT_EQ(record().name, "Rain");
    EXPECT_EQ(service.request(0).method, "PATCH");
    EXPECT_EQ(service.request(0).path, "/projects/v2/p1");
    EXPECT_EQ(service.request(0).body, R"({"name":"Rain"})");
    const auto events = subscriber.take();
    const auto upserts = payloadsStartingWith(events, "list ");
    ASSERT_FALSE(upserts.empty());
    EXPECT_NE(upserts.back().find(R"("name":"Rain")"), std::string::npos);

    // Platforms that differ from the ones known are told, once.
    EXPECT_EQ(payloadsStartingWith(events, "content {\"supportedPlatformsChanged\"").size(), 1u) << testing::PrintToString(events);
    ASSERT_EQ(server->platformChanges.size(), 1u);
    EXPECT_TRUE(server->platformChanges[0].watchOS);
    EXPECT_EQ(record().supportedPlatforms, server->platforms);

    // The same answer again changes nothing.
    run({ "sh", "-c", "printf '%s' \"$0\" > Project.json", descriptionNamed("Rain again") });
    ASSERT_TRUE(spinUntil([&] { return service.requestCount() > 1 || record().name == "Rain again"; }));
    settle();
    EXPECT_TRUE(payloadsStartingWith(subscriber.take(), "content {\"supportedPlatformsChanged\"").empty());
    EXPECT_EQ(server->platformChanges.size(), 1u);
}

TEST_F(ProjectRescan, AnEventWithoutAChangeSendsNothing)
{
    const auto recordBefore = record();
    // Hidden entries make the watch fire but are not part of the project's files.
    run({ "sh", "-c", "for i in 1 2 3; do echo x > .scratch; rm .scratch; done; mkdir -p .cache && echo y > .cache/z" });
    ASSERT_TRUE(spinUntil([&] { return server->rescansDone > 0; }));
    settle();
    EXPECT_EQ(subscriber.take(), std::vector<std::string> {});
    EXPECT_EQ(record(), recordBefore);
    EXPECT_FALSE(server->projectSessions().session(projectID)->shouldAutoRunAfterTurn);
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(ProjectRescan, AFailedIconUploadIsLoggedOnce)
{
    // The watch is stopped first: its rescan of the new icon would push it too.
    auto projectSession = server->projectSessions().session(projectID);
    projectSession->monitorTask.cancel();
    ASSERT_TRUE(spinUntil([&] { return projectSession->monitorTask.isFinished(); }));
    writeRescanFile(folder / "App/Assets.xcassets/AppIcon.appiconset/Icon.png", "\x89PNG");
    service.enqueue(HttpResponse::json(500, R"({"error":"boom"})"));
    Logger::Capture log;
    awaitTask(server->projectFiles().pushProjectIconToServer(projectID));
    ASSERT_EQ(service.requestCount(), 1u);
    EXPECT_EQ(service.request(0).path, "/projects/v2/p1/app-icon");
    int failures = 0;
    for (const auto& line : log.records())
        failures += line.message.starts_with("Failed to push project icon to server: ");
    EXPECT_EQ(failures, 1);

    // Without an icon nothing is sent and nothing logged.
    fs::remove_all(folder / "App/Assets.xcassets");
    awaitTask(server->projectFiles().pushProjectIconToServer(projectID));
    EXPECT_EQ(service.requestCount(), 1u);
}

TEST_F(ProjectRescan, FileReadsStayInsideTheProject)
{
    writeRescanFile(base / "Projects" / "secret.txt", "secret");
    writeRescanFile(folder / "image.bin", std::string("\xff\xfe\x00", 3));
    auto text = [&](AgentProject::ID id, const std::string& path) {
        return awaitTask(server->projectFiles().readFileText(std::move(id), ProjectFilePath(path)));
    };
    auto data = [&](AgentProject::ID id, const std::string& path) {
        return awaitTask(server->projectFiles().readFileData(std::move(id), ProjectFilePath(path)));
    };
    EXPECT_EQ(text(projectID, "App/Main.swift"), "print(1)\n");
    EXPECT_FALSE(text(projectID, "missing.swift"));
    EXPECT_FALSE(text(projectID, "image.bin"));
    EXPECT_EQ(data(projectID, "image.bin"), Data({ 0xff, 0xfe, 0x00 }));
    EXPECT_FALSE(text(projectID, "../secret.txt"));
    EXPECT_FALSE(data(AgentProject::ID("p1/../"), "secret.txt"));
    EXPECT_FALSE(data(AgentProject::ID(".."), "Projects/secret.txt"));
    // A link inside the project that points out of it is not followed; a folder is no file.
    fs::create_symlink(base / "Projects" / "secret.txt", folder / "linked.txt");
    EXPECT_FALSE(text(projectID, "linked.txt"));
    EXPECT_FALSE(data(projectID, "linked.txt"));
    EXPECT_FALSE(data(projectID, "App"));
}

// The agent writes the project's files, at any size: what a client is sent of one is bounded,
// and a larger file is one that cannot be read (its text is empty to every subscriber).
TEST_F(ProjectRescan, AFileTooLargeToSendReadsAsUnreadable)
{
    const auto bound = project_files::maximumClientFileSize;
    writeRescanFile(folder / "Large.txt", std::string(bound + 1, 'x'));
    writeRescanFile(folder / "Edge.txt", std::string(bound, 'y'));
    // A pipe in a file's place holds no read.
    ASSERT_EQ(::mkfifo((folder / "Pipe.txt").c_str(), 0600), 0);
    for (const auto* path : { "Large.txt", "Pipe.txt" }) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(awaitTask(server->projectFiles().readFileText(projectID, ProjectFilePath(path))));
        EXPECT_FALSE(awaitTask(server->projectFiles().readFileData(projectID, ProjectFilePath(path))));
    }
    const auto edge = awaitTask(server->projectFiles().readFileData(projectID, ProjectFilePath("Edge.txt")));
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->size(), bound);
    const auto texts = awaitTask(readFileTexts(folder, { ProjectFilePath("Large.txt"), ProjectFilePath("Pipe.txt") }));
    EXPECT_EQ(texts.at(ProjectFilePath("Large.txt")), "");
    EXPECT_EQ(texts.at(ProjectFilePath("Pipe.txt")), "");
}

} // namespace
} // namespace vorlix
