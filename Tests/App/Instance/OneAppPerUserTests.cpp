// One app per user, as a user meets it: the build's launcher, as scripts/run and the desktop
// entry start it, started twice on a desktop (a real X server with a window manager) on a
// network of its own, where the local service's standard ports are the test's to give or take.
// A second start brings the running app's window forward and ends; the local service the first
// start made lives as long as an app uses it; and an app that lost its service sends nothing to
// the port (its account's token least of all) until a service of this user's proves itself
// again, there or at the port the next start made it at, which the app then goes on with.
#include "Net/HTTPServer/LoopbackHTTPServer.h"
#include "Net/LocalService/LocalServiceRuntime.h"
#include "Support/AwaitTask.h"
#include "Support/Files.h"
#include "Support/SecretServiceHarness.h"
#include "Support/TemporaryHome.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::spinUntil;

constexpr const char* token = "local-one-app-per-user-5d0c1e";

// What a command prints, or nothing when it fails.
std::optional<std::string> output(const QString& program, const QStringList& arguments)
{
    QProcess command;
    command.start(program, arguments);
    if (!command.waitForFinished(10000) || command.exitStatus() != QProcess::NormalExit || command.exitCode() != 0)
        return std::nullopt;
    return command.readAllStandardOutput().toStdString();
}

// The X window of the top-level window with this title, as the X server names it.
std::optional<unsigned long> windowTitled(const QString& title)
{
    const auto said = output(QStringLiteral("xwininfo"), { QStringLiteral("-name"), title, QStringLiteral("-int") });
    const auto at = said ? said->find("Window id: ") : std::string::npos;
    if (at == std::string::npos)
        return std::nullopt;
    return std::stoul(said->substr(at + 11));
}

// The window the window manager says is active.
std::optional<unsigned long> activeWindow()
{
    const auto said = output(QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW") });
    const auto at = said ? said->find("# ") : std::string::npos;
    if (at == std::string::npos)
        return std::nullopt;
    return std::stoul(said->substr(at + 2), nullptr, 16);
}

// Whether something takes connections on the loopback port.
bool listens(quint16 port)
{
    return output(QStringLiteral("curl"), { QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-m"),
                                               QStringLiteral("5"), QStringLiteral("http://127.0.0.1:%1/").arg(port) })
        .has_value();
}

// Whether a started process has ended, or ends within the time. A launcher that found the
// service runs as its app (it execs it), so it may have ended while the test waited for its app.
bool ended(QProcess& process, int milliseconds)
{
    return process.state() == QProcess::NotRunning || process.waitForFinished(milliseconds);
}

bool running(qint64 pid)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

class OneAppPerUser : public ::testing::Test {
protected:
    std::unique_ptr<test::SecretServiceHarness> m_keyring;
    fs::path m_home = test::temporaryRoot() / "home";
    QProcessEnvironment m_environment;

    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "runs in Tests/Support/run-in-local-network (root), which gives the test the service's standard ports";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Tests/Support/run-under-xvfb-with-window-manager";
        // What an earlier run left: the local service's account, and the app's session for it.
        m_keyring = test::SecretServiceHarness::start();
        const fs::path data = m_home / ".cache/vorlix/local-service";
        fs::create_directories(data);
        fs::permissions(data, fs::perms::owner_all);
        test::writeFile(data / "account.json",
            std::string(R"({"id":"test-user","email":"test-user@example.com","session_token":")") + token + "\"}");
        fs::permissions(data / "account.json", fs::perms::owner_read | fs::perms::owner_write);
        ASSERT_TRUE(m_keyring->storeWithSecretTool("app.vorlix.vorlix", "sessionToken",
            std::string(R"({"environment":{"environment_type":"local","local_port":3000},"session_token":")") + token + "\"}"));
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_keyring->busAddress());
        // The app's information lines, which its terminal leaves out unless asked: what the
        // tests read of it (the service reached, the lease proved).
        m_environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.info=true"));
        for (const char* variable : { "VORLIX_SERVICE_URL", "VORLIX_LOCAL_SERVICE_LEASE", "VORLIX_AI_PROXY_KEY", "VORLIX_AI_PROXY_URL",
                 "VORLIX_SYSTEM_ROOT", "VORLIX_RUNTIME_INDEX_URL", "VORLIX_RESOURCES_DIR" })
            m_environment.remove(QString::fromLatin1(variable));
    }

    void TearDown() override
    {
        for (const qint64 pid : apps())
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        if (const auto record = LocalServiceRuntime::read(); record && running(record->pid))
            ::kill(static_cast<pid_t>(record->pid), SIGKILL);
        test::awaitChildProcessesEnded();
    }

    // A start of the build's launcher, as the desktop entry makes it; what it says is kept.
    std::unique_ptr<QProcess> launch(const QStringList& arguments = {})
    {
        auto launcher = std::make_unique<QProcess>();
        launcher->setProcessEnvironment(m_environment);
        launcher->setProcessChannelMode(QProcess::MergedChannels);
        launcher->start(QStringLiteral(VORLIX_LAUNCH_PATH), arguments);
        EXPECT_TRUE(launcher->waitForStarted(10000));
        return launcher;
    }

    // What the process said so far, added to what was kept of it before.
    static const std::string& keep(QProcess& process, std::string& kept)
    {
        kept += process.readAll().toStdString();
        return kept;
    }

    // The app processes of this test's home. A process the app is starting runs the app's
    // program until it execs its own, so a process whose parent is one of them is not counted.
    std::vector<qint64> apps() const
    {
        std::vector<std::pair<qint64, qint64>> candidates; // (pid, parent)
        std::error_code error;
        const fs::path program = fs::canonical(VORLIX_APP_PATH, error);
        for (const auto& entry : fs::directory_iterator("/proc", error)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::error_code unreadable;
            if (fs::read_symlink(entry.path() / "exe", unreadable) != program)
                continue;
            std::ifstream environ(entry.path() / "environ");
            const std::string variables((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
            if (variables.find("HOME=" + m_home.string() + '\0') == std::string::npos)
                continue;
            // "pid (name) state parent ...": the name may hold spaces and parentheses.
            std::ifstream stat(entry.path() / "stat");
            const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            const auto nameEnd = line.rfind(')');
            long long parent = 0;
            if (nameEnd == std::string::npos || std::sscanf(line.c_str() + nameEnd + 1, " %*c %lld", &parent) != 1)
                continue;
            candidates.emplace_back(std::stoll(name), parent);
        }
        std::vector<qint64> found;
        for (const auto& [pid, parent] : candidates) {
            if (std::none_of(candidates.begin(), candidates.end(), [&](const auto& other) { return other.first == parent; }))
                found.push_back(pid);
        }
        return found;
    }

    // Quits the one app as its window manager's close of the session would: asked to end.
    void quitTheApp()
    {
        const auto running = apps();
        ASSERT_EQ(running.size(), 1u);
        ::kill(static_cast<pid_t>(running.front()), SIGTERM);
        ASSERT_TRUE(spinUntil([&] { return apps().empty(); }, 60s)) << "the app did not quit";
    }

    // Waits until the app a launch started has reached its service.
    void waitUntilServed(QProcess& launcher, std::string& said)
    {
        ASSERT_TRUE(spinUntil([&] { return keep(launcher, said).find("Server returned 1 agent project(s)") != std::string::npos
                                        || launcher.state() == QProcess::NotRunning; },
            120s))
            << "the app did not reach its service";
        ASSERT_NE(said.find("Server returned 1 agent project(s)"), std::string::npos) << said;
    }

    // Kills the service, its runtime file left behind, and has another program take its port.
    std::unique_ptr<LoopbackHTTPServer> killServiceAndTakePort(const LocalServiceRuntime::Record& service, LoopbackHTTPServer::Addresses addresses)
    {
        ::kill(static_cast<pid_t>(service.pid), SIGKILL);
        EXPECT_TRUE(spinUntil([&] { return !running(service.pid) && !listens(service.port); }, 10s));
        auto other = std::make_unique<LoopbackHTTPServer>(service.port, addresses);
        other->setHandler([](const HTTPServerRequest&) { return HTTPServerResponse::json(200, R"({"user":{"id":"test-user"}})"); });
        return other;
    }

    static void saveScreen(const std::string& name)
    {
        fs::create_directories(VORLIX_SCREENSHOT_DIR);
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(std::string(VORLIX_SCREENSHOT_DIR) + "/" + name));
    }
};

TEST_F(OneAppPerUser, ASecondStartBringsTheRunningAppsWindowForwardAndEnds)
{
    auto first = launch();
    std::string firstSaid;
    ASSERT_TRUE(spinUntil([&] { return windowTitled(QStringLiteral("Home")).has_value() || first->state() == QProcess::NotRunning; }, 120s));
    const auto home = windowTitled(QStringLiteral("Home"));
    ASSERT_TRUE(home) << keep(*first, firstSaid);
    ASSERT_EQ(apps().size(), 1u);
    const auto service = LocalServiceRuntime::read();
    ASSERT_TRUE(service);

    // The user turns to another window, which covers the app's.
    QWidget other;
    other.setWindowTitle(QStringLiteral("Another program"));
    other.setStyleSheet(QStringLiteral("background: #2a6"));
    other.setGeometry(QGuiApplication::primaryScreen()->geometry());
    other.show();
    other.activateWindow();
    ASSERT_TRUE(spinUntil([&] { return activeWindow() == other.winId(); }, 10s)) << "the test's window did not take the focus";
    // The user then starts the app again, which takes more than a moment: the window manager
    // lets no program take the focus from a window the user worked in during the last second.
    spinUntil([] { return false; }, 1500ms);

    auto second = launch();
    ASSERT_TRUE(second->waitForFinished(60000));
    const std::string secondSaid = second->readAll().toStdString();
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0) << secondSaid;
    EXPECT_EQ(secondSaid.find("using the local service"), std::string::npos) << "the second start started a service: " << secondSaid;

    EXPECT_TRUE(spinUntil([&] { return activeWindow() == home; }, 10s))
        << "the app's window did not come forward: the active window is " << activeWindow().value_or(0) << ", Home is " << *home
        << "; the app said: " << keep(*first, firstSaid);
    saveScreen("second-start.png");
    EXPECT_EQ(apps().size(), 1u) << "a second app runs";
    EXPECT_TRUE(running(service->pid)) << "the second start ended the service";
    const auto still = LocalServiceRuntime::read();
    ASSERT_TRUE(still);
    EXPECT_EQ(still->pid, service->pid);

    // Quitting the app ends the launcher, and the service once no app of the second start can
    // come any more.
    quitTheApp();
    ASSERT_TRUE(ended(*first, 30000));
    EXPECT_TRUE(spinUntil([&] { return !running(service->pid); }, 40s)) << "the service outlived the app";
    EXPECT_FALSE(LocalServiceRuntime::read());
}

// A start that found the service running hands it to its app, which may come up only once the
// app already there has quit: the service waits for that app rather than going with the first.
TEST_F(OneAppPerUser, TheServiceStaysForTheAppThatComesNextAndGoesWithTheLast)
{
    auto first = launch();
    ASSERT_TRUE(spinUntil([&] { return windowTitled(QStringLiteral("Home")).has_value() || first->state() == QProcess::NotRunning; }, 120s));
    const auto service = LocalServiceRuntime::read();
    ASSERT_TRUE(service);

    // The next start has found the service (its launcher's check) when the first app quits.
    QProcess check;
    check.setProcessEnvironment(m_environment);
    check.start(QStringLiteral(VORLIX_LOCAL_SERVICE_PATH), { QStringLiteral("--running") });
    ASSERT_TRUE(check.waitForFinished(30000));
    ASSERT_EQ(check.exitCode(), 0);
    quitTheApp();
    ASSERT_TRUE(ended(*first, 30000));
    EXPECT_TRUE(running(service->pid)) << "the service went with the first app";

    auto next = launch();
    ASSERT_TRUE(spinUntil([&] { return apps().size() == 1 && windowTitled(QStringLiteral("Home")).has_value(); }, 120s));
    const auto held = LocalServiceRuntime::read();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->pid, service->pid) << "the next start made a service of its own";

    quitTheApp();
    ASSERT_TRUE(ended(*next, 30000));
    EXPECT_TRUE(spinUntil([&] { return !running(service->pid); }, 40s)) << "the service outlived the last app";
}

TEST_F(OneAppPerUser, AnAppThatLostItsServiceSendsNothingToThePortUntilTheNextOneProvesItself)
{
    auto first = launch();
    std::string firstSaid;
    ASSERT_NO_FATAL_FAILURE(waitUntilServed(*first, firstSaid));
    const auto service = LocalServiceRuntime::read();
    ASSERT_TRUE(service);
    ASSERT_EQ(service->port, 3000);

    // The service is killed, its runtime file left behind, and another program takes its port.
    std::unique_ptr<LoopbackHTTPServer> other;
    ASSERT_NO_FATAL_FAILURE(other = killServiceAndTakePort(*service, LoopbackHTTPServer::Addresses::ipv4));

    // A link handed to the app makes it ask its service about it.
    QProcess link;
    link.setProcessEnvironment(m_environment);
    link.start(QStringLiteral(VORLIX_APP_PATH), { QStringLiteral("vorlix://share?id=abc") });
    ASSERT_TRUE(link.waitForFinished(30000));
    EXPECT_EQ(link.exitCode(), 0) << link.readAll().toStdString();
    spinUntil([] { return false; }, 4s);
    EXPECT_GT(other->requestCount(), 0u) << "the app never tried the port again";
    for (const auto& request : other->requests()) {
        SCOPED_TRACE(request.method + " " + request.target);
        EXPECT_EQ(request.path, LocalServiceRuntime::leasePath);
        for (const auto& [name, value] : request.headers)
            EXPECT_EQ(value.find(token), std::string::npos) << name;
    }

    // The other program goes; the next start makes a service of this user's on the port, which
    // the running app proves and holds.
    other.reset();
    auto second = launch();
    ASSERT_TRUE(second->waitForFinished(60000));
    const std::string secondSaid = second->readAll().toStdString();
    EXPECT_NE(secondSaid.find("using the local service at http://127.0.0.1:3000"), std::string::npos) << secondSaid;
    const auto next = LocalServiceRuntime::read();
    ASSERT_TRUE(next);
    EXPECT_NE(next->pid, service->pid);
    const auto proofs = [&] {
        const std::string& all = keep(*first, firstSaid);
        std::size_t count = 0;
        for (auto at = all.find("proved itself"); at != std::string::npos; at = all.find("proved itself", at + 1))
            ++count;
        return count;
    };
    EXPECT_TRUE(spinUntil([&] { return proofs() == 2; }, 30s)) << firstSaid;

    // It held the service: it goes with the app, not a minute after the start that made it.
    quitTheApp();
    ASSERT_TRUE(ended(*first, 30000));
    EXPECT_TRUE(spinUntil([&] { return !running(next->pid); }, 10s)) << "the service outlived the app that held it";
}

// The port stays taken: the next start makes the service of this user's at a port the system
// chooses, and the running app, which proves whatever service this user's runtime file names,
// goes on with that one, holds it, and sends the other program nothing but its challenges. The
// user is told while no service is proven.
TEST_F(OneAppPerUser, AnAppWhosePortWasTakenGoesOnWithTheServiceTheNextStartMakesElsewhere)
{
    auto first = launch();
    std::string firstSaid;
    ASSERT_NO_FATAL_FAILURE(waitUntilServed(*first, firstSaid));
    const auto service = LocalServiceRuntime::read();
    ASSERT_TRUE(service);
    ASSERT_EQ(service->port, 3000);

    // It keeps both loopback addresses, so the next service cannot have the port on either.
    std::unique_ptr<LoopbackHTTPServer> other;
    ASSERT_NO_FATAL_FAILURE(other = killServiceAndTakePort(*service, LoopbackHTTPServer::Addresses::bothLoopbacks));
    // The user is told.
    EXPECT_TRUE(spinUntil([] { return windowTitled(QStringLiteral("Local service gone")).has_value(); }, 30s))
        << "no notice of the lost service";
    saveScreen("lost-service.png");

    auto second = launch();
    ASSERT_TRUE(second->waitForFinished(60000));
    const std::string secondSaid = second->readAll().toStdString();
    EXPECT_EQ(second->exitCode(), 0) << secondSaid;
    const auto next = LocalServiceRuntime::read();
    ASSERT_TRUE(next);
    EXPECT_NE(next->pid, service->pid);
    ASSERT_NE(next->port, 3000);
    EXPECT_NE(secondSaid.find("using the local service at http://127.0.0.1:" + std::to_string(next->port)), std::string::npos) << secondSaid;
    const std::string moved = "The local service now listens at port " + std::to_string(next->port);
    EXPECT_TRUE(spinUntil([&] { return keep(*first, firstSaid).find(moved) != std::string::npos; }, 30s)) << firstSaid;
    EXPECT_TRUE(spinUntil([] { return !windowTitled(QStringLiteral("Local service gone")).has_value(); }, 10s))
        << "the notice stayed once a service had proved itself again";

    // A link handed to the app makes it ask its service about it: the one it follows now.
    QProcess link;
    link.setProcessEnvironment(m_environment);
    link.start(QStringLiteral(VORLIX_APP_PATH), { QStringLiteral("vorlix://share?id=abc") });
    ASSERT_TRUE(link.waitForFinished(30000));
    spinUntil([] { return false; }, 3s);
    // The app's challenges, and the one the next start's check put to the port.
    for (const auto& request : other->requests()) {
        SCOPED_TRACE(request.method + " " + request.target);
        EXPECT_TRUE(request.path == LocalServiceRuntime::leasePath || request.path == LocalServiceRuntime::proofPath);
        for (const auto& [name, value] : request.headers)
            EXPECT_EQ(value.find(token), std::string::npos) << name;
    }

    // It held the new service: that goes with the app, not a minute after the start that made it.
    quitTheApp();
    ASSERT_TRUE(ended(*first, 30000));
    EXPECT_TRUE(spinUntil([&] { return !running(next->pid); }, 10s)) << "the service outlived the app that held it";
}

} // namespace
} // namespace vorlix
