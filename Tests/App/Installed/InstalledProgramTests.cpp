// The program as an installation holds it, and the desktop entries around it: an installed
// application leaves the entries it was installed with as they are (they start it through its
// launcher), a start from the build makes the program the handler of its links and of the
// sign-in callback, and an installed program loads its libraries from beside itself only.
#include "App/Launch/LaunchedProgram.h"

#include "Support/AwaitTask.h"
#include "Support/Files.h"
#include "Support/HttpMessages.h"
#include "Support/HttpTestServer.h"
#include "Support/SecretServiceHarness.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QGuiApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::spinUntil;

const std::string mainEntry = "app.vorlix.vorlixapp.desktop";
const std::string callbackEntry = "app.vorlix.vorlixapp-mcp-callback.desktop";

// The entries the installation writes into share/applications, as this build makes them.
std::map<std::string, std::string> installedEntries()
{
    std::map<std::string, std::string> entries;
    for (const auto& name : { mainEntry, callbackEntry })
        entries[name] = test::readFile(fs::path(VORLIX_INSTALLED_ENTRIES_DIR) / name);
    return entries;
}

void writeEntries(const fs::path& folder, const std::map<std::string, std::string>& entries)
{
    fs::create_directories(folder);
    for (const auto& [name, text] : entries)
        std::ofstream(folder / name) << text;
}

// The entries a folder holds, by name.
std::map<std::string, std::string> entriesIn(const fs::path& folder)
{
    std::map<std::string, std::string> entries;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        entries[entry.path().filename().string()] = test::readFile(entry.path());
    return entries;
}

QProcessEnvironment offscreenMachine()
{
    QProcessEnvironment environment = test::freshMachine();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

fs::path userApplications(const QProcessEnvironment& environment)
{
    return fs::path(environment.value(QStringLiteral("XDG_DATA_HOME")).toStdString()) / "applications";
}

// A user who installed the application, for themselves (its entries in their own data folder)
// or for everyone (in a data folder of the system), starts it: the installed entries stay as
// they are, and the program writes none of its own over them or in front of them, and takes
// away those an earlier start from a build wrote in front of them.
TEST(InstalledProgram, AnInstalledApplicationLeavesItsInstalledEntriesAlone)
{
    const auto installed = installedEntries();
    ASSERT_NE(installed.at(mainEntry).find("Exec=vorlix %u"), std::string::npos) << installed.at(mainEntry);
    for (const bool forEveryone : { false, true }) {
        SCOPED_TRACE(forEveryone ? "installed for everyone" : "installed for this user");
        QProcessEnvironment environment = offscreenMachine();
        fs::remove_all(userApplications(environment));
        const fs::path systemData = test::temporaryRoot() / (forEveryone ? "usr-share" : "usr-share-empty");
        environment.insert(QStringLiteral("XDG_DATA_DIRS"), QString::fromStdString(systemData.string()));
        const fs::path installedFolder = forEveryone ? systemData / "applications" : userApplications(environment);
        writeEntries(installedFolder, installed);
        // What an earlier start from a build left in front of the installation's entries.
        if (forEveryone) {
            const std::string fromBuild = "[Desktop Entry]\nType=Application\nExec=\"/old/build/vorlix\" %u\n"
                                          "X-Vorlix-Written-By-Application=true\n";
            writeEntries(userApplications(environment), { { mainEntry, fromBuild }, { callbackEntry, fromBuild } });
        }

        QProcess app;
        const test::StoppedAtEnd stopped(app);
        ASSERT_TRUE(test::startUntilFirstPaint(app, QStringLiteral(VORLIX_APP_PATH), environment));
        // Written, when they are, right after the first frame.
        spinUntil([] { return false; }, 3s);
        test::stopProgram(app);

        EXPECT_EQ(entriesIn(installedFolder), installed);
        if (forEveryone) {
            EXPECT_TRUE(entriesIn(userApplications(environment)).empty());
        }
    }
}

// Started from the build, with nothing installed, the program registers itself: its links and
// the sign-in callback's scheme start it, the callback with the argument its entry reads.
TEST(InstalledProgram, AStartFromTheBuildMakesTheProgramTheHandlerOfItsLinksAndOfTheSignInCallback)
{
    QProcessEnvironment environment = offscreenMachine();
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), QString::fromStdString((test::temporaryRoot() / "usr-share").string()));
    QProcess app;
    const test::StoppedAtEnd stopped(app);
    ASSERT_TRUE(test::startUntilFirstPaint(app, QStringLiteral(VORLIX_APP_PATH), environment));
    const fs::path folder = userApplications(environment);
    const bool written = spinUntil([&] { return fs::exists(folder / mainEntry) && fs::exists(folder / callbackEntry); }, 10s);
    test::stopProgram(app);
    ASSERT_TRUE(written) << testing::PrintToString(entriesIn(folder));
    const std::string program = std::string("\"") + VORLIX_APP_PATH + "\"";
    EXPECT_NE(test::readFile(folder / mainEntry).find("\nExec=" + program + " %u\n"), std::string::npos) << test::readFile(folder / mainEntry);
    EXPECT_NE(test::readFile(folder / mainEntry).find("\nMimeType=x-scheme-handler/vorlix;text/x-swift;\n"), std::string::npos);
    EXPECT_NE(test::readFile(folder / callbackEntry).find("\nExec=" + program + " --mcp-oauth-callback %u\n"), std::string::npos)
        << test::readFile(folder / callbackEntry);
    EXPECT_NE(test::readFile(folder / callbackEntry).find("\nMimeType=x-scheme-handler/vorlix-mcp;\n"), std::string::npos);
}

// What a desktop session's accessibility launcher offers on its session bus: the address of
// the accessibility bus, where Qt publishes the program's controls.
class AccessibilityBusName : public QDBusVirtualObject {
public:
    explicit AccessibilityBusName(QString address) : m_address(std::move(address)) { }
    QString introspect(const QString&) const override
    {
        return QStringLiteral(R"(<interface name="org.a11y.Bus"><method name="GetAddress"><arg type="s" direction="out"/></method></interface>)");
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QLatin1String("org.a11y.Bus") || message.member() != QLatin1String("GetAddress"))
            return false;
        return connection.send(message.createReply(m_address));
    }

private:
    QString m_address;
};

// The accessibility bus of the session the tests run in.
std::string accessibilityBus()
{
    QProcess lookup;
    lookup.start(QStringLiteral("dbus-send"), { QStringLiteral("--session"), QStringLiteral("--print-reply=literal"),
                                                   QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                   QStringLiteral("org.a11y.Bus.GetAddress") });
    if (!lookup.waitForFinished(10000) || lookup.exitCode() != 0)
        return {};
    return lookup.readAllStandardOutput().trimmed().toStdString();
}

// The program copied where an installation puts it, without the web engine's library beside it:
// asked for a page (the browser sign-in), it says the library is missing beside it, and loads
// none from the folder it was built in.
TEST(InstalledProgram, AnInstalledProgramLoadsTheWebEngineFromBesideItselfOnly)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Tests/Support/run-on-accessibility-bus";
    const std::string bus = accessibilityBus();
    ASSERT_FALSE(bus.empty()) << "no accessibility bus: run under Tests/Support/run-on-accessibility-bus";
    const fs::path lib = test::temporaryRoot() / "prefix/lib/vorlix";
    fs::create_directories(lib);
    fs::copy_file(VORLIX_APP_PATH, lib / "vorlix");
    ASSERT_TRUE(fs::exists(fs::path(VORLIX_APP_PATH).parent_path() / "libvorlix-web-engine.so")) << "the build has the library";

    test::HttpTestServer service;
    service.setHandler([](const test::HttpRequest&) { return test::HttpResponse::json(404, R"({"message":"Not found"})"); });
    // A session bus of its own, on which nothing starts (no keyring), naming the accessibility
    // bus of the tests' session.
    const auto session = test::SecretServiceHarness::start(test::SecretServiceHarness::Service::Absent);
    QDBusConnection sessionBus = QDBusConnection::connectToBus(session->busAddress(), QStringLiteral("installed-program-session"));
    AccessibilityBusName busName(QString::fromStdString(bus));
    ASSERT_TRUE(sessionBus.registerVirtualObject(QStringLiteral("/org/a11y/bus"), &busName));
    ASSERT_TRUE(sessionBus.registerService(QStringLiteral("org.a11y.Bus")));
    QProcessEnvironment environment = test::freshMachine();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session->busAddress());
    environment.insert(QStringLiteral("VORLIX_SERVICE_URL"), QString::fromStdString(service.url("").toString().toStdString()));
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    QProcess app;
    const test::StoppedAtEnd stopped(app);
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::SeparateChannels);
    app.start(QString::fromStdString((lib / "vorlix").string()), {});
    ASSERT_TRUE(app.waitForStarted(10000));
    ASSERT_TRUE(spinUntil([&] { return app.state() != QProcess::Running || test::showsWindowTitled(QStringLiteral("Home")); }, 60s));

    QProcess press;
    QProcessEnvironment reader = QProcessEnvironment::systemEnvironment();
    reader.insert(QStringLiteral("AT_SPI_BUS_ADDRESS"), QString::fromStdString(bus));
    press.setProcessEnvironment(reader);
    press.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral(VORLIX_TEST_SOURCE_DIR "/press-button.py"), QString::number(app.processId()), QStringLiteral("Sign in with browser") });
    ASSERT_TRUE(press.waitForFinished(60000));
    ASSERT_EQ(press.exitCode(), 0) << press.readAllStandardError().toStdString();

    std::string said;
    const auto reported = [&] {
        said += app.readAllStandardError().toStdString();
        return said.find("The web engine's pages cannot be loaded") != std::string::npos;
    };
    const bool saidSo = spinUntil([&] { return app.state() != QProcess::Running || reported(); }, 30s);
    const auto loaded = test::mappedFiles(app.processId());
    test::stopProgram(app);
    sessionBus.unregisterService(QStringLiteral("org.a11y.Bus"));
    sessionBus.unregisterObject(QStringLiteral("/org/a11y/bus"));
    QDBusConnection::disconnectFromBus(QStringLiteral("installed-program-session"));
    for (const std::string& path : loaded)
        EXPECT_EQ(path.find("libvorlix-web-engine"), std::string::npos) << path;
    EXPECT_TRUE(saidSo && reported()) << said;
    EXPECT_NE(said.find("no libvorlix-web-engine.so beside " + lib.string()), std::string::npos) << said;
}

} // namespace
} // namespace vorlix
