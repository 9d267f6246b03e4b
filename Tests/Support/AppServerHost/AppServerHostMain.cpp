// The project server as another process, for the tests that stop it at any instant: the real
// server on the base folder the test names, talking to the test's fake service, its remotes
// and "GitHub", and serving clients over plain TCP on the loopback address only. It prints
// "port <number>" once it listens and ends when its standard input closes.
//
//   vorlix-test-app-server-host <base folder> <service URL> <GitHub URL>
//
// A line "open <project>" on its standard input opens the project as the application's own
// window does, over the in-process client: a subscription to the project's content, kept while
// the host runs; "opened <project>" is printed once its first snapshot has come.
//
// The service's session token comes in VORLIX_TEST_SESSION_TOKEN, never on the command line.
#include "AppServer/Connection/AppServerBridge.h"
#include "AppServer/Connection/LocalAppClient.h"
#include "AppServer/Projects/ProjectTracking.h"
#include "AppServer/Agents/AgentSessionRegistry.h"
#include "AppServer/Server/AppServer.h"
#include "AppServer/Registry/ManifestWriter.h"
#include "Base/Async/Detach.h"
#include "Base/Process/ChildGroupWatchdog.h"
#include "Net/HTTP/URLSessionHTTPClient.h"
#include "Net/LocalNetwork/BonjourTransport.h"
#include "ProjectProtocol/Subscriptions/ProjectContentSubscription.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/AppServer/StandaloneSessionProjects.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace vorlix {
namespace {

const Logger hostLogger("VorlixAppServer", "TestHost");

// What the application's own windows hold open, kept until the host ends.
struct LocalWindows {
    std::vector<std::shared_ptr<AppServerConnection>> connections;
    std::vector<std::shared_ptr<Subscription<ProjectContentSubscription>>> contents;
};

Task<> openLocally(QPointer<AppServer> server, std::shared_ptr<LocalWindows> windows, AgentProject::ID projectID)
{
    if (!server)
        co_return;
    auto connection = co_await LocalAppClient(*server).connect();
    windows->connections.push_back(connection);
    auto content = co_await connection->subscribe(ProjectContentSubscription { projectID });
    windows->contents.push_back(content);
    const auto said = std::make_shared<bool>(false);
    const auto tell = [said, projectID](const ProjectContentSubscription::State& state) {
        if (*said || !state.hasReceivedSnapshot)
            return;
        *said = true;
        std::printf("opened %s\n", projectID.rawValue().c_str());
        std::fflush(stdout);
    };
    tell(content->state());
    content->observableState().subscribe(tell);
}

Task<> finishAndQuit(QPointer<AppServer> server)
{
    if (server) {
        test::agentSessions(*server).forceStopAll();
        co_await server->projectRegistry().manifestWriter().flush();
    }
    QCoreApplication::exit(0);
}

int run(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <base folder> <service URL> <GitHub URL>\n", argv[0]);
        return 2;
    }
    const QUrl serviceURL(QString::fromUtf8(argv[2]));
    const QUrl gitHubURL(QString::fromUtf8(argv[3]));
    const char* token = std::getenv("VORLIX_TEST_SESSION_TOKEN");
    // Loopback only: the test is the one client and the one service.
    if (!serviceURL.isValid() || serviceURL.host() != "127.0.0.1" || serviceURL.port() <= 0 || !token) {
        std::fprintf(stderr, "a service at http://127.0.0.1:<port> and VORLIX_TEST_SESSION_TOKEN are needed\n");
        return 2;
    }

    // As the application does: its agents' and git's groups end with it, however it ends.
    ChildGroupWatchdog::watchChildrenOfThisProgram(VORLIX_WATCHDOG_PATH);

    auto environment = AppServerEnvironment::live();
    environment.baseDirectoryURL = argv[1];
    // The real server; only the address of "GitHub" is the test's.
    environment.gitHubWebBaseURL = gitHubURL;
    auto session = test::standaloneServiceSession(std::make_shared<URLSessionHTTPClient>(), VorlixClientEnvironment::makeLocal(serviceURL.port()),
        [token = std::string(token)] { return token; });
    auto server = std::make_unique<AppServer>(std::move(session), "dev@example.com", std::move(environment));
    server->projectTracking().setPullRequestAPIBaseURL(serviceURL);
    QPointer<AppServer> served(server.get());

    QTcpServer listener;
    if (!listener.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "cannot listen: %s\n", listener.errorString().toUtf8().constData());
        return 1;
    }
    QObject::connect(&listener, &QTcpServer::newConnection, &listener, [&listener, served] {
        while (auto* accepted = listener.nextPendingConnection()) {
            accepted->setParent(nullptr);
            auto transport = std::make_shared<BonjourTransport>(std::unique_ptr<QTcpSocket>(accepted));
            if (served)
                detach(AppServerBridge::serve(std::move(transport), served->connectionOpener()), hostLogger);
        }
    });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    auto windows = std::make_shared<LocalWindows>();
    std::string line;
    QObject::connect(&input, &QSocketNotifier::activated, &input, [&input, &line, served, windows] {
        char byte;
        if (::read(STDIN_FILENO, &byte, 1) > 0) {
            if (byte != '\n') {
                line.push_back(byte);
                return;
            }
            const std::string command = std::exchange(line, std::string());
            if (command.starts_with("open "))
                detach(openLocally(served, windows, AgentProject::ID(command.substr(5))), hostLogger);
            return;
        }
        input.setEnabled(false);
        detach(finishAndQuit(served), hostLogger);
    });

    std::printf("port %u\n", static_cast<unsigned>(listener.serverPort()));
    std::fflush(stdout);
    const int status = app.exec();
    // The agents' and git's children end with their own process groups (the watchdog ends
    // whatever is left of them once this process has gone); the test is done.
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace
} // namespace vorlix

int main(int argc, char** argv)
{
    return vorlix::run(argc, argv);
}
