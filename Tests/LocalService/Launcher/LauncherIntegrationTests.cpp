// The app's launcher as a user starts it: the launcher of the build (Launcher/vorlix.in) with a
// stand-in for the app that reports the environment it was started with, the stand-ins' tools
// and the local service's own program, on a network of its own where the service's standard
// ports (3000 and 3001) are the test's to give or to take.
#include "Base/JSON/JSONCodec.h"
#include "Base/Process/Process.h"
#include "Net/LocalService/LocalServiceRuntime.h"
#include "Net/HTTPServer/LoopbackHTTPServer.h"
#include "Simulator/Runtimes/RuntimeIndex.h"
#include "Support/AwaitTask.h"
#include "Support/Files.h"
#include "Support/TemporaryHome.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <csignal>
#include <unistd.h>

using namespace vorlix;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* banner = "Vorlix local service: for trying the app on this machine; no real account";

// The app's stand-in: it writes down the environment it was given, holds the local service it
// was told to hold as the app does (a lease on it, open while it runs), then stays until told to
// go, as the app stays while a second start runs.
constexpr const char* appScript = R"(#!/usr/bin/env bash
env > "$VORLIX_LAUNCHER_TEST_REPORT.partial"
if [ "${VORLIX_LOCAL_SERVICE_LEASE:-}" = 1 ]; then
    port="${VORLIX_SERVICE_URL##*:}"
    exec 3<>"/dev/tcp/127.0.0.1/$port"
    printf 'GET /local-service/lease?challenge=00 HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nX-Vorlix-Lease: 1\r\n\r\n' "$port" >&3
fi
mv "$VORLIX_LAUNCHER_TEST_REPORT.partial" "$VORLIX_LAUNCHER_TEST_REPORT"
while [ ! -e "$VORLIX_LAUNCHER_TEST_REPORT.quit" ]; do sleep 0.05; done
)";

struct Start {
    std::unique_ptr<Process> launcher;
    fs::path report;
    std::map<std::string, std::string> environment;

    std::string value(const std::string& name) const
    {
        const auto found = environment.find(name);
        return found == environment.end() ? std::string() : found->second;
    }
};

class Launcher : public ::testing::Test {
protected:
    fs::path m_app = test::temporaryRoot() / "app";
    int m_starts = 0;

    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "runs in Tests/Support/run-in-local-network (root), which gives the test the service's standard ports";
        test::writeFile(m_app, appScript);
        fs::permissions(m_app, fs::perms::owner_all);
    }

    // A service still waiting for a start's app would hold the standard ports into the next test.
    void TearDown() override
    {
        if (const auto record = LocalServiceRuntime::read(); record && record->pid > 0) {
            ::kill(static_cast<pid_t>(record->pid), SIGTERM);
            test::spinUntil([&] { return ::kill(static_cast<pid_t>(record->pid), 0) != 0; }, 30s);
        }
    }

    // Starts the launcher as the desktop entry does; waits until the app has started (or the
    // launcher has ended without it).
    Start launch()
    {
        Start start;
        start.report = test::temporaryRoot() / ("report-" + std::to_string(++m_starts));
        auto environment = Process::Environment::current();
        for (const char* name : { "VORLIX_SERVICE_URL", "VORLIX_RUNTIME_INDEX_URL", "VORLIX_SYSTEM_ROOT", "VORLIX_AI_PROXY_KEY", "VORLIX_AI_PROXY_URL" })
            environment.unset(name);
        environment.set("VORLIX_LAUNCHER_TEST_APP", m_app.string());
        environment.set("VORLIX_LAUNCHER_TEST_REPORT", start.report.string());
        start.launcher = Process::start({ .arguments = { VORLIX_LAUNCHER_TEST_PATH }, .environment = environment });
        EXPECT_TRUE(test::spinUntil([&] { return fs::exists(start.report) || !start.launcher->isRunning(); }, 120s))
            << "the app was not started";
        std::istringstream lines(test::readFile(start.report));
        for (std::string line; std::getline(lines, line);) {
            if (const auto equals = line.find('='); equals != std::string::npos)
                start.environment.emplace(line.substr(0, equals), line.substr(equals + 1));
        }
        return start;
    }

    // The app quits; what the launcher said, once it has ended.
    static Process::Result quit(Start& start)
    {
        test::writeFile(fs::path(start.report.string() + ".quit"), "");
        return test::awaitTask(start.launcher->result(), 60s);
    }
};

// What a listener answers with its banner at /: the local service's front page.
std::string frontPage(const std::string& service, const std::string& path = "/")
{
    return Process::runBlocking({ .arguments = { "curl", "-s", "-m", "5", service + path } }, std::nullopt, 10s).standardOutput;
}

} // namespace

// Whatever else listens where the service usually does, the app gets a service this user
// started, which proves it holds its runtime file's secret; the listener hears nothing of it.
TEST_F(Launcher, TheAppGetsOnlyAServiceThisUserStarted)
{
    struct Case {
        const char* name;
        bool staleRecord;
    };
    for (const Case& c : std::vector<Case> { { "another program on port 3000", false },
             { "a record of this user's naming port 3000, which another program holds now", true } }) {
        SCOPED_TRACE(c.name);
        LoopbackHTTPServer other(3000);
        other.setHandler([](const HTTPServerRequest& request) {
            // A listener that plays along as best it can: it cannot know the secret.
            if (request.path == LocalServiceRuntime::proofPath)
                return HTTPServerResponse::json(200, R"({"proof":"0000"})");
            return HTTPServerResponse::json(200, "{}");
        });
        if (c.staleRecord)
            LocalServiceRuntime::publish(3000, 3001);

        Start start = launch();
        const std::string service = start.value("VORLIX_SERVICE_URL");
        EXPECT_NE(service, "") << "the app was given no service";
        EXPECT_NE(service, "http://127.0.0.1:3000") << "the app was given the other program's port";
        const auto record = LocalServiceRuntime::read();
        ASSERT_TRUE(record);
        EXPECT_EQ(service, "http://127.0.0.1:" + std::to_string(record->port));
        EXPECT_NE(frontPage(service).find(banner), std::string::npos);
        EXPECT_EQ(start.value("VORLIX_AI_PROXY_URL"), service + "/ai-proxy");
        for (const auto& request : other.requests())
            EXPECT_EQ(request.path, LocalServiceRuntime::proofPath) << "the other program was asked " << request.target;

        const auto said = quit(start);
        EXPECT_NE(said.standardOutput.find("using the local service at " + service), std::string::npos) << said.standardOutput;
        // The service went with the app, and its record with it.
        EXPECT_FALSE(LocalServiceRuntime::read()) << test::readFile(LocalServiceRuntime::file());
    }
}

TEST_F(Launcher, ASecondStartUsesTheServiceTheFirstOneStarted)
{
    Start first = launch();
    Start second = launch();
    EXPECT_EQ(first.value("VORLIX_SERVICE_URL"), "http://127.0.0.1:3000");
    EXPECT_EQ(second.value("VORLIX_SERVICE_URL"), first.value("VORLIX_SERVICE_URL"));
    const auto secondSaid = quit(second);
    EXPECT_EQ(secondSaid.standardOutput.find("using the local service"), std::string::npos) << "a second service was started";
    // The first start's service still serves its app.
    EXPECT_NE(frontPage(first.value("VORLIX_SERVICE_URL")).find(banner), std::string::npos);
    quit(first);
}

// Another user of the machine runs the app (and with it the local service on the standard
// ports): a start of this user's is never signed in to that user's account, but gets a service
// of its own, and says that the sign-in page's port is not its service's.
TEST_F(Launcher, AnotherUsersRunningServiceIsNeverUsed)
{
    const fs::path theirs = test::temporaryRoot() / "other-user";
    fs::permissions(test::temporaryRoot(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    for (const char* folder : { "", "home", "run", "cache" }) {
        fs::create_directories(theirs / folder);
        ASSERT_EQ(::chown((theirs / folder).c_str(), 65534, 65534), 0);
        fs::permissions(theirs / folder, fs::perms::owner_all);
    }
    auto environment = Process::Environment::empty();
    environment.set("PATH", "/usr/bin:/bin");
    environment.set("HOME", (theirs / "home").string());
    environment.set("XDG_RUNTIME_DIR", (theirs / "run").string());
    environment.set("XDG_CACHE_HOME", (theirs / "cache").string());
    auto other = Process::start({ .arguments = { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                      VORLIX_LOCAL_SERVICE_PATH },
        .environment = environment });
    // Listening once the port takes connections (its own user's only, but that is its business).
    ASSERT_TRUE(test::spinUntil([&] {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, 3000);
        return probe.waitForConnected(100) || !other->isRunning();
    }, 60s));
    ASSERT_TRUE(other->isRunning()) << test::awaitTask(other->result()).standardError;

    Start start = launch();
    const std::string service = start.value("VORLIX_SERVICE_URL");
    EXPECT_NE(service, "");
    EXPECT_NE(service, "http://127.0.0.1:3000") << "the app was given the other user's service";
    EXPECT_NE(frontPage(service).find(banner), std::string::npos);
    // The sign-in page the app opens is its own service's, at the address it was given, while
    // the other user's service holds the pages' usual port.
    EXPECT_NE(frontPage(service, "/authenticate?redirect_uri=vorlix%3A%2F%2Fauth%2Fcallback&state=s&code_challenge="
                                      + std::string(43, 'a') + "&code_challenge_method=S256")
                  .find("Continue as Test User"),
        std::string::npos);
    quit(start);
    other->terminate();
    test::awaitTask(other->result(), 30s);
}

// The stand-ins' tree holds an index of the runtimes it can install; the app's runtime
// downloads are pointed at it, and the app's own fetch of the index reads it from there.
TEST_F(Launcher, TheAppsRuntimeDownloadsAskTheStandInsIndex)
{
    Start start = launch();
    const fs::path systemRoot = start.value("VORLIX_SYSTEM_ROOT");
    ASSERT_FALSE(systemRoot.empty());
    const std::string index = start.value("VORLIX_RUNTIME_INDEX_URL");
    EXPECT_EQ(index, "file://" + (systemRoot / "Library/Developer/DownloadableRuntimes/index2.dvtdownloadableindex").string());
    quit(start);

    ::setenv("VORLIX_SYSTEM_ROOT", systemRoot.c_str(), 1);
    ::setenv("VORLIX_RUNTIME_INDEX_URL", index.c_str(), 1);
    const auto fetched = test::awaitTask(RuntimeIndex::fetchDownloadableRuntimesIndex(), 60s);
    ::unsetenv("VORLIX_RUNTIME_INDEX_URL");
    ::unsetenv("VORLIX_SYSTEM_ROOT");
    EXPECT_FALSE(fetched.downloadables.empty());
}
