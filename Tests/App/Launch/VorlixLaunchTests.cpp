#include "LaunchedProgram.h"

#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>

#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vorlix {
namespace {

using test::freshMachine;
using test::showsWindowTitled;
using test::spinUntil;

// Where the X server shows the top-level window with exactly this title.
std::optional<QRect> windowGeometry(const QString& title)
{
    QProcess lookup;
    lookup.start(QStringLiteral("xwininfo"), { QStringLiteral("-name"), title });
    if (!lookup.waitForFinished(5000) || lookup.exitCode() != 0)
        return std::nullopt;
    int x = -1, y = -1, width = -1, height = -1;
    for (const QString& line : QString::fromLocal8Bit(lookup.readAllStandardOutput()).split('\n')) {
        const QString field = line.section(':', 0, 0).trimmed();
        const int value = line.section(':', 1).trimmed().toInt();
        if (field == "Absolute upper-left X")
            x = value;
        else if (field == "Absolute upper-left Y")
            y = value;
        else if (field == "Width")
            width = value;
        else if (field == "Height")
            height = value;
    }
    if (x < 0 || y < 0 || width <= 0 || height <= 0)
        return std::nullopt;
    return QRect(x, y, width, height);
}

bool near(const QImage& image, QPoint at, QColor expected)
{
    const QColor seen = image.pixelColor(at);
    return std::abs(seen.red() - expected.red()) < 40 && std::abs(seen.green() - expected.green()) < 40 && std::abs(seen.blue() - expected.blue()) < 40;
}

// The built program, started on a fresh machine, must come up and show its home window.
TEST(VorlixLaunch, TheBuiltProgramShowsItsHomeWindow)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Tests/Support/run-under-xvfb";
    QProcessEnvironment environment = freshMachine();

    QProcess app;
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QStringLiteral(VORLIX_APP_PATH), {});
    ASSERT_TRUE(app.waitForStarted(10000)) << app.errorString().toStdString();
    const bool shown = spinUntil([&] { return app.state() != QProcess::Running || showsWindowTitled(QStringLiteral("Home")); },
        std::chrono::seconds(60));
    ASSERT_EQ(app.state(), QProcess::Running) << "vorlix exited with " << app.exitCode();
    ASSERT_TRUE(shown);
    // Let it paint before the picture is taken.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 500);

    std::filesystem::create_directories(VORLIX_SCREENSHOT_DIR);
    const QString picture = QString::fromStdString((std::filesystem::path(VORLIX_SCREENSHOT_DIR) / "home.png").string());
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    EXPECT_FALSE(screen.isNull());
    EXPECT_TRUE(screen.save(picture));
    std::cout << "Screenshot: " << picture.toStdString() << '\n';

    // Nobody is signed in: "Home" is the sign-in screen, at its size, its gradient running from
    // warm grey at the bottom-leading corner to magenta at the top-trailing one.
    QImage welcome;
    const bool signInShown = spinUntil([&] {
        const auto geometry = windowGeometry(QStringLiteral("Home"));
        if (!geometry || geometry->size() != QSize(480, 428))
            return false;
        welcome = QGuiApplication::primaryScreen()->grabWindow(0, geometry->x(), geometry->y(), geometry->width(), geometry->height()).toImage();
        return near(welcome, QPoint(3, welcome.height() - 4), QColor::fromRgbF(0.188f, 0.184f, 0.176f))
            && near(welcome, QPoint(welcome.width() - 4, 3), QColor::fromRgbF(0.557f, 0.0f, 0.4f));
    }, std::chrono::seconds(30));
    const QString welcomePicture = QString::fromStdString((std::filesystem::path(VORLIX_SCREENSHOT_DIR) / "home-welcome.png").string());
    welcome.save(welcomePicture);
    std::cout << "Screenshot: " << welcomePicture.toStdString() << '\n';
    EXPECT_TRUE(signInShown) << "the home window does not show the sign-in screen";

    // A request from outside to end it (SIGTERM) quits it as its Quit command does, which ends
    // what it started: it exits by itself, not by the signal.
    app.terminate();
    const bool ended = app.waitForFinished(30000);
    if (!ended) {
        app.kill();
        app.waitForFinished(5000);
    }
    EXPECT_TRUE(ended) << "SIGTERM did not end the program";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << "the signal killed the program instead of quitting it";
    EXPECT_EQ(app.exitCode(), 0);
}

// A desktop program's terminal shows its warnings and errors: a start that goes as it should
// says nothing there, not even that a signal ended it, which an information line tells; Qt's
// QT_LOGGING_RULES brings such lines back.
TEST(VorlixLaunch, ItsTerminalShowsOnlyWarningsAndErrorsUnlessTheLoggingRulesAskForMore)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Tests/Support/run-under-xvfb";
    for (const QString& rules : { QString(), QStringLiteral("*.info=true") }) {
        SCOPED_TRACE(rules.isEmpty() ? std::string("no rules") : rules.toStdString());
        QProcessEnvironment environment = freshMachine();
        environment.remove(QStringLiteral("QT_LOGGING_RULES"));
        environment.remove(QStringLiteral("QT_LOGGING_CONF"));
        if (!rules.isEmpty())
            environment.insert(QStringLiteral("QT_LOGGING_RULES"), rules);
        QProcess app;
        app.setProcessEnvironment(environment);
        app.start(QStringLiteral(VORLIX_APP_PATH), {});
        ASSERT_TRUE(app.waitForStarted(10000)) << app.errorString().toStdString();
        const test::StoppedAtEnd stopped(app);
        ASSERT_TRUE(spinUntil([&] { return app.state() != QProcess::Running || showsWindowTitled(QStringLiteral("Home")); },
            std::chrono::seconds(60)));
        ASSERT_EQ(app.state(), QProcess::Running) << "vorlix exited with " << app.exitCode();
        app.terminate();
        ASSERT_TRUE(app.waitForFinished(30000));
        const std::string said = app.readAllStandardError().toStdString();
        const bool toldTheSignal = said.find("asks the program to end") != std::string::npos;
        EXPECT_EQ(toldTheSignal, !rules.isEmpty()) << said;
    }
}

// The processes whose parent is `pid`.
std::vector<int> childrenOf(int pid)
{
    std::vector<int> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // "pid (name) state ppid …", where the name may hold spaces and brackets.
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(line.substr(close + 1));
        std::string state;
        int parent = 0;
        if (fields >> state >> parent && parent == pid)
            children.push_back(std::stoi(entry.path().filename().string()));
    }
    return children;
}

// The first frame of the start waits only for what it needs: when it has been painted (as the
// program reports it on the descriptor a measurement names) the program has started no tool
// process, read no image file through Qt's image format plug-ins, and loaded neither the web
// engine, avahi, Qt PDF, Qt Positioning nor SQLite, nor any of the libraries of ours that
// features load when first used.
// That the start's tools do run afterwards, the application's integration tests show; the
// desktop entry that registers the program's links, written after the frame, is written here.
TEST(VorlixLaunch, TheFirstFrameComesBeforeAnyToolProcessAndWithoutTheLibrariesOnlyLaterWindowsNeed)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Tests/Support/run-under-xvfb";
    QProcessEnvironment environment = freshMachine();
    QProcess app;
    ASSERT_TRUE(test::startUntilFirstPaint(app, QStringLiteral(VORLIX_APP_PATH), environment)) << "the program reported no painted frame";
    // Read at once, while the program waits for the next event.
    const std::vector<int> children = childrenOf(int(app.processId()));
    const std::set<std::string> loaded = test::mappedFiles(app.processId());
    EXPECT_TRUE(children.empty()) << children.size() << " processes started before the first frame";
    for (const std::string& path : loaded) {
        EXPECT_EQ(path.find("/imageformats/"), std::string::npos) << path;
        for (const char* later : { "libQt6WebEngine", "libavahi-client", "libQt6Pdf", "libQt6Positioning", "libsqlite3", "libvorlix-" })
            EXPECT_EQ(path.find(later), std::string::npos) << path;
    }

    const std::filesystem::path entry = std::filesystem::path(environment.value(QStringLiteral("XDG_DATA_HOME")).toStdString())
        / "applications" / "app.vorlix.vorlixapp.desktop";
    EXPECT_TRUE(spinUntil([&] { return std::filesystem::exists(entry); }, std::chrono::seconds(10))) << "no desktop entry at " << entry;

    test::stopProgram(app);
}

// How a start with this service address ended, from this working folder (the test's own when
// empty): its exit code and what it wrote to standard error; nothing when it did not end.
struct EndedStart {
    int exitCode;
    std::string said;
};
std::optional<EndedStart> startWithServiceAddress(const char* address, const std::filesystem::path& workingFolder = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(test::temporaryRoot().string()));
    environment.insert(QStringLiteral("VORLIX_SERVICE_URL"), QString::fromLatin1(address));
    QProcess app;
    app.setProcessEnvironment(environment);
    if (!workingFolder.empty())
        app.setWorkingDirectory(QString::fromStdString(workingFolder.string()));
    app.start(QStringLiteral(VORLIX_APP_PATH), {});
    if (!app.waitForFinished(30000))
        return std::nullopt;
    return EndedStart { app.exitCode(), app.readAllStandardError().toStdString() };
}

// Service hosts are build settings: another address in the variable stops the start, saying why.
TEST(VorlixLaunch, AServiceAddressOffThisMachineStopsTheStart)
{
    for (const char* address : { "https://api.example.com", "http://10.0.0.2:3000" }) {
        const auto ended = startWithServiceAddress(address);
        ASSERT_TRUE(ended) << address;
        EXPECT_EQ(ended->exitCode, 2) << address;
        EXPECT_NE(ended->said.find("VORLIX_SERVICE_URL must be http://127.0.0.1:<port>"), std::string::npos) << ended->said;
        EXPECT_NE(ended->said.find(address), std::string::npos) << ended->said;
    }
}

// The program finds its libraries where the system keeps them, never in the folder it is started
// from: files there named like them are not opened (here they would stop the start as not
// being libraries at all).
TEST(VorlixLaunch, FilesNamedLikeItsLibrariesInTheWorkingFolderAreNotLoaded)
{
    const std::filesystem::path folder = test::temporaryRoot() / "planted";
    std::filesystem::create_directories(folder);
    for (const char* name : { "libc.so.6", "libstdc++.so.6", "libQt6Core.so.6", "libfmt.so.9" })
        std::ofstream(folder / name) << "not a library\n";
    // An address the program refuses before it reaches the window system: the start ends at once.
    const auto ended = startWithServiceAddress("https://api.example.com", folder);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->exitCode, 2) << ended->said;
    EXPECT_NE(ended->said.find("VORLIX_SERVICE_URL must be"), std::string::npos) << ended->said;
}

} // namespace
} // namespace vorlix
